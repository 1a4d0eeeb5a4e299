#include <gtest/gtest.h>

#include <json-c/json.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "tests/RecordingServerTest.h"
#include "Uploader/StorageUtil.h"
#include "Uploader/Uploader.h"

namespace
{
class UploaderServerTest : public hxtest::RecordingServerTest
{
protected:
    void SetUp() override
    {
        RecordingServerTest::SetUp();
        Start(R"({"script": {"/ok": [{"status": 200, "body": "{\"PK_Store\": 5}"}],
                             "/moved": [{"status": 300, "body": "elsewhere"}]}})");
    }
};

TEST_F(UploaderServerTest, ExecuteRequestSendsMethodsAndJsonParts)
{
    struct Row
    {
        const char* option;
        const char* method;
        bool multipart;
    } rows[] = {{"GET", "GET", false}, {"POST", "POST", false}, {"{\"a\":1}", "POST", true}, {"null", "null", false}};
    for (const Row& r : rows)
    {
        std::string sBody = "old";
        int code = 0;
        EXPECT_TRUE(quelo::Uploader::executeRequest(Url("/ok?q=1"), "S3SS10N", r.option, sBody, code)) << r.option;
        EXPECT_EQ(code, 200);
        EXPECT_EQ(sBody, "{\"PK_Store\": 5}");
    }
    const std::vector<hxtest::Taken> j = Journal();
    ASSERT_EQ(j.size(), 4u);
    for (size_t i = 0; i < j.size(); ++i)
    {
        SCOPED_TRACE(rows[i].option);
        EXPECT_EQ(j[i].sMethod, rows[i].method);
        EXPECT_EQ(j[i].sPath, "/ok?q=1");
        const std::vector<std::string>& h = j[i].vHeaders;
        EXPECT_NE(std::find(h.begin(), h.end(), "BruloSession: S3SS10N"), h.end());  // exact line
        for (const std::string& s : j[i].vHeaders)
            EXPECT_NE(s.rfind("Expect:", 0), 0u) << s;  // the empty Expect suppresses libcurl's own
        if (rows[i].multipart)
        {
            EXPECT_NE(j[i].sBody.find("Content-Disposition: form-data; name=\"json\"\r\n\r\n{\"a\":1}\r\n"),
                      std::string::npos)
                << j[i].sBody;
        }
        else
        {
            EXPECT_EQ(j[i].sBody, "");
        }
    }
}

TEST_F(UploaderServerTest, ExecuteRequestHandsBackRefusals)
{
    std::string sBody;
    int code = 0;
    EXPECT_FALSE(quelo::Uploader::executeRequest(Url("/moved"), "k", "GET", sBody, code));
    EXPECT_EQ(code, 300);
    EXPECT_EQ(sBody, "elsewhere");
    EXPECT_FALSE(quelo::Uploader::executeRequest("https://127.0.0.1:1/none", "k", "GET", sBody, code));
    EXPECT_EQ(code, 0);
}

TEST(Uploader, ParseStoreResponseTable)
{
    struct Row
    {
        const char* text;
        bool ok;
        const char* id;
        const char* key;
    } rows[] = {
        {R"({"PK_Store": "17", "Key": "abc"})", true, "17", "abc"},
        {R"({"PK_Store": 17, "Key": 42})", true, "17", "42"},
        {R"({"PK_Store": 17})", false, "", ""},
        {R"({"PK_Store": null, "Key": "abc"})", false, "", ""},
        {"<html>not json</html>", false, "", ""},
        {"", false, "", ""},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.text);
        std::string sId = "x", sKey = "y";
        EXPECT_EQ(quelo::Uploader::parseStoreResponse(r.text, sId, sKey), r.ok);
        EXPECT_EQ(sId, r.id);
        EXPECT_EQ(sKey, r.key);
        quelo::StoreAnswer answer;
        EXPECT_EQ(quelo::Uploader::parseStoreResponse(r.text, answer), r.ok);
        EXPECT_EQ(answer.storeId, r.id);
        EXPECT_EQ(answer.key, r.key);
    }
}

TEST(Uploader, StoreResponseRoundTrip)
{
    std::string sOut;
    quelo::Uploader::buildStoreResponse("17", "abc", sOut);
    EXPECT_EQ(sOut, "{ \"PK_Store\": \"17\", \"Key\": \"abc\" }");
    quelo::Uploader::buildStoreResponse("1", "a\"b", sOut);
    std::string sId, sKey;
    ASSERT_TRUE(quelo::Uploader::parseStoreResponse(sOut, sId, sKey));
    EXPECT_EQ(sKey, "a\"b");
    quelo::StoreAnswer answer{"17", "abc"};
    EXPECT_EQ(answer.toString(), "PK_Store: 17, PK_Key: abc");
}

TEST(Uploader, ReplyReaders)
{
    struct Row
    {
        const char* headers;
        bool ok;
        const char* value;
    } etags[] = {
        {"HTTP/1.1 200 OK\r\nETag: \"abc\"\r\nX: \"q\"\r\n\r\n", true, "abc"},
        {"HTTP/1.1 200 OK\r\nETag: abc\r\nX: \"q\"\r\n\r\n", true, "abc"},
        {"HTTP/1.1 200 OK\r\nEtag: \"abc\"\r\n\r\n", false, ""},
    };
    for (const Row& r : etags)
    {
        std::string s = "old";
        EXPECT_EQ(quelo::Uploader::getETag(r.headers, s), r.ok) << r.headers;
        EXPECT_EQ(s, r.value);
    }
    std::string sId = "old";
    EXPECT_TRUE(quelo::Uploader::getUploadId(
        "<?xml version=\"1.0\"?><InitiateMultipartUploadResult><Bucket>b</Bucket><UploadId>VXBsb2Fk</UploadId>"
        "</InitiateMultipartUploadResult>",
        sId));
    EXPECT_EQ(sId, "VXBsb2Fk");
    EXPECT_FALSE(quelo::Uploader::getUploadId("<Error>no</Error>", sId));
    EXPECT_EQ(sId, "");

    quelo::Block block(5);
    char buf[4];
    EXPECT_EQ(quelo::Uploader::readData(buf, 1, 4, &block), 4u);
    EXPECT_EQ(quelo::Uploader::readData(buf, 2, 2, &block), 1u);
    EXPECT_EQ(quelo::Uploader::readData(buf, 1, 4, &block), 0u);
}

TEST(Uploader, MaskedBodyHidesTokens)
{
    const std::string s = quelo::Uploader::maskedBody(
        R"({"AccessToken": "at-1", "RefreshToken": "rt-2", "FolderId": "f", "PK_StorageMethod": 3})");
    EXPECT_EQ(s.find("at-1"), std::string::npos);
    EXPECT_EQ(s.find("rt-2"), std::string::npos);
    EXPECT_NE(s.find("\"FolderId\": \"f\""), std::string::npos) << s;
    EXPECT_EQ(quelo::Uploader::maskedBody("plain text"), "plain text");
    // Nested signatures and a store answer's key; a "Key" outside a store answer stays.
    const std::string sSigned = quelo::Uploader::maskedBody(
        R"({"Host": "h", "Authorizations": [{"Authorization": "sig-3", "Key": "1.mp4?uploads"}]})");
    EXPECT_EQ(sSigned.find("sig-3"), std::string::npos) << sSigned;
    EXPECT_NE(sSigned.find("1.mp4?uploads"), std::string::npos) << sSigned;
    const std::string sAnswer = quelo::Uploader::maskedBody(R"({"PK_Store": 5, "Key": "k-4"})");
    EXPECT_EQ(sAnswer.find("k-4"), std::string::npos) << sAnswer;
}

TEST(Uploader, AddNumberTakesOnlyDecimalTexts)
{
    const struct
    {
        const char* sText;
        const char* sJson;  // nullptr: refused
    } kCases[] = {{"35007001", "{\"n\":35007001}"}, {"-7", "{\"n\":-7}"},
                  {"18446744073709551615", nullptr}, {"9223372036854775807", "{\"n\":9223372036854775807}"},
                  {"", nullptr}, {"-", nullptr}, {"12a", nullptr}, {"1,\"x\":2", nullptr}};
    for (const auto& c : kCases)
    {
        json::JsonObject object(json::JsonTypeObject);
        EXPECT_EQ(quelo::Uploader::addNumber(object, "n", c.sText), c.sJson != nullptr) << c.sText;
        EXPECT_EQ(object.toString(JSON_C_TO_STRING_PLAIN), c.sJson ? c.sJson : "{}") << c.sText;
    }
}

TEST(StorageUtil, DateIsTheHttpFormInEnglish)
{
    const char* sOld = setlocale(LC_TIME, nullptr);
    const std::string sSaved = sOld ? sOld : "C";
    setlocale(LC_TIME, "de_DE.UTF-8");  // where it exists, strftime would say "Mo" and "Dez"
    KolderClock::Freeze(1797220800);     // 2026-12-14 04:00:00 UTC, a Monday
    EXPECT_EQ(quelo::StorageUtil::getDate(), "Mon, 14 Dec 2026 04:00:00 GMT");
    KolderClock::Freeze(1704067199);  // the last second of 2023, a Sunday
    EXPECT_EQ(quelo::StorageUtil::getDate(), "Sun, 31 Dec 2023 23:59:59 GMT");
    KolderClock::Reset();
    setlocale(LC_TIME, sSaved.c_str());
}

TEST(StorageUtil, SmallHelpers)
{
    EXPECT_EQ(quelo::StorageUtil::parseFileExtension("/tmp/record1.mp4"), "mp4");
    EXPECT_EQ(quelo::StorageUtil::parseFileExtension("name"), "name");
    EXPECT_EQ(quelo::StorageUtil::parseFileExtension("/x.y/file"), "y/file");
    EXPECT_EQ(quelo::StorageUtil::fileSize("/no/such/file"), 0u);
    EXPECT_FALSE(quelo::StorageUtil::fileExists("/no/such/file"));
    EXPECT_EQ(quelo::StorageUtil::itos(-12), "-12");
}
}  // namespace
