// The network manager's supervision of the link: the home-id check, the port search, taking the
// link down, the module's soft reset, Send Data Abort, the 500-series check, and what the serial
// link tells and asks its host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "AlarmManager.h"
#include "CommandRunner.h"
#include "Engine/EngineGlobals.h"
#include "Engine/NetworkHost.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UsbSerialPorts.h"
#include "UserData/Alert.h"
#include "UserData/UserData.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Jobs/ZWJob_BackupDongle.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kFailedMarker[] = "/tmp/zwave_failed";

// The home id of an answered Memory Get ID; false when the send failed or nothing parsable came.
bool AskHomeID(ZWaveJobHandler* pManager, ZWaveSerial* pLink, const char* sName, int& iResult, uint32_t& iHomeID,
               uint8_t& cNodeID)
{
    ZW_MemoryGetID request(pManager, sName);
    iResult = pLink ? pLink->Send(&request) : 0;
    auto* pResponse = iResult == 1 ? dynamic_cast<ZW_MemoryGetID*>(request.m_pRes) : nullptr;
    if (!pResponse)
        return false;
    iHomeID = pResponse->m_iHomeID;
    cNodeID = pResponse->m_cNodeID;
    return true;
}

// Creates the file, as "touch" would; true when it exists afterwards.
bool Touch(const char* sPath)
{
    const int fd = open(KolderRoot::Path(sPath).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    futimens(fd, nullptr);
    close(fd);
    return true;
}
}  // namespace

bool ZWaveJobHandler::ConnectionIsValid(ZWaveSerial* pZWaveSerial)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(24, "ZWaveJobHandler::ConnectionIsValid starting...");
    int iResult = 0;
    uint32_t iHomeID = 0;
    uint8_t cNodeID = 0;
    bool bSecondTry = false;
    if (!AskHomeID(this, pZWaveSerial, "cisv", iResult, iHomeID, cNodeID))
    {
        ClockSleep(2000);
        bSecondTry = true;
        if (!AskHomeID(this, pZWaveSerial, "cisv2", iResult, iHomeID, cNodeID))
        {
            const bool bMarked = FileUtils::FileExists(kFailedMarker);
            pLog->Write(1, "ZWaveJobHandler::ConnectionIsValid failed twice result %d/%p exists %d", iResult, nullptr,
                        int(bMarked));
            const int iModel = Model();
            if (!bMarked && iModel >= 30 && iModel <= 59 && !(m_pZWave && m_pZWave->m_b500Series))
            {
                // Once per boot the built-in module is reset by its script.
                const int iReset = CommandRunner::RunProgram({"/usr/bin/ResetZWave.sh"}, true, 60000).iExitCode;
                const int iTouch = Touch(kFailedMarker) ? 0 : 1;
                pLog->Write(1, "ZWaveJobHandler::ConnectionIsValid vrek %d touch %d", iReset, iTouch);
                ClockSleep(2000);
                int iFinal = 0;
                AskHomeID(this, pZWaveSerial, "cisv3", iFinal, iHomeID, cNodeID);
                pLog->Write(1, "ZWaveJobHandler::ConnectionIsValid final result");
            }
            return false;
        }
    }
    const bool bBad = iHomeID == kBadHomeID || cNodeID == kBadNodeID;
    if (bBad)
        pLog->Write(1, "ZWaveJobHandler::ConnectionIsValid was 0x%x 0x%x now bad values 0x%x 0x%x ", m_iHomeID,
                    m_cNodeID, iHomeID, cNodeID);
    m_iHomeID = iHomeID;
    m_cNodeID = cNodeID;
    if (bSecondTry)
        pLog->Write(1, "ZWaveJobHandler::ConnectionIsValid failed first time %d", m_iHomeID);
    else
        pLog->Write(24, "ZWaveJobHandler::ConnectionIsValid house id 0x%x", m_iHomeID);
    // The file keeps the last good id, which the start's repair puts back: the fault's own values
    // must not overwrite it.
    if (!bBad && m_iHomeID != 0 && m_iHomeID != 0xFFFFFFFF)
        FileUtils::WriteTextFile("/etc/vesk/zwave_house_id", StringUtils::Format("%08X", m_iHomeID));
    return true;
}

std::string ZWaveJobHandler::FindAlternatePorts()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iModel = Model();
    if ((iModel >= 30 && iModel <= 59) || iModel == 60)
    {
        // The module is built in, on a fixed port.
        const char* sPort = iModel == 60 ? "/dev/ttyS1" : "/dev/ttyS0";
        SetVariable(kZWaveNetwork, "LockComPort", "1");
        SetVariable(kZWaveNetwork, "ComPort", sPort);
        pLog->Write(2, iModel == 60 ? "ZWaveJobHandler::FindAlternatePorts returning norvane: %s"
                                    : "ZWaveJobHandler::FindAlternatePorts returning ferrox: %s",
                    sPort);
        return sPort;
    }
    pLog->Write(24, "ZWaveJobHandler::FindAlternatePorts starting");
    // The two USB-serial bridge chips the Z-Wave sticks are built on.
    const std::string sResult = FindUsbSerialPorts("ZWaveJobHandler::FindAlternatePorts", 24,
                                                   {"vendor:10c4 product:ea60", "vendor:067b product:2303"});
    pLog->Write(1, "ZWaveJobHandler::FindAlternatePorts %s", sResult.c_str());
    return sResult;
}

void ZWaveJobHandler::DisconnectSerial()
{
    // Taken out under the job mutex, deleted without it: deleting the link waits for its receive
    // thread, which may itself be waiting for the job mutex (the reload a dead port asks for).
    ZWaveSerial* pLink = nullptr;
    {
        KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
        pLink = m_pZWaveSerial;
        m_pZWaveSerial = nullptr;
    }
    delete pLink;
}

void ZWaveJobHandler::PortDied()
{
    PostAlarm(0, ZWAVE_ALARM_PORT_DIED, nullptr, false);
}

bool ZWaveJobHandler::SendSoftReset()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(24, "ZWaveJobHandler::SendSoftReset");
    if (m_pZWave && m_pZWave->m_b500Series)
        return true;
    ClockSleep(1000);
    ZW_SoftReset reset(this, "reset_soft");
    const int iResult = m_pZWaveSerial ? m_pZWaveSerial->Send(&reset) : 0;
    if (iResult == 1)
    {
        ClockSleep(5000);
        return true;
    }
    pLog->Write(1, "ZWaveJobHandler::SendSoftReset Failed to run _ZW_SoftReset %d", iResult);
    ClockSleep(1000);
    return false;
}

ZWaveFrame* ZWaveJobHandler::SendDataAbort()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(24, "ZWaveJobHandler::SendDataAbort");
    ZWaveSerial* pLink = m_pZWaveSerial;
    if (!pLink)
    {
        pLog->Write(1, "ZWaveJobHandler::SendDataAbort failed");
        return nullptr;
    }
    // The interception withdraws itself when it goes out of scope.
    GetFramePending pending(pLink, 0x13, 0, 0, 0, false);
    pLink->InterceptFrame(&pending);
    ZW_Send_Data_Abort abort(this, "sda");
    if (pLink->Send(&abort) != 1)
    {
        pLog->Write(1, "ZWaveJobHandler::SendDataAbort failed");
        return nullptr;
    }
    ZWaveFrame* pFrame = pLink->GetFrame(&pending, 2000);
    pLog->Write(2, "ZWaveJobHandler::SendDataAbort got m_iFrameID %d", pFrame ? pFrame->m_iFrameID : 0);
    return pFrame;
}

void ZWaveJobHandler::SendFrame(ZWaveFrame* pFrame)
{
    if (!pFrame)
        return;
    std::unique_ptr<ZWaveFrame> pOwned(pFrame);
    if (m_pZWaveSerial && m_pZWaveSerial->Send(pFrame) == 1)
        LoggerWrapper::GetInstance()->Write(24, "ZWaveJobHandler::SendFrame sent m_iFrameID %d/%s", pFrame->m_iFrameID,
                                            pFrame->m_sName);
    else
        LoggerWrapper::GetInstance()->Write(1, "ZWaveJobHandler::SendFrame can't send m_iFrameID %d/%s",
                                            pFrame->m_iFrameID, pFrame->m_sName);
}

void ZWaveJobHandler::ReceivedACK() {}

void ZWaveJobHandler::ReceivedNAK() {}

void ZWaveJobHandler::ReceivedCAN() {}

void ZWaveJobHandler::FailedToReceiveFrame() {}

int ZWaveJobHandler::CheckKR740Issue()
{
    // Counts the calls of every caller together; the check itself runs on every 31st.
    static std::atomic<uint8_t> s_cCalls{0};
    if (!m_pZWave || !m_pZWave->m_b500Series)
        return 1;
    uint8_t cCalls = s_cCalls.load();
    for (;;)
    {
        const uint8_t cNext = cCalls == 30 ? 0 : uint8_t(cCalls + 1);
        if (s_cCalls.compare_exchange_weak(cCalls, cNext))
            break;
    }
    if (cCalls != 30)
        return 1;
    ConnectionIsValid(m_pZWaveSerial);
    if (m_iHomeID != kBadHomeID && m_cNodeID != kBadNodeID)
        return 1;

    // The module has lost its network: tell the user, keep the logs, restore the last backup.
    const std::string sIds = StringUtils::Format("%x.%x", m_iHomeID, m_cNodeID);
    LoggerWrapper::GetInstance()->Write(1, "ZWaveJobHandler::CheckKR740Issue bad data %s", sIds.c_str());
    NetworkHost* pEngine = Engine();
    Alert::Post(m_pAlarmManager_get(), pEngine ? pEngine->m_pUserData_get() : nullptr,
                new Alert(m_pJobHandler_Hubrix, nullptr, 7, 5, 0, 0, "500zwave_bad2", 0, "", sIds, "1", "error.png",
                          false, true));
    CommandRunner::StartProgram({"/usr/bin/Rotate_Logs.sh", "--force"});
    AddJob(new ZWJob_BackupDongle(this, "restore_kr740", true, false));
    return 0;
}

void ZWaveJobHandler::LinkReceivedFrame(ZWaveFrame* pFrame)
{
    if (!m_bQuit)
        ReceivedFrame(pFrame);
    else
        delete pFrame;
}

void ZWaveJobHandler::LinkEvent(ZWaveLinkEvent eEvent)
{
    switch (eEvent)
    {
        case ZWaveLinkEvent::Sending: m_tLastSend = KolderClock::Now(); break;
        case ZWaveLinkEvent::UnexpectedAck: ReceivedACK(); break;
        case ZWaveLinkEvent::Nak: ReceivedNAK(); break;
        case ZWaveLinkEvent::Can: ReceivedCAN(); break;
        case ZWaveLinkEvent::FrameLost: FailedToReceiveFrame(); break;
    }
}

bool ZWaveJobHandler::LinkQuitting()
{
    return m_bQuit;
}

bool ZWaveJobHandler::LinkStopping()
{
    // A stop asked from outside (SIGTERM) counts from the moment it is asked: the engine's own
    // quit flag may come seconds later, after a user-data write still pending.
    NetworkHost* pEngine = Engine();
    return m_bQuit || (pEngine && (pEngine->m_bQuit_get() || pEngine->m_bStopAsked_get()));
}

void ZWaveJobHandler::LinkSetLastError(const char* sError)
{
    SetVariable(kZWaveNetwork, "LastError", sError);
}

bool ZWaveJobHandler::LinkConnectionIsValid(ZWaveSerial* pLink)
{
    return ConnectionIsValid(pLink);
}

bool ZWaveJobHandler::LinkSoftReset()
{
    return SendSoftReset();
}

void ZWaveJobHandler::LinkReload()
{
    if (NetworkHost* pEngine = Engine())
        pEngine->Reload("vrek reset", false);
}

void ZWaveJobHandler::LinkNoHardware()
{
    m_eZWaveStatus_set(ZWaveStatus_NoHardware);
}

void ZWaveJobHandler::LinkPortDied()
{
    PortDied();
}

int ZWaveJobHandler::LinkBoardModel()
{
    return Model();
}

bool ZWaveJobHandler::LinkIs500Series()
{
    return m_pZWave && m_pZWave->m_b500Series;
}

void* ZWaveJobHandler::LinkMemoryStart()
{
    return g_pMem_start;
}

ZWaveEncryptResult ZWaveJobHandler::LinkEncrypt(ZW_Send_Data* pFrame, ZWaveCommand* pCommand)
{
    ZWaveNode* pNode = pFrame->m_pZWaveNode;
    // An endpoint's keys and secure classes are its root node's; a broken (circular) chain of
    // parents stops after a few steps.
    ZWaveNode* pRoot = pNode;
    for (int i = 0; i < 8 && pRoot->m_pZWaveNode_Parent; ++i)
        pRoot = pRoot->m_pZWaveNode_Parent;
    if (!pRoot->m_bIsSecure && !pFrame->m_bSecure)
        return ZWaveEncryptResult::Clear;
    bool bEncrypt = false;
    if (pNode->m_cEndpoint)
    {
        const int iSupport = pRoot->m_mapCommandClasses_Supported(COMMAND_CLASS_MULTI_CHANNEL);
        bEncrypt = iSupport == 2 || iSupport == 3;
    }
    if (!bEncrypt)
        bEncrypt = pRoot->IsSecureCommand(pCommand) || pFrame->m_bSecure;
    if (!bEncrypt && pRoot->HoldsPlainCommand(pCommand))
        return ZWaveEncryptResult::HeldBack;
    if (!bEncrypt)
        return ZWaveEncryptResult::Clear;

    // An endpoint's command is put in its multi-channel envelope before the S0 one.
    std::unique_ptr<ZWaveCommand> pWrapper;
    if (pNode->m_cEndpoint)
        pWrapper.reset(new ZWaveCommand(pCommand, pNode->m_cEndpoint, pNode->m_bMultiChannel));
    if (!pRoot->EncryptFrame(pFrame, pWrapper ? pWrapper.get() : pCommand))
        return ZWaveEncryptResult::Failed;
    return ZWaveEncryptResult::Encrypted;
}

ZW_ApplicationCommandHandler* ZWaveJobHandler::LinkDecrypt(ZWaveNode* pNode, ZW_ApplicationCommandHandler* pEnvelope)
{
    return pNode->DecryptMessage(pEnvelope, false);
}
}  // namespace HX
