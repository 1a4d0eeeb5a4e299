#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdio.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BaseStorageStrategy.h"
#include "CyphreStorageStrategy.h"
#include "GoogleDriveStorageStrategy.h"
#include "HttpText.h"
#include "KolderRoot.h"
#include "KolderTls.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "tests/RecordingServerTest.h"
#include "OneDriveStorageStrategy.h"
#include "StorageFactory.h"

namespace
{
// The base's request pattern, opened up for the tests.
class Probe : public storage::BaseStorageStrategy
{
public:
    using BaseStorageStrategy::performRequest;
    using BaseStorageStrategy::Reply;
    using BaseStorageStrategy::Request;

    void dropHandle()
    {
        curl_easy_cleanup(m_pCurl);
        m_pCurl = nullptr;
    }
};

using hxtest::Taken;

// A PUT of sContent streamed from memory, as the uploads read their content.
bool Put(Probe& probe, const std::string& sUrl, const std::string& sContent, long lExpected, Probe::Reply& reply,
         long& lCode, std::string& sError)
{
    FILE* pStream = fmemopen(const_cast<char*>(sContent.data()), sContent.size(), "rb");
    if (!pStream)
        return false;
    Probe::Request put;
    put.sMethod = "PUT";
    put.sUrl = sUrl;
    put.pReadFunction = [](char* p, size_t s, size_t n, void* f) { return fread(p, s, n, static_cast<FILE*>(f)); };
    put.pReadData = pStream;
    put.iInFileSize = sContent.size();
    const bool bOk = probe.performRequest(put, reply, {lExpected}, lCode, sError);
    fclose(pStream);
    return bOk;
}

using RecordingServerTest = hxtest::RecordingServerTest;
}  // namespace

TEST(BaseStorageStrategy, WriteDataAppendsEveryByte)
{
    std::string s = "x";
    const char piece1[] = {'a', '\0', 'b'};
    EXPECT_EQ(storage::BaseStorageStrategy::write_data(const_cast<char*>(piece1), 1, 3, &s), 3u);
    EXPECT_EQ(storage::BaseStorageStrategy::write_data(const_cast<char*>("cdcd"), 2, 2, &s), 4u);
    EXPECT_EQ(s, std::string("xa\0bcdcd", 8));
    EXPECT_EQ(storage::BaseStorageStrategy::write_data(const_cast<char*>("zz"), 1, 2, nullptr), 2u);
}

TEST(BaseStorageStrategy, WithoutAHandleNothingIsSent)
{
    Probe probe;
    probe.dropHandle();
    Probe::Request request;
    request.sUrl = "https://127.0.0.1:1/never";
    Probe::Reply reply;
    long lCode = 77;
    std::string sError;
    EXPECT_FALSE(probe.performRequest(request, reply, {200}, lCode, sError));
    EXPECT_EQ(lCode, 0);
    EXPECT_EQ(sError, "curl object not initialized");
}

TEST_F(RecordingServerTest, TwoRequestsInARowShareNoOption)
{
    Start(R"({"script": {"POST /first": [{"status": 201, "headers": [["ETag", "ab12"]], "body": "made"}],
                         "/second": [{"status": 200, "body": "ok"}],
                         "PUT /put": [{"status": 204}]}})");
    Probe probe;
    long lCode = 0;
    std::string sError;
    Probe::Reply reply;

    Probe::Request first;
    first.sMethod = "POST";
    first.sUrl = Url("/first?x=1");
    first.vHeaders = {"X-One: 1", "Content-Type: application/json"};
    first.sBody = "{\"a\":1}";
    first.sUserPwd = "user:pw";
    first.bReadHeaders = true;
    ASSERT_TRUE(probe.performRequest(first, reply, {200, 201}, lCode, sError)) << sError;
    EXPECT_EQ(lCode, 201);
    EXPECT_EQ(utils::getHTTPHeaderValue(reply.sHeaders, "ETag"), "ab12");
    EXPECT_EQ(reply.sBody.compare(0, 12, "HTTP/1.1 201"), 0) << reply.sBody;  // headers ahead of the body
    EXPECT_EQ(reply.sBody.substr(reply.sBody.size() - 4), "made");

    Probe::Request second;
    second.sUrl = Url("/second");
    ASSERT_TRUE(probe.performRequest(second, reply, {200}, lCode, sError)) << sError;
    EXPECT_EQ(reply.sBody, "ok");  // no header lines this time
    EXPECT_EQ(reply.sHeaders, "");

    // A streamed body with a zero byte, then a DELETE without any.
    const std::string sContent("put\0data", 8);
    EXPECT_TRUE(Put(probe, Url("/put"), sContent, 204, reply, lCode, sError)) << sError;
    Probe::Request del;
    del.sMethod = "DELETE";
    del.sUrl = Url("/del");
    EXPECT_FALSE(probe.performRequest(del, reply, {204}, lCode, sError));  // not scripted: 404
    EXPECT_EQ(lCode, 404);

    const std::vector<Taken> taken = Journal();
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].sMethod, "POST");
    EXPECT_EQ(taken[0].sPath, "/first?x=1");
    EXPECT_TRUE(taken[0].HasHeader("X-One: 1"));
    EXPECT_TRUE(taken[0].HasHeader("Authorization: Basic "));
    EXPECT_EQ(taken[0].sBody, "{\"a\":1}");
    EXPECT_EQ(taken[1].sMethod, "GET");
    EXPECT_FALSE(taken[1].HasHeader("X-One"));
    EXPECT_FALSE(taken[1].HasHeader("Authorization"));
    EXPECT_FALSE(taken[1].HasHeader("Content-Type"));
    EXPECT_EQ(taken[1].sBody, "");
    EXPECT_EQ(taken[2].sMethod, "PUT");
    EXPECT_EQ(taken[2].sBody, sContent);
    EXPECT_EQ(taken[3].sMethod, "DELETE");
    EXPECT_EQ(taken[3].sBody, "");
    EXPECT_FALSE(taken[3].HasHeader("Content-Length: 8"));
}

TEST_F(RecordingServerTest, FailuresKeepTheReplyAndLibcurlsText)
{
    Start(R"({"script": {"/gone": [{"status": 404, "body": "<p>no such item</p>"}],
                         "PUT /drop": [{"drop_after": 10}, {"status": 201}]}})");
    Probe probe;
    long lCode = 0;
    std::string sError;
    Probe::Reply reply;
    Probe::Request gone;
    gone.sUrl = Url("/gone");
    EXPECT_FALSE(probe.performRequest(gone, reply, {200}, lCode, sError));
    EXPECT_EQ(lCode, 404);
    EXPECT_EQ(sError, curl_easy_strerror(CURLE_OK));  // the transfer itself went well
    EXPECT_EQ(reply.sBody, "<p>no such item</p>");

    // The server drops the connection after 10 bytes of a 100,000-byte upload; the same upload
    // again is answered.
    const std::string sContent(100000, 'x');
    for (int i = 0; i < 2; ++i)
    {
        lCode = 77;
        const bool bOk = Put(probe, Url("/drop"), sContent, 201, reply, lCode, sError);
        EXPECT_EQ(bOk, i == 1) << sError;
        EXPECT_EQ(lCode, i == 0 ? 0 : 201);
        if (i == 0)
        {
            EXPECT_NE(reply.result, CURLE_OK);
        }
    }
    const std::vector<Taken> taken = Journal();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_TRUE(taken[1].bDropped);
    EXPECT_EQ(taken[1].sBody, std::string(10, 'x'));
    EXPECT_FALSE(taken[2].bDropped);
    EXPECT_EQ(taken[2].sBody, sContent);
}

TEST_F(RecordingServerTest, APeerOfAnUnknownCaIsRefused)
{
    Start(R"({"script": {"/x": [{"status": 200}]}})");
    KolderTls::SetExtraCaFile("");
    Probe probe;
    long lCode = 77;
    std::string sError;
    Probe::Reply reply;
    Probe::Request request;
    request.sUrl = Url("/x");
    EXPECT_FALSE(probe.performRequest(request, reply, {200}, lCode, sError));
    EXPECT_EQ(reply.result, CURLE_PEER_FAILED_VERIFICATION) << sError;
    EXPECT_EQ(lCode, 0);
    EXPECT_TRUE(Journal().empty());
}

TEST(StorageFactory, MakesEachBackEnd)
{
    std::unique_ptr<storage::AbstractStorageStrategy> p(
        storage::StorageFactory::createGoogleDriveStorageStrategy("access", "refresh"));
    EXPECT_NE(dynamic_cast<storage::GoogleDriveStorageStrategy*>(p.get()), nullptr);
    p.reset(storage::StorageFactory::createOneDriveStorageStrategy("access", "refresh"));
    EXPECT_NE(dynamic_cast<storage::OneDriveStorageStrategy*>(p.get()), nullptr);
    p.reset(storage::StorageFactory::createCyphreStorageStrategy("user:pw", "https://store.example:8443"));
    EXPECT_NE(dynamic_cast<storage::CyphreStorageStrategy*>(p.get()), nullptr);
    EXPECT_EQ(storage::StorageFactory::createDropboxStorageStrategy(), nullptr);
}
