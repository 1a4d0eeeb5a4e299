// Configuration steps of a node: the version request, the Multi Instance endpoints, the wake-up
// interval of a sleeping node and the final actions.
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "IOUtils.h"
#include "Engine/Device_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
int Big24(const uint8_t* p)
{
    return (int(p[0]) << 16) | (int(p[1]) << 8) | p[2];
}

}  // namespace

ZWJob_SendData* ZWaveNode::WakeupJob(const char* sName)
{
    int iInterval = 1800;
    if (m_pDevice_Hubrix)
    {
        const char* s = GetVariable(kZWaveDevice, "WakeupInterval", false);
        if (s && *s)
            iInterval = StringUtils::BoundedInt(s, 0, 0xFFFFFF);
    }
    const uint8_t data[4] = {uint8_t(iInterval >> 16), uint8_t(iInterval >> 8), uint8_t(iInterval),
                             m_pZWaveJobHandler ? m_pZWaveJobHandler->m_cNodeID : uint8_t(1)};
    auto* pCommand = new ZWaveCommand(COMMAND_CLASS_WAKE_UP, WAKE_UP_INTERVAL_SET, "wake int set", data, 4,
                                      ZWaveCommand::ppc_SameCommand, false);
    auto* pJob = new ZWJob_SendData(this, pCommand, m_pZWaveJobHandler,
                                    std::string(sName ? sName : "") + " node " + std::to_string(m_cNodeID), "",
                                    ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    pJob->m_iMaxRetries = 2;
    return pJob;
}

int ZWaveNode::config_GetVersion(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                 int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_cLibraryType || m_cProtocolVersion || !m_mapCommandClasses_Supported(COMMAND_CLASS_VERSION))
        return 1;
    if (iStep == 1)
    {
        iStep = 2;
        int iJobID = 0;
        const std::string sJob = QueueConfigJob(
            listJobs, "version node " + std::to_string(m_cNodeID),
            new ZWaveCommand(COMMAND_CLASS_VERSION, VERSION_GET, "version", nullptr, 0, ZWaveCommand::ppc_None, false),
            COMMAND_CLASS_VERSION, VERSION_REPORT, 2, &iJobID);
        pLog->Write(24, "ZWaveNode::config_GetVersion node %d added job %d to get version", m_cNodeID, iJobID);
        pLog->Write(24, "ZWaveNode::config_GetVersion node %d added to %s config job %s jobsize %d", m_cNodeID,
                    sJob.c_str(), pZWJob_ConfigureNode ? pZWJob_ConfigureNode->ToString().c_str() : "",
                    int(listJobs.size()));
        return 2;
    }
    pLog->Write(1, "ZWaveNode::config_GetVersion node %d, %d jobs failed %d m_cLibraryType %d m_cProtocolVersion %d",
                m_cNodeID, int(listJobs.size()), int(bFailed), m_cLibraryType, m_cProtocolVersion);
    return 0;
}

int ZWaveNode::config_SetSpecialConfig_GenericWakeup(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                                     std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const std::string sJob = pZWJob_ConfigureNode ? pZWJob_ConfigureNode->ToString() : std::string();
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    CommandClassInfo* pWakeup = m_mapCommandClasses_Find(COMMAND_CLASS_WAKE_UP);
    if (!m_pDevice_Hubrix || !pWakeup || pWakeup->m_eSupport == CommandClass_NotSupported)
        return 1;
    const char* sWanted = GetVariable(kZWaveDevice, "WakeupInterval", false);
    int iInterval = 1800;
    if (sWanted && *sWanted)
    {
        iInterval = atoi(sWanted);
        if (iInterval == 0)
        {
            pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup node %d skipping with no interval", m_cNodeID);
            return 1;
        }
    }
    const char* sConfigured = GetVariable(kZWaveDevice, "ConfiguredWakeupInterval", false);
    if (sConfigured && *sConfigured && sWanted && std::string(sConfigured) == sWanted)
    {
        pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup node %d already set to %s", m_cNodeID, sWanted);
        return 1;
    }
    if (m_iManufacturer == MAKER_DANFOSS && m_pDevice_Hubrix->m_pDevice_Basic &&
        m_pDevice_Hubrix->m_pDevice_Basic->m_iCategory_Num == CATEGORY_THERMOSTAT)
        pWakeup->m_cVersion = 2;
    if (iStep == 1)
    {
        iStep = 2;
        if (pWakeup->m_cVersion == 255)
        {
            const uint8_t cClass = COMMAND_CLASS_WAKE_UP;
            pLock.reset();
            const std::string sSent =
                QueueConfigJob(listJobs, "wakeup ver node " + std::to_string(m_cNodeID),
                               new ZWaveCommand(COMMAND_CLASS_VERSION, VERSION_COMMAND_CLASS_GET, "wakeup ver", &cClass,
                                                1, ZWaveCommand::ppc_None, false),
                               COMMAND_CLASS_VERSION, VERSION_COMMAND_CLASS_REPORT);
            pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup get version node %d added to %s config job %s jobsize %d",
                        m_cNodeID, sSent.c_str(), sJob.c_str(), int(listJobs.size()));
            return 2;
        }
    }
    if (iStep == 2)
    {
        iStep = 3;
        // The version reads as a signed number: 255 (unknown) is no version above 1.
        if (ClassVersion(COMMAND_CLASS_WAKE_UP, -1) > 1)
        {
            pLock.reset();
            const std::string sSent =
                QueueConfigJob(listJobs, "wakeup cap get node " + std::to_string(m_cNodeID),
                               new ZWaveCommand(COMMAND_CLASS_WAKE_UP, WAKE_UP_INTERVAL_CAPABILITIES_GET, "wakeup cap",
                                                nullptr, 0, ZWaveCommand::ppc_SameCommand, false),
                               COMMAND_CLASS_WAKE_UP, WAKE_UP_INTERVAL_CAPABILITIES_REPORT);
            pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup node %d added to %s config job %s jobsize %d interval %d",
                        m_cNodeID, sSent.c_str(), sJob.c_str(), int(listJobs.size()), iInterval);
            return 2;
        }
    }
    if (iStep == 3)
    {
        iStep = 4;
        ZWJob_SendData* pCapabilities =
            FindSendDataConfig(COMMAND_CLASS_WAKE_UP, WAKE_UP_INTERVAL_CAPABILITIES_GET, listJobs);
        auto* pReply = pCapabilities ? dynamic_cast<ZW_ApplicationCommandHandler*>(pCapabilities->m_pReplyFrame) : nullptr;
        if (!bFailed && pReply && pReply->m_pParams && pReply->m_cParamsLen > 5)
        {
            const uint8_t* p = pReply->m_pParams;
            const int iMin = Big24(p), iMax = Big24(p + 3);
            const int iStepSize = pReply->m_cParamsLen == 12 ? Big24(p + 9) : 1;
            pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup WAKE_UP_INTERVAL_CAPABILITIES_REPORT_V2 node %d min %d max %d step %d",
                        m_cNodeID, iMin, iMax, iStepSize);
            int iAdjusted = iInterval;
            if (iInterval < iMin)
            {
                iAdjusted = iMin;
                pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup node %d adjusted to min %d", m_cNodeID, iMin);
            }
            else if (iInterval > iMax)
            {
                iAdjusted = iMax;
                pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup node %d adjusted to max %d", m_cNodeID, iMax);
            }
            // A step of 0 keeps an interval between the limits as it is.
            else if (iStepSize > 0 && iInterval - iMin > 0 && (iInterval - iMin) % iStepSize != 0)
            {
                iAdjusted = iMin + (iInterval - iMin) / iStepSize * iStepSize;
                pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup node %d adjusted to %d step %d min %d",
                            m_cNodeID, iAdjusted, iStepSize, iMin);
            }
            if (iAdjusted != iInterval)
            {
                iInterval = iAdjusted;
                SetVariable(kZWaveDevice, "WakeupInterval", std::to_string(iInterval).c_str(), false);
            }
        }
        pLock.reset();
        ZWJob_SendData* pSet = WakeupJob("wake int set");
        m_pZWaveJobHandler->AddJob(pSet, false, true);
        listJobs.push_back(pSet);
        pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup node %d added to %s config job %s jobsize %d interval %d",
                    m_cNodeID, pSet->ToString().c_str(), sJob.c_str(), int(listJobs.size()), iInterval);
        return 2;
    }
    ZWJob_SendData* pSet = FindSendDataConfig(COMMAND_CLASS_WAKE_UP, WAKE_UP_INTERVAL_SET, listJobs);
    if (pSet && pSet->m_eJobStatus == nsJobHandler::Job::JOBSTATUS_SUCCESSFUL)
    {
        pLog->Write(24, "ZWaveNode::config_SetSpecialConfig_GenericWakeup node %d ok", m_cNodeID);
        const char* sNow = GetVariable(kZWaveDevice, "WakeupInterval", false);
        if (sNow && *sNow)
            SetVariable(kZWaveDevice, "ConfiguredWakeupInterval", sNow, false);
        return 1;
    }
    pLog->Write(1, "ZWaveNode::config_SetSpecialConfig_GenericWakeup node %d jobsize %d failed %d %p", m_cNodeID,
                int(listJobs.size()), int(bFailed), static_cast<void*>(pSet));
    return 0;
}

int ZWaveNode::config_GetMultiInstance(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                       std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    const std::string sEndpoint = GetVariable(kZWaveDevice, "MultiChEndpoint", true);
    if (!sEndpoint.empty() && *GetVariable(kZWaveDevice, "MultiChCapabilities", true))
        return 1;
    if (iStep == 2)
    {
        SetVariable(kZWaveDevice, "MultiChEndpoint", "", false);
        SetVariable(kZWaveDevice, "MultiChCapabilities", "", false);
        iStep = 3;
        std::vector<uint8_t> vectClasses;
        for (const auto& entry : m_mapCommandClasses)
            vectClasses.push_back(entry.first);
        pLock.reset();
        for (uint8_t cClass : vectClasses)
        {
            const std::string sJob = QueueConfigJob(listJobs, "multi inst cmd " + std::to_string(m_cNodeID),
                                                    new ZWaveCommand(COMMAND_CLASS_MULTI_CHANNEL, MULTI_INSTANCE_GET,
                                                                     "", &cClass, 1, ZWaveCommand::ppc_None, false),
                                                    COMMAND_CLASS_MULTI_CHANNEL, MULTI_INSTANCE_REPORT);
            pLog->Write(24, "ZWaveNode::config_GetMultiInstance node %d added to %s config job %s jobsize %d", m_cNodeID,
                        sJob.c_str(), ConfigJobText(pZWJob_ConfigureNode).c_str(), int(listJobs.size()));
        }
        return 2;
    }
    const int iEndpoints = StringUtils::BoundedInt(sEndpoint.c_str(), 0, 255);
    if (iEndpoints == 0 || m_mapCommandClasses.size() != size_t(iEndpoints) + 1 || bFailed)
    {
        pLog->Write(1, "ZWaveNode::config_GetMultiInstance node %d, %d jobs failed %d", m_cNodeID, int(listJobs.size()),
                    int(bFailed));
        return 0;
    }
    pLog->Write(24, "ZWaveNode::config_GetMultiInstance node %d jobsize %d got all", m_cNodeID, int(listJobs.size()));
    return 1;
}

int ZWaveNode::config_FinalStep(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (iStep == 1)
    {
        iStep = 2;
        const char* sFirst = GetVariable(kHaDevice, "FirstConfigured", false);
        if (m_iManufacturer == MAKER_ASSA && m_mapCommandClasses_Supported(COMMAND_CLASS_USER_CODE) &&
            (!sFirst || !*sFirst))
        {
            const uint8_t data[2] = {0x00, 0x00};
            int iJobID = 0;
            const std::string sJob =
                QueueConfigJob(listJobs, "purge_codes ",
                               new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_SET, "PURGE_CODES", data, 2,
                                                ZWaveCommand::ppc_None, false),
                               0, 0, 5, &iJobID);
            pLog->Write(24, "ZWaveNode::config_FinalStep node %d added PURGE_CODES %d to %s config job %s jobsize %d",
                        m_cNodeID, iJobID, sJob.c_str(), ConfigJobText(pZWJob_ConfigureNode).c_str(),
                        int(listJobs.size()));
            return 2;
        }
    }
    if (iStep == 2)
    {
        iStep = 3;
        const std::string sActions = GetVariable(kHaDevice, "ConfigActions", true);
        if (!sActions.empty() && ParseVariableActions(sActions, listJobs))
        {
            pLog->Write(24, "ZWaveNode::config_FinalStep node %d %s added config actions jobsize %d", m_cNodeID,
                        ConfigJobText(pZWJob_ConfigureNode).c_str(), int(listJobs.size()));
            return 2;
        }
    }
    return bFailed ? 0 : 1;
}

bool ZWaveNode::ParseVariableActions(const std::string& sText, std::list<nsJobHandler::Job*>& listJobs)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    bool bAny = false;
    size_t iPos = 0;
    while (iPos < sText.size())
    {
        size_t iEnd = sText.find('\n', iPos);
        if (iEnd == std::string::npos)
            iEnd = sText.size();
        const std::string sLine = sText.substr(iPos, iEnd - iPos);
        iPos = iEnd + 1;
        StringUtils::SelfDeletingDataBlock block;
        const bool bBytes = StringUtils::ConvertStringToBinary(sLine.c_str(), &block) && block.m_pBlock;
        const size_t iCount = bBytes ? size_t(block.m_dwSize) : 0;
        // A line needs a class and a command, and its parameters must fit one command.
        if (iCount < 2 || iCount - 2 > size_t(ZWaveCommand::kMaxParameters))
        {
            pLog->Write(1, "ZWave::ParseVariableActions %s",
                        IOUtils::FormatHexAsciiBuffer(reinterpret_cast<const unsigned char*>(sLine.data()),
                                                      unsigned(sLine.size()), "")
                            .c_str());
            return false;
        }
        const uint8_t* p = reinterpret_cast<const uint8_t*>(block.m_pBlock);
        pLog->Write(999, "ZWaveNode::ParseVariableActions %s size %d", sLine.c_str(), int(iCount));
        QueueConfigJob(listJobs, "pva node " + std::to_string(m_cNodeID),
                       new ZWaveCommand(p[0], p[1], "", iCount > 2 ? p + 2 : nullptr, uint8_t(iCount - 2),
                                        ZWaveCommand::ppc_None, false),
                       0, 0, 5);
        bAny = true;
    }
    return bAny;
}
}  // namespace HX
