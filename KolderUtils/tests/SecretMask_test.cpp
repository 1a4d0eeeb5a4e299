#include <gtest/gtest.h>

#include <string>

#include "SecretMask.h"

namespace
{
struct NameCase
{
    const char* sName;
    bool bSecret;
};

TEST(SecretMask, NamesOfSecretsAndLookalikes)
{
    const NameCase cases[] = {
        // Passwords, in every spelling a device or a client uses.
        {"password", true}, {"Password", true}, {"AccountPassword", true}, {"accountpassword", true},
        {"PASSWORD", true}, {"passwd", true}, {"pwd", true}, {"UserPass", true}, {"pass", true},
        {"wifi_passphrase", true}, {"Passcode", true},
        // PINs and the codes that are PINs.
        {"PIN", true}, {"pin", true}, {"newPin", true}, {"PinCode", true}, {"PINCode", true},
        {"PinCodes", true}, {"pin_code", true}, {"pincode", true}, {"AlarmCode", true}, {"AccessCode", true},
        {"DisarmCode", true}, {"MasterCode", true},
        // Keys, tokens, sessions, secrets.
        {"HW_Key", true}, {"ApiKey", true}, {"api_key", true}, {"apikey", true}, {"NetworkKey", true},
        {"S2Key", true}, {"session_token", true}, {"SessionToken", true}, {"token", true}, {"AuthToken", true},
        {"session", true}, {"SessionId", true}, {"client_secret", true}, {"Credentials", true},
        // Names that only look like secrets.
        {"key", false}, {"Key", false}, {"Key2", false}, {"Keypad", false}, {"KeyFob", false},
        {"KeyPressed", false}, {"monkey", false}, {"Bypass", false}, {"Passive", false},
        {"PassThrough", false}, {"Mapping", false}, {"Sleeping", false}, {"Ping", false},
        {"MinPinSize", false}, {"sl_PinFailed", false}, {"sl_PinProgramSuccess", false}, {"Code", false},
        {"code", false}, {"UserCode", false}, {"sl_UserCode", false}, {"ErrorCode", false},
        {"CountryCode", false}, {"Zipcode", false}, {"LogCode", false}, {"Status", false}, {"name", false},
        {"Value", false}, {"Variable", false}, {"DeviceNum", false}, {"", false}, {"_", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(SecretMask::IsSecretName(c.sName), c.bSecret) << c.sName;
}

struct TextCase
{
    const char* sIn;
    const char* sOut;
};

TEST(SecretMask, UrlCredentials)
{
    const TextCase cases[] = {
        {"http://admin:hunter2@10.0.0.5/snap.jpg", "http://***@10.0.0.5/snap.jpg"},
        {"rtsp://user@cam:554", "rtsp://***@cam:554"},
        {"see http://a:b@h1/x and https://c:d@h2?q=1", "see http://***@h1/x and https://***@h2?q=1"},
        {"http://host/path@not-credentials", "http://host/path@not-credentials"},
        {"http://@host/", "http://@host/"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"no url at all", "no url at all"},
        {"", ""},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SecretMask::MaskUrlCredentials(c.sIn), c.sOut) << c.sIn;
}

TEST(SecretMask, RequestTexts)
{
    const TextCase cases[] = {
        // A variableset of a secret variable: the value goes, the name stays.
        {"id=variableset&DeviceNum=5&Variable=password&Value=s3cret", "id=variableset&DeviceNum=5&Variable=password&Value=***"},
        {"id=variableset&Variable=PinCode&Value=1234&Reload=0", "id=variableset&Variable=PinCode&Value=***&Reload=0"},
        // An ordinary variable keeps its value.
        {"id=variableset&DeviceNum=1&Variable=Status&Value=1", "id=variableset&DeviceNum=1&Variable=Status&Value=1"},
        // Secret parameters by their own names, encoded or not.
        {"id=action&newPin=4321&session_token=abc", "id=action&newPin=***&session_token=***"},
        {"pass%77ord=x&Token=y", "pass%77ord=***&Token=***"},
        // The Variable's name is decoded before it is judged.
        {"Variable=Account%50assword&Value=p", "Variable=Account%50assword&Value=***"},
        // objectget's key is a list of members, not a secret.
        {"id=objectget&key=devices,rooms", "id=objectget&key=devices,rooms"},
        // URL credentials inside an encoded value.
        {"id=x&url=http%3A%2F%2Fadmin%3Apw%40cam%2Fa", "id=x&url=http://***@cam/a"},
        // Pieces without a value and empty pieces stay as they were.
        {"a&&b=&=c", "a&&b=&=c"},
        {"", ""},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SecretMask::MaskPairs(c.sIn), c.sOut) << c.sIn;
}

TEST(SecretMask, TheVariableMayStandInTheOtherHalfOfTheRequest)
{
    EXPECT_EQ(SecretMask::MaskPairs("Value=1234", "id=variableset&Variable=PIN"), "Value=***");
    EXPECT_EQ(SecretMask::MaskPairs("Value=1234", "id=variableset&Variable=Status"), "Value=1234");
    // "XVariable=" is not "Variable=".
    EXPECT_EQ(SecretMask::MaskPairs("XVariable=PIN&Value=1"), "XVariable=PIN&Value=1");
    EXPECT_TRUE(SecretMask::NamesSecretVariable("a=1&Variable=HW_Key"));
    EXPECT_FALSE(SecretMask::NamesSecretVariable("Variable=Status&Variable2=PIN"));
}

TEST(SecretMask, StorageKeysInAnswers)
{
    const struct
    {
        const char* sText;
        const char* sMasked;
    } cases[] = {
        {"{\"PK_Store\": 5, \"Key\": \"k-1\"}", "{\"PK_Store\": 5, \"Key\": \"***\"}"},
        {"{\"Key\":\"a\\\"b\",\"x\":1}", "{\"Key\":\"***\",\"x\":1}"},
        {"[{\"Key\" : \"k1\"},{\"Key\":\"k2\"}]", "[{\"Key\" : \"***\"},{\"Key\":\"***\"}]"},
        // A text cut short in the value still hides what there is of it.
        {"{\"Key\":\"k-long-cut", "{\"Key\":\"***\""},
        // Not a string value, another member, or no member at all: unchanged.
        {"{\"Key\": 7}", "{\"Key\": 7}"},
        {"{\"HKey\": \"v\", \"Keys\": \"w\"}", "{\"HKey\": \"v\", \"Keys\": \"w\"}"},
        {"Key: plain \"Key\"", "Key: plain \"Key\""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecretMask::MaskStorageKeys(c.sText), c.sMasked) << c.sText;
}

TEST(SecretMask, Targets)
{
    EXPECT_EQ(SecretMask::MaskTarget("/data_request?id=variableset&Variable=PIN&Value=1"),
              "/data_request?id=variableset&Variable=PIN&Value=***");
    EXPECT_EQ(SecretMask::MaskTarget("/data_request"), "/data_request");
    EXPECT_EQ(SecretMask::MaskTarget("/data_request?"), "/data_request?");
    EXPECT_EQ(SecretMask::MaskTarget("/data_request?Value=1", "Variable=password"), "/data_request?Value=***");
    EXPECT_EQ(SecretMask::MaskTarget("http://u:p@host/data_request?id=alive"), "http://***@host/data_request?id=alive");
}

TEST(SecretMask, ValuesForTheLog)
{
    EXPECT_EQ(SecretMask::MaskValue("password", "x", false), "***");
    EXPECT_EQ(SecretMask::MaskValue("Value", "x", true), "***");
    EXPECT_EQ(SecretMask::MaskValue("Value", "x", false), "x");
    EXPECT_EQ(SecretMask::MaskValue("value", "x", true), "x");
    EXPECT_EQ(SecretMask::MaskValue("URL", "ftp://a:b@h/", false), "ftp://***@h/");
}
}  // namespace
