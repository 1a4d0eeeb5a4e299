// The inclusion and exclusion job itself: the cycle of add/remove mode, the controller's callbacks,
// the nodes that join and leave, the end of a cycle and of the job, and its three ways of reporting
// progress (notes with the "Add/Remove" message, the pairing status, the LEDs).
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "AlarmManager.h"
#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineGlobals.h"
#include "Engine/NetworkHost.h"
#include "ZWave/Link/GetFramePending.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kTagAddRemove[] = "Add/Remove";
const int kStopWaitMs = 3000;
const int kPauseMs = 500;

// Callback statuses of the add/remove functions.
enum : uint8_t
{
    kLearnReady = 1,
    kNodeFound = 2,
    kAddingSlave = 3,
    kAddingController = 4,
    kProtocolDone = 5,
    kDone = 6,
    kFailed = 7
};

void Pause(int iMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(iMs));
}

int DeviceNumber(ZWaveNode* pNode)
{
    return pNode ? pNode->m_iDevice_Num_get() : 0;
}

// An ADDING or REMOVING callback names a node the network can hold only with an id of 1 to 232.
bool UsableNodeID(uint8_t cNodeID)
{
    return cNodeID >= 1 && cNodeID <= 232;
}
}  // namespace

std::atomic<uint8_t> ZWJob_AddRemoveNodes::g_cNextCallbackID{1};

int ZWJob_AddRemoveNodes::EffectiveTimeout(int iTimeoutSeconds)
{
    if (iTimeoutSeconds < 0)
        return 60;
    if (iTimeoutSeconds == 0)
        return 1800;
    return iTimeoutSeconds;
}

uint8_t ZWJob_AddRemoveNodes::TakeCallbackID()
{
    uint8_t cID = g_cNextCallbackID.fetch_add(1);
    if (cID == 0)
    {
        cID = 1;
        g_cNextCallbackID = 2;
    }
    return cID;
}

ZWJob_AddRemoveNodes::ZWJob_AddRemoveNodes(ZWaveJobHandler* pZWaveJobHandler, int iNodeType, bool bAdd,
                                           bool bFullPower, bool bMultiple, bool bControllerShift,
                                           int iTimeoutSeconds, const std::string& sName, bool bReload,
                                           const std::string& sKit)
    : ZWJob_Base(pZWaveJobHandler, sName, bAdd ? "ADD" : "REMOVE", NetworkDeviceOf(pZWaveJobHandler)),
      m_iTimeout(EffectiveTimeout(iTimeoutSeconds)),
      m_sPK_KitDevice(sKit),
      m_cMode(uint8_t(iNodeType)),
      m_bAdd(bAdd),
      m_bMultiple(bMultiple),
      m_bControllerShift(bControllerShift),
      m_bReload(bReload)
{
    (void)bFullPower;
    m_cPriority_set(ZWAVE_PRIORITY_CONTROLLER);
    Pairing(1, 0, 0, 0, 0, 0);
}

ZWJob_AddRemoveNodes::~ZWJob_AddRemoveNodes()
{
    delete m_pZW_AddNodeToNetwork;
    delete m_pZW_RemoveNodeFromNetwork;
}

// ---- reporting ----

void ZWJob_AddRemoveNodes::Pairing(int iStatus, int iDevice, int iDeviceStatus, int iKit, int iAdded, int iRemoved)
{
    if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
        pEngine->UpdatePairingStatus(ZWaveJobHandler::kProtocolZWave, m_bAdd, m_iJobID, iStatus, iDevice, iDeviceStatus,
                                     iKit, iAdded, iRemoved);
}

void ZWJob_AddRemoveNodes::Pairing(int iStatus, int iDevice, int iDeviceStatus, int iKit)
{
    Pairing(iStatus, iDevice, iDeviceStatus, iKit, m_iAddCount, m_iRemoveCount);
}

void ZWJob_AddRemoveNodes::Leds(char cState, char cTemporary)
{
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->SetBlinking(cState, cTemporary);
}

void ZWJob_AddRemoveNodes::SetNetworkVariable(const char* sVariable, const char* sValue)
{
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->SetVariable(kZWaveNetwork, sVariable, sValue);
}

void ZWJob_AddRemoveNodes::AddToNotes(const std::string& sText, JobStatus eStatus)
{
    // A Failed or Successful note is the job's last word: what follows it changes nothing.
    if (m_eLastNoteStatus == JOBSTATUS_FAILED || m_eLastNoteStatus == JOBSTATUS_SUCCESSFUL)
        return;
    m_eLastNoteStatus = eStatus;
    m_sNotes_set(sText);
    if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
    {
        const bool bFinal = eStatus == JOBSTATUS_FAILED || eStatus == JOBSTATUS_SUCCESSFUL;
        pEngine->AddMessage(new System_Message(int(eStatus), sText.c_str(), bFinal ? 60 : 0, kTagAddRemove),
                            kTagAddRemove);
    }
}

void ZWJob_AddRemoveNodes::m_eJobStatus_set(JobStatus eStatus)
{
    if (eStatus == JOBSTATUS_SUCCESSFUL)
        Pairing(4, 0, 0, 0);
    else if (eStatus == JOBSTATUS_FAILED || eStatus == JOBSTATUS_ABORTED)
        Pairing(2, 0, 0, 0);
    ZWJob_Base::m_eJobStatus_set(eStatus);
    if (IsDone(eStatus))
        HandBackConfigJobs();
}

void ZWJob_AddRemoveNodes::HandBackConfigJobs()
{
    if (!m_pZWaveJobHandler || m_listConfigureNode.empty())
        return;
    // Under the manager's mutex, so that no purge takes a job between the look and the change.
    std::unique_ptr<KolderLock> pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    for (ZWJob_ConfigureNode* pJob : m_listConfigureNode)
    {
        if (m_pZWaveJobHandler->ContainsJob(pJob))
            pJob->m_bAutoDelete_set(true);  // the manager deletes it once it is done
        else
            m_pZWaveJobHandler->DeleteJob(pJob);  // done and out of the queue already
    }
    m_listConfigureNode.clear();
}

// ---- the frames ----

uint8_t ZWJob_AddRemoveNodes::ModeByte()
{
    uint8_t cMode = (m_bAdd && m_bControllerShift) ? 2 : m_cMode;
    cMode |= 0x80;
    const ZW_Version* pVersion = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pVersionReply : nullptr;
    if (pVersion && !(pVersion->m_iMajorVersion == 2 && pVersion->m_iMinorVersion == 78))
        cMode |= 0x40;
    return cMode;
}

bool ZWJob_AddRemoveNodes::SendAddRemoveNode(bool bStopFirst)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
    if (bStopFirst)
    {
        SendStop(true);
        Pause(kPauseMs);
    }
    ZWaveFrame* pFrame = m_pZW_AddNodeToNetwork ? static_cast<ZWaveFrame*>(m_pZW_AddNodeToNetwork)
                                                : static_cast<ZWaveFrame*>(m_pZW_RemoveNodeFromNetwork);
    const uint8_t cCallbackID = TakeCallbackID();
    if (m_pZW_AddNodeToNetwork)
        m_pZW_AddNodeToNetwork->m_cCallbackID = cCallbackID;
    else if (m_pZW_RemoveNodeFromNetwork)
        m_pZW_RemoveNodeFromNetwork->m_cCallbackID = cCallbackID;
    int iResult = (pLink && pFrame) ? pLink->Send(pFrame) : ZWaveSerial::sr_NotSent;
    if (iResult != ZWaveSerial::sr_OK)
    {
        pLog->Write(2, "ZWJob_AddRemoveNodes::SendAddRemoveNode %s Failed to run %d will retry", ToString().c_str(),
                    iResult);
        SendStop(true);
        Pause(kPauseMs);
        iResult = (pLink && pFrame) ? pLink->Send(pFrame) : ZWaveSerial::sr_NotSent;
        if (iResult != ZWaveSerial::sr_OK)
        {
            AddToNotes("ERROR: Failed to send add/remove command\n", JOBSTATUS_FAILED);
            m_eJobStatus_set(JOBSTATUS_ABORTED);
            Cancel(true, true);
            return false;
        }
    }
    time_t tDeadline;
    if (g_bRunningOnBatteries)
        tDeadline = KolderClock::Now() + m_iTimeout;
    else
        tDeadline = (m_tsStarted.tv_sec ? m_tsStarted.tv_sec : KolderClock::Now()) + m_iTimeout;
    m_tNextRunAttempt_set(tDeadline);
    m_eJobStatus_set(JOBSTATUS_WAITING);
    Pairing(2, 0, 0, 0);
    return true;
}

bool ZWJob_AddRemoveNodes::SendStop(bool bCancelOnFailure)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
    std::unique_ptr<ZWaveFrame> pStop;
    uint8_t cFunctionID;
    if (m_pZW_AddNodeToNetwork)
    {
        // A controller change is stopped like an inclusion: 0x4A, mode 5.
        pStop.reset(new ZW_AddNodeToNetwork(m_pZWaveJobHandler, "arn_add_can", 5,
                                            m_pZW_AddNodeToNetwork->m_cCallbackID, false));
        cFunctionID = 0x4A;
    }
    else if (m_pZW_RemoveNodeFromNetwork)
    {
        pStop.reset(new ZW_RemoveNodeFromNetwork(m_pZWaveJobHandler, "arn_rem_can", 5,
                                                 m_pZW_RemoveNodeFromNetwork->m_cCallbackID));
        cFunctionID = 0x4B;
    }
    else
    {
        Pause(kPauseMs);
        return true;
    }
    if (!pLink)
        return false;
    GetFramePending pending(pLink, cFunctionID, 0, 0, 0, false);
    pLink->InterceptFrame(&pending);
    const int iResult = pLink->Send(pStop.get());
    if (iResult == ZWaveSerial::sr_OK)
    {
        std::unique_ptr<ZWaveFrame> pGot(pLink->GetFrame(&pending, kStopWaitMs));
        uint8_t cStatus = 0;
        if (auto* pAdd = dynamic_cast<ZW_AddNodeToNetwork*>(pGot.get()))
            cStatus = pAdd->m_bValid ? pAdd->m_cStatus : 0;
        else if (auto* pRemove = dynamic_cast<ZW_RemoveNodeFromNetwork*>(pGot.get()))
            cStatus = pRemove->m_bValid ? pRemove->m_cStatus : 0;
        if (cStatus == kDone)
        {
            pGot.reset();
            Pause(kPauseMs);
            return true;
        }
        pLog->Write(2, m_pZW_AddNodeToNetwork ? "ZWJob_AddRemoveNodes::SendStop %s GetFrame failed"
                                              : "ZWJob_AddRemoveNodes::SendStop %s rem GetFrame failed",
                    ToString().c_str());
        return false;
    }
    if (m_pZW_AddNodeToNetwork)
        AddToNotes("Comm error S-1\n", JOBSTATUS_FAILED);
    else
        AddToNotes("Comm error S-2\n", bCancelOnFailure ? JOBSTATUS_FAILED : JOBSTATUS_RUNNING);
    pLog->Write(1, "ZWJob_AddRemoveNodes::SendStop %s failed to send the stop %d", ToString().c_str(), iResult);
    if (bCancelOnFailure)
        Cancel(true, true);
    return false;
}

// ---- the manager's thread ----

void ZWJob_AddRemoveNodes::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(24, "ZWJob_AddRemoveNodes::Run ar:%d type: %d nn:%d w:%d r:%d node:%d/%d next run:%d last add:%d pnp:%s job %s",
                int(m_bAdd), int(m_cMode), int(m_bNodeDone), int(m_bWaitingForConfig), int(m_bProtocolDone),
                m_pZWaveNode ? int(m_pZWaveNode->m_cNodeID) : 0, m_pDevice ? m_pDevice->m_iDevice_Num : 0,
                int(m_tNextRunAttempt.load()), int(m_tLastNode), m_sPK_KitDevice.c_str(), ToString().c_str());
    std::unique_ptr<KolderLock> pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    if (IsDone())
        return;
    if (m_bNodeDone)
    {
        pLock.reset();
        ARDone(false);
        return;
    }
    if (m_bProtocolDone)
    {
        pLock.reset();
        SetupNewNode();
        return;
    }
    if (m_bWaitingForConfig)
    {
        pLock.reset();
        CheckForConfigJobs();
        return;
    }
    bool bCheckDeadline = true;
    if (m_bSetupDone)
    {
        pLock.reset();
        if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
            if (pEngine->m_pUserData_get())
                pEngine->m_pUserData_get()->CommitToDatabase(false, false);
        CheckForResend();
        if (!m_bMultiple)
            return;
        bCheckDeadline = false;
        pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
        if (IsDone())
            return;
    }
    m_pZWaveNode = nullptr;
    m_pDevice = nullptr;
    if (bCheckDeadline && m_eJobStatus == JOBSTATUS_WAITING && KolderClock::Now() >= m_tNextRunAttempt)
    {
        ReturnMessageNotReceived();
        return;
    }
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    pLock.reset();

    // What a FAILED callback asked for before the retry, sent here rather than on the alarm thread.
    if (m_iRecovery)
    {
        const int iRecovery = m_iRecovery;
        m_iRecovery = 0;
        const bool bResult = iRecovery == 2 ? (m_pZWaveJobHandler && m_pZWaveJobHandler->SendSoftReset())
                                            : SendStop(false);
        pLog->Write(2, "ZWJob_AddRemoveNodes::ReceivedFrame %s failed resp retrying %d result %d", ToString().c_str(),
                    m_iFailedCount, int(bResult));
    }

    const uint8_t cMode = ModeByte();
    if (m_bAdd)
    {
        AddToNotes("Add new devices now...\n", JOBSTATUS_RUNNING);
        Leds('S', 0);
        delete m_pZW_AddNodeToNetwork;
        m_pZW_AddNodeToNetwork =
            new ZW_AddNodeToNetwork(m_pZWaveJobHandler, "arn_an", cMode, g_cNextCallbackID.load(), m_bControllerShift);
    }
    else
    {
        AddToNotes("Remove devices now...\n", JOBSTATUS_RUNNING);
        Leds('F', 0);
        delete m_pZW_RemoveNodeFromNetwork;
        m_pZW_RemoveNodeFromNetwork =
            new ZW_RemoveNodeFromNetwork(m_pZWaveJobHandler, "arn_rn", cMode, g_cNextCallbackID.load());
    }
    if (SendAddRemoveNode(false))
    {
        pLog->Write(24, "ZWJob_AddRemoveNodes::Run started %s %s %s with mode %d timeout %d m_bControllerShift %d",
                    ToString().c_str(), m_bAdd ? "ADD" : "REMOVE", m_bMultiple ? "MANY" : "ONE", int(cMode), m_iTimeout,
                    int(m_bControllerShift));
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->BlockAllJobs(this);
    }
    else
    {
        Leds('X', 'E');
        pLog->Write(1, "ZWJob_AddRemoveNodes::Run %s SendAddRemoveNode failed", ToString().c_str());
    }
}

// ---- the alarm thread ----

bool ZWJob_AddRemoveNodes::ReceivedFrame(ZWaveFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pFrame)
        return false;
    std::unique_ptr<KolderLock> pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    if (m_eJobStatus == JOBSTATUS_ABORTED)
        return false;
    const uint8_t cFunctionID = pFrame->GetFunctionID();

    // The node information of the node being added (an application update, status 0x84).
    if (cFunctionID == 0x60 || cFunctionID == 0x49)
    {
        auto* pUpdate = dynamic_cast<ZW_ApplicationUpdate*>(pFrame);
        if (pUpdate && pUpdate->m_bValid && pUpdate->m_cStatus == UPDATE_STATE_NODE_INFO_RECEIVED && m_pZWaveNode &&
            pFrame->m_pZWaveNode == m_pZWaveNode)
        {
            AddToNotes("Device detected", JOBSTATUS_RUNNING);
            m_pZWaveNode->HandleApplicationUpdate(pUpdate, true);
            return true;
        }
        if (cFunctionID == 0x60)
            pLog->Write(2, "ZWJob_AddRemoveNodes::ReceivedFrame %s FUNC_ID_ZW_REQUEST_NODE_INFO unexpected",
                        ToString().c_str());
        return false;
    }
    if (cFunctionID != 0x4A && cFunctionID != 0x4D && cFunctionID != 0x4B)
        return false;

    // A callback counts only with its id and status; the node id only where a node is named.
    uint8_t cStatus, cNodeID;
    bool bHasNodeID;
    const uint8_t* pClasses = nullptr;
    size_t iClasses = 0;
    uint8_t cBasic = 0, cGeneric = 0, cSpecific = 0;
    const bool bRemove = cFunctionID == 0x4B;
    if (!pFrame->m_bValid)
    {
        // Too short to hold a callback id and a status, or a length that runs past its end.
        pLog->Write(2, "ZWJob_AddRemoveNodes::ReceivedFrame %s malformed callback 0x%x: dropped", ToString().c_str(),
                    int(cFunctionID));
        return false;
    }
    if (auto* pAdd = dynamic_cast<ZW_AddNodeToNetwork*>(pFrame))
    {
        cStatus = pAdd->m_cStatus;
        cNodeID = pAdd->m_cNodeID;
        bHasNodeID = pAdd->m_bHasNodeID;
        cBasic = pAdd->m_cBasic;
        cGeneric = pAdd->m_cGeneric;
        cSpecific = pAdd->m_cSpecific;
        pClasses = pAdd->m_vectCommandClasses.data();
        iClasses = pAdd->m_vectCommandClasses.size();
    }
    else if (auto* pRemove = dynamic_cast<ZW_RemoveNodeFromNetwork*>(pFrame))
    {
        cStatus = pRemove->m_cStatus;
        cNodeID = pRemove->m_cNodeID;
        bHasNodeID = pRemove->m_bHasNodeID;
    }
    else
        return false;

    switch (cStatus)
    {
        case kFailed:
            ControllerFailed();
            return true;
        case kNodeFound:
            SetNetworkVariable("LastDongleBackup", "");
            pLog->Write(24, "ZWJob_AddRemoveNodes::ReceivedFrame STATUS_NODE_FOUND node %d %s", int(cNodeID),
                        ToString().c_str());
            AddToNotes("Device detected", JOBSTATUS_RUNNING);
            return false;
        case kLearnReady:
            pLog->Write(24, "ZWJob_AddRemoveNodes::ReceivedFrame ready %s", ToString().c_str());
            return false;
        case kProtocolDone:
            if (bRemove)
                break;
            m_tLastNode = 0;
            m_bProtocolDone = true;
            m_bAddedRemovedNodes = true;
            m_tNextRunAttempt_set(0);
            m_eJobStatus_set(JOBSTATUS_WAITING);
            if (m_pZWaveJobHandler)
                m_pZWaveJobHandler->WakeUp();
            return true;
        case kAddingSlave:
        case kAddingController:
            if (!bHasNodeID)
            {
                pLog->Write(2, "ZWJob_AddRemoveNodes::ReceivedFrame %s status %d without a node id: dropped",
                            ToString().c_str(), int(cStatus));
                return false;
            }
            if (bRemove)
            {
                NodeRemoved(cNodeID);
                return false;
            }
            return NodeAdded(cStatus, cNodeID, cBasic, cGeneric, cSpecific, pClasses, iClasses);
        case kDone:
            AddToNotes("Node finished\n", JOBSTATUS_RUNNING);
            pLog->Write(24, "ZWJob_AddRemoveNodes::ReceivedFrame got a ADD_NODE_STATUS_DONE %s", ToString().c_str());
            m_bNodeDone = true;
            m_tNextRunAttempt_set(0);
            m_eJobStatus_set(JOBSTATUS_WAITING);
            if (m_pZWaveJobHandler)
                m_pZWaveJobHandler->WakeUp();
            return false;
        default:
            break;
    }
    // A status this job does not know (also PROTOCOL_DONE of an exclusion).
    AddToNotes("\nComm error 3\n", JOBSTATUS_RUNNING);
    pLog->Write(2, bRemove ? "ZWJob_AddRemoveNodes::ReceivedFrame rem unknown status %d in job %s"
                           : "ZWJob_AddRemoveNodes::ReceivedFrame add unknown status %d in job %s",
                int(cStatus), ToString().c_str());
    return false;
}

void ZWJob_AddRemoveNodes::ControllerFailed()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iBefore = m_iFailedCount++;
    if (iBefore <= 2)
    {
        // The stop or soft reset waits for the module: the next Run sends it, before the retry.
        m_iRecovery = iBefore == 1 ? 2 : 1;
        m_tNextRunAttempt_set(KolderClock::Now() + 2);
        m_eJobStatus_set(JOBSTATUS_QUEUED);
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->WakeUp();
        AddToNotes("Please wait...", JOBSTATUS_RUNNING);
        return;
    }
    pLog->Write(1, "ZWJob_AddRemoveNodes::ReceivedFrame %s Failed to go into learn mode -- aborting", ToString().c_str());
    Leds('X', 'E');
    // Abort as Abort does, but without the stop: the alarm thread does not wait for the module, and
    // a controller that failed to enter add mode has no mode to leave.
    m_eJobStatus_set(JOBSTATUS_ABORTED);
    Cancel(false, false);
    ZWJob_Base::Abort(false);
    AddToNotes("ERROR: Z-Wave network failed to go into learn mode. Please wait 1 minute and try again.",
               JOBSTATUS_FAILED);
}

Device_Basic* ZWJob_AddRemoveNodes::CreateNodeDevice(ZWaveNode* pNode, uint8_t cNodeID)
{
    NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler);
    Device_Basic* pNetwork = NetworkDeviceOf(m_pZWaveJobHandler);
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    if (!pUserData || !pNode)
        return nullptr;
    const std::string sID = std::to_string(int(cNodeID));
    Device_Basic* pDevice =
        pUserData->CreateDevice(nullptr, sID.c_str(), nullptr, pNode->m_sDeviceFile.c_str(), nullptr, nullptr,
                                nullptr, nullptr, pNetwork ? pNetwork->m_iDevice_Num : 0, 0, 0, nullptr, 0);
    if (!pDevice)
        return nullptr;
    pNode->m_pDevice_Hubrix = pEngine->StartRuntimeDevice(pDevice);
    // The device's actions find the node through its wrapper, as for the nodes made at start-up.
    if (pNode->m_pDevice_Hubrix)
        pNode->m_pDevice_Hubrix->m_pZWaveNode = pNode;
    return pDevice;
}

bool ZWJob_AddRemoveNodes::NodeAdded(uint8_t cStatus, uint8_t cNodeID, uint8_t cBasic, uint8_t cGeneric,
                                     uint8_t cSpecific, const uint8_t* pClasses, size_t iClasses)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    SetNetworkVariable("LastDongleBackup", "");
    m_bController = cStatus == kAddingController;
    if (!UsableNodeID(cNodeID))
    {
        pLog->Write(2, "ZWJob_AddRemoveNodes::ReceivedFrame %s adding node %d: no such node id, dropped",
                    ToString().c_str(), int(cNodeID));
        return false;
    }
    std::unique_ptr<KolderLock> pVariable = ZWaveNode::LockVariable(m_pZWaveJobHandler, nullptr, __FILE__, __LINE__);

    if (ZWaveNode* pExisting = m_pZWaveJobHandler->m_mapZWaveNode_ByID_Find(cNodeID))
    {
        AddToNotes("Found an existing node\n", JOBSTATUS_RUNNING);
        pLog->Write(2, "ZWJob_AddRemoveNodes::ReceivedFrame %s adding node %d node %d already there controller %d",
                    ToString().c_str(), int(cNodeID), int(pExisting->m_cNodeID), int(m_bController));
        Pairing(3, DeviceNumber(pExisting), 4, 0);
        ++m_iAddCount;
        m_pZWaveNode = nullptr;
        return true;
    }

    ZWaveNode* pNode = ZWaveNode::GetZWaveNode(m_pZWaveJobHandler, nullptr, cNodeID, 0, 0, 0, cBasic, cGeneric,
                                               cSpecific, nullptr);
    Device_Basic* pDevice = CreateNodeDevice(pNode, cNodeID);
    if (!pDevice)
    {
        // Without a device nothing is registered: the node is dropped and the cycle goes on.
        delete pNode;
        m_pZWaveNode = nullptr;
        m_pDevice = nullptr;
        AddToNotes("ERROR: Cannot create a device for node " + std::to_string(int(cNodeID)) + "\n",
                   JOBSTATUS_RUNNING);
        Leds('X', 'E');
        pLog->Write(1, "ZWJob_AddRemoveNodes::ReceivedFrame %s cannot create a device for node %d", ToString().c_str(),
                    int(cNodeID));
        return false;
    }
    m_pZWaveNode = pNode;
    m_pDevice = pDevice;
    Pairing(3, pDevice->m_iDevice_Num, 1, 0);
    ++m_iAddCount;
    AddToNotes("Added node " + std::to_string(int(cNodeID)) + " Device: " + std::to_string(pDevice->m_iDevice_Num) +
                   "\n",
               JOBSTATUS_RUNNING);
    m_pZWaveJobHandler->AddNode(pNode, pDevice->m_iDevice_Num);
    m_tLastNode = KolderClock::Now();

    // The classes the node announced, up to the mark that separates the controlled ones.
    pNode->m_mapCommandClasses_clear();
    std::string sClasses;
    char sHex[8];
    for (size_t i = 0; i < iClasses && pClasses; ++i)
    {
        if (pClasses[i] == 0xEF)
            break;
        pNode->m_mapCommandClasses_Add(pClasses[i], CommandClass_Plain, nullptr);
        snprintf(sHex, sizeof(sHex), "0x%x,", pClasses[i]);
        sClasses += sHex;
    }
    pNode->SetVariable(kZWaveDevice, "Capabilities", pNode->GetCapabilitiesAsString().c_str());
    pLog->Write(24, "ZWJob_AddRemoveNodes::ReceivedFrame adding node %s device %d controller %d node %d command classes %s",
                ToString().c_str(), pDevice->m_iDevice_Num, int(m_bController), int(cNodeID), sClasses.c_str());

    const time_t tNow = KolderClock::Now();
    if (m_tNextRunAttempt < tNow + 180)
    {
        pLog->Write(24, "ZWJob_AddRemoveNodes::ReceivedFrame %s adding 3 minutes to timeout", ToString().c_str());
        m_tNextRunAttempt_set(tNow + 180);
    }
    m_bAddedRemovedNodes = true;
    return false;
}

void ZWJob_AddRemoveNodes::NodeRemoved(uint8_t cNodeID)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    SetNetworkVariable("LastDongleBackup", "");
    ZWaveNode* pNode = UsableNodeID(cNodeID) ? m_pZWaveJobHandler->m_mapZWaveNode_ByID_Find(cNodeID) : nullptr;
    const int iDevice = DeviceNumber(pNode);
    Pairing(3, iDevice, 0, 0);
    ++m_iRemoveCount;
    if (pNode)
    {
        AddToNotes("SUCCESS! Removed node " + std::to_string(int(cNodeID)) + " Device " + std::to_string(iDevice) +
                       "\n",
                   JOBSTATUS_RUNNING);
        pLog->Write(24, "ZWJob_AddRemoveNodes::ReceivedFrame %s removing node %d device %d", ToString().c_str(),
                    int(cNodeID), iDevice);
        if (pNode->m_pDevice_Hubrix && pNode->m_pDevice_Hubrix->m_pDevice_Basic)
            pNode->m_pDevice_Hubrix->m_pDevice_Basic->Delete(false);
    }
    else
    {
        AddToNotes("SUCCESS! Removed unknown node\n", JOBSTATUS_RUNNING);
        pLog->Write(2, "ZWJob_AddRemoveNodes::ReceivedFrame %s removing unknown node %d", ToString().c_str(),
                    int(cNodeID));
    }
    if (cNodeID != 0)
    {
        m_bAddedRemovedNodes = true;
        ++m_iNodesDone;
    }
    m_tLastNode = KolderClock::Now();
}

// ---- end of a cycle, end of the job ----

void ZWJob_AddRemoveNodes::ARDone(bool bFinal)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_bNodeDone = false;
    if (m_tLastNode && m_bAdd)
    {
        pLog->Write(2, "ZWJob_AddRemoveNodes::ARDone STATUS_NODE_DONE without protocol done %s", ToString().c_str());
        SetupNewNode();
    }
    if (!m_bAdd)
    {
        m_tLastNode = 0;
        Leds('X', 'X');
    }
    if (m_bMultiple && !bFinal)
    {
        if (!SendAddRemoveNode(true))
        {
            pLog->Write(1, "ZWJob_AddRemoveNodes::ARDone %s ADD_NODE_STATUS_DONE SendAddRemoveNode failed",
                        ToString().c_str());
            Leds('X', 'E');
            Cancel(true, true);
            return;
        }
    }
    else
    {
        Cancel(true, true);
        AddToNotes(std::string(m_bAdd ? "Done. Added " : "Done. Removed ") + std::to_string(m_iNodesDone) + " nodes",
                   JOBSTATUS_SUCCESSFUL);
    }
    m_tLastNode = 0;
    m_bController = false;
}

void ZWJob_AddRemoveNodes::CheckForResend()
{
    m_bSetupDone = false;
    Leds(m_bAdd ? 'S' : 'F', 'X');
    ++m_iNodesDone;
    m_bController = false;
    if (!m_bMultiple)
    {
        m_tLastNode = 0;
        ARDone(true);
        Cancel(false, true);
        if (m_bReload && m_bAddedRemovedNodes && m_pZWaveJobHandler)
            m_pZWaveJobHandler->QuitAfterThisJob(true, false, "zwave cfc");
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_AddRemoveNodes::CheckForResend %s done m_pZWaveNode %p",
                                        ToString().c_str(), static_cast<void*>(m_pZWaveNode));
}

bool ZWJob_AddRemoveNodes::CheckForConfigJobs()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::unique_ptr<KolderLock> pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    if (m_eJobStatus == JOBSTATUS_ABORTED)
    {
        m_bWaitingForConfig = false;
        return false;
    }
    for (auto it = m_listConfigureNode.begin(); it != m_listConfigureNode.end();)
    {
        nsJobHandler::Job* pJob = *it;
        if (pJob->IsDone())
        {
            pLog->Write(24, "ZWJob_AddRemoveNodes::CheckForConfigJobs config %s done", pJob->ToString().c_str());
            it = m_listConfigureNode.erase(it);
            if (m_pZWaveJobHandler)
                m_pZWaveJobHandler->DeleteJob(pJob);
        }
        else
            ++it;
    }
    if (!m_listConfigureNode.empty())
    {
        pLog->Write(24, "ZWJob_AddRemoveNodes::CheckForConfigJobs waiting... %s", ToString().c_str());
        m_eJobStatus_set(JOBSTATUS_WAITING);
        return true;
    }
    if (m_pDevice)
    {
        const bool bConfigured = m_pDevice->m_eConfigured == Device_Basic::CONFIGURED_YES;
        Pairing(3, m_pDevice->m_iDevice_Num, bConfigured ? 2 : 3, m_pDevice->m_iPnpID);
        AddToNotes(bConfigured ? "Device was configured...\n" : "Device failed to configure\n", JOBSTATUS_RUNNING);
        if (PnPMatches(m_pDevice->m_iPnpID))
        {
            if (!IsDone())
                m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
            JobDone();
            if (m_pZWaveJobHandler)
                m_pZWaveJobHandler->WakeUp();
        }
    }
    m_bWaitingForConfig = false;
    return false;
}

bool ZWJob_AddRemoveNodes::PnPMatches(int iPnp)
{
    if (m_sPK_KitDevice.empty())
        return false;
    for (const std::string& sPiece : StringUtils::Split(m_sPK_KitDevice, ","))
        if (!sPiece.empty() && atoi(sPiece.c_str()) == iPnp)
            return true;
    return false;
}

void ZWJob_AddRemoveNodes::ReturnMessageNotReceived()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (g_bRunningOnBatteries)
    {
        pLog->Write(2, "ZWJob_AddRemoveNodes::ReturnMessageNotReceived battery shutdown");
        if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
            if (pEngine->m_pUserData_get())
                pEngine->m_pUserData_get()->CommitToDatabase(false, true);
        Leds(0, 0);
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        // The marker is made with a system call, and halt runs through the one command runner.
        const std::string sMarker = KolderRoot::Path("/tmp/battery.shutdown");
        const int fd = open(sMarker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
        else
            pLog->Write(1, "ZWJob_AddRemoveNodes::ReturnMessageNotReceived cannot create %s", sMarker.c_str());
        CommandRunner::RunProgram({"halt"}, true);
        return;
    }
    std::unique_ptr<KolderLock> pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    if (m_eJobStatus == JOBSTATUS_ABORTED)
        return;
    const time_t tNow = KolderClock::Now();
    if (m_tLastNode && tNow - m_tLastNode < 5)
    {
        pLog->Write(24, "ZWJob_AddRemoveNodes::ReturnMessageNotReceived %s wait for node done", ToString().c_str());
        m_tNextRunAttempt_set(tNow + 5);
        m_eJobStatus_set(JOBSTATUS_WAITING);
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->WakeUp();
        return;
    }
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    pLock.reset();
    if (SendStop(false))
        ARDone(true);
    else
        pLog->Write(2, "ZWJob_AddRemoveNodes::ReturnMessageNotReceived didn't get status_done");
    Cancel(false, true);
}

void ZWJob_AddRemoveNodes::Cancel(bool bSendStop, bool bKeepOpen)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    Leds(0, 0);
    if (m_tLastNode)
        pLog->Write(2, "ZWJob_AddRemoveNodes::Cancel %s still waiting %d secs", ToString().c_str(),
                    int(KolderClock::Now() - m_tLastNode));
    else
        pLog->Write(24, "ZWJob_AddRemoveNodes::Cancel %s ", ToString().c_str());
    if (bSendStop)
        SendStop(false);
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->RemoveBlockedJob(this);
    if (bKeepOpen)
    {
        CheckForConfigJobs();
        return;
    }
    std::unique_ptr<KolderLock> pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    if (m_eJobStatus == JOBSTATUS_ABORTED)
        return;
    if (!IsDone())
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    JobDone();
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->WakeUp();
}

bool ZWJob_AddRemoveNodes::Abort(bool bRequeue)
{
    {
        std::unique_ptr<KolderLock> pLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
        LoggerWrapper::GetInstance()->Write(24, "ZWJob_AddRemoveNodes::Abort %s", ToString().c_str());
        m_eJobStatus_set(JOBSTATUS_ABORTED);
    }
    Cancel(true, false);
    return ZWJob_Base::Abort(bRequeue);
}

bool ZWJob_AddRemoveNodes::ReadyToRun()
{
    if (m_eJobStatus == JOBSTATUS_QUEUED && m_pZWaveJobHandler)
    {
        m_pZWaveJobHandler->CancelOwnAlarms(ZWAVE_ALARM_REPORT_CHILDREN);
        m_pZWaveJobHandler->CancelOwnAlarms(ZWAVE_ALARM_DEVICE_STATUS);
    }
    if (!m_bWaitingForConfig)
        return true;
    if (CheckForConfigJobs())
        return false;
    return !IsDone();
}

bool ZWJob_AddRemoveNodes::LoseNode(ZWaveNode* pNode)
{
    return Forget(m_pZWaveNode, pNode);
}
}  // namespace HX
