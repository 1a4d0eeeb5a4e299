// The Google Drive path against local stand-ins (tests/peers/gdrive_server.py; see DriveTest.h).
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Constants.h"
#include "DriveTest.h"
#include "GoogleDriveStorageBLAdapter.h"
#include "GoogleDriveStorageStrategy.h"
#include "KolderClock.h"
#include "KolderTls.h"
#include "StorageBLAdapter.h"
#include "TestJpeg.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_GoogleDrive_test {

namespace
{
using namespace drivetest;
const std::string kDataReply =
    R"({"AccessToken": "at-0", "RefreshToken": "rt-0", "FolderId": "FOLDER1", "PK_StorageMethod": 3})";
const unsigned kChunk = storage::Constants::sc_DefaultDataChunkSize;

size_t Collect(char* p, size_t uSize, size_t uCount, void* pText)
{
    static_cast<std::string*>(pText)->append(p, uSize * uCount);
    return uSize * uCount;
}

// The body of a GET (with the bearer token when given); sets iStatus.
std::string Fetch(const std::string& sUrl, const std::string& sToken, long& lStatus)
{
    std::string sBody;
    CURL* h = curl_easy_init();
    KolderTls::Apply(h);
    curl_slist* pHeaders = nullptr;
    if (!sToken.empty())
        pHeaders = curl_slist_append(pHeaders, ("Authorization: Bearer " + sToken).c_str());
    curl_easy_setopt(h, CURLOPT_URL, sUrl.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, pHeaders);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sBody);
    lStatus = curl_easy_perform(h) == CURLE_OK ? 0 : -1;
    if (lStatus == 0)
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lStatus);
    curl_slist_free_all(pHeaders);
    curl_easy_cleanup(h);
    return sBody;
}

// The Content-Range line of a request, "" without one.
std::string ContentRange(const Taken& t)
{
    for (const std::string& s : t.vHeaders)
        if (s.compare(0, 15, "Content-Range: ") == 0)
            return s.substr(15);
    return "";
}

class GoogleDriveTest : public DriveAdapterTest
{
protected:
    GoogleDriveTest() : DriveAdapterTest("gdrive_server.py", "gdrive_api_server", "gdrive_token_server") {}

    void SetUp() override
    {
        DriveAdapterTest::SetUp();
        m_vPicture = cvtest::MakeJpeg(640, 480);
        std::ofstream(m_sDir + "/clip.mp4", std::ios::binary) << m_sClip;
    }

    storage::InputData_s PictureJob() const
    {
        storage::InputData_s job = Job();
        job.fileSuffix = ".jpg";
        job.storageType = storage::StorageTypeImage;
        job.data.buffer = m_vPicture.data();
        job.data.size = static_cast<uint32_t>(m_vPicture.size());
        return job;
    }

    storage::InputData_s ClipJob() const
    {
        storage::InputData_s job = Job();
        job.fileSuffix = ".mp4";
        job.storageType = storage::StorageTypeVideo;
        job.data.path = m_sDir + "/clip.mp4";
        job.data.size = static_cast<uint32_t>(m_sClip.size());
        return job;
    }

    bool Store(const storage::InputData_s& job, storage::OutputData_s& out)
    {
        storage::GoogleDriveStorageBLAdapter adapter;
        return adapter.Store(job, out);
    }

    // The stored file's content on the main stand-in.
    std::string Stored(const std::string& sId)
    {
        long lStatus = 0;
        const std::string s =
            Fetch("https://" + m_main.Host() + "/drive/v2/files/" + sId + "?alt=media", "at-0", lStatus);
        EXPECT_EQ(lStatus, 200) << sId;
        return s;
    }

    std::vector<unsigned char> m_vPicture;
    std::string m_sClip = Bytes(700000, 7);
};

TEST_F(GoogleDriveTest, APictureIsStoredPublicRegisteredAndGetsItsThumbnail)
{
    // store/thumbnail counts only when answered 200.
    Start(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "POST": 200)"), "{}");
    storage::OutputData_s out;
    ASSERT_TRUE(Store(PictureJob(), out));
    EXPECT_EQ(out.pkStore, "4711");
    EXPECT_EQ(out.key, "k-4711");
    EXPECT_EQ(out.server, m_main.Host());

    const std::string sName = "35007001" + std::to_string(KolderClock::NowMs());
    const std::vector<Taken> s = Steps();
    std::vector<std::string> vLines;
    for (const Taken& t : s)
        vLines.push_back(t.sMethod + " " + t.sPath.substr(0, t.sPath.find("&upload_id=")));
    const std::vector<std::string> vExpected = {
        std::string("GET ") + kData + "?PK_Account=7",
        "GET /drive/v2/files/generateIds?maxResults=1",
        "POST /upload/drive/v2/files?uploadType=resumable",
        "PUT /upload/drive/v2/files?uploadType=resumable",
        "POST /drive/v2/files/GD0001/permissions?sendNotificationEmails=false",
        std::string("POST ") + kAddItem,
        "GET /drive/v2/files/generateIds?maxResults=1",
        "POST /upload/drive/v2/files?uploadType=resumable",
        "PUT /upload/drive/v2/files?uploadType=resumable",
        "POST /drive/v2/files/GD0002/permissions?sendNotificationEmails=false",
        std::string("POST ") + kThumbnail,
    };
    ASSERT_EQ(vLines, vExpected);

    // The picture: its session announces type and size, and the PUT carries it whole.
    EXPECT_TRUE(s[2].HasHeader("X-Upload-Content-Type: image/jpeg"));
    EXPECT_TRUE(s[2].HasHeader("X-Upload-Content-Length: " + std::to_string(m_vPicture.size())));
    EXPECT_EQ(s[2].sBody, "{\"title\":\"" + sName + ".jpg\",\"id\":\"GD0001\",\"parents\":[{\"id\":\"FOLDER1\"}]}");
    EXPECT_TRUE(s[3].HasHeader("Authorization: Bearer at-0"));
    EXPECT_EQ(s[3].sBody, std::string(m_vPicture.begin(), m_vPicture.end()));
    EXPECT_EQ(s[4].sBody, " { \"role\": \"reader\",\"type\": \"anyone\" } ");
    const std::vector<std::string> vAdd = m_main.AddItems();
    ASSERT_EQ(vAdd.size(), 1u);
    EXPECT_NE(vAdd[0].find("\"ItemId\":\"GD0001\""), std::string::npos) << vAdd[0];

    // The thumbnail: a 256-pixel JPEG under the "_thumb" name, public, registered by its link.
    EXPECT_NE(s[7].sBody.find("\"title\":\"" + sName + "_thumb.jpg\""), std::string::npos) << s[7].sBody;
    const cvtest::Decoded thumb =
        cvtest::DecodeJpeg(reinterpret_cast<const unsigned char*>(s[8].sBody.data()), s[8].sBody.size());
    EXPECT_EQ(thumb.uWidth, 256u);
    EXPECT_EQ(thumb.uHeight, 192u);
    const std::string sThumbUrl = "https://" + m_main.Host() + "/uc?id=GD0002&export=download";
    EXPECT_EQ(m_main.Posted(kThumbnail),
              std::vector<std::string>{"{\"PK_Store\":\"4711\",\"ThumbnailUrl\":\"" + sThumbUrl + "\"}"});

    // Both are readable by their links, without a token.
    long lStatus = 0;
    EXPECT_EQ(Fetch("https://" + m_main.Host() + "/uc?id=GD0001&export=download", "", lStatus),
              std::string(m_vPicture.begin(), m_vPicture.end()));
    EXPECT_EQ(Fetch(sThumbUrl, "", lStatus), s[8].sBody);
    EXPECT_EQ(lStatus, 200);

    for (const std::string& sLine : Lines())
    {
        EXPECT_EQ(sLine.find("at-0"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find("hw-key-secret"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find("upload_id=UP"), std::string::npos) << sLine;
    }
}

TEST_F(GoogleDriveTest, ChunkedUploads)
{
    struct Case
    {
        const char* sWhat;
        std::vector<unsigned> vChunks;
        std::string sPlan;
        std::vector<std::string> vRanges;  // of every content or status PUT, in order
    };
    const std::string sFull = std::to_string(kChunk - 1);
    const Case vCases[] = {
        {"a full chunk and a short last one", {kChunk, 1000}, "[]",
         {"bytes 0-" + sFull + "/*", "bytes 2621440-2622439/2622440"}},
        {"two full chunks, closed by a status PUT", {kChunk, kChunk}, "[]",
         {"bytes 0-" + sFull + "/*", "bytes 2621440-5242879/*", "bytes */5242880"}},
        {"a chunk taken in part goes on at the acknowledged byte", {kChunk, 1000}, R"([{"keep": 1000000}])",
         {"bytes 0-" + sFull + "/*", "bytes 1000000-" + sFull + "/*", "bytes 2621440-2622439/2622440"}},
        {"a chunk dropped after 10 bytes is resumed", {kChunk, 1000}, R"([{"drop_after": 10}])",
         {"bytes 0-" + sFull + "/*", "bytes */*", "bytes 10-" + sFull + "/*", "bytes 2621440-2622439/2622440"}},
    };
    for (const Case& c : vCases)
    {
        SCOPED_TRACE(c.sWhat);
        TearDown();
        SetUp();
        Start(R"({"put_plan": )" + c.sPlan + "}", "");
        storage::GoogleDriveStorageStrategy drive("at-0", "rt-0");
        long lCode = 0;
        std::string sError, sJson, sDeleted;
        EXPECT_TRUE(drive.sendData("x", 1, lCode, sError));  // nothing open: nothing sent
        ASSERT_TRUE(drive.startVideoUpload("FOLDER1", "clip.mp4", lCode, sError, {}, storage::CXCEData())) << sError;
        std::string sAll;
        for (size_t i = 0; i < c.vChunks.size(); ++i)
        {
            const std::string sChunk = Bytes(c.vChunks[i], static_cast<unsigned>(i));
            sAll += sChunk;
            ASSERT_TRUE(drive.sendData(sChunk.data(), c.vChunks[i], lCode, sError)) << sError;
        }
        ASSERT_TRUE(drive.finalizeUpload(sJson, sDeleted, lCode, sError)) << sError;
        EXPECT_EQ(sJson, "{\"id\":\"GD0001\",\"webContentLink\":\"https://" + m_main.Host() +
                             "/uc?id=GD0001&export=download\",\"title\":\"clip.mp4\"}");

        std::vector<std::string> vRanges;
        for (const Taken& t : m_main.Taking("PUT", "/upload/"))
            vRanges.push_back(ContentRange(t));
        EXPECT_EQ(vRanges, c.vRanges);
        EXPECT_TRUE(Stored("GD0001") == sAll);
    }
}

TEST_F(GoogleDriveTest, AClipCutTwiceLandsWholeAndIsRegisteredOnce)
{
    Start(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply),
                     R"(, "put_plan": [{"drop_fraction": 0.4}, {"drop_after": 1000}])"),
          "{}");
    storage::OutputData_s out;
    ASSERT_TRUE(Store(ClipJob(), out));
    const std::vector<Taken> vPuts = m_main.Taking("PUT", "/upload/");
    std::vector<std::string> vRanges;
    for (const Taken& t : vPuts)
        vRanges.push_back(ContentRange(t) + (t.bDropped ? " dropped" : ""));
    const std::string sTotal = std::to_string(m_sClip.size());
    const std::string sTaken = std::to_string(m_sClip.size() * 4 / 10);
    const std::string sLater = std::to_string(m_sClip.size() * 4 / 10 + 1000);
    EXPECT_EQ(vRanges, (std::vector<std::string>{" dropped", "bytes */" + sTotal,
                                                 "bytes " + sTaken + "-699999/" + sTotal + " dropped",
                                                 "bytes */" + sTotal, "bytes " + sLater + "-699999/" + sTotal}));
    EXPECT_TRUE(Stored("GD0001") == m_sClip);
    EXPECT_EQ(m_main.AddItems().size(), 1u);
    EXPECT_EQ(LinesWith("resuming at byte").size(), 2u);
}

TEST_F(GoogleDriveTest, AGoneSessionIsOpenedOnceMoreAndAnEmptyFileIsStored)
{
    Start(R"({"put_plan": ["gone"]})", "");
    storage::GoogleDriveStorageStrategy drive("at-0", "rt-0");
    long lCode = 0;
    std::string sError, sJson, sDeleted;
    FILE* pClip = fopen((m_sDir + "/clip.mp4").c_str(), "rb");
    ASSERT_NE(pClip, nullptr);
    EXPECT_TRUE(drive.uploadVideoFile("FOLDER1", "clip.mp4", static_cast<unsigned>(m_sClip.size()),
                                      &storage::StorageBLAdapter::ReadCallback, pClip, sJson, sDeleted, lCode, sError,
                                      {}, storage::CXCEData()))
        << sError;
    fclose(pClip);
    EXPECT_EQ(m_main.Taking("POST", "/upload/drive/v2/files?uploadType=resumable").size(), 2u);
    EXPECT_TRUE(Stored("GD0001") == m_sClip);

    // An empty file: no length announced when the session opens, 0 with the content.
    FILE* pEmpty = tmpfile();
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_TRUE(drive.uploadImageFile("FOLDER1", "empty.jpg", 0, &storage::StorageBLAdapter::ReadCallback, pEmpty,
                                      sJson, lCode, sError))
        << sError;
    fclose(pEmpty);
    const Taken open = m_main.Taking("POST", "/upload/drive/v2/files?uploadType=resumable").back();
    EXPECT_FALSE(open.HasHeader("X-Upload-Content-Length"));
    const Taken put = m_main.Taking("PUT", "/upload/").back();
    EXPECT_TRUE(put.HasHeader("X-Upload-Content-Length: 0"));
    EXPECT_EQ(put.sBody, "");
    EXPECT_EQ(sJson, "{\"id\":\"GD0002\",\"webContentLink\":\"https://" + m_main.Host() +
                         "/uc?id=GD0002&export=download\",\"thumbnailLink\":\"https://" + m_main.Host() +
                         "/thumb/GD0002=s220\",\"title\":\"empty.jpg\"}");
}

TEST_F(GoogleDriveTest, FourDropsFailWithNothingRegistered)
{
    Start(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply),
                     R"(, "put_plan": [{"drop_after": 10}, {"drop_after": 10}, {"drop_after": 10}, {"drop_after": 10}])"),
          "{}");
    storage::OutputData_s out;
    EXPECT_FALSE(Store(ClipJob(), out));
    size_t uContent = 0;
    for (const Taken& t : m_main.Taking("PUT", "/upload/"))
        uContent += t.bDropped;
    EXPECT_EQ(uContent, 4u);
    EXPECT_TRUE(m_main.AddItems().empty());
    EXPECT_TRUE(m_main.Taking("POST", "/drive/v2/files/GD0001/permissions").empty());
}

TEST_F(GoogleDriveTest, RateLimitAnswersStartTheCooldown)
{
    struct Row
    {
        const char* sStep;
        bool bCooldown;
    };
    const Row vRows[] = {
        {R"({"status": 403, "reason": "userRateLimitExceeded", "message": "User Rate Limit Exceeded"})", true},
        {R"({"status": 403, "reason": "rateLimitExceeded", "message": "Rate Limit Exceeded"})", true},
        {R"({"status": 403, "reason": "dailyLimitExceeded", "message": "Daily Limit Exceeded"})", true},
        {R"({"status": 403, "reason": "forbidden", "message": "Forbidden"})", false},
        {R"({"status": 429, "reason": "rateLimitExceeded", "message": "Rate Limit Exceeded"})", false},
    };
    // Each row's upload meets the next step of one plan.
    std::string sPlan;
    for (const Row& r : vRows)
        sPlan += (sPlan.empty() ? "" : ", ") + std::string(r.sStep);
    Start(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), ", \"put_plan\": [" + sPlan + "]"), "{}");
    for (const Row& r : vRows)
    {
        SCOPED_TRACE(r.sStep);
        KolderClock::Advance(601 * 1000);  // past any earlier cool-down and the cached settings
        storage::OutputData_s out;
        EXPECT_FALSE(Store(ClipJob(), out));
        storage::GoogleDriveStorageBLAdapter adapter;
        EXPECT_EQ(adapter.apiInThrottlingCooldown(), r.bCooldown);
        if (r.bCooldown)
        {
            // Nothing at all is asked during the cool-down, not even a session key.
            const size_t uRequests = m_main.Journal().size();
            KolderClock::Advance(599 * 1000);
            EXPECT_FALSE(Store(ClipJob(), out));
            EXPECT_EQ(m_main.Journal().size(), uRequests);
        }
    }
    EXPECT_EQ(LinesWith("GoogleDriveStorageBLAdapter::Store API is in cooldown. Time until next call can be done: 1 "
                        "sec")
                  .size(),
              3u);
    EXPECT_TRUE(m_main.AddItems().empty());
}

TEST_F(GoogleDriveTest, FailuresAfterTheUpload)
{
    struct Case
    {
        const char* sWhat;
        std::string sMain, sBackup;
        bool bPicture, bStored;
        const char* sDeleted;  // the item deleted from the drive again, "" for none
        size_t uContentPuts;
        const char* sLine;  // a level-1 line expected in the log
    };
    const std::string sBackupFails = MediaTable(Answer(200, kDataReply), Answer(500, ""));
    const Case vCases[] = {
        {"public link refused",
         MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply),
                    R"(, "script": {"POST /drive/v2/files/GD0001/permissions": [{"status": 400, "body": "{}"}]})"),
         "{}", false, false, "GD0001", 1, "GoogleDriveStorageBLAdapter::Store - FAILED to create public link"},
        {"additem refused on both servers", MediaTable(Answer(200, kDataReply), Answer(500, "")), sBackupFails, false,
         false, "GD0001", 1, "GoogleDriveStorageBLAdapter::Store FAILED to add items in Brulo"},
        {"thumbnail upload refused",
         MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "put_plan": ["ok", 400])"), "{}", true,
         true, "", 2, "GoogleDriveStorageBLAdapter::Store FAILED to add thumbnail for item 4711"},
        // store/thumbnail counts only when answered 200: both servers answer 201 here.
        {"thumbnail registration refused on both servers",
         MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply)), "{}", true, true, "GD0002", 2,
         "GoogleDriveStorageBLAdapter::Store FAILED to add thumbnail for item 4711"},
    };
    for (const Case& c : vCases)
    {
        SCOPED_TRACE(c.sWhat);
        TearDown();
        SetUp();
        Start(c.sMain, c.sBackup);
        storage::OutputData_s out;
        EXPECT_EQ(Store(c.bPicture ? PictureJob() : ClipJob(), out), c.bStored);
        EXPECT_EQ(out.pkStore, c.bStored ? "4711" : "");
        std::vector<std::string> vDeleted;
        for (const Taken& t : m_main.Taking("DELETE", "/drive/v2/files/"))
            vDeleted.push_back(t.sPath.substr(16));
        EXPECT_EQ(vDeleted, *c.sDeleted ? std::vector<std::string>{c.sDeleted} : std::vector<std::string>{});
        EXPECT_EQ(m_main.Taking("PUT", "/upload/").size(), c.uContentPuts);
        EXPECT_EQ(LinesWith(c.sLine).size(), 1u);
    }
}

TEST_F(GoogleDriveTest, DriveOperationsAndTokenRefresh)
{
    Start(R"({"token": "at-0", "refresh_token": "rt-good"})", "");
    storage::GoogleDriveStorageStrategy drive("stale", "rt-good");
    std::string sId, sError, sAccess, sExpiry, sList;
    long lCode = 0;
    EXPECT_FALSE(drive.createFolder("Cams \"A\"", sId, lCode, sError));
    EXPECT_EQ(lCode, 401);
    EXPECT_EQ(sError, "Invalid Credentials");

    ASSERT_TRUE(drive.refreshToken("client id", "secret&x=1", "ignored", sAccess, sExpiry, lCode, sError)) << sError;
    EXPECT_EQ(sAccess, "at-1");
    EXPECT_EQ(sExpiry, "3599");
    const std::vector<Taken> vTokens = m_main.Taking("POST", "/oauth2/v3/token");
    ASSERT_EQ(vTokens.size(), 1u);
    EXPECT_EQ(vTokens[0].sBody,
              "client_secret=secret%26x%3D1&grant_type=refresh_token&refresh_token=rt-good&client_id=client%20id");

    ASSERT_TRUE(drive.createFolder("Cams \"A\"", sId, lCode, sError)) << sError;
    EXPECT_EQ(sId, "GD0001");
    EXPECT_EQ(m_main.Taking("POST", "/drive/v2/files").back().sBody,
              "{\"title\":\"Cams \\\"A\\\"\",\"mimeType\":\"application/vnd.google-apps.folder\"}");
    EXPECT_TRUE(drive.listStoredFiles("FOLDER1", sList, lCode, sError)) << sError;
    EXPECT_EQ(m_main.Taking("GET", "/drive/v2/files?q=").back().sPath,
              "/drive/v2/files?q=%27FOLDER1%27%20in%20parents");
    EXPECT_TRUE(drive.listRecordings("FOLDER1", sList, lCode, sError)) << sError;
    EXPECT_EQ(m_main.Taking("GET", "/drive/v2/files?q=").back().sPath,
              "/drive/v2/files?q=%27FOLDER1%27%20in%20parents%20and%20%20mimeType%3D%27video%2Fmp4%27");

    std::string sInformation;
    EXPECT_TRUE(drive.getItemInformation(sId, sInformation, lCode, sError)) << sError;
    EXPECT_NE(sInformation.find("\"mimeType\": \"application/vnd.google-apps.folder\""), std::string::npos);
    EXPECT_TRUE(drive.deleteItem(sId, lCode, sError));
    EXPECT_EQ(lCode, 204);
    EXPECT_FALSE(drive.deleteItem(sId, lCode, sError));
    EXPECT_EQ(lCode, 404);
    EXPECT_EQ(sError, "File not found: GD0001");

    for (const std::string& sLine : Lines())
    {
        EXPECT_EQ(sLine.find("rt-good"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find("at-1"), std::string::npos) << sLine;
    }
}

TEST(GoogleDriveStrategy, ThrottlingTexts)
{
    storage::GoogleDriveStorageStrategy drive("", "");
    struct Row
    {
        long lCode;
        const char* sText;
        bool bCooldown;
    };
    const Row vRows[] = {
        {403, "Daily Limit Exceeded", true},      {403, "User Rate Limit Exceeded", true},
        {403, "Rate Limit Exceeded", true},       {403, "Rate Limit Exceeded.", false},
        {403, "rate limit exceeded", false},      {403, "Forbidden", false},
        {429, "Rate Limit Exceeded", false},      {500, "User Rate Limit Exceeded", false},
    };
    for (const Row& r : vRows)
        EXPECT_EQ(drive.throttlingCooldownNeeded(r.lCode, r.sText), r.bCooldown) << r.lCode << " " << r.sText;
}
}  // namespace

}  // namespace hxt_GoogleDrive_test
