// SessionKey: the client that obtains a session id for one of the maker's cloud servers.
//
// A session takes two HTTPS requests: an authentication token (Identity and IdentitySignature)
// from an authentication server, then a 38-character session id from the wanted server's
// "/info/session/token". Both are cached under "/tmp/tokens/" until the token expires, so the
// engine, the cloud library inside it and the recording program share one login.
//
// Safety: TLS peers and host names are verified (KolderTls); the secrets sent in a query are
// URL-encoded; names that become cache file names are checked (no "/" or ".."); the cache folder
// is 0700 and every cache file 0600, written to a temporary name and renamed. Error lines go to
// standard error and never show the hardware key, password hashes, tokens or session ids.
//
// All functions are static. The process-wide state (time-outs, remembered authentication servers,
// serial parity, gstr_AUTH_SERVERS_PATH) is guarded by the client's own lock, which GetSessionKey
// holds for its whole call, so calls from several threads are serialised within the process.
#ifndef KOLDERUTILS_SESSIONKEY_H
#define KOLDERUTILS_SESSIONKEY_H

#include <curl/curl.h>
#include <json-c/json.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>

// The error code of the fetching functions: 0 no error; 4 no authentication server configured;
// 5 no libcurl handle; 6, 7, 8 the authentication request ended with 400, 404, anything else;
// 9 a reply or token that is not valid or lacks the asked server; 10 an empty server name;
// 11 the session request ended with 401; 12 it failed otherwise.
typedef int32_t GSKerr;

class SessionKey
{
public:
    SessionKey() = delete;

    // The folder (a fixed path, "/etc/vesk/" at start) in which servers.conf is read. A program
    // sets it at start, before any call.
    static std::string gstr_AUTH_SERVERS_PATH;

    // The session id for `server` (a selector such as "__DEVICE_ANY__" or a host name), logging in
    // as kind 0 (user: id = user name, secret = password hash), 1 (device: id = serial number,
    // secret = hardware key) or 2 (id and secret are the Identity and IdentitySignature). `force`
    // discards the cache and logs in anew. On success: returns session id + "\t" + server, stores
    // both in the out-texts, appends the token's permissions, error 0. On failure: "" with error
    // set; out-texts and permissions unchanged.
    static std::string GetSessionKey(GSKerr& error, const char* server, int kind, const char* id, const char* secret,
                                     std::string& sessionId, std::string& sessionServer, std::list<int>& permissions,
                                     bool force);
    // The authentication server to use (AuthD for a device, else AuthA) from servers.conf or its
    // firmware copy; with `other` the one the previous choice did not take. "" when none.
    static std::string GetAuthServer(bool device, bool other);

    // True when servers.conf or its ROM copy names an authentication server of the kind (device
    // or user), as GetAuthServer would find one; reads the files only, and changes no choice
    // between the primary and the alternate server.
    static bool HasAuthServer(bool device);
    // The authentication request; on success `reply` holds the answer. Falls back once to the
    // other server (replacing authServer) when both are configured and the first cannot be reached,
    // answers 5xx or answers nothing.
    static bool GetAuthToken(GSKerr& error, std::string& authServer, bool device, const std::string& id,
                             const std::string& secret, const std::string& oem, std::string& reply);
    // The session request; on success `sessionId` holds the 38-character id. `device` is not used.
    static bool GetSessionId(GSKerr& error, const std::string& server, bool device, const std::string& identity,
                             const std::string& signature, std::string& sessionId);
    // Decodes and reads a token. Out-texts are assigned only for keys present; `expires` always;
    // name and kind from "PK_Device" (kind 1) or "Username" (kind 0); permissions appended.
    // False when the token does not decode or names neither. `signature` is not used.
    static bool ParseToken(const std::string& identity, const std::string& signature, std::string& account,
                           int& expires, std::string& accountServer, std::string& accountBackup,
                           std::string& eventServer, std::string& eventBackup, std::string& deviceServer,
                           std::string& deviceBackup, std::string& name, int& kind, std::list<int>& permissions);
    // Reads a session file (a fixed path): true with the id when its expiry is still ahead. False
    // at once when `force` is set.
    static bool ReadSessionFile(const char* path, std::string& sessionId, bool force);
    // Parses the whole text with json-c; null on any error (also when no tokenizer can be made).
    // The caller releases the object with json_object_put.
    static json_object* JsonTokenizer(const std::string& json);
    // Reads key=value lines of a file (a fixed path): lines beginning "#" or "/" and lines without
    // "=" are skipped; key and value are not trimmed; a "//" after the "=" ends the value; the last
    // line of a key wins. False when the file cannot be opened.
    static bool ParseFile(const std::string& path, std::map<std::string, std::string>& values);
    // Removes blanks, CR, LF and tabs at both ends, in place; returns the result.
    static std::string TrimSpaces(std::string& value);
    // Verified TLS (KolderTls) limited to http and https, TLS 1.x. The result of the last setting.
    static CURLcode SetCurlSSL(CURL* curl);
    // libcurl write function appending to the std::string at `text`; returns size * count.
    static size_t CurlWriteMemoryCallback(void* data, size_t size, size_t count, void* text);
    // Settings: "SERVER_ENERGY_PRIMARY" and "SERVER_ENERGY_ALT" as servers.conf (in
    // gstr_AUTH_SERVERS_PATH) gives them, trimmed; a key it lacks takes the built-in value (the
    // energy-log server for the primary, "" for the alternate). Any other name gives "".
    static std::string GetSetting(std::string name);

    // Forgets the process-wide state (time-outs, remembered servers, flags, parity) as at start.
    // For tests, which run many configurations in one process.
    static void ResetState();
};

#endif
