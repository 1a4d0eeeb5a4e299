// The module memory backup and restore against the controller peer's 16 KB memory (run under
// tests/zwave/run.sh; skipped otherwise): byte-identical images with their sums and generations,
// failed writes that keep the older images, checked images, fallbacks to byte mode, the read-back
// after a restore, and the receiver of the units that switch it off.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/EngineGlobals.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Jobs/ZWJob_BackupDongle.h"
#include "ZWave/tests/ZWaveModulePeerFixture.h"

namespace
{
using namespace zwtest;
using nsJobHandler::Job;

const std::string kJ = "/etc/vesk/dongle.3.20.dump";
const int kSize = 0x3FFF;

class ZWaveBackupPeerTest : public ZWaveModulePeerTest
{
protected:
    // The module's version record as major.minor.
    void Version(int iMajor, int iMinor)
    {
        // The start-up job, which reads the record, does not run here.
        if (!m_pManagerRun->m_pVersionReply)
            m_pManagerRun->m_pVersionReply = new HX::ZW_Version(m_pManagerRun, "version");
        m_pManagerRun->m_pVersionReply->m_iMajorVersion = iMajor;
        m_pManagerRun->m_pVersionReply->m_iMinorVersion = iMinor;
    }
    HX::ZWJob_BackupDongle* Job(bool bRestore, int iSize = kSize)
    {
        auto* pJob = new HX::ZWJob_BackupDongle(m_pManagerRun, bRestore ? "restore" : "backup", bRestore, false);
        pJob->m_iSize = iSize;
        return pJob;
    }
    // An image of iSize bytes that differs from the zeroed memory everywhere it matters.
    static std::string Image(int iSize, int iSeed)
    {
        std::string s(size_t(iSize), '\0');
        for (int i = 0; i < iSize; ++i)
            s[size_t(i)] = char((i * 31 + iSeed * 17 + (i >> 7)) & 0xFF);
        return s;
    }
    void WriteImage(const std::string& sPath, const std::string& sImage, bool bSum = true)
    {
        WriteRootFile(sPath, sImage);
        if (bSum)
            WriteRootFile(sPath + ".sum", Sha256Hex(sImage.substr(0, kSize)));
    }
    static int Count(const std::vector<int>& functions, int iFunction)
    {
        return int(std::count(functions.begin(), functions.end(), iFunction));
    }
    // The receiver switches (0x10) on the line since log, as "off"/"on".
    static std::vector<std::string> Receiver(const PeerFrameLog& log)
    {
        std::vector<std::string> out;
        for (const std::string& sLine : log.Lines("H>C 01 04 00 10 "))
            out.push_back(PeerFrameLog::Bytes(sLine).at(4) ? "on" : "off");
        return out;
    }
};

TEST_F(ZWaveBackupPeerTest, ABackupIsByteIdenticalWithItsSumAndKeepsFiveOlderImages)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Version(3, 20);
    ASSERT_TRUE(PeerOk("{\"cmd\":\"memfill\",\"seed\":3}"));
    for (int i = 0; i < 6; ++i)
        WriteImage(kJ + "." + std::to_string(i), "old" + std::to_string(i), i % 2 == 0);
    PeerFrameLog log;
    EXPECT_EQ(RunJob(Job(false)), Job::JOBSTATUS_SUCCESSFUL);

    const std::string sMemory = Memory(kSize);
    ASSERT_EQ(sMemory.size(), size_t(kSize));
    EXPECT_TRUE(ReadRootFile(kJ + ".0") == sMemory) << "the image is the memory, byte for byte";
    EXPECT_EQ(ReadRootFile(kJ + ".0.sum"), Sha256Hex(sMemory));
    // Each older image moved up with its side file; the oldest is gone.
    for (int i = 1; i < 6; ++i)
    {
        EXPECT_EQ(ReadRootFile(kJ + "." + std::to_string(i)), "old" + std::to_string(i - 1));
        EXPECT_EQ(ReadRootFile(kJ + "." + std::to_string(i) + ".sum"),
                  (i - 1) % 2 == 0 ? Sha256Hex("old" + std::to_string(i - 1)) : "(none)");
    }
    EXPECT_FALSE(std::filesystem::exists(m_sDir + kJ + ".6"));
    EXPECT_FALSE(std::filesystem::exists(m_sDir + kJ + ".0.new"));
    EXPECT_NEAR(double(atoll(Var("LastDongleBackup").c_str())), double(KolderClock::Now()), 5);
    EXPECT_EQ(Message("Backup"), "4|SUCCESS! Backup is finished.");

    // 273 blocks of 60 and a last one of 3, in address order; the receiver stays on.
    std::vector<int> vectOffsets;
    for (const auto& request : Requests(log))
        if (request.first == 0x23)
            vectOffsets.push_back(request.second);
    ASSERT_EQ(vectOffsets.size(), 274u);
    for (size_t i = 0; i < vectOffsets.size(); ++i)
        EXPECT_EQ(vectOffsets[i], int(i) * 60);
    EXPECT_EQ(log.Lines("H>C 01 06 00 23 3F FC 03 ").size(), 1u) << "the last block asks for 3 bytes";
    EXPECT_TRUE(Receiver(log).empty());
}

TEST_F(ZWaveBackupPeerTest, AFailedImageWriteKeepsTheOlderImagesAndTheLastBackupTime)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Version(3, 20);
    for (int i = 0; i < 6; ++i)
        WriteImage(kJ + "." + std::to_string(i), "old" + std::to_string(i));
    m_pManagerRun->SetVariable(kNetwork, "LastDongleBackup", "123");
    // The temporary image cannot be made: a folder has its name.
    std::filesystem::create_directories(m_sDir + kJ + ".0.new");
    EXPECT_EQ(RunJob(Job(false, 130)), Job::JOBSTATUS_FAILED);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(ReadRootFile(kJ + "." + std::to_string(i)), "old" + std::to_string(i));
        EXPECT_EQ(ReadRootFile(kJ + "." + std::to_string(i) + ".sum"), Sha256Hex("old" + std::to_string(i)));
    }
    EXPECT_EQ(Var("LastDongleBackup"), "123");
    EXPECT_EQ(Message("Backup"), "2|ERROR: Backup failed. Please try again.");
}

// The module version decides the transfer: "3.67" one byte per frame both ways, any other version
// (also "3.671") blocks.
TEST_F(ZWaveBackupPeerTest, VersionThreeSixtySevenMovesBytesBothWaysAndOthersBlocks)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    struct Case
    {
        int iMinor;
        int iRead, iWrite;
        std::string sImage;
    };
    const int iSize = 130;
    for (const Case& c : {Case{67, 0x21, 0x22, "/etc/vesk/dongle.dump"}, Case{671, 0x23, 0x24, "/etc/vesk/dongle.3.671.dump.0"}})
    {
        SCOPED_TRACE(c.iMinor);
        Version(3, c.iMinor);
        ASSERT_TRUE(PeerOk("{\"cmd\":\"memfill\",\"seed\":" + std::to_string(c.iMinor) + "}"));
        PeerFrameLog log;
        EXPECT_EQ(RunJob(Job(false, iSize)), Job::JOBSTATUS_SUCCESSFUL);
        std::vector<int> functions = Functions(log);
        EXPECT_EQ(Count(functions, c.iRead), c.iRead == 0x21 ? iSize : 3);
        EXPECT_EQ(Count(functions, c.iRead == 0x21 ? 0x23 : 0x21), 0);
        const std::string sMemory = Memory(iSize);
        EXPECT_TRUE(ReadRootFile(c.sImage) == sMemory);
        EXPECT_EQ(ReadRootFile(c.sImage + ".sum"), Sha256Hex(sMemory));

        // Back into a cleared memory, the same way.
        ASSERT_TRUE(PeerOk("{\"cmd\":\"memfill\",\"seed\":0}"));
        PeerFrameLog logRestore;
        EXPECT_EQ(RunJob(Job(true, iSize)), Job::JOBSTATUS_SUCCESSFUL);
        functions = Functions(logRestore);
        EXPECT_EQ(Count(functions, c.iWrite), c.iWrite == 0x22 ? iSize : 3);
        EXPECT_EQ(Count(functions, c.iWrite == 0x22 ? 0x24 : 0x22), 0);
        EXPECT_TRUE(Memory(iSize) == sMemory);
        std::filesystem::remove(m_sDir + c.sImage);
    }
}

TEST_F(ZWaveBackupPeerTest, ABlockFailingThreeTimesReadsTheWholeMemoryAgainByteByByte)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Version(3, 20);
    ASSERT_TRUE(PeerOk("{\"cmd\":\"memfill\",\"seed\":5}"));
    ASSERT_TRUE(PeerOk("{\"cmd\":\"memfault\",\"function\":35,\"address\":60,\"count\":3}"));
    const int iSize = 150;
    PeerFrameLog log;
    EXPECT_EQ(RunJob(Job(false, iSize)), Job::JOBSTATUS_SUCCESSFUL);
    std::vector<std::pair<int, int>> blocks, bytes;
    for (const auto& request : Requests(log))
        (request.first == 0x23 ? blocks : bytes).push_back(request);
    EXPECT_EQ(blocks, (std::vector<std::pair<int, int>>{{0x23, 0}, {0x23, 60}, {0x23, 60}, {0x23, 60}}));
    ASSERT_EQ(bytes.size(), size_t(iSize));
    EXPECT_EQ(bytes.front(), std::make_pair(0x21, 0)) << "from offset 0 again";
    EXPECT_TRUE(ReadRootFile("/etc/vesk/dongle.dump") == Memory(iSize));
    EXPECT_EQ(ReadRootFile(kJ + ".0"), "(none)");
}

TEST_F(ZWaveBackupPeerTest, ARestoreWritesEveryByteReadsItBackAndReloads)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Version(3, 20);
    const std::string sImage = Image(kSize, 1);
    WriteImage(kJ + ".0", sImage);
    WriteRootFile("/etc/vesk/dongle.restore.go", "");
    PeerFrameLog log;
    EXPECT_EQ(RunJob(Job(true)), Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_TRUE(Memory(kSize) == sImage);
    const std::vector<int> functions = Functions(log);
    EXPECT_EQ(Count(functions, 0x24), 274);
    EXPECT_EQ(Count(functions, 0x23), 274) << "the module is read back";
    EXPECT_EQ(Message("Backup"), "4|SUCCESS! The restore is finished.");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: Dongle Restore Critical 1").size(), 1u);
    EXPECT_EQ(ReadRootFile("/etc/vesk/dongle.restore.go"), "(none)");
}

// Images that are short or disagree with their side file never reach the module; the next
// generation is tried, and without one the restore fails before the first write.
TEST_F(ZWaveBackupPeerTest, ShortOrMismatchingImagesAreRefusedBeforeAnyWrite)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Version(3, 20);
    const std::string sGood = Image(kSize, 2);
    std::string sTampered = sGood;
    sTampered[100] = char(sTampered[100] ^ 1);
    struct Case
    {
        const char* sName;
        std::vector<std::pair<std::string, std::string>> images;  // generation, content
        bool bSum0;
        Job::JobStatus eStatus;
        int iSize;
    };
    // (The restore that is written moves fewer bytes: the choice of the image is the point.)
    const std::vector<Case> cases = {
        {"16,382 bytes", {{".0", sGood.substr(0, kSize - 1)}}, true, Job::JOBSTATUS_FAILED, kSize},
        {"side file disagrees", {{".0", sTampered}}, false, Job::JOBSTATUS_FAILED, kSize},
        {"the next generation is taken", {{".0", sTampered.substr(0, 130)}, {".1", sGood.substr(0, 130)}}, false,
         Job::JOBSTATUS_SUCCESSFUL, 130},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        std::filesystem::remove_all(m_sDir + "/etc/vesk");
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        for (const auto& image : c.images)
            WriteImage(kJ + image.first, image.second, image.first != ".0" || c.bSum0);
        if (!c.bSum0)
            WriteRootFile(kJ + ".0.sum", Sha256Hex(sGood));
        ASSERT_TRUE(PeerOk("{\"cmd\":\"memfill\",\"seed\":0}"));
        PeerFrameLog log;
        g_bDidAReload = false;
        EXPECT_EQ(RunJob(Job(true, c.iSize)), c.eStatus);
        const std::vector<int> functions = Functions(log);
        if (c.eStatus == Job::JOBSTATUS_FAILED)
        {
            EXPECT_EQ(Count(functions, 0x24) + Count(functions, 0x22), 0) << "the module is not touched";
            EXPECT_TRUE(Memory(kSize) == std::string(size_t(kSize), '\0'));
            EXPECT_EQ(Message("Backup"), "2|ERROR: The backup image is corrupted and the restore failed.");
            EXPECT_TRUE(g_bDidAReload.load());
        }
        else
            EXPECT_TRUE(Memory(c.iSize) == sGood.substr(0, size_t(c.iSize)));
    }
    EXPECT_GE(LinesWith("does not match its checksum: skipped").size(), 2u);
    EXPECT_EQ(LinesWith("is 16382 bytes: skipped").size(), 1u);
}

TEST_F(ZWaveBackupPeerTest, ABlockWriteFailingSixTimesRestoresByteByByte)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Version(3, 20);
    const int iSize = 130;
    const std::string sImage = Image(iSize, 3);
    WriteImage(kJ + ".0", sImage, false);
    ASSERT_TRUE(PeerOk("{\"cmd\":\"memfault\",\"function\":36,\"address\":60,\"count\":6}"));
    PeerFrameLog log;
    EXPECT_EQ(RunJob(Job(true, iSize)), Job::JOBSTATUS_SUCCESSFUL);
    const std::vector<int> functions = Functions(log);
    EXPECT_EQ(Count(functions, 0x24), 1 + 6);
    EXPECT_EQ(Count(functions, 0x22), iSize);
    EXPECT_TRUE(Memory(iSize) == sImage);
}

TEST_F(ZWaveBackupPeerTest, AReadBackDifferenceFailsTheRestore)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Version(3, 20);
    WriteImage(kJ + ".0", Image(130, 4));
    // The module answers the first block as written but keeps its old bytes.
    ASSERT_TRUE(PeerOk("{\"cmd\":\"memfault\",\"function\":36,\"address\":0,\"count\":1,\"mode\":\"lose\"}"));
    EXPECT_EQ(RunJob(Job(true, 130)), Job::JOBSTATUS_FAILED);
    EXPECT_EQ(Message("Backup"), "2|ERROR: Restore failed. Try again or contact tech support.");
    EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: Dongle Restore Failed Critical 1").size(), 1u);
    EXPECT_EQ(LinesWith("read back differs at 0").size(), 1u);
}

// A unit that switches its receiver off for a transfer switches it on again whatever the outcome;
// a restore that leaves the module with the known bad home id moves its image aside.
TEST_F(ZWaveBackupPeerTest, TheReceiverIsOnAgainOnEveryPathAndABadRestoreMovesItsImageAside)
{
    Start(35);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_pManagerRun->m_b500Series);
    Version(3, 20);
    const int iSize = 130;
    const std::string sImage = Image(iSize, 5);
    {
        SCOPED_TRACE("backup");
        PeerFrameLog log;
        EXPECT_EQ(RunJob(Job(false, iSize)), Job::JOBSTATUS_SUCCESSFUL);
        EXPECT_EQ(Receiver(log), (std::vector<std::string>{"off", "on"}));
    }
    {
        SCOPED_TRACE("read-back difference");
        WriteImage(kJ + ".0", sImage);
        ASSERT_TRUE(PeerOk("{\"cmd\":\"memfault\",\"function\":36,\"address\":120,\"count\":1,\"mode\":\"lose\"}"));
        PeerFrameLog log;
        EXPECT_EQ(RunJob(Job(true, iSize)), Job::JOBSTATUS_FAILED);
        EXPECT_EQ(Receiver(log), (std::vector<std::string>{"off", "on"}));
    }
    {
        SCOPED_TRACE("byte write failing six times");
        Version(3, 67);
        WriteImage("/etc/vesk/dongle.3.67.dump.0", sImage.substr(0, 40));
        ASSERT_TRUE(PeerOk("{\"cmd\":\"memfault\",\"function\":34,\"address\":10,\"count\":6}"));
        PeerFrameLog log;
        EXPECT_EQ(RunJob(Job(true, 40)), Job::JOBSTATUS_FAILED);
        EXPECT_EQ(Receiver(log), (std::vector<std::string>{"off", "on"}));
        EXPECT_EQ(LinesWith("JobHandler_Hubrix::Reload: Dongle Restore Failed Critical 1").size(), 2u);
        Version(3, 20);
    }
    {
        SCOPED_TRACE("module still bad after the restore");
        WriteImage(kJ + ".0", sImage);
        ASSERT_TRUE(PeerOk("{\"cmd\":\"ids\",\"homeId\":33619968,\"nodeId\":1}"));
        PeerFrameLog log;
        EXPECT_EQ(RunJob(Job(true, iSize)), Job::JOBSTATUS_SUCCESSFUL);
        EXPECT_EQ(Receiver(log), (std::vector<std::string>{"off", "on"}));
        EXPECT_EQ(Count(Functions(log), 0x08), 1) << "a soft reset, then the ids are read again";
        EXPECT_EQ(ReadRootFile(kJ + ".0"), "(none)");
        bool bMoved = false;
        for (const auto& entry : std::filesystem::directory_iterator(m_sDir + "/etc/vesk"))
        {
            const std::string sName = entry.path().filename().string();
            if (sName.size() > 11 && sName.compare(sName.size() - 11, 11, ".badrestore") == 0)
                bMoved = ReadRootFile("/etc/vesk/" + sName) == sImage;
        }
        EXPECT_TRUE(bMoved) << "the image is kept as .badrestore";
        EXPECT_EQ(Pending(HX::UserData::ALARM_SEND_ALERT), 1) << "500zwave_restore";
    }
}

// A restore that may reset the module and finds no image: defaults, a soft reset, and the maker's
// tool gives a module that still has the known bad home id a new one from the controllers' range.
TEST_F(ZWaveBackupPeerTest, ARestoreWithoutAnImageResetsTheModuleAndGivesItANewHomeId)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Version(3, 20);
    Recorder("/usr/bin/vrek");
    ASSERT_TRUE(PeerOk("{\"cmd\":\"ids\",\"homeId\":33619968,\"nodeId\":1}"));
    PeerFrameLog log;
    auto* pJob = new HX::ZWJob_BackupDongle(m_pManagerRun, "restore_kr740", true, true);
    EXPECT_EQ(RunJob(pJob), Job::JOBSTATUS_FAILED);
    const std::vector<int> functions = Functions(log);
    const auto itDefault = std::find(functions.begin(), functions.end(), 0x42);
    ASSERT_NE(itDefault, functions.end());
    EXPECT_NE(std::find(itDefault, functions.end(), 0x08), functions.end()) << "a soft reset after the defaults";
    EXPECT_EQ(Count(functions, 0x24) + Count(functions, 0x22), 0);
    const std::vector<std::string> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].compare(0, 8, "vrek -h "), 0) << runs[0];
    const unsigned long long iHome = std::stoull(runs[0].substr(8));
    EXPECT_GE(iHome, 0xC0000000ull);
    EXPECT_LE(iHome, 0xFFFFFFFEull);
    EXPECT_EQ(Message("Backup"), "2|ERROR: The backup image is corrupted and the restore failed.");
}
}  // namespace
