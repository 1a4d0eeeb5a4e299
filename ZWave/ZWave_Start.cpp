// HX::ZWave: construction and the start of the network (the module's initialisation, and what the
// marker files, the serial number, the hardware and the module's firmware make of this start).
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "AlarmManager.h"
#include "CommandRunner.h"
#include "Devices/System_Message.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineGlobals.h"
#include "Engine/NetworkHost.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Alert.h"
#include "UserData/UserData.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/Jobs/ZWJob_BackupDongle.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_GetNodes.h"
#include "ZWave/Jobs/ZWJob_Initialize.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kBuiltInPort[] = "/dev/ttyS0";
// The home id a factory-tested module gets when the test file names none.
const uint32_t kFactoryHomeID = 0x2EBA1F;
// Failed starts after which the engine stops restarting for Z-Wave until the unit reboots.
const int kMaxFailedStarts = 6;

bool Exists(const char* sPath)
{
    return FileUtils::FileExists(sPath);
}

// Creates the marker file when it is missing; an existing one keeps its content.
void TouchMarkerFile(const char* sPath)
{
    if (!FileUtils::FileExists(sPath))
        FileUtils::WriteTextFile(sPath, "");
}

// The hexadecimal home id a marker file holds; 0 when it is empty or unreadable.
uint32_t ReadHexID(const char* sPath)
{
    std::string sText;
    if (!FileUtils::ReadTextFile(sPath, sText))
        return 0;
    unsigned int iID = 0;
    return sscanf(sText.c_str(), "%x", &iID) == 1 ? uint32_t(iID) : 0;
}

int Model(NetworkHost* pEngine)
{
    return pEngine && pEngine->m_pUserData_get() ? pEngine->m_pUserData_get()->m_iModel : 0;
}

// The unit's own hardware: its module sits on the board's serial port.
bool OwnHardware(NetworkHost* pEngine)
{
    const int iModel = Model(pEngine);
    return iModel >= 30 && iModel <= 59;
}

bool Quitting(NetworkHost* pEngine)
{
    return pEngine && pEngine->Jobs()->IsQuitting();
}

// Waits iMs milliseconds of the system's clock (a test may move it), ending early when the engine
// quits.
void ClockSleep(NetworkHost* pEngine, int iMs)
{
    const uint64_t tEnd = KolderClock::Milliseconds() + uint64_t(std::max(iMs, 0));
    while (!Quitting(pEngine))
    {
        const uint64_t tNow = KolderClock::Milliseconds();
        if (tNow >= tEnd)
            break;
        const uint64_t iStep = KolderClock::IsFrozen() ? 1 : std::min<uint64_t>(tEnd - tNow, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(iStep));
    }
}

// A wait of the start is over once its time has passed both on the system's clock (which a test
// may move) and in real time; three times that in real time ends it whatever the clock says.
bool Expired(uint64_t tClockStart, std::chrono::steady_clock::time_point tRealStart, int iLimitMs)
{
    const auto lReal = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             tRealStart).count();
    return (KolderClock::Milliseconds() - tClockStart > uint64_t(iLimitMs) && lReal > iLimitMs) ||
           lReal > 3 * int64_t(iLimitMs);
}

// One of the serial-number ranges of a region: from iLow (included when bLowIncluded) to below iHigh.
struct Range
{
    int iLow;
    bool bLowIncluded;
    int iHigh;
    bool Holds(int n) const { return (bLowIncluded ? n >= iLow : n > iLow) && n < iHigh; }
};
struct RegionRule
{
    Range aRanges[3];
    int iRanges;
    const char* sRegion;
    const char* sUpper;
    const char* sLog;
};
const RegionRule kRegionRules[] = {
    {{{15500, true, 15900}, {20000, true, 20800}, {31000, false, 36002}}, 3, "eu", "EU",
     "ZWave::Start EU tovan has US %s"},
    {{{17499, false, 20000}, {20800, true, 22511}}, 2, "us", "US", "ZWave::Start US tovan has EU %s"},
    {{{41000, false, 42858}}, 1, "au", "AU", "ZWave::Start tovan is AU %s"},
};

// Sends one frame straight through the link; the link's result (1 OK).
int SendNow(ZWaveJobHandler* h, ZWaveFrame* pFrame)
{
    return h->m_pZWaveSerial ? h->m_pZWaveSerial->Send(pFrame) : int(ZWaveSerial::sr_NotSent);
}

// Resets the module to its defaults, once more after 500 ms when the first try failed.
int ResetModule(ZWaveJobHandler* h, NetworkHost* pEngine)
{
    ZW_Set_Default reset(h, "reset_test");
    int iResult = SendNow(h, &reset);
    if (iResult != 1)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWave::Start testing dongle reset 1 failed");
        ClockSleep(pEngine, 500);
        ZW_Set_Default again(h, "reset_test");
        iResult = SendNow(h, &again);
    }
    return iResult;
}

// On batteries the module only includes: version 3.20 uses its own frames, and inclusion starts at once.
void StartOnBatteries(ZWaveJobHandler* h)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const ZW_Version* pV = h->m_pVersionReply;
    if (pV && pV->m_iMajorVersion == 3 && pV->m_iMinorVersion == 20)
        h->m_bUse45 = true;
    pLog->Write(35, "ZWave::Start batteries version %d.%d usemr:%d", pV ? pV->m_iMajorVersion : 0,
                pV ? pV->m_iMinorVersion : 0, int(h->m_bUse45));
    h->AddJob(new ZWJob_AddRemoveNodes(h, 1, true, true, true, false, 180, "addn", false, ""));
}

// A module that did not answer as one of ours: the hardware key is mended three times, once.
void NoteUnrecognizedModule(NetworkHost* pEngine)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const bool bReported = Exists("/etc/vesk/unrec.mod");
    pLog->Write(1, "ZWave::Start Initialize unrecognized Z-Wave module %d", int(bReported));
    if (!bReported)
    {
        CommandRunner::RunProgram({"/usr/bin/fixHWKey2.sh"});
        ClockSleep(pEngine, 30000);
        CommandRunner::RunProgram({"/usr/bin/fixHWKey2.sh"});
        ClockSleep(pEngine, 10000);
        CommandRunner::RunProgram({"/usr/bin/fixHWKey2.sh"});
        TouchMarkerFile("/etc/vesk/unrec.mod");
    }
}

// The region the serial number says, written to the locale file where it differs.
void SetRegionBySerial(ZWaveJobHandler* h, NetworkHost* pEngine)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iSerial = pEngine ? pEngine->m_iPK_AccessPoint_get() : 0;
    for (const RegionRule& rule : kRegionRules)
    {
        bool bInRule = false;
        for (int i = 0; i < rule.iRanges; ++i)
            bInRule = bInRule || rule.aRanges[i].Holds(iSerial);
        if (!bInRule)
            continue;
        std::string sLocale;
        const bool bRead = FileUtils::ReadTextFile("/etc/vesk/zwave_locale", sLocale);
        if (bRead && (sLocale.find(rule.sRegion) != std::string::npos || sLocale.find(rule.sUpper) != std::string::npos))
            continue;
        pLog->Write(1, rule.sLog, sLocale.c_str());
        FileUtils::WriteTextFile("/etc/vesk/zwave_locale", rule.sRegion);
        if (h->m_pVersionReply)
            h->m_pVersionReply->m_iMinorVersion = 1;
    }
}

// The module runs other firmware than it should: the upgrade is noted for the start script, which
// runs it once the engine has reloaded.
void AskFirmwareUpgrade(ZWaveJobHandler* h, NetworkHost* pEngine, const std::string& sPreferred, int iMajor,
                        int iMinor, int iNodes, bool bReset, bool bRestore)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(2, "ZWave::Start need to upgrade ZWave from %d.%d 45:%d reset:%d nodes:%d", iMajor, iMinor,
                int(h->m_bUse45), int(bReset), int(h->m_mapZWaveNode_ByID.size()));
    pLog->Flush();
    if (pEngine)
    {
        const char* sTag = System_Message::InternTag("JobHandler");
        pEngine->AddMessage(new System_Message(1, "PLEASE WAIT: Updating Z-Wave module", 60, sTag), sTag);
    }
    TouchMarkerFile("/tmp/doing.upgrade");
    FileUtils::WriteTextFile("/tmp/zwave.upgrade", sPreferred + "\n");
    if (!bRestore)
    {
        if (iNodes == 1)
            TouchMarkerFile("/etc/vesk/dongle.reset");
        else if (h->m_bUse45 && iMajor == 2 && iMinor == 78 && !bReset)
            TouchMarkerFile("/etc/vesk/CONVERT_502SP3_452_MIGRATION");
    }
    if (pEngine)
        pEngine->Reload("ZWave firmware upgrade", false);
}

// Resets the module; the engine quits once the reset has run.
void ResetDongle(ZWaveJobHandler* h)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const uint32_t iID = ReadHexID("/etc/vesk/dongle.reset");
    pLog->Write(2, "ZWave::Start resetting dongle with 0x%x", iID);
    FileUtils::DelFile("/etc/vesk/dongle.reset");
    const bool bChanged = iID != 0 && h->ChangeHouseID(iID);
    pLog->Write(2, "ZWave::Start resetting dongle with 0x%x = %d", iID, int(bChanged));
    auto* pReset = new ZWJob_GenericSendFrame(new ZW_Set_Default(h, "reset"), nullptr, nullptr, false, false,
                                              true, h, "Dongle.Reset", "RESET", nullptr);
    pReset->m_cPriority_set(ZWAVE_PRIORITY_IMMEDIATE);
    h->AddJob(pReset);
    h->QuitAfterThisJob(true, true, "dongle.reset");
}
}  // namespace

ZWave::ZWave(NetworkHost* pJobHandler, Device_Hubrix* pDevice_Hubrix)
    : m_pJobHandler(pJobHandler), m_pZWaveJobHandler(nullptr), m_pDevice_Hubrix(pDevice_Hubrix)
{
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (pDevice && !pDevice->m_bInvisible)
    {
        pDevice->m_bInvisible = true;
        if (pJobHandler && pJobHandler->m_pUserData_get())
            pJobHandler->m_pUserData_get()->SetDeviceAttributeInDB(pDevice, "invisible", "1");
    }
    const int iModel = Model(pJobHandler);
    m_b500Series = iModel >= 34 && iModel <= 37;
}

ZWave::~ZWave()
{
    delete m_pZWaveJobHandler;
    m_pZWaveJobHandler = nullptr;
}

bool ZWave::Start()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = m_pJobHandler;
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (m_b500Series)
        pLog->Write(2, "ZWave::Start Z-Wave 500 series");
    if (pDevice && pEngine && pEngine->m_pUserData_get() && pEngine->m_pUserData_get()->m_bBuildChanged)
        pDevice->SetVariable(kZWaveNetwork, "LastDongleBackup", "");

    // Steps 3-5: the manager and its thread, then the link's first verdict.
    auto* h = new ZWaveJobHandler(this);
    m_pZWaveJobHandler = h;
    const bool bNoUpgrade = Exists("/etc/vesk/no.zwave.upgrade");
    const bool bThread = h->StartThread();
    pLog->Write(35, "ZWave::Start started thread batteries: %d", int(g_bRunningOnBatteries));
    const uint64_t tLinkStart = KolderClock::Milliseconds();
    const auto tLinkRealStart = std::chrono::steady_clock::now();
    while (!h->m_bConnected && !Quitting(pEngine))
    {
        pLog->Write(35, "ZWave::Start waiting for initial status");
        if (Expired(tLinkStart, tLinkRealStart, 10000))
        {
            pLog->Write(1, "ZWave::Start timed out waiting for initial status");
            h->m_eZWaveStatus_set(ZWaveJobHandler::ZWaveStatus_Failure);
            h->SetVariable(kZWaveNetwork, "LastError", "Timed out initializing dongle");
            StartupSuccess(false);
            return false;
        }
        ClockSleep(pEngine, 500);
    }
    if (Quitting(pEngine))
    {
        h->StopThread(-1);
        return false;
    }
    if (h->m_eZWaveStatus == ZWaveJobHandler::ZWaveStatus_NoHardware)
    {
        pLog->Write(35, "ZWave::Start no dongle.  just quit");
        return true;
    }

    // Step 8: the initialisation job, kept (pinned) until its answers are taken over.
    pLog->Write(35, "ZWave::Start StartThread %d status %d", int(bThread), int(h->m_eZWaveStatus));
    auto* pInit = new ZWJob_Initialize(h, "init");
    const int iInitID = pInit->m_iJobID;
    {
        KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
        h->PinJob(pInit);
    }
    h->AddJob(pInit);
    const uint64_t tInitStart = KolderClock::Milliseconds();
    const auto tInitRealStart = std::chrono::steady_clock::now();
    nsJobHandler::Job::JobStatus eInit = nsJobHandler::Job::JOBSTATUS_QUEUED;
    for (;;)
    {
        h->JobStatusByID(iInitID, &eInit);
        if (eInit == nsJobHandler::Job::JOBSTATUS_SUCCESSFUL || Quitting(pEngine) ||
            Expired(tInitStart, tInitRealStart, 20000))
            break;
        ClockSleep(pEngine, 300);
    }
    pLog->Write(35, "ZWave::Start StartThread status %d timeout %d time %d quit %d", int(eInit),
                int((tInitStart + 20000) / 1000), int(KolderClock::Milliseconds() / 1000), int(Quitting(pEngine)));

    // Steps 9-12: the node list is copied into the enumeration job now, while the answer lives.
    std::unique_ptr<ZWJob_GetNodes> pGetNodes;
    bool bHasInitData = false;
    {
        KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
        auto* pInitData = pInit->m_pGetInitData && pInit->m_pGetInitData->m_bDone
                              ? dynamic_cast<ZW_Get_Init_Data*>(pInit->m_pGetInitData->m_pRes)
                              : nullptr;
        bHasInitData = pInitData != nullptr;
        pGetNodes.reset(new ZWJob_GetNodes(h, pInitData, "getnodes"));
        h->UnpinJob(pInit);
        if (g_bRunningOnBatteries || eInit == nsJobHandler::Job::JOBSTATUS_SUCCESSFUL)
            h->RemoveJobFromList(pInit);
    }
    pInit = nullptr;

    if (g_bRunningOnBatteries)
    {
        StartOnBatteries(h);
        StartupSuccess(true);
        return true;
    }

    const int iNodes = int(std::count_if(std::begin(pGetNodes->m_cNodePresent), std::end(pGetNodes->m_cNodePresent),
                                         [](uint8_t c) { return c != 0; }));
    if (eInit != nsJobHandler::Job::JOBSTATUS_SUCCESSFUL || Quitting(pEngine) || !bHasInitData || iNodes == 0)
    {
        h->AbortAllJobs();
        pLog->Write(1, "ZWave::Start Initialize job failed %p nodes %d", static_cast<void*>(pGetNodes.get()), iNodes);
        h->m_eZWaveStatus_set(ZWaveJobHandler::ZWaveStatus_Failure);
        h->SetVariable(kZWaveNetwork, "LastError", "Cannot initialize dongle");
        StartupSuccess(false);
        return false;
    }

    const bool bDongleTest = Exists("/etc/vesk/dongle.test");
    if (!m_bInitialized && !bDongleTest)
    {
        // Step 29: a module that did not answer as one of ours.
        NoteUnrecognizedModule(pEngine);
        h->m_eZWaveStatus_set(ZWaveJobHandler::ZWaveStatus_Failure);
        h->SetVariable(kZWaveNetwork, "LastError", "Unrecognized Z-Wave module");
        StartupSuccess(false);
        return false;
    }

    // Step 13: the region the serial number says.
    SetRegionBySerial(h, pEngine);

    // Step 14: a single-node network on the built-in port switches to 3.20.
    const bool bRestore = Exists("/etc/vesk/dongle.restore.go");
    const char* sComPort = h->GetVariable(kZWaveNetwork, "ComPort", true);
    const std::string sPort = sComPort ? sComPort : "";
    if (!h->GetVariable(kZWaveNetwork, "Use45", false) && iNodes == 1 && !bRestore && sPort == kBuiltInPort &&
        OwnHardware(pEngine))
    {
        h->SetVariable(kZWaveNetwork, "Use45", "1");
        TouchMarkerFile("/etc/vesk/dongle.reset");
        if (pEngine)
            pEngine->Reload("ZWave switch to 3.20", false);
        return false;
    }

    // Steps 15-16.
    bool bReset = Exists("/etc/vesk/dongle.reset");
    const ZW_Version* pV = h->m_pVersionReply;
    const int iMajor = pV ? pV->m_iMajorVersion : 0;
    const int iMinor = pV ? pV->m_iMinorVersion : 0;
    const bool b320 = iMajor == 3 && iMinor == 20;
    if (!bRestore && h->m_bUse45 && b320 && h->m_cSUCNodeID != 0)
    {
        const bool bDone320 = Exists("/etc/vesk/320.reset");
        pLog->Write(1, "ZWave::Start 3.20 has suc %d/%d", iNodes, int(bDone320));
        if (iNodes == 1 && !bDone320)
        {
            TouchMarkerFile("/etc/vesk/dongle.reset");
            TouchMarkerFile("/etc/vesk/320.reset");
            bReset = true;
        }
    }

    // Steps 17-18: the firmware this module should run.
    int iPreferredMinor = 0, iPreferredMajor = 0;
    std::string sPreferred;
    const int iUsingPreferred = PreferredFirmware(iPreferredMinor, iPreferredMajor, sPreferred);
    pLog->Write(2,
                "ZWave::Start reset %d use45:%d minor:%d model:%d port:%s nodes:%d using_prefer: %d prefer %d.%d %s "
                "ports:%s - %s",
                int(bReset), int(h->m_bUse45), iMinor, Model(pEngine), sPort.c_str(), iNodes, iUsingPreferred,
                iPreferredMajor, iPreferredMinor, sPreferred.c_str(), sPort.c_str(), kBuiltInPort);
    pLog->Flush();
    if (!bNoUpgrade && OwnHardware(pEngine) && iUsingPreferred == 0 && sPort == kBuiltInPort)
    {
        AskFirmwareUpgrade(h, pEngine, sPreferred, iMajor, iMinor, iNodes, bReset, bRestore);
        return false;
    }

    // Steps 19-21.
    nsJobHandler::Job* pJob = nullptr;
    if (bRestore)
    {
        pLog->Write(2, "ZWave::Start restoring dongle firmware");
        pJob = new ZWJob_BackupDongle(h, "restore", true, false);
    }
    else
    {
        if (h->m_bUse45 && !b320)
        {
            pLog->Write(2, "ZWave::Start can't use 4.5");
            h->m_bUse45 = false;
        }
        if (bDongleTest)
        {
            DongleTest();
            return true;
        }
        if (bReset)
        {
            // Step 25: reset the module, then let the engine restart once the reset has run.
            ResetDongle(h);
            StartupSuccess(true);
            return true;
        }
        if ((h->m_iHomeID == 0 || h->m_iHomeID == 0xFFFFFFFF) && !Exists("/tmp/reset_house_id"))
        {
            RepairHomeID();
            return true;
        }
        pLog->Write(35, "ZWave::Start StartThread initialized with use 4.52: %d", int(h->m_bUse45));
        pJob = pGetNodes.release();
    }
    h->AddJob(pJob);
    StartupSuccess(true);
    return true;
}

void ZWave::DongleTest()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = m_pJobHandler;
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    m_bDongleTest = true;
    const uint32_t iHomeID = ReadHexID("/etc/vesk/dongle.test");
    pLog->Write(2, "ZWave::Start testing dongle with 0x%x", iHomeID);
    if (!m_b500Series)
    {
        const int iReset = ResetModule(h, pEngine);
        const bool bChanged = h->ChangeHouseID(99);
        if (iReset != 1 || !bChanged)
            pLog->Write(1, "ZWave::Start testing dongle reset failed %d/%d", iReset, int(bChanged));
        ClockSleep(pEngine, 1000);
    }

    // The factory settings of the module's memory, by firmware.
    static const std::pair<int, uint8_t> k345[] = {{5373, 211}, {5374, 156}, {5375, 1},   {5376, 16},
                                                   {5377, 1},   {6528, 2},   {6557, 1},   {13256, 2},
                                                   {14988, 2},  {14995, 254}, {14999, 3}};
    static const std::pair<int, uint8_t> k320[] = {{5373, 201}, {5374, 12},  {5376, 16},  {5377, 3},
                                                   {6528, 2},   {6557, 1},   {13256, 2},  {14988, 2}};
    const ZW_Version* pV = h->m_pVersionReply;
    const int iMajor = pV ? pV->m_iMajorVersion : 0, iMinor = pV ? pV->m_iMinorVersion : 0;
    if (iMajor == 3 && iMinor == 45)
    {
        for (const auto& entry : k345)
            if (!h->PutByte(entry.first, entry.second))
            {
                pLog->Write(1, "ZWave::Start testing dongle Put Byte 3.45 failed");
                break;
            }
    }
    else if (iMajor == 3 && iMinor == 20)
    {
        pLog->Write(1, "ZWave::Start testing dongle Put Byte 3.20");
        for (const auto& entry : k320)
            if (!h->PutByte(entry.first, entry.second))
            {
                pLog->Write(1, "ZWave::Start testing dongle Put Byte failed");
                break;
            }
    }
    if (!m_b500Series)
    {
        ZW_SoftReset soft(h, "reset_soft");
        const int iSoft = SendNow(h, &soft);
        if (iSoft != 1)
            pLog->Write(1, "ZWave::Start Failed to run _ZW_SoftReset %d", iSoft);
        ClockSleep(pEngine, 3000);
    }
    CommandRunner::RunProgram({"/usr/bin/set_led.sh", "on", "zwave"});
    pLog->Write(2, "ZWave::Start testing connection is valid %d", int(h->ConnectionIsValid(h->m_pZWaveSerial)));

    // Five radio passes switching node 2 on and off; two good ones end the test.
    int iSuccess = 0;
    for (int iPass = 1; iPass <= 5; ++iPass)
    {
        ZWaveNode node(h, "", nullptr, 2, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
        const uint8_t cLevel = (iPass % 2) ? 1 : 0;
        ZWaveCommand command(COMMAND_CLASS_BASIC, BASIC_SET, "LEVEL", &cLevel, 1, ZWaveCommand::ppc_SameCommand, false);
        ZW_Send_Data send(h, "lights on", &node, &command, 0x11, nullptr, true, false);
        const int iResult = SendNow(h, &send);
        pLog->Write(2, "ZWave::Start dongle test returned %d", iResult);
        auto* pCallback = dynamic_cast<ZW_Send_Data*>(send.m_pReq);
        const uint8_t cFunction = pCallback ? pCallback->m_cFunctionID : 0;
        const bool bTxCallback = cFunction == 0x13 || cFunction == 0x14 || cFunction == 0x19 || cFunction == 0xA9;
        if (iResult == 1 && bTxCallback && pCallback->m_cTxStatus == 0)
        {
            pLog->Write(2, "ZWave::Start dongle test OK pass %d", iPass);
            if (++iSuccess == 2)
                break;
        }
        if (bTxCallback)
            pLog->Write(2, "ZWave::Start dongle tx status %d", int(pCallback->m_cTxStatus));
        ClockSleep(pEngine, 1000);
    }

    ResetModule(h, pEngine);
    const uint32_t iNewID = iHomeID ? iHomeID : kFactoryHomeID;
    h->ChangeHouseID(iNewID);
    FileUtils::DelFile("/etc/vesk/dongle.test");
    FileUtils::WriteTextFile("/tmp/dongle.test.done", iSuccess > 0 ? "SUCCESS" : "FAIL");
    pLog->Write(2, "ZWave::Start test done reset dongle with 0x%x success count %d", iNewID, iSuccess);
    StartupSuccess(false);
    StartupSuccess(true);
}

void ZWave::RepairHomeID()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = m_pJobHandler;
    pLog->Write(1, "ZWave::Start no house id");
    if (pEngine)
        Alert::Post(pEngine->m_pAlarmManager_get(), pEngine->m_pUserData_get(),
                    new Alert(pEngine->Engine(), nullptr, 7, 5, 0, 0, "corrupt_homeid", 0, "", "corrupt house id", "1",
                              "error.png", false, true));
    CommandRunner::StartProgram({"/usr/bin/Rotate_Logs.sh", "--force"});
    std::string sSaved;
    const bool bRead = FileUtils::ReadTextFile("/etc/vesk/zwave_house_id", sSaved);
    unsigned int iSaved = 0;
    if (bRead && sscanf(sSaved.c_str(), "%08X", &iSaved) == 1 && iSaved != 0)
    {
        // The home-id tool takes the id as a decimal argument, never through a shell.
        const std::string sID = std::to_string(iSaved);
        const int iResult = CommandRunner::RunProgram({"vrek", "-h", sID}).iExitCode;
        pLog->Write(2, "ZWave::Start revert to %s=%ud with %s response %d", sSaved.c_str(), iSaved,
                    ("vrek -h " + sID).c_str(), iResult);
        TouchMarkerFile("/tmp/reset_house_id");
        if (pEngine)
            pEngine->Reload("ResetHouseID", false);
    }
    else
        pLog->Write(35, bRead ? "ZWave::Start no house id or backup2" : "ZWave::Start no house id or backup");
    StartupSuccess(true);
}

void ZWave::StartupSuccess(bool bOK)
{
    NetworkHost* pEngine = m_pJobHandler;
    if (!OwnHardware(pEngine))
        return;
    if (bOK)
    {
        FileUtils::DelFile("/tmp/zwave_failed");
        return;
    }
    std::string sVersion;
    std::string sNew;
    if (!FileUtils::ReadTextFile("/etc/vesk/zwave_version", sVersion))
        sNew = "FAIL: NO ZWave";
    else if (sVersion.find("FAIL:") == std::string::npos)
        sNew = "FAIL: " + sVersion;
    if (!sNew.empty())
    {
        FileUtils::WriteTextFile("/etc/vesk/zwave_version", sNew);
        CommandRunner::StartProgram({"/usr/bin/Report_AP.sh"});
    }
    std::string sCount;
    int iCount = 0;
    if (FileUtils::ReadTextFile("/tmp/zwave_failed", sCount))
        iCount = atoi(sCount.c_str());
    ++iCount;
    LoggerWrapper::GetInstance()->Write(1, "ZWave::StartupSuccess failures %d", iCount);
    if (iCount < kMaxFailedStarts)
    {
        FileUtils::WriteTextFile("/tmp/zwave_failed", std::to_string(iCount));
        if (pEngine && pEngine->m_pAlarmManager_get())
            pEngine->ReloadLater(5, "zwave start");
    }
}

int ZWave::PreferredFirmware(int& iMinor, int& iMajor, std::string& sText)
{
    iMinor = iMajor = 0;
    sText.clear();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    const ZW_Version* pV = h ? h->m_pVersionReply : nullptr;
    if (!pV)
        return 1;
    const int iRegion = h->m_iRegion;
    const int iHave = pV->m_iMajorVersion * 100 + pV->m_iMinorVersion;
    int iWant = 0;
    if (iRegion >= 1 && iRegion <= 3)
    {
        if (iHave == 278)
            iWant = 278;
        else if (iHave >= 300 && iHave <= 367)
            iWant = 367;
        else if (iHave == 383 || iHave == 399)
            iWant = 405;
    }
    else if (iRegion == 6 || iRegion == 7)
    {
        if (iHave >= 300 && iHave <= 352)
            iWant = 352;
        else if (iHave == 383 || iHave == 399)
            iWant = 405;
    }
    if (!iWant)
        return 1;
    iMajor = iWant / 100;
    iMinor = iWant % 100;
    sText = StringUtils::Format("%d.%02d", iMajor, iMinor);
    if (iHave == iWant)
        return 1;
    LoggerWrapper::GetInstance()->Write(2, "ZWave::PreferredFirmware using %d.%d preferred: %d.%d 500:%d locale:%d",
                                        pV->m_iMajorVersion, pV->m_iMinorVersion, iMajor, iMinor, int(m_b500Series),
                                        iRegion);
    return 0;
}
}  // namespace HX
