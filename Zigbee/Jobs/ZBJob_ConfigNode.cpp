#include "Zigbee/Jobs/ZBJob_ConfigNode.h"

#include <string.h>

#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/Clusters/ZigbeeDataType.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Messages/ZigbeeZDOHandler.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{
const int kStepSeconds = 10;

// The node's device, or the network device for a node that has none yet.
Device_Basic* DeviceFor(ZigbeeJobHandler* pHandler, ZigbeeNode* pNode)
{
    if (pNode && pNode->DeviceBasic())
        return pNode->DeviceBasic();
    Zigbee* pZigbee = pHandler ? pHandler->m_pZigbee : nullptr;
    return pZigbee && pZigbee->m_pDevice_Hubrix ? pZigbee->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}
}  // namespace

ZBJob_ConfigNode::ZBJob_ConfigNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, ZigbeeNode* pNode,
                                   bool bQuitAfterDone, bool bForced)
    : ZBJob_Base(pHandler, sName, sKey, DeviceFor(pHandler, pNode)),
      m_pZigbeeNode(pNode),
      m_bForced(bForced),
      m_bQuitAfterDone(bQuitAfterDone)
{
    int eStart = ZigbeeNode::ConfigStateEndpoints;
    if (!bForced && pNode)
        eStart = pNode->m_eNextConfigState;
    if (pNode)
    {
        SetNextState(ConfigState(eStart));
        ResetState(m_eState);
        pNode->m_pZBJob_ConfigNode = this;
    }
    // Not yet queued: the handler takes it as any new job.
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_cFrameFlags = ZBJOB_FRAME_ACK | ZBJOB_FRAME_MESSAGE;
    m_tStepTime = 0;
}

ZBJob_ConfigNode::~ZBJob_ConfigNode()
{
    UnsetPointer();
    ClearZigbeeCommand();
}

void ZBJob_ConfigNode::UnsetPointer()
{
    if (!m_pZigbeeNode)
        return;
    if (m_pZigbeeJobHandler)
    {
        KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        if (m_pZigbeeNode && m_pZigbeeNode->m_pZBJob_ConfigNode == this)
            m_pZigbeeNode->m_pZBJob_ConfigNode = nullptr;
    }
    else if (m_pZigbeeNode->m_pZBJob_ConfigNode == this)
        m_pZigbeeNode->m_pZBJob_ConfigNode = nullptr;
}

void ZBJob_ConfigNode::ClearZigbeeCommand()
{
    delete m_pZigbeeCommand;
    m_pZigbeeCommand = nullptr;
}

bool ZBJob_ConfigNode::ReadyToRun()
{
    if (m_pZigbeeJobHandler)
    {
        KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        m_pZigbeeJobHandler->AbortPollJobs();
        m_pZigbeeJobHandler->AbortRediscoverJobs();
    }
    return true;
}

void ZBJob_ConfigNode::SetNextState(ConfigState s)
{
    if (m_pZigbeeNode)
    {
        if ((s == ZigbeeNode::ConfigStateGetPowerInfo || s == ZigbeeNode::ConfigStateSetPowerInfo) &&
            !m_pZigbeeNode->IsClusterSupported(ZCL_CLUSTER_POWER_CONFIG))
            s = ZigbeeNode::ConfigStateGetIASInformation;
        if (s >= ZigbeeNode::ConfigStateGetIASInformation && s <= ZigbeeNode::ConfigStateZoneEnrollResponse &&
            !m_pZigbeeNode->IsClusterSupported(ZCL_CLUSTER_IAS_ZONE))
            s = ZigbeeNode::ConfigStateClusterConfig;
    }
    if (s >= 0 && s <= ZigbeeNode::ConfigStateZoneEnrollResponse)
        m_bRequested[s] = false;
    else if (s >= ZigbeeNode::ConfigStateClusterConfig && s <= ZigbeeNode::ConfigStateConfigureReporting)
    {
        m_bPending[s - ZigbeeNode::ConfigStateClusterConfig] = false;
        if (s != ZigbeeNode::ConfigStateClusterConfig)
            m_bFirstPass[s - ZigbeeNode::ConfigStateClusterConfig] = false;
    }
    m_eState = s;
    if (s == ZigbeeNode::ConfigStateEndpoints)
        m_iPasses++;
    if (m_pZigbeeNode)
        m_pZigbeeNode->m_eNextConfigState_set(s);
    if (s != ZigbeeNode::ConfigStateNoMoreStep)
    {
        m_tStepTime = KolderClock::Now();
        m_eJobStatus_set(JOBSTATUS_WAITING);
        m_tNextRunAttempt_set(m_tStepTime);
    }
}

void ZBJob_ConfigNode::ResetState(ConfigState s)
{
    if (s == ZigbeeNode::ConfigStateSendCIEAddress || s == ZigbeeNode::ConfigStateZoneEnrollResponse)
        s = ZigbeeNode::ConfigStateGetIASInformation;
    else if (s == ZigbeeNode::ConfigStateSimpleDescriptor)
        s = ZigbeeNode::ConfigStateEndpoints;
    if (s == ZigbeeNode::ConfigStateEndpoints && m_eState != ZigbeeNode::ConfigStateEndpoints)
        m_iPasses++;
    m_eState = s;
    if (s < 0 || s > ZigbeeNode::ConfigStateConfigureReporting)
        return;  // 12, 13 and unknown states have no marks
    // Each state clears its own marks, then those of the states after it.
    int i = s;
    switch (s)
    {
    case ZigbeeNode::ConfigStateGetPowerInfo:
    case ZigbeeNode::ConfigStateSetPowerInfo:
    case ZigbeeNode::ConfigStateDone:
    case ZigbeeNode::ConfigStateNoMoreStep:
        return;
    default:
        break;
    }
    for (; i <= ZigbeeNode::ConfigStateConfigureReporting; i++)
    {
        if (i == ZigbeeNode::ConfigStateGetPowerInfo || i == ZigbeeNode::ConfigStateSetPowerInfo)
            continue;  // the battery steps keep their marks
        if (i == ZigbeeNode::ConfigStateEndpoints)
            m_iEndpointIndex = 0;
        if (i <= ZigbeeNode::ConfigStateZoneEnrollResponse)
            m_bRequested[i] = false;
        if (i == ZigbeeNode::ConfigStateSendCIEAddress)
            m_bEnrollReceived = false;
        m_bAnswered[i] = false;
        if (i == ZigbeeNode::ConfigStateClusterConfig)
            m_bFirstPass[0] = false;
        else if (i == ZigbeeNode::ConfigStateBindRequest)
            m_bPending[1] = m_bFirstPass[1] = false;
        else if (i == ZigbeeNode::ConfigStateConfigureReporting)
            m_bPending[2] = false;
    }
}

void ZBJob_ConfigNode::SetWaitForCallback(long iSeconds, bool bRestart)
{
    if (bRestart)
        m_tStepTime = KolderClock::Now();
    m_tNextRunAttempt_set(m_tStepTime + iSeconds);
    m_eJobStatus_set(JOBSTATUS_WAITING);
}

void ZBJob_ConfigNode::JobDone()
{
    if (m_pZigbeeNode)
    {
        m_pZigbeeNode->m_tLastConfigAttempt_set(KolderClock::Now(), true);
        m_pZigbeeNode->m_eConfigured_set(1, "job done");
    }
    UnsetPointer();
    if (m_bQuitAfterDone && m_pZigbeeJobHandler)
        m_pZigbeeJobHandler->QuitAfterThisJob(true, false, "zbconfig done");
    m_cFrameFlags = 0;
    ZBJob_Base::JobDone();
}

void ZBJob_ConfigNode::JobFailed()
{
    if (m_pZigbeeNode)
        m_pZigbeeNode->m_tLastConfigAttempt_set(KolderClock::Now(), true);
    UnsetPointer();
    m_cFrameFlags = 0;
    ZBJob_Base::JobFailed();
}

void ZBJob_ConfigNode::Fail(int iState, const char* sReason)
{
    if (m_pZigbeeNode)
        m_pZigbeeNode->m_eConfigured_set(iState, sReason);
    JobFailed();
}

ZigbeeCommand* ZBJob_ConfigNode::Zcl(uint16_t iCluster, uint8_t cFrameControl, uint8_t cCommand,
                                     const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> data = payload;
    return new ZigbeeCommand(m_pZigbeeNode, iCluster, cFrameControl, cCommand, data.data(), (uint16_t)data.size());
}

ZigbeeCommand* ZBJob_ConfigNode::ActiveEndpoints() { return ZigbeeZDOHandler::SendActiveEndpointsRequest(m_pZigbeeNode); }
ZigbeeCommand* ZBJob_ConfigNode::PowerDescriptor() { return ZigbeeZDOHandler::SendPowerDescriptorRequest(m_pZigbeeNode); }
// Manufacturer name, model identifier, power source.
ZigbeeCommand* ZBJob_ConfigNode::DeviceInfo()
{
    return Zcl(ZCL_CLUSTER_BASIC, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_READ_ATTRIBUTES,
               ZigbeeCluster::AttributeIds(
                   {ZCL_ATTR_BASIC_MANUFACTURER_NAME, ZCL_ATTR_BASIC_MODEL_ID, ZCL_ATTR_BASIC_POWER_SOURCE}));
}
// Battery voltage, rated voltage.
ZigbeeCommand* ZBJob_ConfigNode::PowerInfo()
{
    return Zcl(ZCL_CLUSTER_POWER_CONFIG, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_READ_ATTRIBUTES,
               ZigbeeCluster::AttributeIds({ZCL_ATTR_POWER_BATTERY_VOLTAGE, ZCL_ATTR_POWER_BATTERY_VOLTAGE_MIN}));
}
// Battery alarm mask: low voltage.
ZigbeeCommand* ZBJob_ConfigNode::BatteryAlarm()
{
    std::vector<uint8_t> payload = ZigbeeCluster::AttributeIds({ZCL_ATTR_POWER_BATTERY_ALARM_MASK});
    payload.push_back(ZCL_TYPE_BITMAP8);
    payload.push_back(ZB_BATTERY_ALARM_VOLTAGE_LOW);
    return Zcl(ZCL_CLUSTER_POWER_CONFIG, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_WRITE_ATTRIBUTES, payload);
}
// Zone state, zone type, zone status, CIE address.
ZigbeeCommand* ZBJob_ConfigNode::IasInformation()
{
    return Zcl(ZCL_CLUSTER_IAS_ZONE, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_READ_ATTRIBUTES,
               ZigbeeCluster::AttributeIds({ZCL_ATTR_IAS_ZONE_STATE, ZCL_ATTR_IAS_ZONE_TYPE, ZCL_ATTR_IAS_ZONE_STATUS,
                             ZCL_ATTR_IAS_CIE_ADDRESS}));
}
ZigbeeCommand* ZBJob_ConfigNode::CieAddress()
{
    std::vector<uint8_t> payload = ZigbeeCluster::AttributeIds({ZCL_ATTR_IAS_CIE_ADDRESS});
    payload.push_back(ZCL_TYPE_IEEE_ADDRESS);
    const uint8_t* pMac = m_pZigbee ? m_pZigbee->m_CoordinatorMac : nullptr;
    for (int i = 0; i < 8; i++)
        payload.push_back(pMac ? pMac[i] : 0);
    return Zcl(ZCL_CLUSTER_IAS_ZONE, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_WRITE_ATTRIBUTES, payload);
}
// Zone Enroll Response: success, zone id 10.
ZigbeeCommand* ZBJob_ConfigNode::EnrollResponse()
{
    return Zcl(ZCL_CLUSTER_IAS_ZONE, ZCL_FC_CLUSTER_SPECIFIC | ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_IAS_ZONE_ENROLL_RESPONSE,
               {ZCL_IAS_ENROLL_SUCCESS, ZB_IAS_ENROLLED_ZONE_ID});
}

bool ZBJob_ConfigNode::SendRequest(ZigbeeCommand* pCommand, const char* sWhat)
{
    ClearZigbeeCommand();
    m_pZigbeeCommand = pCommand;
    m_bAnswerError = false;
    if (pCommand && pCommand->send(m_pZigbee, 5))
        return true;
    Log()->Write(1, "ZBJob_ConfigNode::Run %s Fail Sending %s to 0x%04x (%d)", ToString().c_str(), sWhat,
                 m_pZigbeeNode->m_iShortAddr, m_pZigbeeNode->m_iDeviceNum_get());
    Fail(m_eState <= ZigbeeNode::ConfigStateSendCIEAddress ? -3 : 2, "fail sending");
    return false;
}

bool ZBJob_ConfigNode::Simple(ZigbeeCommand* (ZBJob_ConfigNode::*fnRequest)(), const char* sWhat, ConfigState eNext,
                              bool bContinue)
{
    const int s = m_eState;
    if (!m_bRequested[s])
    {
        m_bRequested[s] = true;
        m_bAnswered[s] = false;
        if (SendRequest((this->*fnRequest)(), sWhat))
            SetWaitForCallback(kStepSeconds, true);
        return false;
    }
    if (!m_bAnswered[s])
    {
        SetWaitForCallback(kStepSeconds, false);
        return false;
    }
    switch (s)
    {
    case ZigbeeNode::ConfigStateSetPowerInfo:
        Log()->Write(10, "ZBJob_ConfigNode::Run %s Power Info low level alarm enabled", ToString().c_str());
        break;
    case ZigbeeNode::ConfigStateGetIASInformation:
        if (memcmp(m_pZigbeeNode->m_iCIEAddr, m_pZigbee ? m_pZigbee->m_CoordinatorMac : m_pZigbeeNode->m_iCIEAddr,
                   8) == 0)
        {
            Log()->Write(27, "ZBJob_ConfigNode does not need to send the CIEAddr and do not expect Zone Enroll");
            eNext = ZigbeeNode::ConfigStateClusterConfig;
        }
        break;
    case ZigbeeNode::ConfigStateZoneEnrollResponse:
        m_pZigbeeNode->m_iZoneStatus_set(1, true);
        break;
    default:
        break;
    }
    SetNextState(eNext);
    return bContinue;
}

bool ZBJob_ConfigNode::ClusterStep()
{
    bool& bPending = m_bPending[0];
    if (bPending)
    {
        if (!m_bAnswered[ZigbeeNode::ConfigStateClusterConfig])
        {
            SetWaitForCallback(kStepSeconds, false);
            return false;
        }
        m_tStepTime = KolderClock::Now();
        bPending = false;
    }
    if (!m_bFirstPass[0])
    {
        m_bFirstPass[0] = true;
        m_iClusterIndex = 0;
        m_vClusters.clear();
        std::vector<unsigned short> clusters;
        m_pZigbeeNode->m_vSupportedClusterList_get(clusters);
        m_vClusters.assign(clusters.begin(), clusters.end());
        m_pZigbeeNode->ClearConfiguredClusters();
        m_iClusterStep = 0;
    }
    while (m_iClusterIndex < (int)m_vClusters.size())
    {
        const uint16_t iCluster = m_vClusters[m_iClusterIndex];
        ZigbeeCluster* pCluster = m_pZigbeeNode->IsClusterConfigured(iCluster) ? nullptr
                                                                               : m_pZigbeeNode->GetKnownCluster(iCluster);
        if (!pCluster)
        {
            if (!m_pZigbeeNode->IsClusterConfigured(iCluster))
                Log()->Write(27, "ZBJob_ConfigNode::Run %s ConfigStateClusterConfig. Unknown cluster %04x",
                             ToString().c_str(), iCluster);
            m_iClusterIndex++;
            m_iClusterStep = 0;
            continue;
        }
        if (ZigbeeCommand* pCommand = pCluster->GetConfigCommand(m_iClusterStep))
        {
            bPending = true;
            m_bAnswered[ZigbeeNode::ConfigStateClusterConfig] = false;
            m_tStepTime = KolderClock::Now();
            m_iClusterStep++;
            if (SendRequest(pCommand, "cluster configuration"))
                SetWaitForCallback(kStepSeconds, true);
            return false;
        }
        m_pZigbeeNode->SetClusterConfigured(iCluster, true);
        m_pZigbeeNode->ConfiguredClustersChange();
        m_iClusterStep = 0;
        m_iClusterIndex++;
    }
    Log()->Write(10, "ZBJob_ConfigNode::Run %s All configurable cluster done", ToString().c_str());
    SetNextState(ZigbeeNode::ConfigStateBindRequest);
    m_pZigbeeNode->m_iPKDevice_FindSetAndGet(true, false);
    return false;
}

bool ZBJob_ConfigNode::BindStep()
{
    bool& bPending = m_bPending[1];
    if (bPending)
    {
        if (!m_bAnswered[ZigbeeNode::ConfigStateBindRequest])
        {
            SetWaitForCallback(kStepSeconds, false);
            return false;
        }
        m_tStepTime = KolderClock::Now();
        bPending = false;
    }
    if (!m_bFirstPass[1])
    {
        m_bFirstPass[1] = true;
        m_iClusterIndex = 0;
        std::vector<unsigned short> clusters;
        m_pZigbeeNode->m_vSupportedClusterList_get(clusters);
        m_vClusters.assign(clusters.begin(), clusters.end());
        m_pZigbeeNode->ClearBindClusters();
    }
    while (m_iClusterIndex < (int)m_vClusters.size())
    {
        const uint16_t iCluster = m_vClusters[m_iClusterIndex++];
        if (m_pZigbeeNode->IsClusterBind(iCluster) || !m_pZigbeeNode->GetKnownCluster(iCluster))
            continue;
        bPending = true;
        m_bAnswered[ZigbeeNode::ConfigStateBindRequest] = false;
        m_tStepTime = KolderClock::Now();
        if (SendRequest(ZigbeeZDOHandler::SendBindRequest(m_pZigbeeNode, m_pZigbee, iCluster), "Bind_req"))
        {
            m_pZigbeeNode->SetWaitingBindResponse(iCluster);
            SetWaitForCallback(kStepSeconds, true);
        }
        return false;
    }
    Log()->Write(10, "ZBJob_ConfigNode::Run %s All bindable cluster done", ToString().c_str());
    SetNextState(ZigbeeNode::ConfigStateConfigureReporting);
    return false;
}

bool ZBJob_ConfigNode::ReportStep()
{
    bool& bPending = m_bPending[2];
    if (bPending)
    {
        if (!m_bAnswered[ZigbeeNode::ConfigStateConfigureReporting])
        {
            SetWaitForCallback(kStepSeconds, false);
            return false;
        }
        m_tStepTime = KolderClock::Now();
        bPending = false;
    }
    if (!m_bFirstPass[2])
    {
        m_bFirstPass[2] = true;
        m_iClusterIndex = 0;
        std::vector<unsigned short> clusters;
        m_pZigbeeNode->m_vSupportedClusterList_get(clusters);
        m_vClusters.assign(clusters.begin(), clusters.end());
    }
    while (m_iClusterIndex < (int)m_vClusters.size())
    {
        const uint16_t iCluster = m_vClusters[m_iClusterIndex++];
        ZigbeeCluster* pCluster =
            m_pZigbeeNode->IsClusterReportConfigured(iCluster) ? nullptr : m_pZigbeeNode->GetKnownCluster(iCluster);
        if (!pCluster)
            continue;
        ClearZigbeeCommand();
        ZigbeeCommand* pCommand = pCluster->GetReportConfigCommand();
        if (!pCommand)
        {
            // Nothing to wait for: a cluster that reports nothing is simply passed.
            Log()->Write(27, "ZBJob_ConfigNode::Run %s ConfigStateConfigureReporting. cluster %04x without command",
                         ToString().c_str(), iCluster);
            continue;
        }
        bPending = true;
        m_bAnswered[ZigbeeNode::ConfigStateConfigureReporting] = false;
        m_tStepTime = KolderClock::Now();
        if (SendRequest(pCommand, "Configure Reporting"))
            SetWaitForCallback(kStepSeconds, true);
        return false;
    }
    Log()->Write(10, "ZBJob_ConfigNode::Run %s Report Finished", ToString().c_str());
    SetNextState(ZigbeeNode::ConfigStateDone);
    return false;
}

bool ZBJob_ConfigNode::Step()
{
    switch (m_eState)
    {
    case ZigbeeNode::ConfigStateEndpoints:
        if (!m_bRequested[0] || !m_bAnswered[0])
            return Simple(&ZBJob_ConfigNode::ActiveEndpoints, "Active_EP_req", ZigbeeNode::ConfigStateEndpoints, false);
        m_tStepTime = KolderClock::Now();
        if ((m_pZigbeeNode->m_vEndpoints.size() % 256) == 0)
        {
            Log()->Write(1, "ZBJob_ConfigNode::Run %s Endpoint Response Received. No Endpoints count:%d",
                         ToString().c_str(), int(m_pZigbeeNode->m_vEndpoints.size() % 256));
            Fail(-3, "no endpoints");
            return false;
        }
        m_iEndpointIndex = 0;
        SetNextState(ZigbeeNode::ConfigStateSimpleDescriptor);
        return true;
    case ZigbeeNode::ConfigStateSimpleDescriptor:
    {
        const int iCount = int(m_pZigbeeNode->m_vEndpoints.size() % 256);
        if (m_bRequested[1])
        {
            if (!m_bAnswered[1])
            {
                SetWaitForCallback(kStepSeconds, false);
                return false;
            }
            if (m_iEndpointIndex < 0 || m_iEndpointIndex >= iCount)
            {
                Log()->Write(1, "ZBJob_ConfigNode::Run %s endpointIndex Error %d", ToString().c_str(), m_iEndpointIndex);
                Fail(-3, "endpoint index out of bounds");
                return false;
            }
            m_tStepTime = KolderClock::Now();
            if (m_pZigbeeNode->m_bHaEndpointKnown)
            {
                SetNextState(ZigbeeNode::ConfigStatePowerDescriptor);
                return false;
            }
            m_bRequested[1] = false;
            m_iEndpointIndex++;
        }
        if (m_iEndpointIndex >= iCount)
        {
            Log()->Write(2, "ZBJob_ConfigNode::Run %s No HA profile in the device", ToString().c_str());
            Fail(-3, "No HA profile");
            return false;
        }
        m_bRequested[1] = true;
        m_bAnswered[1] = false;
        m_pZigbeeNode->m_bHaEndpointKnown = false;
        if (SendRequest(ZigbeeZDOHandler::SendSimpleDescriptorRequest(m_pZigbeeNode,
                                                                      m_pZigbeeNode->m_vEndpoints[m_iEndpointIndex]),
                        "Simple_Desc_req"))
            SetWaitForCallback(kStepSeconds, true);
        return false;
    }
    case ZigbeeNode::ConfigStatePowerDescriptor:
        return Simple(&ZBJob_ConfigNode::PowerDescriptor, "Power_Desc_req", ZigbeeNode::ConfigStateGetDeviceInfo, true);
    case ZigbeeNode::ConfigStateGetDeviceInfo:
        return Simple(&ZBJob_ConfigNode::DeviceInfo, "Basic read", ZigbeeNode::ConfigStateGetPowerInfo, false);
    case ZigbeeNode::ConfigStateGetPowerInfo:
        return Simple(&ZBJob_ConfigNode::PowerInfo, "power read", ZigbeeNode::ConfigStateSetPowerInfo, false);
    case ZigbeeNode::ConfigStateSetPowerInfo:
        return Simple(&ZBJob_ConfigNode::BatteryAlarm, "battery alarm write", ZigbeeNode::ConfigStateGetIASInformation,
                      false);
    case ZigbeeNode::ConfigStateGetIASInformation:
        return Simple(&ZBJob_ConfigNode::IasInformation, "IAS read", ZigbeeNode::ConfigStateSendCIEAddress, false);
    case ZigbeeNode::ConfigStateSendCIEAddress:
        if (!m_bRequested[7])
        {
            m_bRequested[7] = true;
            m_bAnswered[7] = m_bEnrollReceived = false;
            m_tStepTime = KolderClock::Now();
            if (SendRequest(CieAddress(), "CIE address write"))
                SetWaitForCallback(kStepSeconds, true);
            return false;
        }
        if (m_bAnswered[7] && m_bEnrollReceived)
            SetNextState(ZigbeeNode::ConfigStateZoneEnrollResponse);
        else
            SetWaitForCallback(m_bAnswered[7] || m_bEnrollReceived ? 30 : kStepSeconds, false);
        return false;
    case ZigbeeNode::ConfigStateZoneEnrollResponse:
        return Simple(&ZBJob_ConfigNode::EnrollResponse, "Zone Enroll Response", ZigbeeNode::ConfigStateClusterConfig,
                      false);
    case ZigbeeNode::ConfigStateClusterConfig:
        return ClusterStep();
    case ZigbeeNode::ConfigStateBindRequest:
        return BindStep();
    case ZigbeeNode::ConfigStateConfigureReporting:
        return ReportStep();
    case ZigbeeNode::ConfigStateDone:
    {
        Log()->Write(10, "ZBJob_ConfigNode::Run %s Config Done %04x", ToString().c_str(), m_pZigbeeNode->m_iShortAddr);
        NetworkHost* pEngine = m_pZigbee ? m_pZigbee->m_pHost : nullptr;
        if (pEngine && pEngine->m_pUserData_get())
            pEngine->m_pUserData_get()->CommitToDatabase(true, false);
        SetNextState(ZigbeeNode::ConfigStateNoMoreStep);
        JobDone();
        return false;
    }
    case ZigbeeNode::ConfigStateNoMoreStep:
        Log()->Write(2, "ZBJob_ConfigNode::Run %s No More step, bForced %d. State %d", ToString().c_str(), int(m_bForced),
                     int(m_eState));
        JobDone();
        return false;
    default:
        Log()->Write(1, "ZBJob_ConfigNode::Run %s UNKNOWN State. State %d", ToString().c_str(), int(m_eState));
        Fail(-3, "unknown config state");
        return false;
    }
}

void ZBJob_ConfigNode::Run()
{
    if (!m_pZigbeeJobHandler || !m_pZigbeeNode)
    {
        Log()->Write(1, "ZBJob_ConfigNode::Run %s no node", ToString().c_str());
        JobFailed();
        return;
    }
    KolderLock handlerLock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    KolderLock jobLock(&m_ThreadMutex, __FILE__, __LINE__);
    if (!m_pZigbeeNode)
    {
        JobFailed();
        return;
    }
    const time_t tNow = KolderClock::Now();
    if (m_tStarted == 0)
        m_tStarted = tNow;
    if (!m_bForced && m_pZigbeeNode->m_eConfigured == 1)
    {
        Log()->Write(10, "ZBJob_ConfigNode::Run %s Starting, Job Id: %d dev %d config %d already configured",
                     ToString().c_str(), m_iJobID, m_pZigbeeNode->m_iDeviceNum_get(), m_pZigbeeNode->m_eConfigured);
        JobDone();
        return;
    }
    if (m_tStepTime != 0 && tNow - m_tStepTime >= kStepSeconds)
    {
        const int s = m_eState >= 0 && m_eState < 14 ? m_eState : 13;
        if (++m_iTimeouts[s] >= m_iMaxTimeouts)
        {
            Log()->Write(2, "ZBJob_ConfigNode::Run %s TIMEOUT!. State %d", ToString().c_str(), int(m_eState));
            Fail(-1, "timeout");
            return;
        }
        m_eRetryState = m_eState;
        ResetState(m_eState);
        m_tStepTime = tNow;
        Log()->Write(2, "ZBJob_ConfigNode::Run %s TIMEOUT!. Retrying %d/%d State %d", ToString().c_str(),
                     m_iTimeouts[s], m_iMaxTimeouts, int(m_eState));
    }
    if (m_iPasses > kMaxPasses || tNow - m_tStarted >= kMaxSeconds)
    {
        Log()->Write(2, "ZBJob_ConfigNode::Run %s gave up after %d passes and %d s. State %d", ToString().c_str(),
                     m_iPasses, int(tNow - m_tStarted), int(m_eState));
        Fail(-1, "timeout");
        return;
    }
    m_pZigbeeNode->m_eConfigured_set(-2, "config in progress");
    while (Step())
    {
    }
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        jobLock.Release();
        handlerLock.Release();
        m_pZigbeeJobHandler->BlockAllJobs(this);
    }
}

bool ZBJob_ConfigNode::receiveFrame(ZigbeeFrame* pFrame)
{
    if (!m_pZigbeeJobHandler || !pFrame)
        return false;
    KolderLock handlerLock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    KolderLock jobLock(&m_ThreadMutex, __FILE__, __LINE__);
    if (!m_pZigbeeNode || IsDone())
        return false;
    if (pFrame->m_iShortAddr != m_pZigbeeNode->m_iShortAddr)
    {
        Log()->Write(2, "ZBJob_ConfigNode::receiveFrame %s not from the node we're waiting e:%04x!=r:%04x %d s",
                     ToString().c_str(), m_pZigbeeNode->m_iShortAddr, pFrame->m_iShortAddr,
                     int(KolderClock::Now() - m_tStepTime));
        return false;
    }
    if (m_eState == ZigbeeNode::ConfigStateDone)
        return false;
    auto wake = [this] {
        m_tNextRunAttempt_set(KolderClock::Now());
        m_eJobStatus_set(JOBSTATUS_QUEUED);
        m_pZigbeeJobHandler->BroadcastCond();
    };
    if (m_eState == ZigbeeNode::ConfigStateSendCIEAddress && pFrame->m_eFrameType == ZIGBEE_FRAME_MESSAGE &&
        pFrame->m_iProfileId == ZB_PROFILE_HOME_AUTOMATION && pFrame->m_iClusterId == ZCL_CLUSTER_IAS_ZONE &&
        (pFrame->m_iFrameControl & ZCL_FC_TYPE_MASK) == ZCL_FC_CLUSTER_SPECIFIC &&
        (pFrame->m_iFrameControl & ZCL_FC_SERVER_TO_CLIENT) && pFrame->m_cZCLCommand == ZCL_IAS_ZONE_ENROLL_REQUEST)
    {
        const bool bTaken = m_pZigbeeNode->HandleMessage_IAS_ZoneEnrollRequest(pFrame, false);
        m_bEnrollReceived = true;
        wake();
        return bTaken;
    }
    if (!m_pZigbeeCommand || !m_pZigbeeCommand->HandleResponse(pFrame))
        return false;
    // A ZDO answer carries its own status: a refusal is no answer either.
    if (pFrame->m_eFrameType == ZIGBEE_FRAME_MESSAGE && pFrame->m_iProfileId == ZB_PROFILE_ZDO &&
        pFrame->m_ZigbeeZDOHandler.m_cStatus != ZDO_STATUS_SUCCESS)
        m_bAnswerError = true;
    if (m_pZigbeeCommand->IsCommandDone())
    {
        if (m_eState == ZigbeeNode::ConfigStateNoMoreStep)
            return false;
        const bool bErrors = m_pZigbeeCommand->HasErrors() != 0 || m_bAnswerError;
        if (m_eState >= 0 && m_eState <= ZigbeeNode::ConfigStateConfigureReporting)
            m_bAnswered[m_eState] = !bErrors;
        Log()->Write(bErrors ? 2 : 27, "ZBJob_ConfigNode::receiveFrame %s State %d answered, errors %d",
                     ToString().c_str(), int(m_eState), int(bErrors));
        wake();
    }
    return true;
}
}  // namespace HX
