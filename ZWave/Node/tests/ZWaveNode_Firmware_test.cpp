// A node's firmware offers and its version read on the link: which offer matches the node's
// application version or firmware information, when it becomes an update job or a pending offer
// with its device message, and which offers are refused.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "ZWave/Jobs/ZWJob_UpdateFirmware.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/tests/ZWaveNodeFixture.h"
#include "ZWave/tests/ZWaveScriptedLink.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_Firmware_test {

namespace
{
using zwtest::kZWaveDevice;

const char kDevices[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":8,\"name\":\"Switch\",\"id_parent\":1,\"altid\":\"8\",\"device_file\":\"D_BinaryLight1.xml\"}]";
const char kMD5[] = "0123456789abcdef0123456789abcdef";

class ZWaveNodeFirmwareTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes(kDevices);
        m_pManager->m_pZWaveSerial = &m_link;
        m_pManager->m_bKeepJobs = true;
        m_pNode = Node(8, 8, 0x10, 0x01);
        m_pNode->m_mapCommandClasses_Add(0x86, HX::CommandClass_Plain, nullptr);
    }
    void TearDown() override
    {
        // The jobs point to the node: they go first.
        for (nsJobHandler::Job* pJob : m_pManager->m_vectKept)
            delete pJob;
        m_pManager->m_vectKept.clear();
        m_pNode.reset();
        m_pManager->m_pZWaveSerial = nullptr;
        ZWaveNodeTest::TearDown();
    }

    // The node's version as if a report had come earlier (no Version Get is sent then).
    void KnownVersion(uint8_t cApp, uint8_t cSub)
    {
        m_pNode->m_cLibraryType = 3;
        m_pNode->m_cApplicationVersion = cApp;
        m_pNode->m_cApplicationSubVersion = cSub;
        Set(8, "VersionInfo", m_pNode->GetVersionAsString().c_str());
    }
    // The device's messages as "status timeout text" items.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> vect;
        HX::hxc& list = Device(8)->m_hxc_System_Message;
        for (int i = 0; i < list.m_iCount; ++i)
            if (auto* p = static_cast<HX::System_Message*>(list.m_pPointers[i]))
                vect.push_back(std::to_string(p->m_iJobStatus) + " " + std::to_string(p->m_tExpiry - kNow) + " " +
                               (p->m_szText ? p->m_szText : ""));
        return vect;
    }
    std::vector<std::string> Jobs()
    {
        std::vector<std::string> vect;
        for (const auto& q : m_pManager->m_vectQueued)
            vect.push_back(q.m_sName);
        return vect;
    }
    static std::string Offer(const std::string& sVersions, const std::string& sFirmware, const std::string& sURL,
                             const std::string& sAuto, const std::string& sMD5 = kMD5)
    {
        return sVersions + ";" + sFirmware + ";" + sURL + ";" + sMD5 + ";" + sAuto;
    }

    zwtest::ScriptedLink m_link;
    std::unique_ptr<HX::ZWaveNode> m_pNode;
};

TEST_F(ZWaveNodeFirmwareTest, TheFirstOfferListingTheVersionOrNamingTheFirmwareIsTaken)
{
    struct Case
    {
        uint8_t cApp, cSub;
        const char* sFirmwareInfo;
        std::string sOffers;
        const char* sPending;
    } cases[] = {
        {3, 22, nullptr, Offer("3.20,3.22", "", "http://h/a", "0") + "|" + Offer("3.2", "", "http://h/b", "0"), "http://h/a"},
        {3, 22, nullptr, Offer("3.2", "", "http://h/b", "0") + "|" + Offer("3.20,3.22", "", "http://h/a", "0"), "http://h/a"},
        {3, 20, nullptr, Offer("3.2", "", "http://h/b", "0") + "|" + Offer("3.02,3.20", "", "http://h/a", "0"), "http://h/a"},
        {3, 2, nullptr, Offer("3.02,3.20", "", "http://h/a", "0"), ""},
        {1, 0, "134,2,4660", Offer("9.9", "134,2,4660", "https://h/c", "0"), "https://h/c"},
        {1, 0, "134,2,4660", Offer("9.9", "134,2,46", "https://h/c", "0"), ""},
        // An offer without a firmware text does not match a node whose firmware is not known.
        {1, 0, nullptr, Offer("9.9", "", "https://h/c", "0"), ""},
        // Malformed offers are skipped, and the next one is looked at.
        {3, 20, nullptr, Offer("3.20", "", "ftp://h/a", "0") + "|" + Offer("3.20", "", "http://h/d", "0"), "http://h/d"},
        {3, 20, nullptr, Offer("3.20", "", "http://h/a", "0", std::string(kMD5).substr(1)), ""},
        {3, 20, nullptr, Offer("3.20", "", "http://h/a b", "0"), ""},
        {3, 20, nullptr, Offer("3.20", "", "http://h/a", "0", "0123456789abcdef0123456789abcdeg"), ""},
    };
    for (const Case& c : cases)
    {
        Set(8, "PendingUpgrade", "");
        Set(8, "FirmwareInfo", c.sFirmwareInfo ? c.sFirmwareInfo : "");
        KnownVersion(c.cApp, c.cSub);
        Set(8, "FirmwareUpgrade", c.sOffers.c_str());
        EXPECT_FALSE(m_pNode->UpgradeFirmware(false)) << c.sOffers;
        EXPECT_EQ(Get(8, "PendingUpgrade"), c.sPending) << c.sOffers;
    }
    // The library type was known every time: no Version Get went out.
    EXPECT_TRUE(m_link.m_vectSent.empty());
    EXPECT_TRUE(Jobs().empty());
    EXPECT_FALSE(LinesWith("skipping a malformed offer").empty());
}

TEST_F(ZWaveNodeFirmwareTest, AnOfferIsPendingWithItsMessageUnlessAutomaticOrForced)
{
    KnownVersion(3, 22);
    Set(8, "FirmwareUpgrade", Offer("3.22", "", "http://h/a", "0").c_str());
    EXPECT_FALSE(m_pNode->UpgradeFirmware(false));
    EXPECT_EQ(Get(8, "PendingUpgrade"), "http://h/a");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "2 86400 GET_LANG(node_needs_firmware,This devices needs to be upgraded)");
    EXPECT_TRUE(Jobs().empty());

    EXPECT_TRUE(m_pNode->UpgradeFirmware(true));
    ASSERT_EQ(Jobs(), std::vector<std::string>{"firmwupg"});
    auto* pJob = dynamic_cast<HX::ZWJob_UpdateFirmware*>(m_pManager->m_vectKept.back());
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(m_pNode->m_pZWJob_UpdateFirmware, pJob);
    EXPECT_EQ(pJob->m_sURL, "http://h/a");
    EXPECT_EQ(pJob->m_sMD5, kMD5);
    EXPECT_EQ(int(pJob->m_cPriority), 110);
    EXPECT_FALSE(m_pNode->m_bWaitingForUpgrade);

    // While that job runs, nothing else happens.
    pJob->m_bActive = true;
    Set(8, "FirmwareUpgrade", Offer("3.22", "", "http://h/b", "1").c_str());
    EXPECT_FALSE(m_pNode->UpgradeFirmware(true));
    EXPECT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(LinesWith("UpdateJob already running").size(), 1u);

    // Once it is no longer running, an automatic offer replaces it: the earlier job is retired
    // through the manager, the node points to the new one.
    pJob->m_bActive = false;
    EXPECT_TRUE(m_pNode->UpgradeFirmware(false));
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_ABORTED);
    ASSERT_EQ(Jobs().size(), 2u);
    EXPECT_EQ(m_pNode->m_pZWJob_UpdateFirmware, m_pManager->m_vectKept.back());

    // No offer matches any more: the finished job is forgotten.
    Set(8, "FirmwareUpgrade", Offer("1.0", "", "http://h/b", "1").c_str());
    EXPECT_FALSE(m_pNode->UpgradeFirmware(false));
    EXPECT_EQ(m_pNode->m_pZWJob_UpdateFirmware, nullptr);
}

TEST_F(ZWaveNodeFirmwareTest, ASleepingNodesJobWaitsForTheWakeUpWithTheHourMessage)
{
    m_pNode->m_bNotListening = true;
    KnownVersion(3, 22);
    Set(8, "FirmwareUpgrade", Offer("3.22", "", "http://h/a", "1").c_str());
    EXPECT_TRUE(m_pNode->UpgradeFirmware(false));
    EXPECT_EQ(Jobs(), std::vector<std::string>{"firmwupg"});
    EXPECT_TRUE(m_pNode->m_bWaitingForUpgrade);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0],
              "2 3600 GET_LANG(node_needs_firmware,This devices needs to be upgraded). "
              "GET_LANG(waiting_for_wakeup_to_upgrade_device,Waiting for wakeup to upgrade device)");
    EXPECT_EQ(m_pNode->UpgradeJobToWake(), m_pManager->m_vectKept.back());
    // The job's end forgets it on the node.
    delete m_pManager->m_vectKept.back();
    m_pManager->m_vectKept.clear();
    EXPECT_EQ(m_pNode->m_pZWJob_UpdateFirmware, nullptr);
    EXPECT_FALSE(m_pNode->m_bWaitingForUpgrade);
}

TEST_F(ZWaveNodeFirmwareTest, TheVersionIsReadThroughTheLinkOnlyFromThisNodesFullReport)
{
    // The report arrives while the Get is being sent, through the link's interception.
    std::vector<std::vector<uint8_t>> vectReports = {{0x86, 0x12, 3, 4, 5, 3, 22}};
    m_link.m_fnDuring = [&](HX::ZWaveFrame* pFrame) {
        if (std::string(pFrame->m_sName) != "verinfo_get" || vectReports.empty())
            return;
        std::vector<uint8_t> payload = {0x00, 8, uint8_t(vectReports.front().size())};
        payload.insert(payload.end(), vectReports.front().begin(), vectReports.front().end());
        vectReports.erase(vectReports.begin());
        auto* pReport = new HX::ZW_ApplicationCommandHandler(m_pManager.get(), "r", 0, 0x04, payload.data(),
                                                             unsigned(payload.size()));
        pReport->m_pZWaveNode = m_pNode.get();
        if (!m_link.GetFrameMatches(pReport))
            delete pReport;
    };
    EXPECT_EQ(m_pNode->GetVersionInfo(0, "verinfo_get"), 1);
    EXPECT_EQ(m_link.m_vectSent, std::vector<std::string>{"verinfo_get@8"});
    EXPECT_EQ(int(m_pNode->m_cApplicationSubVersion), 22);
    EXPECT_EQ(Get(8, "VersionInfo"), m_pNode->GetVersionAsString());
    EXPECT_FALSE(LinesWith("ZWaveNode::GetVersionInfo node 8 device 8 VERSION_GET 5/3").empty());

    // Known now: no second request, and the offers are still looked at.
    Set(8, "FirmwareUpgrade", Offer("3.22", "", "http://h/a", "0").c_str());
    EXPECT_FALSE(m_pNode->UpgradeFirmware(false));
    EXPECT_EQ(m_link.m_vectSent.size(), 1u);
    EXPECT_EQ(Get(8, "PendingUpgrade"), "http://h/a");
    EXPECT_FALSE(LinesWith("doesn't support Command class version").empty());
}

// CRC-16/CCITT with initial value 0x1D0F, bit by bit: the reference the job's checksums are held to.
uint16_t ReferenceCrc(const std::string& s)
{
    uint16_t iCrc = 0x1D0F;
    for (unsigned char c : s)
    {
        iCrc ^= uint16_t(c << 8);
        for (int i = 0; i < 8; ++i)
            iCrc = (iCrc & 0x8000) ? uint16_t((iCrc << 1) ^ 0x1021) : uint16_t(iCrc << 1);
    }
    return iCrc;
}

std::string Image(size_t iSize)
{
    std::string s(iSize, '\0');
    for (size_t i = 0; i < iSize; ++i)
        s[i] = char(i * 7 + (i >> 8));
    return s;
}

TEST(ZWJobUpdateFirmwareFragments, ReportsCoverTheImageOnceWithTheLastFlagAndTheirCrc)
{
    struct Case
    {
        uint32_t iSize;
        uint8_t cFragment;
        bool bCrc;
        uint32_t iReports;
    } cases[] = {{100, 20, true, 5}, {100, 40, true, 3}, {100, 42, false, 3}, {120, 40, true, 3},
                 {121, 40, true, 4},  {120, 20, true, 6}, {126, 42, false, 3}, {127, 42, false, 4}};
    for (const Case& c : cases)
    {
        const std::string sImage = Image(c.iSize);
        const auto* pImage = reinterpret_cast<const uint8_t*>(sImage.data());
        std::string sJoined;
        uint32_t iReport = 1;
        for (;; ++iReport)
        {
            uint16_t iCrc = 0;
            const std::string sParams =
                HX::ZWJob_UpdateFirmware::ReportParameters(pImage, c.iSize, c.cFragment, iReport, c.bCrc, &iCrc);
            if (sParams.empty())
                break;
            const bool bLast = (uint8_t(sParams[0]) & 0x80) != 0;
            EXPECT_EQ(((uint8_t(sParams[0]) & 0x7F) << 8) | uint8_t(sParams[1]), int(iReport));
            const size_t iFragment = sParams.size() - 2 - (c.bCrc ? 2 : 0);
            EXPECT_LE(iFragment, c.cFragment);
            EXPECT_EQ(bLast, iReport == c.iReports) << c.iSize << "/" << int(c.cFragment) << " report " << iReport;
            sJoined += sParams.substr(2, iFragment);
            if (c.bCrc)
            {
                const uint16_t iWanted = ReferenceCrc(std::string("\x7A\x06", 2) + sParams.substr(0, 2 + iFragment));
                EXPECT_EQ(iCrc, iWanted);
                EXPECT_EQ((uint8_t(sParams[sParams.size() - 2]) << 8) | uint8_t(sParams.back()), iWanted);
            }
            else
                EXPECT_EQ(iCrc, 0x1D0F);
        }
        EXPECT_EQ(iReport - 1, c.iReports) << c.iSize << "/" << int(c.cFragment);
        EXPECT_TRUE(sJoined == sImage) << c.iSize << "/" << int(c.cFragment);
        EXPECT_TRUE(HX::ZWJob_UpdateFirmware::ReportParameters(pImage, c.iSize, c.cFragment, 0, c.bCrc).empty());
    }
    // The image checksum goes through in pieces and still equals the checksum of the whole.
    for (size_t iSize : {size_t(100), size_t(30000), size_t(70001)})
    {
        const std::string sImage = Image(iSize);
        EXPECT_EQ(HX::ZWJob_UpdateFirmware::ImageChecksum(reinterpret_cast<const uint8_t*>(sImage.data()),
                                                          uint32_t(iSize)),
                  ReferenceCrc(sImage))
            << iSize;
    }
    // Report numbers have 15 bits: the largest image the smallest fragment can carry ends there.
    uint32_t iOffset = 0, iLength = 0;
    bool bLast = false;
    EXPECT_TRUE(HX::ZWJob_UpdateFirmware::Fragment(HX::ZWJob_UpdateFirmware::kMaxImageSize, 20, 0x7FFF, iOffset,
                                                   iLength, bLast));
    EXPECT_TRUE(bLast);
    EXPECT_FALSE(HX::ZWJob_UpdateFirmware::Fragment(1000000, 20, 0x8000, iOffset, iLength, bLast));
}

// The update job on the node of device 8 with the scripted link: the job's steps one Run at a
// time, the node's frames handed in as the manager hands them, the clock moved by the test.
class ZWJobUpdateFirmwareTest : public ZWaveNodeFirmwareTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeFirmwareTest::SetUp();
        m_link.m_fnDuring = [this](HX::ZWaveFrame* pFrame) {
            auto* pSend = dynamic_cast<HX::ZW_Send_Data*>(pFrame);
            if (!pSend || !pSend->m_pZWaveCommand)
                return;
            std::string s;
            char ac[4];
            const HX::ZWaveCommand* p = pSend->m_pZWaveCommand;
            std::vector<uint8_t> vect = {p->m_cCommandClass, p->m_cCommand};
            vect.insert(vect.end(), p->m_cData, p->m_cData + p->m_cLength);
            for (uint8_t c : vect)
            {
                snprintf(ac, sizeof(ac), "%02X", c);
                s += ac;
            }
            m_vectCommands.push_back(s);
        };
    }

    // A job at the start of its exchange with the node: the image in place, state 2.
    std::unique_ptr<HX::ZWJob_UpdateFirmware> ReadyJob(uint32_t iSize)
    {
        auto pJob = std::make_unique<HX::ZWJob_UpdateFirmware>(m_pNode.get(), m_pManager.get(), "firmwupg", "", "");
        const std::string sImage = Image(iSize);
        pJob->m_pData = static_cast<uint8_t*>(malloc(iSize));
        memcpy(pJob->m_pData, sImage.data(), iSize);
        pJob->m_iSize = iSize;
        pJob->m_iImageSize = int(iSize);
        pJob->m_iImageCrc = HX::ZWJob_UpdateFirmware::ImageChecksum(pJob->m_pData, iSize);
        pJob->m_iState = 2;
        return pJob;
    }
    // The node's command as the manager offers it; true when the job took it.
    bool Offer(HX::ZWJob_UpdateFirmware* pJob, const std::vector<uint8_t>& vectCommand)
    {
        std::vector<uint8_t> payload = {0x00, 8, uint8_t(vectCommand.size())};
        payload.insert(payload.end(), vectCommand.begin(), vectCommand.end());
        HX::ZW_ApplicationCommandHandler frame(m_pManager.get(), "in", 0, 0x04, payload.data(), unsigned(payload.size()));
        frame.m_pZWaveNode = m_pNode.get();
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        return pJob->ReceivedFrame(&frame);
    }
    std::string Take()
    {
        std::string s;
        for (const std::string& c : m_vectCommands)
            s += (s.empty() ? "" : " ") + c;
        m_vectCommands.clear();
        return s;
    }

    std::vector<std::string> m_vectCommands;
};

TEST_F(ZWJobUpdateFirmwareTest, WithoutTheClassOrTheImageTheJobFailsBeforeTheNodeHearsOfIt)
{
    {
        HX::ZWJob_UpdateFirmware job(m_pNode.get(), m_pManager.get(), "firmwupg", "http://127.0.0.1:1/x", kMD5);
        job.Run();
        EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
        EXPECT_FALSE(LinesWith("No COMMAND_CLASS_FIRMWARE_UPDATE_MD").empty());
    }
    m_pNode->m_mapCommandClasses_Add(0x7A, HX::CommandClass_Plain, nullptr);
    HX::ZWJob_UpdateFirmware job(m_pNode.get(), m_pManager.get(), "firmwupg", "http://127.0.0.1:1/x", kMD5);
    job.Run();
    EXPECT_EQ(job.m_iVersion, 2) << "version byte 0xFF reads as version 2";
    EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
    EXPECT_EQ(job.m_sNotes_get(), "GET_LANG(downloading_firmware_failed,Firmware download failed)");
    EXPECT_EQ(LinesWith("Downloading firmware, retry: ").size(), 3u);
    EXPECT_TRUE(m_link.m_vectSent.empty());
}

TEST_F(ZWJobUpdateFirmwareTest, AMissingMetaDataReportTimesOutAndTheRequestNamesTheNodesMaker)
{
    m_pNode->m_mapCommandClasses_Add(0x7A, HX::CommandClass_Plain, nullptr);
    m_pNode->m_iManufacturer = 0x0086;
    auto pJob = ReadyJob(121);
    pJob->Run();
    EXPECT_EQ(Take(), "7A01");
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_WAITING);
    pJob->Run();  // too early: nothing
    EXPECT_EQ(Take(), "");
    KolderClock::Advance(10000);
    pJob->Run();  // the time-out: on to the request
    EXPECT_FALSE(LinesWith("TIMEOUT! waiting for MD Report").empty());
    pJob->Run();
    char acWanted[32];
    snprintf(acWanted, sizeof(acWanted), "7A0300860000%04X", pJob->m_iImageCrc);
    EXPECT_EQ(Take(), acWanted);

    // A refusal ends the job.
    EXPECT_TRUE(Offer(pJob.get(), {0x7A, 0x04, 0x00}));
    pJob->Run();
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
    EXPECT_FALSE(pJob->m_bActive);
}

TEST_F(ZWJobUpdateFirmwareTest, GetsAreAnsweredWithinTheImageAndASilentNodeEndsTheJob)
{
    m_pNode->m_mapCommandClasses_Add(0x7A, HX::CommandClass_Plain, nullptr);
    auto pJob = ReadyJob(121);
    pJob->Run();
    EXPECT_TRUE(Offer(pJob.get(), {0x7A, 0x02, 0x00, 0x86, 0x00, 0x07, 0x12, 0x34}));
    EXPECT_EQ(Get(8, "FirmwareInfo"), "134,7,4660");
    pJob->Run();  // the report came: on to the request
    pJob->Run();
    EXPECT_EQ(Take(), "7A01 7A030086000" + std::string("7") + [&] {
        char ac[8];
        snprintf(ac, sizeof(ac), "%04X", pJob->m_iImageCrc);
        return std::string(ac);
    }());
    // Report 0 and a report past the image are not answered; the Get and the report may come in
    // either order.
    EXPECT_FALSE(Offer(pJob.get(), {0x7A, 0x05, 0x01, 0x00, 0x00}));
    EXPECT_TRUE(Offer(pJob.get(), {0x7A, 0x05, 0x05, 0x00, 0x03}));
    EXPECT_TRUE(Offer(pJob.get(), {0x7A, 0x04, 0xFF}));
    EXPECT_EQ(pJob->m_cFragmentSize, 40);
    pJob->Run();
    EXPECT_EQ(pJob->m_iState, 4);
    pJob->Run();
    // Reports 3 and 4 of four (40 bytes and the last one, 1 byte): the count is cut at the end.
    const std::vector<std::string> vect = [&] {
        std::vector<std::string> v = m_vectCommands;
        m_vectCommands.clear();
        return v;
    }();
    ASSERT_EQ(vect.size(), 2u);
    EXPECT_EQ(vect[0].substr(0, 8), "7A060003");
    EXPECT_EQ(vect[0].size(), size_t(2 * (4 + 40 + 2)));
    EXPECT_EQ(vect[1].substr(0, 8), "7A068004");
    EXPECT_EQ(vect[1].size(), size_t(2 * (4 + 1 + 2)));
    EXPECT_EQ(pJob->m_iTimeout, 60);
    EXPECT_FALSE(Offer(pJob.get(), {0x7A, 0x05, 0x01, 0x00, 0x05}));

    // Three time-outs in a row without a frame from the node: failed, the network free again.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_WAITING) << i;
        KolderClock::Advance(60000);
        pJob->Run();
    }
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
    EXPECT_EQ(pJob->m_sNotes_get(), "GET_LANG(update_firmware_failed,Firmware update failed)");
    EXPECT_EQ(Take(), "");
}

TEST_F(ZWJobUpdateFirmwareTest, ASecureNodeGetsPlainFragmentsWhenAskedAndItsSecurityBack)
{
    m_pNode->m_mapCommandClasses_Add(0x7A, HX::CommandClass_Plain, nullptr);
    m_pNode->m_mapCommandClasses_Find(0x7A)->m_eSupport = HX::CommandClass_SecureOnly;
    struct Case
    {
        const char* sRemove;
        uint8_t cFragment;
        int iDuring;
    } cases[] = {{"0", 20, 2}, {"1", 40, 1}};
    for (const Case& c : cases)
    {
        Set(8, "FrmwOTAUpdRemoveSecurity", c.sRemove);
        {
            auto pJob = ReadyJob(400);
            EXPECT_TRUE(pJob->m_bSecure);
            pJob->m_iState = 3;
            pJob->m_bRequestGetSent = true;
            EXPECT_TRUE(Offer(pJob.get(), {0x7A, 0x04, 0xFF}));
            EXPECT_EQ(pJob->m_cFragmentSize, c.cFragment);
            EXPECT_EQ(m_pNode->m_mapCommandClasses_Supported(0x7A), c.iDuring);
        }
        EXPECT_EQ(m_pNode->m_mapCommandClasses_Supported(0x7A), 2) << c.sRemove;
    }
}

TEST_F(ZWJobUpdateFirmwareTest, ASleepingNodeIsReadAgainOnlyAfterItWokeUp)
{
    m_pNode->m_bNotListening = true;
    m_pNode->m_mapCommandClasses_Add(0x7A, HX::CommandClass_Plain, nullptr);
    Set(8, "PendingUpgrade", "http://h/a");
    auto pJob = ReadyJob(121);
    pJob->m_iState = 5;
    pJob->m_bStatusReportReceived = true;
    pJob->m_bUpdateSucceeded = true;
    pJob->Run();
    EXPECT_EQ(pJob->m_sNotes_get(), "GET_LANG(update_firmware_done,Firmware updated successfully)");
    EXPECT_EQ(pJob->m_iState, 6);
    EXPECT_TRUE(m_pNode->m_bWaitingForUpgrade);
    KolderClock::Advance(20000);
    pJob->Run();
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_WAITING) << "no wake-up yet";
    EXPECT_EQ(m_pNode->UpgradeJobToWake(), pJob.get());
    pJob->WakeUp();
    pJob->Run();
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Get(8, "PendingUpgrade"), "");
    EXPECT_FALSE(m_pNode->m_bWaitingForUpgrade);
    EXPECT_EQ(m_pNode->m_pZWJob_UpdateFirmware, nullptr);
}
}  // namespace

namespace
{
// Every prefix of each frame the node sends in each state of the update, each in a heap block of
// its own length (the sanitizers watch for a read past it): a frame cut before its end is logged
// and dropped and changes nothing. A whole frame whose command is cut short reaches the handler,
// which logs it and takes nothing; a short Meta Data or Request Report fails the job, as any other
// answer in its place does. The whole command is taken.
TEST_F(ZWJobUpdateFirmwareTest, EveryTruncatedFrameOrCommandIsDroppedWithoutReadingPastIt)
{
    m_pNode->m_mapCommandClasses_Add(0x7A, HX::CommandClass_Plain, nullptr);
    struct Case
    {
        const char* sWhat;
        int iState;
        std::vector<uint8_t> command;
        const char* sShort;  // the handler's line for a short command
        bool bShortFails;
    };
    const Case cases[] = {
        {"meta data report", 2, {0x7A, 0x02, 0x00, 0x86, 0x00, 0x07, 0x12, 0x34},
         "ZWJob_UpdateFirmware::HandleFirmwareMDReport job#", true},
        {"request report", 3, {0x7A, 0x04, 0xFF}, "HandleFirmwareUpdateMDRequestReport job#", true},
        {"fragment get", 4, {0x7A, 0x05, 0x01, 0x00, 0x01}, "HandleFirmwareUpdateMDGet job job#", false},
        {"status report", 4, {0x7A, 0x07, 0xFF}, "HandleFirmwareUpdateMDStatusReport job job#", false},
    };
    auto Ready = [&](const Case& c) {
        auto pJob = ReadyJob(121);
        pJob->m_iState = c.iState;
        pJob->m_bMDGetSent = pJob->m_bRequestGetSent = pJob->m_bReportsSent = true;
        pJob->m_cFragmentSize = 40;
        pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_WAITING);
        return pJob;
    };
    auto Untouched = [](HX::ZWJob_UpdateFirmware* pJob) {
        return pJob->m_eJobStatus == nsJobHandler::Job::JOBSTATUS_WAITING && !pJob->m_bMDReportReceived &&
               !pJob->m_bRequestReportReceived && !pJob->m_bFragmentGetReceived && !pJob->m_bStatusReportReceived &&
               pJob->m_iReportNumber == 0;
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> frame = {0x00, 8, uint8_t(c.command.size())};
        frame.insert(frame.end(), c.command.begin(), c.command.end());
        for (size_t n = 0; n < frame.size(); ++n)
        {
            SCOPED_TRACE(testing::Message() << c.sWhat << " frame prefix " << n);
            auto pJob = Ready(c);
            const size_t iDrops = LinesWith("malformed command: dropped").size();
            const std::vector<uint8_t> prefix(frame.begin(), frame.begin() + n);
            std::unique_ptr<HX::ZWaveFrame> pFrame(
                HX::ZWaveFrame::GetZWaveFrame(m_pManager.get(), 0, 0x04, prefix.data(), unsigned(n)));
            {
                KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
                EXPECT_FALSE(pJob->ReceivedFrame(pFrame.get()));
            }
            EXPECT_EQ(LinesWith("malformed command: dropped").size(), iDrops + 1);
            EXPECT_TRUE(Untouched(pJob.get()));
        }
        for (size_t n = 2; n <= c.command.size(); ++n)
        {
            SCOPED_TRACE(testing::Message() << c.sWhat << " command of " << n);
            auto pJob = Ready(c);
            const size_t iShort = LinesWith(c.sShort).size();
            const bool bWhole = n == c.command.size();
            EXPECT_EQ(Offer(pJob.get(), std::vector<uint8_t>(c.command.begin(), c.command.begin() + n)), bWhole);
            if (bWhole)
                continue;
            EXPECT_GT(LinesWith(c.sShort).size(), iShort);
            if (c.bShortFails)
                EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_FAILED);
            else
                EXPECT_TRUE(Untouched(pJob.get()));
        }
    }
    EXPECT_EQ(Get(8, "FirmwareInfo"), "134,7,4660");
}
}  // namespace

}  // namespace hxt_ZWaveNode_Firmware_test
