// Archives of a ring buffer fed through the parser, stored by the engine's back ends on the local
// HTTPS cloud stand-in (tests/cloud_server.py in its recording mode): the archive stream as the
// storage receives it, the alert that names it, and the faults that must give "archive_failed".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CameraFixture.h"
#ifndef HX_SOURCE_DIR
// The source tree, for the drive stand-ins' fixture.
inline std::string ArchiveTestSourceDir()
{
    const std::string s = HX_TEST_DATA_DIR;
    return s.substr(0, s.rfind("/Generic_IP_Camera_Manager/"));
}
#define HX_SOURCE_DIR ArchiveTestSourceDir()
#endif
#include "Cloudvault/tests/DriveTest.h"
#include "Generic_IP_Camera_Manager/ArchiveBuffer.h"
#include "JsonObject.h"
#include "KolderClock.h"
#include "SessionKey.h"
#include "TimedStore.h"
#include "UserData/Alert.h"
#include "UserData/RAServerSync.h"
#include "UserData/UserData.h"
#include "tests/RecordingJournal.h"

// A sanitized build checks for leaks where a test asks; elsewhere the exit check is all there is.
#if defined(__SANITIZE_ADDRESS__)
#define ARCHIVE_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARCHIVE_TEST_LSAN 1
#endif
#endif
#ifdef ARCHIVE_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
const char kStreamHeader[] =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=bnd\r\nX-StartTime: 1000\r\n\r\n";
const char kStored[] = R"({"PK_Store":6000000001,"Key":"arch-key"})";

class ArchiveTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        hxtest::TestCa ca(m_sDir);
        ASSERT_TRUE(ca.ok && ca.MakeServerCert("srv", "IP:127.0.0.1"));
        std::ofstream(m_sDir + "/etc/vesk/vesk.conf") << "CA_FILE=/ca.pem\n";
        m_pEngine->m_iPK_AccessPoint = 5400;
        m_pEngine->m_iPK_Account = 7;
        m_pEngine->m_sHW_Key = "hw-key";
        // Alerts stay pending (the alarm manager delivers nothing) for the test to read.
        m_pEngine->m_pUserData = new HX::UserData(m_pEngine.get());
        m_pDevice->m_sDescription = "Porch camera";
    }

    void TearDown() override
    {
        for (HX::Alert* p : Alerts())
            delete p;
        m_server.Stop();
        SessionKey::ResetState();
        CameraTest::TearDown();
    }

    static std::string Source()
    {
        const std::string s = HX_TEST_DATA_DIR;
        return s.substr(0, s.rfind("/Generic_IP_Camera_Manager/"));
    }

    std::string Log() const
    {
        std::ifstream f(LogPath());
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    // The stand-in with these store answers; the account's storage method cached as iMethod.
    void Start(const std::string& sStoreAnswers, int iMethod)
    {
        std::ofstream(m_sDir + "/table") << R"({"script":{"POST /storage/storage/store":)" + sStoreAnswers + "}}";
        ASSERT_TRUE(m_server.StartScript(
            Source() + "/tests/cloud_server.py",
            {"--cert", m_sDir + "/srv.pem", "--key", m_sDir + "/srv.key", "--table", m_sDir + "/table", "--record",
             m_sDir + "/record", "--journal", m_sDir + "/journal"},
            m_sDir + "/server.log"));
        const std::string sHost = "127.0.0.1:" + std::to_string(m_server.Port());
        std::ofstream(m_sDir + "/etc/vesk/servers.conf") << "Server_AuthD=" << sHost << "\n";
        m_pEngine->m_pRAServerSync->m_sStorageServer = sHost;
        m_pEngine->m_pRAServerSync->m_sStorageServer2 = sHost;
        util::TimedStore::getInstance().storeData("PK_StorageMethod", std::to_string(iMethod));
    }

    // A ring buffer that has taken the stream header and iFrames parts of iBytes each, stamped
    // 1,000 ms apart from 100,000 (its parser's output, as a camera would have sent it).
    HX::RingBuffer* Camera(int iFrames, unsigned iBytes)
    {
        HX::RingBuffer* pRB = NewRingBuffer(0, 1000, 60);
        StartParser(pRB, false);
        std::string s = kStreamHeader;
        for (int i = 0; i < iFrames; ++i)
            s += Part(i, iBytes);
        EXPECT_TRUE(Feed(pRB, s, 4096));
        m_sCamera = s;
        return pRB;
    }

    static std::string Part(int i, unsigned iBytes)
    {
        // The next part's boundary ends a part without Content-Length-less guessing.
        return "\r\n--bnd\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(iBytes) +
               "\r\nX-TimeStamp: " + std::to_string(100000 + 1000 * i) + "\r\n\r\n" +
               std::string(iBytes, char('A' + i % 26));
    }

    // Runs an archive of iSeconds to its end (its writer has ended).
    HX::ArchiveBuffer* Archive(HX::RingBuffer* pRB, int iSeconds)
    {
        pRB->Archive(iSeconds);
        HX::ArchiveBuffer* p;
        {
            KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            p = static_cast<HX::ArchiveBuffer*>(pRB->m_hxc_ArchiveBuffer.m_pPointers[0]);
        }
        for (int i = 0; i < 3000 && (p->m_bWriting || p->m_eArchiveBufferState == HX::AB_Starting); ++i)
            Sleep(10);
        EXPECT_FALSE(p->m_bWriting);
        return p;
    }

    // The alerts posted so far (taken out of the held alarm manager; the caller owns them).
    std::vector<HX::Alert*> Alerts() { return hxtest::TakeAlerts(m_pEngine->m_pAlarmManager); }

    std::vector<hxtest::Taken> Stores()
    {
        std::vector<hxtest::Taken> v;
        for (hxtest::Taken& t : hxtest::ReadJournal(m_sDir + "/journal"))
            if (t.sPath.rfind("/storage/storage/store", 0) == 0)
                v.push_back(std::move(t));
        return v;
    }

    hxtest::LocalHttpServer m_server;
    std::string m_sCamera;
};

std::string StoreAnswer(const std::string& sBody)
{
    return std::string(R"([{"status":200,"body":)") + json::JsonObject(sBody).toString() + "}]";
}

TEST_F(ArchiveTest, TenSecondsOfFramesReachTheMediaStorageAsOneStreamAndTheAlertNamesIt)
{
    Start(StoreAnswer(kStored), 2);
    // 25,000-byte frames: each frame's data goes in pieces of 10,000, 10,000 and 5,000 bytes.
    HX::RingBuffer* pRB = Camera(15, 25000);
    HX::ArchiveBuffer* pArchive = Archive(pRB, 10);
    EXPECT_EQ(pArchive->m_eArchiveBufferState, HX::AB_Finished);
    // Stamped 1,000 ms apart: the archive ends with the frame 10,000 ms after the first (11).
    EXPECT_EQ(pArchive->m_iFrames, 11);
    EXPECT_EQ(pArchive->m_iFrameNumber, 0);  // the pin is released

    const std::vector<hxtest::Taken> stores = Stores();
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].sPath, "/storage/storage/store?PK_Device=5400&PK_Account=7&PK_User=0&PK_StorageType=4"
                               "&Format=mjpg&Duration=10");
    // The stream header and the first eleven parts exactly as the camera sent them, nothing else.
    std::string sExpected = kStreamHeader;
    for (int i = 0; i < 11; ++i)
        sExpected += Part(i, 25000);
    EXPECT_TRUE(stores[0].sBody == sExpected) << stores[0].sBody.size() << " bytes, expected " << sExpected.size();
    EXPECT_EQ(pArchive->m_iBytesSent_Total, sExpected.size());

    const std::vector<HX::Alert*> alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->m_iEventType, 2);
    EXPECT_EQ(alerts[0]->m_iFormat, 3);
    EXPECT_EQ(alerts[0]->m_sIcon, "camera.png");
    EXPECT_EQ(alerts[0]->m_sDescription, "Porch camera");
    EXPECT_EQ(alerts[0]->m_iPK_Store, 6000000001u);
    EXPECT_EQ(alerts[0]->m_sKey, "arch-key");
    EXPECT_EQ(alerts[0]->m_sServer_Storage, "127.0.0.1:" + std::to_string(m_server.Port()));
    EXPECT_EQ(alerts[0]->m_iStorageMethod, 2);
    EXPECT_EQ(alerts[0]->m_iFileSize, int(sExpected.size()));
    delete alerts[0];
    EXPECT_EQ(m_pDevice->m_iLastContactFailed, 0);
    EXPECT_EQ(Log().find("arch-key"), std::string::npos);  // the key opens the stored item
}

TEST_F(ArchiveTest, FaultsGiveArchiveFailedAndNeverAStoredAlert)
{
    struct Case
    {
        const char* sName;
        std::string sAnswers;
        int iMethod;
        int iFrames;   // frames in the ring buffer; fewer than 11 and nothing follows: a stalled camera
    };
    const std::vector<Case> cases = {
        {"storage drops the connection", R"([{"drop_after":30000}])", 2, 15},
        {"camera stops mid-archive", StoreAnswer(kStored), 2, 4},
        {"method 4 has no storage", StoreAnswer(kStored), 4, 15},
        {"method 6 has no storage", StoreAnswer(kStored), 6, 15},
    };
    size_t iFailedLines = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        m_server.Stop();
        std::ofstream(m_sDir + "/journal", std::ios::trunc).close();
        Start(c.sAnswers, c.iMethod);
        HX::RingBuffer* pRB = Camera(c.iFrames, 25000);
        HX::ArchiveBuffer* pArchive = Archive(pRB, 10);
        // A dropped upload may be noticed only at its end, after the whole length was read.
        const HX::eArchiveBufferState eState = pArchive->m_eArchiveBufferState;
        EXPECT_TRUE(eState == HX::AB_Failed || (c.iFrames > 11 && c.iMethod == 2 && eState == HX::AB_Finished))
            << eState;
        EXPECT_EQ(pArchive->m_pJob, nullptr);  // released with its final status
        const std::vector<HX::Alert*> alerts = Alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->m_sCode, "archive_failed");
        EXPECT_EQ(alerts[0]->m_sIcon, "error.png");
        EXPECT_EQ(alerts[0]->m_iEventType, 10);
        EXPECT_EQ(alerts[0]->m_iPK_Store, 0u);
        delete alerts[0];
        for (const hxtest::Taken& t : Stores())
            EXPECT_TRUE(t.bDropped) << "a truncated archive was stored";
        pRB->m_bAbortRead = true;
        EXPECT_TRUE(pRB->CloseArchives(false));
        // Each ends with the failure line of the storage or of the missing storage.
        const size_t n = LinesWith("ArchiveBuffer::Run failed max in:").size() +
                         LinesWith("ArchiveBuffer::Run Failed to instantiate Storage class").size();
        EXPECT_EQ(n, ++iFailedLines);
    }
}

// An archive that ends after a reload stopped the engine's alarms: its "archive_failed" alert can
// no longer be delivered, so it is logged and freed rather than left in the stopped manager.
TEST_F(ArchiveTest, AlertOfAnArchiveEndingAfterTheAlarmsStoppedIsDroppedNotLeaked)
{
    Start(StoreAnswer(kStored), 4);
    m_pEngine->m_pAlarmManager->Stop();
    HX::RingBuffer* pRB = Camera(15, 25000);
    HX::ArchiveBuffer* pArchive = Archive(pRB, 10);
    EXPECT_EQ(pArchive->m_eArchiveBufferState, HX::AB_Failed);
    EXPECT_TRUE(Alerts().empty());
    EXPECT_EQ(LinesWith("Alert::Post alert \"archive_failed\" event 10 not deliverable").size(), 1u);
    pRB->m_bAbortRead = true;
    EXPECT_TRUE(pRB->CloseArchives(false));
#ifdef ARCHIVE_TEST_LSAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// A Cyphre account's archive goes to the DAV server behind the Cyphre front as one file; a
// OneDrive account's goes through the transcoding job. Both are reported as method 7.
TEST_F(ArchiveTest, CyphreAndOneDriveAccountsArchiveThroughCyphre)
{
    hxtest::TempDir frontDir;
    chmod(frontDir.path.c_str(), 0755);  // Apache's workers run as nobody
    drivetest::Peer front;
    front.sDir = frontDir.path + "/front";
    const std::string sMedia =
        drivetest::MediaTable(drivetest::Answer(200, R"({"AccessToken": "owner:pw", "FolderId": "CAMS", "PK_StorageMethod": 7})"),
                              drivetest::Answer(200, drivetest::kAddItemReply), R"(, "POST": 200)");
    ASSERT_TRUE(front.Start("cyphre_front.py", m_sDir, sMedia,
                            {"--dav-dir", frontDir.path + "/apache", "--dav-user", "owner", "--dav-password", "pw"}));
    std::ofstream(m_sDir + "/etc/vesk/servers.conf")
        << "Server_AuthD=" << front.Host() << "\ncyphre_storage_server=" << front.Host()
        << "\ncxce_storage_server=" << front.Host() << "/jobs\ncxce_api_key=JOBKEY0123456789abcdefgh\n";
    m_pEngine->m_pRAServerSync->m_sStorageServer = front.Host();
    m_pEngine->m_pRAServerSync->m_sStorageServer2 = "127.0.0.1:1";
    util::TimedStore& store = util::TimedStore::getInstance();
    // The account's settings as store/data gave them (the credential is also the DAV login).
    store.storeData("FolderId", "CAMS");
    store.storeData("AccessToken", "owner:pw");

    std::string sExpected = kStreamHeader;
    for (int i = 0; i < 11; ++i)
        sExpected += Part(i, 25000);
    for (int iMethod : {7, 5})
    {
        SCOPED_TRACE(iMethod);
        store.storeData("PK_StorageMethod", std::to_string(iMethod));
        HX::RingBuffer* pRB = Camera(15, 25000);
        HX::ArchiveBuffer* pArchive = Archive(pRB, 10);
        EXPECT_EQ(pArchive->m_eArchiveBufferState, HX::AB_Finished);
        const std::vector<HX::Alert*> alerts = Alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->m_sCode, "");
        EXPECT_EQ(alerts[0]->m_iPK_Store, 4711u);
        EXPECT_EQ(alerts[0]->m_sKey, "k-4711");
        EXPECT_EQ(alerts[0]->m_iStorageMethod, 7);
        delete alerts[0];
        pRB->m_bAbortRead = true;
        EXPECT_TRUE(pRB->CloseArchives(false));
    }
    // Method 7: one file on the DAV server, holding the archive stream exactly.
    std::vector<std::string> vFiles;
    for (const auto& e : std::filesystem::recursive_directory_iterator(frontDir.path + "/apache/dav"))
        if (e.is_regular_file())
            vFiles.push_back(e.path());
    ASSERT_EQ(vFiles.size(), 1u);
    for (const std::string& sFile : vFiles)
    {
        std::ifstream f(sFile, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()) == sExpected)
            << sFile;
    }
    // Method 5: the job front got the form for the account's OneDrive folder.
    std::string sJobs;
    for (const std::string& s : ReadLines(front.sDir + "/record.jsonl"))
        if (s.find("\"path\": \"/jobs\"") != std::string::npos)
            sJobs += s;
    EXPECT_NE(sJobs.find(R"(["destination_type", "for_onedrive"])"), std::string::npos) << sJobs;
    EXPECT_NE(sJobs.find(R"(["fmt_in", "is_mjpeg"])"), std::string::npos) << sJobs;
    EXPECT_NE(sJobs.find(R"(["destination_folder", "CAMS"])"), std::string::npos) << sJobs;
    EXPECT_NE(sJobs.find("[\"file\", " + std::to_string(sExpected.size()) + "]"), std::string::npos) << sJobs;
    EXPECT_EQ(Log().find("owner:pw"), std::string::npos);
    front.server.Stop();
}
}  // namespace
#undef HX_SOURCE_DIR
#undef ARCHIVE_TEST_LSAN
