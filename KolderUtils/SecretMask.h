#ifndef KOLDERUTILS_SECRETMASK_H
#define KOLDERUTILS_SECRETMASK_H

#include <string>
#include <string_view>

// The one rule by which the whole system decides which values are secrets, and the forms in which
// they may leave it: log lines and answers show "***" in their place. Device code inside the
// engine always reads the real values; only what is logged or sent to a client is masked.
//
// A name is split into words at underscores, blanks and other punctuation, at digits and at
// changes of case ("HW_Key" is HW + Key, "PINCode" is PIN + Code, "session_token" is session +
// token). It names a secret when
//  - a word contains "password", "passwd", "passphrase", "passcode", "secret", "token",
//    "credential", "pincode" or "apikey" (names written in one lower-case word still count);
//  - a word is "pwd", "pin", "pins", "session" or "sessionid";
//  - the last word is "pass", or "key"/"keys" after at least one other word ("HW_Key",
//    "NetworkKey"): the bare name "key" is a lookup name (the objectget request's list of
//    members, many JSON "key" members) and not a secret;
//  - the last word is "code"/"codes" after a word that makes it a credential ("pin", "access",
//    "security", "master", "alarm", "disarm", "arm", "entry", "auth", "unlock", "pass").
//    "Code" alone is a log code and "UserCode" a lock's slot number: neither is a secret.
// No state; every function may be called from any thread.
class SecretMask
{
public:
    SecretMask() = delete;

    // What a secret shows as.
    static constexpr const char* kMask = "***";

    // True when a value stored under this name is a secret (rule above).
    static bool IsSecretName(std::string_view sName);

    // The text with the "user:password@" part of every URL in it ("scheme://user:pw@host")
    // replaced by "***@". Text without such a part comes back unchanged.
    static std::string MaskUrlCredentials(std::string_view sText);

    // How a request parameter's value may be logged: "***" when the name is a secret name, or
    // when the name is "Value" and bSecretVariable says that the request's "Variable" names a
    // secret; otherwise the value with URL credentials masked.
    static std::string MaskValue(std::string_view sName, std::string_view sValue, bool bSecretVariable);

    // True when the "&"-separated name=value text holds a "Variable" whose decoded value is a
    // secret name.
    static bool NamesSecretVariable(std::string_view sPairs);

    // The "&"-separated name=value text (a query or a form body, still URL-encoded) as it may be
    // logged: each masked value is replaced by "***" and each URL credential by "***@". The
    // "Variable" that makes "Value" a secret may stand in this text or in sOther (the other half
    // of the request: the body for a query, the query for a body).
    static std::string MaskPairs(std::string_view sPairs, std::string_view sOther = {});

    // The text (JSON, whole or cut short) with the string value of every "Key" member shown as
    // "***": a storage key opens the item it was given for, and any server may echo one in an
    // answer that is logged.
    static std::string MaskStorageKeys(std::string_view sText);

    // A request target ("/path?query") as it may be logged: the path with URL credentials
    // masked, the query by MaskPairs (with sBody as its other half).
    static std::string MaskTarget(std::string_view sTarget, std::string_view sBody = {});
};

#endif
