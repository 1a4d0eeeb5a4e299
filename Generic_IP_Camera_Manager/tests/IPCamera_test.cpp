// The camera's own work: snapshots from a real HTTP camera, the push archive's job and time-out,
// and the launch of the recording program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Devices/Device_Variable.h"
#include "Generic_IP_Camera_Manager/RecordSpawner.h"
#include "Generic_IP_Camera_Manager/tests/CameraFixture.h"
#include "KolderClock.h"
#include "UserData/tests/EngineOnUserData.h"

namespace
{
const char kCameraService[] = "urn:domovia-com:serviceId:Camera1";
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + "a small picture" + std::string("\xff\xd9", 2);

std::string ReadAll(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class IPCameraTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        std::ofstream(m_sDir + "/snap.jpg", std::ios::binary) << kJpeg;
        ASSERT_TRUE(m_Camera.StartScript(kScripts + "/camera_server.py",
                                         {"--jpeg", m_sDir + "/snap.jpg", "--user", "admin", "--password", "s3cret"},
                                         m_sDir + "/camera.log"));
        m_pDevice->m_sIP = "127.0.0.1:" + std::to_string(m_Camera.Port());
        m_pDevice->m_sUsername = "admin";
        m_pDevice->m_sPassword = "s3cret";
    }

    // A camera made anew for the device as it is now (the constructor reads the variables).
    void Rebuild()
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pCamera.reset(new HX::IPCamera(m_pManager.get(), m_pDevice.get()));
    }

    void Set(const char* sName, const char* sValue) { m_pDevice->SetVariable(kCameraService, sName, sValue); }

    int Pending(int iType)
    {
        int iCount = 0;
        m_pEngine->m_pAlarmManager->FindAlarmByType(iType, &iCount);
        return iCount;
    }

    hxtest::LocalHttpServer m_Camera;
};

TEST_F(IPCameraTest, SnapshotsAndTheContactState)
{
    struct Row
    {
        const char* sName;
        const char* sURL;
        const char* sPassword;
        bool bFrame;
    };
    const Row rows[] = {
        {"a JPEG", "/snap.jpg", "s3cret", true},
        {"a JPEG without length", "nolength.jpg", "s3cret", true},
        {"a refused login", "/snap.jpg", "wrong", false},
        {"a server error", "/error500", "s3cret", false},
        {"an error text in place of a picture", "/fail", "s3cret", false},
        {"a camera that closes", "/close", "s3cret", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.sName);
        m_pDevice->m_sPassword = row.sPassword;
        m_pCamera->m_sURL = row.sURL;
        m_pDevice->m_iLastContactFailed = row.bFrame ? -1 : 0;
        int iSize = 12345;
        char* pFrame = m_pCamera->GetVideoFrame(iSize);
        EXPECT_EQ(pFrame != nullptr, row.bFrame);
        if (row.bFrame)
        {
            EXPECT_EQ(std::string(pFrame, size_t(iSize)), kJpeg);
            EXPECT_EQ(m_pDevice->m_iLastContactFailed, 0);
        }
        else
        {
            EXPECT_EQ(iSize, 0);
            EXPECT_EQ(m_pDevice->m_iLastContactFailed, -1);
        }
        free(pFrame);
    }
    // No snapshot URL: nothing is asked and nothing changes.
    m_pCamera->m_sURL.clear();
    m_pDevice->m_iLastContactFailed = 7;
    int iSize = 12345;
    EXPECT_EQ(m_pCamera->GetVideoFrame(iSize), nullptr);
    EXPECT_EQ(iSize, 12345);
    EXPECT_EQ(m_pDevice->m_iLastContactFailed, 7);
    // The password never reaches the log, also not when the URL carries it.
    m_pCamera->m_sURL = "/snap.jpg?user=TOK_USER&pwd=TOK_PWD";
    m_pDevice->m_sPassword = "s3cret";
    free(m_pCamera->GetVideoFrame(iSize));
    EXPECT_NE(ReadAll(m_sDir + "/camera.log").find("pwd=s3cret"), std::string::npos);
    EXPECT_EQ(ReadAll(LogPath()).find("s3cret"), std::string::npos);
}

TEST_F(IPCameraTest, ACameraThatIsNotThereYieldsNoFrameWithinItsTimeout)
{
    m_Camera.Stop();
    m_pCamera->m_sURL = "/snap.jpg";
    int iSize = 0;
    EXPECT_EQ(m_pCamera->GetVideoFrame(iSize), nullptr);
    EXPECT_EQ(m_pDevice->m_iLastContactFailed, -1);
}

TEST_F(IPCameraTest, ThePushArchiveMakesOneJobAndEndsWithTheAlertOrTheTimeout)
{
    auto jobs = [this]() {
        std::vector<int> statuses;
        KolderLock central(&m_pEngine->m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* p : m_pEngine->m_listJob_get())
            if (p->m_sName == "archive_cam")
                statuses.push_back(int(p->m_eJobStatus));
        return statuses;
    };
    Set("ArchiveVideoURL", ("http://" + m_pDevice->m_sIP + "/push").c_str());
    KolderClock::Freeze(1700000000);
    EXPECT_EQ(m_pCamera->ArchiveVideo(2, 30), 1);
    EXPECT_EQ(m_pCamera->ArchiveVideo(2, 30), 1);
    EXPECT_EQ(jobs(), std::vector<int>{nsJobHandler::Job::JOBSTATUS_QUEUED});
    EXPECT_EQ(hxtest::PendingAlarmDelay(m_pEngine->m_pAlarmManager, 111), 50);
    EXPECT_EQ(Pending(111), 1);
    nsJobHandler::Job* pJob = m_pCamera->m_pJob_Archive;
    m_pCamera->GotAlert(true);
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Pending(111), 0);
    EXPECT_EQ(m_pCamera->m_pJob_Archive, nullptr);
    EXPECT_EQ(m_pCamera->m_tArchiveStart, 0);

    // Without a duration the time-out is 200 s; the alarm ends the job as failed.
    EXPECT_EQ(m_pCamera->ArchiveVideo(2, 0), 1);
    EXPECT_EQ(hxtest::PendingAlarmDelay(m_pEngine->m_pAlarmManager, 111), 200);
    pJob = m_pCamera->m_pJob_Archive;
    ASSERT_NE(pJob, nullptr);
    m_pManager->AlarmCallback(HX::Generic_IP_Camera_Manager::ALARM_PUSH_ARCHIVE_TIMEOUT, m_pCamera.get());
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
    hxtest::DropPendingAlarms(m_pEngine->m_pAlarmManager);
}

TEST_F(IPCameraTest, APushCameraThatDoesNotSayOKArchivesFromTheRingBuffer)
{
    Set("ArchiveVideoURL", ("http://" + m_pDevice->m_sIP + "/notok").c_str());
    Set("DirectStreamingURL", "/silent");
    Rebuild();
    EXPECT_EQ(m_pCamera->ArchiveVideo(2, 10), 1);
    EXPECT_EQ(m_pCamera->m_pJob_Archive, nullptr);
    HX::RingBuffer* pRB = m_pCamera->m_pRingBuffer;
    ASSERT_NE(pRB, nullptr);
    EXPECT_EQ(pRB->m_hxc_ArchiveBuffer.m_iCount, 1);
    EXPECT_EQ(pRB->m_iKeepSeconds, 1);
    // A second archive reuses the running ring buffer.
    EXPECT_EQ(m_pCamera->ArchiveVideo(2, 10), 1);
    EXPECT_EQ(m_pCamera->m_pRingBuffer, pRB);
    // The ring buffer goes with the camera it reads for.
    m_pCamera->m_pRingBuffer = nullptr;
    pRB->m_bAbortRead = true;
    for (int i = 0; i < 30000 / 50 && !pRB->SafeToDelete(); ++i)
    {
        Sleep(50);
        KolderLock central(&m_pEngine->m_ThreadMutex, __FILE__, __LINE__);
        pRB->CloseArchives(false);
    }
    ASSERT_TRUE(pRB->SafeToDelete());
    delete pRB;

    // Nothing to archive from: no push URL answered, no video URL.
    Set("ArchiveVideoURL", "");
    m_pDevice->GetDevice_Variable(kCameraService, "DirectStreamingURL", false)->m_szValue_silent_set("");
    Rebuild();
    m_pCamera->m_sVideoUrl.clear();
    EXPECT_EQ(m_pCamera->ArchiveVideo(2, 10), 0);
    EXPECT_EQ(m_pCamera->m_pRingBuffer, nullptr);
}

// The recording program's command line for the log, byte for byte.
TEST(RecordSpawnerTest, TheCommandLineHasItsFixedOrder)
{
    HX::RecordInfo record;
    record.m_iDevice_Num = 12;
    record.m_iDuration = 30;
    record.m_sFile = "/tmp/vidkeep/record1700000000123456.mp4";
    record.m_sRtspUrl = "rtsp://10.0.0.5:554/live/ch0";
    std::string sCommand;
    HX::RecordSpawner().BuildRecordCommand(record, sCommand);
    EXPECT_EQ(sCommand, "/usr/bin/Vidkeep -R RANDOM_RECORD_ID_STRING -N 12 -4 -d 30 -H -t -F "
                        "/tmp/vidkeep/record1700000000123456.mp4 -w 1920 -h 1080 -f 30 -b 1000000 -B 1000000 -C 1 "
                        "rtsp://10.0.0.5:554/live/ch0 &");

    record.m_sCodecType = "H264";
    record.m_sUser = "admin";
    record.m_sPassword = "s3cret";
    record.m_bCloseStream = false;
    std::vector<std::string> argv = HX::RecordSpawner().BuildRecordArguments(record);
    EXPECT_EQ(argv, (std::vector<std::string>{"/usr/bin/Vidkeep", "-R", "RANDOM_RECORD_ID_STRING", "-N", "12", "-K",
                                              "H264", "-4", "-d", "30", "-H", "-t", "-F",
                                              "/tmp/vidkeep/record1700000000123456.mp4", "-w", "1920", "-h", "1080",
                                              "-f", "30", "-b", "1000000", "-B", "1000000", "-C", "0", "-u", "admin",
                                              "-", "rtsp://10.0.0.5:554/live/ch0"}));
    // A user without a password gets no -u.
    record.m_sPassword.clear();
    sCommand.clear();
    HX::RecordSpawner().BuildRecordCommand(record, sCommand);
    EXPECT_EQ(sCommand.find(" -u "), std::string::npos);
}

// A camera without push records through the recording program: no shell, no password on the
// command line.
TEST_F(IPCameraTest, ARecordingStartsTheRecorderWithoutShellOrPassword)
{
    const std::string sOut = m_sDir + "/recorder.out";
    std::filesystem::create_directories(m_sDir + "/usr/bin");
    {
        std::ofstream script(m_sDir + "/usr/bin/Vidkeep");
        script << "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << sOut << ".tmp'\n"
                  "printf 'ENV %s\\n' \"$VIDKEEP_RTSP_PASSWORD\" >> '" << sOut << ".tmp'\n"
                  "mv '" << sOut << ".tmp' '" << sOut << "'\n";
    }
    chmod((m_sDir + "/usr/bin/Vidkeep").c_str(), 0755);
    Set("SupportsHttpPush", "0");
    Set("Streams", "rtsp,rtsp,/live ch0$(touch p)");
    Set("CodecType", "H 264");
    Rebuild();
    ASSERT_EQ(m_pCamera->ArchiveVideo(0, 30), 1);
    for (int i = 0; i < 100 && !std::filesystem::exists(sOut); ++i)
        Sleep(50);
    std::vector<std::string> lines;
    {
        std::istringstream in(ReadAll(sOut));
        for (std::string s; std::getline(in, s);)
            lines.push_back(s);
    }
    ASSERT_GE(lines.size(), 30u);
    EXPECT_EQ(lines[0], "--root");
    EXPECT_EQ(lines[1], m_sDir);
    const std::vector<std::string> expected = {"-R", "RANDOM_RECORD_ID_STRING", "-N", "12", "-K", "H 264", "-4", "-d",
                                               "30", "-H", "-t", "-F"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 14), expected);
    EXPECT_EQ(lines[14].rfind("/tmp/vidkeep/record", 0), 0u);
    EXPECT_EQ(lines[14].substr(lines[14].size() - 4), ".mp4");
    EXPECT_EQ(lines[lines.size() - 4], "admin");
    EXPECT_EQ(lines[lines.size() - 3], "-");
    EXPECT_EQ(lines[lines.size() - 2], "rtsp://" + m_pDevice->m_sIP + "/live ch0$(touch p)");
    EXPECT_EQ(lines.back(), "ENV s3cret");
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("s3cret"), std::string::npos) << lines[i];
    EXPECT_FALSE(std::filesystem::exists("/tmp/p"));
    // The record folder is private.
    struct stat st;
    ASSERT_EQ(lstat((m_sDir + "/tmp/vidkeep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string sLog = ReadAll(LogPath());
    EXPECT_NE(sLog.find("Record command: /usr/bin/Vidkeep -R RANDOM_RECORD_ID_STRING -N 12 -K H 264 -4 -d 30"),
              std::string::npos);
    EXPECT_NE(sLog.find(" -u admin - rtsp://"), std::string::npos);
    EXPECT_EQ(sLog.find("s3cret"), std::string::npos);

    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/p"));

    // A URL with shell text stays one argument and runs nothing.
    std::filesystem::remove(sOut);
    HX::RecordInfo record;
    record.m_sRtspUrl = "rtsp://h/x;touch /tmp/p";
    ASSERT_TRUE(HX::RecordSpawner().Run(record));
    for (int i = 0; i < 100 && !std::filesystem::exists(sOut); ++i)
        Sleep(50);
    const std::string sArgs = ReadAll(sOut);
    EXPECT_NE(sArgs.find("\nrtsp://h/x;touch /tmp/p\nENV \n"), std::string::npos) << sArgs;
    EXPECT_FALSE(std::filesystem::exists("/tmp/p"));

    // RecordDuration wins over the archive's length; no RTSP stream at all: nothing starts.
    Set("RecordDuration", "7");
    Rebuild();
    std::filesystem::remove(sOut);
    ASSERT_EQ(m_pCamera->ArchiveVideo(3, 30), 1);
    for (int i = 0; i < 100 && !std::filesystem::exists(sOut); ++i)
        Sleep(50);
    EXPECT_NE(ReadAll(sOut).find("\n-d\n7\n"), std::string::npos);
    Set("Streams", "");
    Rebuild();
    EXPECT_EQ(m_pCamera->ArchiveVideo(3, 30), 0);
}
}  // namespace
