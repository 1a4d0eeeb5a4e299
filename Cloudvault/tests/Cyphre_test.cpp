// The Cyphre path against a real WebDAV server: Apache with mod_dav behind the HTTPS front
// tests/peers/cyphre_front.py, which is also the media service (see DriveTest.h). One front
// serves the whole suite: the adapter keeps the servers.conf values it read for the life of the
// process, as the engine does.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Constants.h"
#include "CyphreStorageBLAdapter.h"
#include "CyphreStorageStrategy.h"
#include "DriveTest.h"
#include "KolderClock.h"
#include "StorageBLAdapter.h"
#include "TimedStore.h"
#include "TestJpeg.h"

namespace
{
using namespace drivetest;
const std::string kDataReply = R"({"AccessToken": "owner:pw", "FolderId": "CAMS", "PK_StorageMethod": 7})";
const char* const kRotation = "/storage/external-storage/store/rotation";

std::string ReadFile(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CyphreTest : public DriveAdapterTest
{
protected:
    CyphreTest() : DriveAdapterTest("cyphre_front.py", "", "") {}

    static Peer& Front()
    {
        static Peer* s_pFront = new Peer();
        return *s_pFront;
    }
    static hxtest::TempDir& FrontDir()
    {
        static hxtest::TempDir* s_pDir = new hxtest::TempDir();
        return *s_pDir;
    }
    static void TearDownTestSuite()
    {
        Front().server.Stop();
        delete &FrontDir();
    }

    // The front with this table (started once for the suite), and servers.conf naming it.
    void Serve(const std::string& sTable, bool bBaseUrl = true)
    {
        Peer& front = Front();
        if (front.sDir.empty())
        {
            chmod(FrontDir().path.c_str(), 0755);  // Apache's workers run as nobody
            front.sDir = FrontDir().path + "/front";
            ASSERT_TRUE(front.Start("cyphre_front.py", m_sCaDir, sTable,
                                    {"--dav-dir", FrontDir().path + "/apache", "--dav-user", "owner", "--dav-password",
                                     "pw"}));
        }
        front.Table(sTable);
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        std::ofstream conf(m_sDir + "/etc/vesk/servers.conf");
        // servers.conf takes "//" for a comment: its hosts come without a scheme.
        conf << "Server_AuthD=" << front.Host() << "\ncxce_storage_server=" << front.Host()
             << "/jobs\ncxce_api_key=JOBKEY0123456789abcdefgh\n";
        if (bBaseUrl)
            conf << "cyphre_storage_server=" << front.Host() << "\n";
    }

    std::string DavFile(const std::string& sPath) const { return FrontDir().path + "/apache/dav/" + sPath; }

    storage::InputData_s PictureJob() const
    {
        storage::InputData_s job = Job();
        job.server = Front().Host();
        job.backupServer = "127.0.0.1:1";
        job.fileSuffix = ".jpg";
        job.storageType = storage::StorageTypeImage;
        job.data.buffer = m_vPicture.data();
        job.data.size = static_cast<uint32_t>(m_vPicture.size());
        return job;
    }

    storage::InputData_s ClipJob() const
    {
        storage::InputData_s job = PictureJob();
        job.fileSuffix = ".mp4";
        job.storageType = storage::StorageTypeVideo;
        job.data.buffer = reinterpret_cast<const unsigned char*>(m_sClip.data());
        job.data.size = static_cast<uint32_t>(m_sClip.size());
        return job;
    }

    // The dated path of a file stored now.
    std::string DatedPath(const std::string& sSuffix) const
    {
        const time_t t = KolderClock::Now();
        struct tm local;
        localtime_r(&t, &local);
        char s[32];
        strftime(s, sizeof(s), "%Y/%m/%d/%H", &local);
        return "owner/" + std::string(s) + "/" + std::to_string(KolderClock::NowMs()) + "_35007001" + sSuffix;
    }

    size_t Asked(const std::string& sMethod, const std::string& sPrefix) const
    {
        return Front().Taking(sMethod, sPrefix).size();
    }

    std::vector<unsigned char> m_vPicture = cvtest::MakeJpeg(320, 240);
    std::string m_sClip = Bytes(30000, 3);
    const std::string kMedia = MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "POST": 200)");
};

TEST_F(CyphreTest, APictureIsStoredInItsDatedFolderWithItsThumbnail)
{
    // Without the storage server in servers.conf nothing can be stored (checked first: the
    // adapter keeps the value for the process once it has read it).
    Serve(kMedia, false);
    storage::OutputData_s out;
    {
        storage::CyphreStorageBLAdapter adapter;
        adapter.setInputData(PictureJob());
        EXPECT_FALSE(adapter.Store(PictureJob(), out));
        EXPECT_EQ(out.error, "Cannot get Cyphre base url - check servers.conf configuration");
        EXPECT_FALSE(adapter.Start());
        EXPECT_FALSE(adapter.SendData("x", 1));
        EXPECT_FALSE(adapter.Finish());
    }

    KolderClock::Advance(601 * 1000);  // past the credential the failed Start fetched
    Serve(kMedia);
    const size_t uData = Asked("GET", kData);
    out = storage::OutputData_s();
    storage::CyphreStorageBLAdapter adapter;
    adapter.setInputData(PictureJob());
    ASSERT_TRUE(adapter.Store(PictureJob(), out));
    EXPECT_EQ(out.pkStore, "4711");
    EXPECT_EQ(out.server, Front().Host());
    const std::string sPath = DatedPath(".jpg");
    EXPECT_EQ(ReadFile(DavFile(sPath)), std::string(m_vPicture.begin(), m_vPicture.end()));
    const std::string sThumb = DatedPath("_thumb.jpg");
    const std::string sThumbBytes = ReadFile(DavFile(sThumb));
    const cvtest::Decoded thumb =
        cvtest::DecodeJpeg(reinterpret_cast<const unsigned char*>(sThumbBytes.data()), sThumbBytes.size());
    EXPECT_EQ(thumb.uWidth, 256u);

    const std::vector<std::string> vAdd = Front().AddItems();
    ASSERT_FALSE(vAdd.empty());
    EXPECT_NE(vAdd.back().find("\"ItemId\":\"" + sPath + "\""), std::string::npos) << vAdd.back();
    const std::vector<std::string> vThumbs = Front().Posted(kThumbnail);
    ASSERT_FALSE(vThumbs.empty());
    EXPECT_NE(vThumbs.back().find("//dav//!//dav/" + sThumb), std::string::npos) << vThumbs.back();
    EXPECT_EQ(Asked("GET", kData), uData + 1);
    EXPECT_TRUE(Front().Posted(kRotation).empty());  // nothing was removed: no report

    // The credential is kept for the account: no store/data for the next upload, until the
    // timed store's period has passed.
    KolderClock::Advance(1000);
    EXPECT_TRUE(adapter.Store(PictureJob(), out));
    EXPECT_EQ(Asked("GET", kData), uData + 1);
    KolderClock::Advance(601 * 1000);
    EXPECT_TRUE(adapter.Store(PictureJob(), out));
    EXPECT_EQ(Asked("GET", kData), uData + 2);

    for (const std::string& sLine : Lines())
    {
        EXPECT_EQ(sLine.find("owner:pw"), std::string::npos) << sLine;
        EXPECT_EQ(sLine.find("hw-key-secret"), std::string::npos) << sLine;
    }
}

TEST_F(CyphreTest, RoomMadeIsReportedAndATranscodingJobPostsItsForm)
{
    Serve(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "POST": 200)"));
    {
        // An older file, put there by the service itself.
        storage::CyphreStorageStrategy dav("owner:pw", "https://" + Front().Host());
        FILE* p = fmemopen(const_cast<char*>("old"), 3, "rb");
        long lCode = 0;
        std::string sJson, sError;
        ASSERT_TRUE(dav.uploadVideoFile("", "owner/old.mp4", 3, &storage::StorageBLAdapter::ReadCallback, p, sJson,
                                        lCode, sError, storage::CXCEData()))
            << sError;
        fclose(p);
    }
    Front().Table(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply),
                             R"(, "POST": 200, "deleted": ["owner/old.mp4"])"));
    storage::CyphreStorageBLAdapter adapter;
    adapter.setInputData(ClipJob());
    storage::OutputData_s out;
    ASSERT_TRUE(adapter.Store(ClipJob(), out));
    EXPECT_EQ(ReadFile(DavFile(DatedPath(".mp4"))), m_sClip);
    EXPECT_FALSE(std::filesystem::exists(DavFile("owner/old.mp4")));
    EXPECT_EQ(Front().Posted(kRotation).back(), "{\"RotatedData\":[\"owner/old.mp4\"]}");

    // A complete job record sends the clip to the job API instead, with the key of servers.conf.
    storage::InputData_s job = ClipJob();
    job.cxce.fileName = "clip.mp4";
    job.cxce.formatIn = storage::CXCE_Constants::scFormatInMp4;
    job.cxce.formatOut = storage::CXCE_Constants::scFormatOutMp4;
    job.cxce.destinationType = storage::CXCE_Constants::scDestinationGDrive;
    adapter.setInputData(job);
    const size_t uPuts = Asked("PUT", "/dav//");
    ASSERT_TRUE(adapter.Store(job, out));
    EXPECT_EQ(Asked("PUT", "/dav//"), uPuts);
    std::vector<json_object*> vJobs;
    for (json_object* p : JsonLines(Front().sDir + "/record.jsonl"))
    {
        if (JsonMember(p, "path") == "/jobs")
            vJobs.push_back(p);
        else
            json_object_put(p);
    }
    ASSERT_EQ(vJobs.size(), 1u);
    json_object* pForm = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(vJobs[0], "form", &pForm));
    EXPECT_STREQ(json_object_to_json_string_ext(pForm, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE),
                 "[[\"file_name\",\"clip.mp4\"],[\"fmt_in\",\"is_mp4\"],[\"fmt_out\",\"to_mp4\"],"
                 "[\"destination_type\",\"for_gdrive\"],[\"destination_folder\",\"CAMS\"],"
                 "[\"destination_credentials\",\"owner:pw\"],[\"file\",30000]]");
    EXPECT_EQ(JsonMember(vJobs[0], "token"), "JOBKEY0123456789abcdefgh");
    json_object_put(vJobs[0]);
    EXPECT_NE(Front().AddItems().back().find("\"CxceItemMetadata\""), std::string::npos);
    for (const std::string& sLine : Lines())
        EXPECT_EQ(sLine.find("JOBKEY"), std::string::npos) << sLine;
}

TEST_F(CyphreTest, ACredentialWhoseUserIsNoFolderNameIsRefused)
{
    Serve(MediaTable(Answer(200, R"({"AccessToken": "../x:pw", "FolderId": ""})"), Answer(200, kAddItemReply)));
    storage::InputData_s job = PictureJob();
    job.account = "8";  // another account: its credential is not cached yet
    storage::CyphreStorageBLAdapter adapter;
    adapter.setInputData(job);
    const size_t uPuts = Asked("PUT", "/dav//");
    storage::OutputData_s out;
    EXPECT_FALSE(adapter.Store(job, out));
    EXPECT_FALSE(adapter.Start());
    EXPECT_EQ(Asked("PUT", "/dav//"), uPuts);
    EXPECT_EQ(LinesWith("the credential's user is no folder name").size(), 2u);
}

TEST_F(CyphreTest, DavOperations)
{
    Serve("{}");
    const std::string sBase = "https://" + Front().Host();
    storage::CyphreStorageStrategy dav("owner:pw", sBase);
    long lCode = 0;
    std::string sError, sId, sList, sJson, sDeleted;
    ASSERT_TRUE(dav.createFolder("ops", sId, lCode, sError)) << sError;
    EXPECT_EQ(sId, "ops");
    EXPECT_FALSE(dav.createFolder("ops", sId, lCode, sError));
    EXPECT_EQ(lCode, 405);
    EXPECT_EQ(sError, "The requested method MKCOL is not allowed for this URL.");

    for (const char* sName : {"ops/a.mp4", "ops/b c.jpg"})
    {
        const std::string sData = Bytes(1000, 1);
        FILE* p = fmemopen(const_cast<char*>(sData.data()), sData.size(), "rb");
        ASSERT_TRUE(dav.uploadImageFile("", sName, 1000, &storage::StorageBLAdapter::ReadCallback, p, sJson, lCode,
                                        sError))
            << sError;
        fclose(p);
    }
    EXPECT_EQ(sJson.find("{\"webContentLink\": \"" + sBase + "//dav//!//dav/ops/b c.jpg\",\"ETag\": \""), 0u)
        << sJson;
    EXPECT_TRUE(dav.listStoredFiles("ops", sList, lCode, sError)) << sError;
    EXPECT_EQ(lCode, 207);
    EXPECT_NE(sList.find("\"title\": \"a.mp4\""), std::string::npos) << sList;
    EXPECT_NE(sList.find("\"title\": \"b%20c.jpg\""), std::string::npos) << sList;
    EXPECT_EQ(sList.find("\"title\": \"\""), std::string::npos) << sList;  // not the folder itself
    EXPECT_TRUE(dav.setDoNotDelete("ops/a.mp4", lCode, sError)) << sError;
    EXPECT_EQ(lCode, 207);
    EXPECT_TRUE(dav.deleteItem("ops/a.mp4", lCode, sError)) << sError;
    EXPECT_EQ(lCode, 204);
    EXPECT_FALSE(dav.deleteItem("ops/a.mp4", lCode, sError));
    EXPECT_EQ(lCode, 404);

    storage::CyphreStorageStrategy wrong("owner:nope", sBase);
    EXPECT_FALSE(wrong.createFolder("ops2", sId, lCode, sError));
    EXPECT_EQ(lCode, 401);
}

TEST_F(CyphreTest, TheChunkWorkerStreamsOnePutAndOwnsTheProcessMark)
{
    Serve("{}");
    const std::string sBase = "https://" + Front().Host();
    long lCode = 0;
    std::string sError, sJson, sDeleted;
    {
        storage::CyphreStorageStrategy dav("owner:pw", sBase);
        EXPECT_FALSE(dav.sendData("x", 1, lCode, sError));  // nothing started
        EXPECT_FALSE(dav.finalizeUpload(sJson, sDeleted, lCode, sError));
        ASSERT_TRUE(dav.startVideoUpload("", "chunks/clip.mp4", lCode, sError, {}, storage::CXCEData())) << sError;

        storage::CyphreStorageStrategy other("owner:pw", sBase);
        EXPECT_FALSE(other.startVideoUpload("", "chunks/other.mp4", lCode, sError, {}, storage::CXCEData()));
        EXPECT_EQ(lCode, 1);
        EXPECT_EQ(sError, "Another chunked upload in progress");
        EXPECT_FALSE(other.sendData("x", 1, lCode, sError));  // not its upload
        EXPECT_FALSE(other.finalizeUpload(sJson, sDeleted, lCode, sError));

        const std::string sFirst = Bytes(10000, 1), sSecond = Bytes(10000, 2);
        EXPECT_TRUE(dav.sendData(sFirst.data(), 10000, lCode, sError)) << sError;
        EXPECT_TRUE(dav.sendData(sSecond.data(), 10000, lCode, sError)) << sError;
        EXPECT_TRUE(dav.finalizeUpload(sJson, sDeleted, lCode, sError));
        EXPECT_NE(sJson.find("\"title\": \"clip.mp4\""), std::string::npos) << sJson;
        EXPECT_EQ(ReadFile(DavFile("chunks/clip.mp4")), sFirst + sSecond);
        const std::vector<Taken> vPuts = Front().Taking("PUT", "/dav//chunks/clip.mp4");
        ASSERT_EQ(vPuts.size(), 1u);
        EXPECT_TRUE(vPuts[0].HasHeader("Transfer-Encoding: chunked"));
    }
    // The mark is free again; an upload ended at once leaves an empty file.
    storage::CyphreStorageStrategy next("owner:pw", sBase);
    ASSERT_TRUE(next.startVideoUpload("", "chunks/empty.mp4", lCode, sError, {}, storage::CXCEData())) << sError;
    EXPECT_TRUE(next.finalizeUpload(sJson, sDeleted, lCode, sError));
    EXPECT_TRUE(std::filesystem::exists(DavFile("chunks/empty.mp4")));
    EXPECT_EQ(std::filesystem::file_size(DavFile("chunks/empty.mp4")), 0u);

    // A strategy destroyed while streaming ends its worker and frees the mark.
    {
        storage::CyphreStorageStrategy dropped("owner:pw", sBase);
        ASSERT_TRUE(dropped.startVideoUpload("", "chunks/left.mp4", lCode, sError, {}, storage::CXCEData()));
    }
    storage::CyphreStorageStrategy after("owner:pw", sBase);
    EXPECT_TRUE(after.startVideoUpload("", "chunks/after.mp4", lCode, sError, {}, storage::CXCEData())) << sError;
    EXPECT_TRUE(after.finalizeUpload(sJson, sDeleted, lCode, sError));
}

TEST_F(CyphreTest, AStreamedArchiveIsRegisteredAndACutOneLeavesNothing)
{
    Serve(kMedia);
    storage::CyphreStorageBLAdapter adapter;
    adapter.setInputData(ClipJob());
    // Another drive's token in the shared timed store is no login for this service.
    util::TimedStore::getInstance().storeData("AccessToken", "drive-token:nope");
    ASSERT_TRUE(adapter.Start());
    for (size_t i = 0; i < m_sClip.size(); i += 10000)
        ASSERT_TRUE(adapter.SendData(m_sClip.data() + i, 10000));
    ASSERT_TRUE(adapter.Finish());
    EXPECT_EQ(adapter.getOutputData().pkStore, "4711");
    const std::string sPath = DatedPath(".mp4");
    EXPECT_EQ(ReadFile(DavFile(sPath)), m_sClip);
    EXPECT_NE(Front().AddItems().back().find("\"ItemId\":\"" + sPath + "\""), std::string::npos);
    EXPECT_FALSE(adapter.SendData("x", 1));  // the upload is over

    // The connection is cut after 15,000 bytes: nothing stays behind and nothing is registered.
    Serve(MediaTable(Answer(200, kDataReply), Answer(200, kAddItemReply), R"(, "put_drop_after": 15000)"));
    KolderClock::Advance(1000);
    const size_t uAdds = Front().AddItems().size();
    ASSERT_TRUE(adapter.Start());
    // The pieces may still fill the socket's buffers after the cut; the end tells.
    for (size_t i = 0; i < m_sClip.size() && adapter.SendData(m_sClip.data() + i, 10000); i += 10000)
    {
    }
    EXPECT_FALSE(adapter.Finish());
    const std::string sCut = DatedPath(".mp4");
    EXPECT_FALSE(std::filesystem::exists(DavFile(sCut)));
    EXPECT_EQ(Front().Taking("DELETE", "/dav//" + sCut).size(), 1u);
    EXPECT_EQ(Front().AddItems().size(), uAdds);
}
}  // namespace
