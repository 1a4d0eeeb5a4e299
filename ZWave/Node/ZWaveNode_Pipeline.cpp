// The node's side of its configuration: starting, continuing or restarting the one configuration
// job of the node, recording its end, and the stages that do nothing.
#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Manager/CustomDeviceType.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{

ZWJob_ConfigureNode* ZWaveNode::ConfigureNode(bool bUserConfig, bool bHighPriority, bool bPartial, bool bWakeup,
                                              bool bForce)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pZWaveJobHandler)
        return nullptr;
    {
        KolderLock lockJobs(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
        const bool bGo = bForce || m_bAutoConfigure == 1 || (m_bAutoConfigure != 0 && m_pZWaveJobHandler->m_bAutoConfigure);
        if (!bGo)
        {
            pLog->Write(24, "ZWaveNode::ConfigureNode %d m_bAutoConfigure turned off", m_cNodeID);
            return nullptr;
        }
        m_mapAssociation.clear();
        ZWJob_ConfigureNode* pExisting = nullptr;
        for (nsJobHandler::Job* pJob : m_pZWaveJobHandler->m_listJob_get())
        {
            const std::string sType = pJob->GetType();
            if (sType == "ZWJob_ConfigureNode" && static_cast<ZWJob_ConfigureNode*>(pJob)->m_pZWaveNode == this)
            {
                pExisting = static_cast<ZWJob_ConfigureNode*>(pJob);
                break;
            }
            if (sType == "ZWJob_PollNode" && static_cast<ZWJob_PollNode*>(pJob)->m_pZWaveNode == this)
            {
                pLog->Write(24, "ZWaveNode::ConfigureNode aborting poll %s to configure %d", pJob->ToString().c_str(),
                            m_cNodeID);
                m_pZWaveJobHandler->PostAlarm(0, ZWAVE_ALARM_ABORT_POLL, pJob, false);
            }
        }
        if (pExisting)
        {
            if (bWakeup)
            {
                pLog->Write(2, "ZWaveNode::ConfigureNode not reconfiguring on wakeup %d %s", m_cNodeID,
                            pExisting->ToString().c_str());
                return nullptr;
            }
            if (bHighPriority)
            {
                pExisting->m_cPriority_set(ZWAVE_PRIORITY_CONFIGURE_ASKED);
                if (pExisting->m_pZWJob_GetNodeDetails)
                    pExisting->m_pZWJob_GetNodeDetails->m_cPriority_set(ZWAVE_PRIORITY_CONFIGURE_ASKED);
            }
            pLog->Write(24, "ZWaveNode::ConfigureNode restart config %d", m_cNodeID);
            pExisting->RestartAtBeginning();
            return pExisting;
        }
    }
    if (Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr)
    {
        std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
        for (int i = 0; i < pDevice->m_hxc_Job.m_iCount; ++i)
        {
            auto* pJob = static_cast<nsJobHandler::Job*>(pDevice->m_hxc_Job.m_pPointers[i]);
            if (pJob && (pJob->m_sKey == "CONFIG" || pJob->m_sKey == "USER_CONFIG"))
                pJob->m_bSuperceded = true;
        }
    }
    auto* pJob = new ZWJob_ConfigureNode(m_pZWaveJobHandler, this, bHighPriority, bUserConfig,
                                         "conf_jh#" + std::to_string(m_cNodeID), bPartial);
    const std::string sJob = pJob->ToString();
    m_pZWaveJobHandler->AddJob(pJob, false, false);
    pLog->Write(24, "ZWaveNode::ConfigureNode %d added %s", m_cNodeID, sJob.c_str());
    return pJob;
}

bool ZWaveNode::NodeIsBeingConfigured()
{
    if (!m_pZWaveJobHandler)
        return false;
    KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    for (nsJobHandler::Job* pJob : m_pZWaveJobHandler->m_listJob_get())
        if (pJob->GetType() == "ZWJob_ConfigureNode" && static_cast<ZWJob_ConfigureNode*>(pJob)->m_pZWaveNode == this &&
            !pJob->IsDone())
            return true;
    return false;
}

ZWJob_SendData* ZWaveNode::FindSendDataConfig(uint8_t cCommandClass, uint8_t cCommand,
                                              std::list<nsJobHandler::Job*>& listJobs)
{
    for (nsJobHandler::Job* pJob : listJobs)
    {
        if (!pJob || pJob->GetType() != "ZWJob_SendData")
            continue;
        auto* pSend = static_cast<ZWJob_SendData*>(pJob);
        if (pSend->m_pZWaveCommand && pSend->m_pZWaveCommand->m_cCommandClass == cCommandClass &&
            pSend->m_pZWaveCommand->m_cCommand == cCommand)
            return pSend;
    }
    return nullptr;
}

void ZWaveNode::NodeConfigured(bool bComplete)
{
    NetworkHost* pEngine = Engine();
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    if (bComplete)
    {
        if (pUserData)
            pUserData->DataVersion_Static_Changed();
        m_eConfigured_set(1, "zw configured");
        m_bReconfigure = false;
        if (m_pDevice_Hubrix)
        {
            const char* sLastUpdate = GetVariable(kHaDevice, "LastUpdate", false);
            if (!sLastUpdate || StringUtils::BoundedInt(sLastUpdate) <= 0)
            {
                const std::string sNow = std::to_string(KolderClock::Now());
                SetVariable(kHaDevice, "LastUpdate", sNow.c_str(), false);
                if (!GetVariable(kHaDevice, "FirstConfigured", false))
                    SetVariable(kHaDevice, "FirstConfigured", sNow.c_str(), false);
            }
        }
    }
    else if (m_eConfigured_get() != 1)
        m_eConfigured_set(2, "zw Partial");

    // A configuration that changed what the node is may call for another kit device type.
    bool bAddRemoveQueued = false;
    if (m_pZWaveJobHandler)
    {
        KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        bAddRemoveQueued = m_pZWaveJobHandler->ContainsJobType("ZWJob_AddRemoveNodes");
    }
    const int iDevice = m_iDevice_Num_get();
    if (m_pZWaveJobHandler && m_pZWaveJobHandler->m_eZWaveStatus == ZWaveJobHandler::ZWaveStatus_OK &&
        !bAddRemoveQueued && m_pDevice_Hubrix && pUserData && iDevice <= pUserData->m_iDevice_Num_Max)
    {
        const std::string sEndpoint = StringUtils::Text(GetVariable(kZWaveDevice, "MultiChEndpoint", false));
        const std::string sCapabilities = StringUtils::Text(GetVariable(kZWaveDevice, "MultiChCapabilities", false));
        const char* sMl = GetVariable(kZWaveDevice, "SensorMlType", false);
        const char* sBi = GetVariable(kZWaveDevice, "SensorBiType", false);
        const bool bMulti = !sEndpoint.empty() || !sCapabilities.empty();
        CustomDeviceType* pType = m_pZWaveJobHandler->FindCustomDeviceType(
            m_cNodeID, m_iManufacturer, m_iProductType, m_iProduct, m_cBasic, m_cGeneric, m_cSpecific, "");
        if (pType != m_pCustomDeviceType || bMulti || sMl || sBi)
        {
            LoggerWrapper::GetInstance()->Write(
                24, "ZWaveNode::NodeConfigured node %d configured multi ch %d with file %s instead of %s type:%d/%d ismulti:%d sz:%s/%s",
                m_cNodeID, int(bMulti), pType ? pType->m_sName.c_str() : "*none*",
                m_pCustomDeviceType ? m_pCustomDeviceType->m_sName.c_str() : "*none*", m_iProductType, m_iProduct,
                int(bMulti), sMl ? sMl : "", sBi ? sBi : "");
            m_pCustomDeviceType = pType;
            m_pZWaveJobHandler->PostAlarm(2, ZWAVE_ALARM_DEVICE_STATUS, nullptr, true);
            m_pZWaveJobHandler->PostAlarm(30, ZWAVE_ALARM_CONFIGURE_NODE, this, false);
        }
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::NodeConfigured node %d configured %d bComplete %d", m_cNodeID,
                                        m_eConfigured_get(), int(bComplete));
}

int ZWaveNode::config_GetLocation(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                  int& iStep, bool bFailed)
{
    return 1;
}

int ZWaveNode::config_SetLocation(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                  int& iStep, bool bFailed)
{
    return 1;
}

int ZWaveNode::config_SetGroup(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                               int& iStep, bool bFailed)
{
    return 1;
}

int ZWaveNode::config_SetSpecialConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                       std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    return config_SetSpecialConfig_GenericWakeup(pZWJob_ConfigureNode, listJobs, iStep, bFailed);
}
}  // namespace HX
