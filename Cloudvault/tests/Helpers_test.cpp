#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Constants.h"
#include "Conversion.h"
#include "HttpText.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "Parser.h"
#include "StorageData.h"

namespace
{
const char* const kReply = R"({"id": "F1", "size": 5, "big": 5000000000, "ratio": 2.5, "shared": true,
  "nothing": null, "error": {"message": "quota", "code": 403},
  "items": [{"id": "a"}, {"id": "b", "tags": ["x", "y"]}], "owner": {"name": "ann"}})";

struct KeyCase
{
    const char* sJson;
    const char* sKey;
    const char* sWant;
};
}  // namespace

TEST(Parser, ExtractKeyTable)
{
    const KeyCase cases[] = {
        {kReply, "id", "F1"},
        {kReply, "size", "5"},
        {kReply, "big", "5000000000"},  // 64-bit, not cut to 32 bits
        {kReply, "ratio", "2.500000"},
        {kReply, "shared", "true"},
        {kReply, "nothing", ""},
        {kReply, "error.message", "quota"},
        {kReply, "error.code", "403"},
        {kReply, "owner", "{ \"name\": \"ann\" }"},
        {kReply, "x.id", "F1"},               // a missing component is skipped
        {kReply, "owner..name", "ann"},       // empty components are skipped
        {kReply, "missing", ""},
        {kReply, "", ""},
        {R"({"error": "invalid_grant"})", "error.message", "invalid_grant"},  // a string is its own member
        {R"({"shared": false})", "shared", "false"},
        {"not json", "id", ""},
        {R"(["a", "b"])", "id", ""},  // a key on a document that is not an object
        {R"("text")", "id", ""},
        {"", "id", ""},
    };
    for (const KeyCase& c : cases)
    {
        utils::json::Parser parser(c.sJson);
        EXPECT_EQ(parser.extractKey(c.sKey), c.sWant) << c.sJson << " / " << c.sKey;
    }
}

TEST(JsonPath, ArraysAndClear)
{
    utils::json::JsonPath path(kReply);
    EXPECT_EQ(path.getItem("items").at(1).getItem("id").stringValue(), "b");
    path.clear();
    EXPECT_EQ(path.getItem("items").at(1).getItem("tags").at(0).stringValue(), "x");
    path.clear();
    EXPECT_EQ(path.getItem("items").at(2).stringValue(), "");  // past the end
    EXPECT_EQ(path.getItem("id").stringValue(), "");           // stays nothing until clear()
    path.clear();
    EXPECT_EQ(path.getItem("id").stringValue(), "F1");
    path.clear();
    EXPECT_EQ(path.getItem("owner").at(0).stringValue(), "");  // an index on an object

    utils::json::JsonPath array(R"([{"id": 1}, {"id": 2}])");
    EXPECT_EQ(array.at(1).getItem("id").stringValue(), "2");
    utils::json::JsonPath broken("[1,");
    EXPECT_EQ(broken.at(0).stringValue(), "");
}

TEST(Parser, ExtractKeysDocument)
{
    utils::json::Parser parser(kReply);
    EXPECT_EQ(parser.extractKeys({}), "[]");
    EXPECT_EQ(parser.extractKeys({"missing", "other"}), "[{}]");
    EXPECT_EQ(parser.extractKeys({"id", "missing", "error.message", "size"}),
              R"([{"id":"F1","error.message":"quota","size":"5"}])");
    // The walk restarts at the root for every key.
    EXPECT_EQ(parser.extractKeys({"owner.name", "id"}), R"([{"owner.name":"ann","id":"F1"}])");
}

TEST(JsonText, EscapeTable)
{
    const std::pair<std::string, std::string> escape[] = {
        {"say \"hi\"\n", "say \\\"hi\\\""},       // trimmed, quote escaped
        {" \t a\tb\r\nc \r\n", "a\\tb\\r\\nc"},
        {"a\\tb", "a\\\\tb"},                      // a backslash before "t" is escaped once
        {"C:\\dir\\", "C:\\\\dir\\\\"},
        {"", ""},
    };
    for (const auto& c : escape)
        EXPECT_EQ(utils::json::jsonEscape(c.first), c.second) << c.first;

    const std::pair<std::string, std::string> array[] = {
        {"[\"abc\"]", "abc"},
        {" [ \"a b\" ]\n", "a b"},
        {"plain", "plain"},
        {"[]", ""},
    };
    for (const auto& c : array)
        EXPECT_EQ(utils::json::jsonArrayEscape(c.first), c.second) << c.first;
}

TEST(HttpText, URLEncodeTable)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"\xc3\xa9\xff", "%C3%A9%FF"},  // bytes above 127
        {"a+b=c&d%", "a%2Bb%3Dc%26d%25"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils::URLEncode(c.first), c.second) << c.first;
}

TEST(HttpText, HeaderValueTable)
{
    const std::string sBlock =
        "HTTP/1.1 302 Found\r\nLocation:  https://x/y?z=1 \r\nX-Range: bytes=0-9\r\nRange: bytes=0-99\r\nTail: t";
    struct
    {
        const char* sName;
        const char* sWant;
    } cases[] = {
        {"Location", "https://x/y?z=1"},  // blanks around the value go
        {"Range", "bytes=0-99"},           // bound to a line start: "X-Range:" is another header
        {"location", "https://x/y?z=1"},  // names compare without regard to case
        {"Tail", "t"},                     // the last line needs no CR LF
        {"Missing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils::getHTTPHeaderValue(sBlock, c.sName), c.sWant) << c.sName;
}

// The header forms real servers send: HTTP/2 names in lower case, a name that ends another name,
// a folded value, blanks around the value, several header blocks (a redirect or an interim reply
// before the final one, whose value counts).
TEST(HttpText, HeaderFormsRealServersSend)
{
    struct
    {
        const char* sHeaders;
        const char* sName;
        const char* sWant;
    } cases[] = {
        {"HTTP/2 201\r\nlocation: https://up/load?id=7\r\n\r\n", "Location", "https://up/load?id=7"},
        {"HTTP/1.1 200 OK\r\nETAG: \"e1\"\r\n\r\n", "ETag", "\"e1\""},
        {"HTTP/1.1 308 Resume\r\nContent-Range: bytes 0-9/99\r\nRange: bytes=0-9\r\n\r\n", "Range", "bytes=0-9"},
        {"HTTP/1.1 200 OK\r\nContent-Range: bytes 0-9/99\r\n\r\n", "Range", ""},
        {"HTTP/1.1 200 OK\r\nX-Location: a\r\n\r\n", "Location", ""},
        {"HTTP/1.1 200 OK\r\nLocation:   \t https://x/y \t \r\n\r\n", "Location", "https://x/y"},
        {"HTTP/1.1 200 OK\r\nX-Note: first part\r\n  second part\r\n\tthird\r\nNext: n\r\n\r\n", "X-Note",
         "first part second part third"},
        {"HTTP/1.1 302 Found\r\nLocation: https://a/\r\n\r\nHTTP/1.1 201 Created\r\nLocation: https://b/\r\n\r\n",
         "Location", "https://b/"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nETag: e2\r\n\r\n", "ETag", "e2"},
        {"HTTP/1.1 200 OK\nLocation: lf-only\n\n", "Location", "lf-only"},
        {"HTTP/1.1 200 OK\r\nLocation:\r\n\r\n", "Location", ""},
        {"HTTP/1.1 200 OK\r\nLocation: last-line-without-end", "Location", "last-line-without-end"},
        {"HTTP/1.1 200 OK\r\nLocationX: x\r\n\r\n", "Location", ""},
        {"HTTP/1.1 200 OK\r\n\r\n", "Location", ""},
        {"", "Location", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils::getHTTPHeaderValue(c.sHeaders, c.sName), c.sWant) << c.sName << " in " << c.sHeaders;
}

TEST(Conversion, NumbersTable)
{
    const std::pair<std::string, uint64_t> hex[] = {
        {"1a2b", 6699}, {"0x10", 16}, {"ff", 255}, {"FF", 255}, {"zz", 0}, {"", 0}, {"12zz", 0x12},
        {"ffffffffffffffff", UINT64_MAX},
    };
    for (const auto& c : hex)
        EXPECT_EQ(utils::conversion::u64HexToDec(c.first), c.second) << c.first;
    EXPECT_EQ(utils::conversion::ui64tos(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(utils::conversion::ui64tos(0), "0");
}

TEST(StorageData, TranscodingJobIsEmptyUntilAllEightAreSet)
{
    storage::CXCEData job;
    EXPECT_TRUE(job.empty());
    std::string* texts[] = {&job.fileName, &job.formatIn, &job.formatOut, &job.destinationType,
                            &job.destinationFolder, &job.destinationCredentials, &job.apiKey, &job.apiUrl};
    for (std::string* p : texts)
        *p = "x";
    EXPECT_FALSE(job.empty());
    for (std::string* p : texts)
    {
        const std::string sSaved = *p;
        p->clear();
        EXPECT_TRUE(job.empty());
        *p = sSaved;
    }
    EXPECT_EQ(storage::Constants::sc_DefaultDataChunkSize, 2621440);
    EXPECT_TRUE(storage::CXCE_Constants::scApiKey.empty());  // a setting, never in the program
}
