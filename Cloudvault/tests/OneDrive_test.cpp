// The OneDrive path against local stand-ins (tests/peers/onedrive_server.py; see DriveTest.h).
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DriveTest.h"
#include "KolderClock.h"
#include "OneDriveBLAdapter.h"
#include "OneDriveStorageStrategy.h"
#include "StorageBLAdapter.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_OneDrive_test {

namespace
{
using namespace drivetest;
const std::string kDataReply =
    R"({"AccessToken": "at-0", "RefreshToken": "rt-0", "FolderId": "FOLDER1", "PK_StorageMethod": 5})";

class OneDriveTest : public DriveAdapterTest
{
protected:
    OneDriveTest() : DriveAdapterTest("onedrive_server.py", "onedrive_api_server", "onedrive_token_server") {}

    void SetUp() override
    {
        DriveAdapterTest::SetUp();
        std::ofstream(m_sDir + "/clip.mp4") << m_sClip;
    }

    storage::InputData_s Job() const
    {
        storage::InputData_s job = DriveAdapterTest::Job();
        job.fileSuffix = ".mp4";
        job.storageType = storage::StorageTypeVideo;
        job.data.path = m_sDir + "/clip.mp4";
        job.data.size = static_cast<uint32_t>(m_sClip.size());
        return job;
    }

    bool Store(storage::OutputData_s& out, const storage::InputData_s* pJob = nullptr)
    {
        storage::OneDriveBLAdapter adapter;
        return adapter.Store(pJob ? *pJob : Job(), out);
    }

    std::string m_sClip = std::string(300000, 'v') + std::string("\0end", 4);
};

TEST_F(OneDriveTest, AVideoIsUploadedIntoTheFolderAndRegistered)
{
    Start(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply)), "{}");
    storage::OutputData_s out;
    ASSERT_TRUE(Store(out));
    EXPECT_EQ(out.pkStore, "4711");
    EXPECT_EQ(out.key, "k-4711");
    EXPECT_EQ(out.server, m_main.Host());

    const std::vector<Taken> steps = Steps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].sMethod + " " + steps[0].sPath, std::string("GET ") + kData + "?PK_Account=7");
    const std::string sName = "35007001" + std::to_string(KolderClock::NowMs()) + ".mp4";
    EXPECT_EQ(steps[1].sMethod + " " + steps[1].sPath,
              "PUT /v1.0/drive/items/FOLDER1/children/" + sName + "/content?conflictBehavior=replace");
    EXPECT_NE(std::find(steps[1].vHeaders.begin(), steps[1].vHeaders.end(), "Authorization: bearer at-0"),
              steps[1].vHeaders.end());
    EXPECT_EQ(steps[1].sBody, m_sClip);
    EXPECT_EQ(steps[2].sMethod + " " + steps[2].sPath, std::string("POST ") + kAddItem);

    const std::vector<std::string> vAdd = m_main.AddItems();
    ASSERT_EQ(vAdd.size(), 1u);
    EXPECT_EQ(vAdd[0], "{\"PK_Account\":7,\"PK_User\":12,\"ItemId\":\"ITEM0001\",\"ItemMetadata\":\"{\\\\\\\"id\\\\\\\":"
                       "\\\\\\\"ITEM0001\\\\\\\",\\\\\\\"title\\\\\\\":\\\\\\\"" +
                           sName + "\\\\\\\"}\",\"PK_StorageType\":4,\"PK_Device\":35007001}");
    // The session key and the device's key stay out of the log, at every level.
    for (const std::string& sLine : Lines())
    {
        EXPECT_EQ(sLine.find("hw-key-secret"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find("0123456789abcdef0123456789abcdef012345"), std::string::npos) << sLine;
    }
    EXPECT_TRUE(steps[2].HasHeader("BruloSession: 0123456789abcdef0123456789abcdef012345"));
}

TEST_F(OneDriveTest, FailuresOfEachStep)
{
    struct Case
    {
        const char* sWhat;
        std::string sMain, sBackup;
        bool bMissingFile;
        bool bStored;
        size_t uPuts, uDeletes, uMainAdds, uBackupAdds;
    };
    const std::string sBackupOk = MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply));
    const Case vCases[] = {
        {"store/data refused on both", MediaTable(Answer(404, "no"), Answer(200, kAddItemReply)),
         MediaTable(Answer(404, "no"), Answer(200, kAddItemReply)), false, false, 0, 0, 0, 0},
        {"main gives no session", MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "session": 401)"),
         sBackupOk, false, true, 1, 0, 0, 1},
        {"additem refused on both", MediaTable(Answer(200, kDataReply), Answer(500, "")),
         MediaTable(Answer(200, kDataReply), Answer(500, "")), false, false, 1, 1, 1, 1},
        {"additem answers without PK_Store on both", MediaTable(Answer(200, kDataReply), Answer(200, R"({"Key":"k"})")),
         MediaTable(Answer(200, kDataReply), Answer(200, R"({"Key":"k"})")), false, false, 1, 1, 1, 1},
        {"the file does not exist", MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply)), sBackupOk, true,
         false, 0, 0, 0, 0},
    };
    for (const Case& c : vCases)
    {
        SCOPED_TRACE(c.sWhat);
        TearDown();
        SetUp();
        Start(c.sMain, c.sBackup);
        storage::InputData_s job = Job();
        if (c.bMissingFile)
            job.data.path += ".gone";
        storage::OutputData_s out;
        out.pkStore = "untouched";
        EXPECT_EQ(Store(out, &job), c.bStored);
        EXPECT_EQ(out.pkStore, c.bStored ? "4711" : "untouched");
        if (c.bStored)
        {
            EXPECT_EQ(out.server, m_backup.Host());  // the backup was promoted
        }
        EXPECT_EQ(m_main.Taking("PUT", "/v1.0/").size(), c.uPuts);
        EXPECT_EQ(m_main.Taking("DELETE", "/v1.0/drive/items/ITEM0001").size(), c.uDeletes);
        EXPECT_EQ(m_main.AddItems().size(), c.uMainAdds);
        EXPECT_EQ(m_backup.AddItems().size(), c.uBackupAdds);
    }
}

TEST_F(OneDriveTest, StoreDataFailureLeavesTheOutputs)
{
    Start(MediaTable(Answer(404, "no"), Answer(200, "")), "{}");
    std::string sKey;
    storage::OneDriveBLAdapter adapter;
    ASSERT_TRUE(adapter.getServerSessionKey(m_main.Host(), "35007001", "hw", sKey));
    std::string sAccess = "a", sRefresh = "r", sFolder = "f";
    int iMethod = 9, iCode = 0;
    EXPECT_FALSE(storage::StorageBLAdapter::getExternalStorageData("7", m_main.Host(), sKey, sAccess, sRefresh,
                                                                   sFolder, iMethod, iCode));
    EXPECT_EQ(iCode, 404);
    EXPECT_EQ(sAccess + sRefresh + sFolder + std::to_string(iMethod), "arf9");
    EXPECT_EQ(LinesWith("Storage::getExternalStorageData FAILED to get data from brulo: 404").size(), 1u);
}

TEST_F(OneDriveTest, A429SilencesOneDriveForTenMinutes)
{
    Start(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "put_plan": [429])"), "{}");
    storage::OutputData_s out;
    EXPECT_FALSE(Store(out));
    EXPECT_EQ(m_main.Taking("PUT", "/v1.0/").size(), 1u);  // a 429 is not tried again
    const size_t uRequests = m_main.Journal().size();

    KolderClock::Advance(599 * 1000);
    EXPECT_FALSE(Store(out));
    EXPECT_EQ(m_main.Journal().size(), uRequests);  // nothing at all was asked
    EXPECT_EQ(LinesWith("OneDriveBLAdapter::Store API is in cooldown. Time until next call can be done: 1 sec").size(),
              1u);

    KolderClock::Advance(2 * 1000);
    EXPECT_TRUE(Store(out));
    EXPECT_EQ(m_main.Taking("PUT", "/v1.0/").size(), 2u);
}

TEST_F(OneDriveTest, A500IsTriedAgainAndStartsNoCooldown)
{
    Start(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "put_plan": [500, 500, 500])"),
          "{}");
    storage::OutputData_s out;
    EXPECT_FALSE(Store(out));
    EXPECT_EQ(m_main.Taking("PUT", "/v1.0/").size(), 3u);
    EXPECT_EQ(LinesWith("err code: 500, err details: Scripted failure 500., generalException").size(), 1u);
    EXPECT_TRUE(Store(out));  // no cool-down: the next upload goes out
    EXPECT_TRUE(m_main.AddItems().size() == 1u);
}

TEST_F(OneDriveTest, ADroppedUploadIsSentWholeAgain)
{
    Start(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "put_plan": ["drop"])"), "{}");
    storage::OutputData_s out;
    ASSERT_TRUE(Store(out));
    const std::vector<Taken> vPuts = m_main.Taking("PUT", "/v1.0/");
    ASSERT_EQ(vPuts.size(), 2u);
    EXPECT_TRUE(vPuts[0].bDropped);
    EXPECT_LT(vPuts[0].sBody.size(), m_sClip.size());
    EXPECT_EQ(vPuts[1].sBody, m_sClip);
    EXPECT_EQ(m_main.AddItems().size(), 1u);

    // The drive holds the clip byte for byte.
    storage::OneDriveStorageStrategy drive("at-0", "rt-0");
    std::string sLink;
    long lCode = 0;
    std::string sError;
    EXPECT_TRUE(drive.makePublicLink("ITEM0001", sLink, lCode, sError)) << sError;
    EXPECT_EQ(sLink, "https://files.example/ITEM0001/35007001" + std::to_string(KolderClock::NowMs()) + ".mp4");
}

TEST_F(OneDriveTest, ThreeDropsFailWithNothingRegistered)
{
    Start(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "put_plan": ["drop", "drop", "drop"])"),
          "{}");
    storage::OutputData_s out;
    EXPECT_FALSE(Store(out));
    EXPECT_EQ(m_main.Taking("PUT", "/v1.0/").size(), 3u);
    EXPECT_TRUE(m_main.AddItems().empty());
}

TEST_F(OneDriveTest, DriveOperationsAndTokenRefresh)
{
    Start(R"({"token": "at-0", "refresh_token": "rt-good"})", "{}");
    storage::OneDriveStorageStrategy drive("stale", "rt-good");
    std::string sId, sError, sAccess, sExpiry, sLink;
    long lCode = 0;
    EXPECT_FALSE(drive.createFolder("Cams \"A\"", sId, lCode, sError));
    EXPECT_EQ(lCode, 401);
    EXPECT_EQ(sError, "The access token is missing, stale or wrong., unauthenticated");

    EXPECT_FALSE(drive.refreshToken("client", "secret&x=1", "rt-bad", sAccess, sExpiry, lCode, sError));
    EXPECT_EQ(lCode, 400);
    EXPECT_EQ(sError, "invalid_grant, The provided value for the refresh token is not valid.");
    EXPECT_EQ(sAccess, "");

    ASSERT_TRUE(drive.refreshToken("client", "secret&x=1", "rt-good", sAccess, sExpiry, lCode, sError)) << sError;
    EXPECT_EQ(sAccess, "at-1");
    EXPECT_EQ(sExpiry, "3600");
    ASSERT_TRUE(drive.createFolder("Cams \"A\"", sId, lCode, sError)) << sError;
    EXPECT_EQ(lCode, 201);
    EXPECT_EQ(sId, "ITEM0001");
    const std::vector<Taken> vFolders = m_main.Taking("POST", "/v1.0/drive/root/children?nameConflict=rename");
    ASSERT_EQ(vFolders.size(), 2u);
    EXPECT_EQ(vFolders[1].sBody, "{\"name\": \"Cams \\\"A\\\"\",\"folder\": { }}");
    const std::vector<Taken> vTokens = m_main.Taking("POST", "/oauth20_token.srf");
    ASSERT_EQ(vTokens.size(), 2u);
    EXPECT_EQ(vTokens[1].sBody, "client_id=client&client_secret=secret%26x%3D1&refresh_token=rt-good&grant_type="
                                "refresh_token");

    EXPECT_TRUE(drive.getItemThumbnail(sId, sLink, lCode, sError)) << sError;
    EXPECT_EQ(sLink, "https://thumbs.example/ITEM0001/small");
    EXPECT_TRUE(drive.deleteItem(sId, lCode, sError));
    EXPECT_EQ(lCode, 204);
    EXPECT_FALSE(drive.deleteItem(sId, lCode, sError));
    EXPECT_EQ(lCode, 404);
    EXPECT_EQ(sError, "The resource could not be found., itemNotFound");

    // Neither token reaches the log, at any level.
    for (const std::string& sLine : Lines())
    {
        EXPECT_EQ(sLine.find("rt-good"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find("at-1"), std::string::npos) << sLine;
    }
}

TEST(OneDriveStrategy, OfflineAnswers)
{
    storage::OneDriveStorageStrategy drive("a", "r");
    long lCode = 77;
    std::string sError = "kept";
    EXPECT_TRUE(drive.throttlingCooldownNeeded(429, "anything"));
    EXPECT_FALSE(drive.throttlingCooldownNeeded(503, "Too many requests"));
    EXPECT_FALSE(drive.startVideoUpload("f", "n", lCode, sError, {}, storage::CXCEData()));
    EXPECT_FALSE(drive.sendData("x", 1, lCode, sError));
    std::string sJson, sDeleted;
    EXPECT_FALSE(drive.finalizeUpload(sJson, sDeleted, lCode, sError));
    EXPECT_EQ(lCode, 77);
    EXPECT_EQ(sError, "kept");

    storage::OneDriveBLAdapter adapter;
    std::string sName;
    EXPECT_TRUE(adapter.getThumbnailFileName("a.jpg.jpg", ".jpg", sName));
    EXPECT_EQ(sName, "a_thumb.jpg");
    EXPECT_FALSE(adapter.getThumbnailFileName("a.png", ".jpg", sName));
    EXPECT_EQ(sName, "");
}
}  // namespace

}  // namespace hxt_OneDrive_test
