// Configuration stages that write the user's parameters into a node and read them back, and the
// ones that take the node's own name and later write the device's name to it.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "IOUtils.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Utf8.h"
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
// The room a Node Naming command has for the name.
const size_t kNameBytes = 16;

// A Configuration value as the command carries it: parameter, size, value (big-endian, unsigned).
// False when the bytes are too few for the size they give.
bool DecodeConfiguration(const uint8_t* p, unsigned int iLen, uint8_t& cParameter, uint32_t& iValue)
{
    if (!p || iLen <= 2)
        return false;
    const unsigned int iSize = (p[1] == 2 || p[1] == 3 || p[1] == 4) ? p[1] : 1;
    if (iLen < 2 + iSize)
        return false;
    cParameter = p[0];
    iValue = 0;
    for (unsigned int i = 0; i < iSize; ++i)
        iValue = (iValue << 8) | p[2 + i];
    return true;
}

// The Configuration Report a Get job kept: as it came, or inside the Multi Channel encapsulation an
// endpoint answers with (source and destination endpoint before the class and command).
bool ReadBack(ZWJob_SendData* pJob, uint8_t& cParameter, uint32_t& iValue)
{
    auto* pReply = dynamic_cast<ZW_ApplicationCommandHandler*>(pJob->m_pReplyFrame);
    if (!pReply || !pReply->m_pParams)
        return false;
    const uint8_t* p = pReply->m_pParams;
    unsigned int iLen = pReply->m_cParamsLen;
    if (pReply->m_cCommandClass == COMMAND_CLASS_MULTI_CHANNEL && pReply->m_cCommand == MULTI_CHANNEL_CMD_ENCAP)
    {
        if (iLen < 4 || p[2] != COMMAND_CLASS_CONFIGURATION || p[3] != CONFIGURATION_REPORT)
            return false;
        p += 4;
        iLen -= 4;
    }
    else if (pReply->m_cCommandClass != COMMAND_CLASS_CONFIGURATION || pReply->m_cCommand != CONFIGURATION_REPORT)
        return false;
    return DecodeConfiguration(p, iLen, cParameter, iValue);
}

// A whole number of a VariablesSet field: decimal, or hexadecimal with bHex; false when the field
// is not entirely a number.
bool ParseValue(const std::string& s, bool bHex, uint32_t& iValue)
{
    if (s.empty())
        return false;
    char* pEnd = nullptr;
    errno = 0;
    if (bHex)
    {
        if (s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || s.size() > 8)
            return false;
        iValue = uint32_t(strtoul(s.c_str(), &pEnd, 16));
        return true;
    }
    const long long i = strtoll(s.c_str(), &pEnd, 10);
    if (!pEnd || *pEnd || errno || i < INT32_MIN || i > UINT32_MAX)
        return false;
    iValue = uint32_t(i);
    return true;
}

// The name of a Name Report (bytes after the character presentation, at most 16, up to the first
// zero) with control bytes removed; empty when it is not well-formed UTF-8.
std::string ReportedName(const uint8_t* p, unsigned int iLen)
{
    std::string sName;
    for (unsigned int i = 1; i < iLen && i <= kNameBytes && p[i]; ++i)
        if (p[i] >= 0x20 && p[i] != 0x7F)
            sName += char(p[i]);
    return Utf8::IsValid(sName) ? sName : std::string();
}

// The first bytes of a name that fit the command, cut before a character that would not fit whole.
std::string NameToSend(const std::string& sName)
{
    if (sName.size() <= kNameBytes)
        return sName;
    size_t iCut = kNameBytes;
    while (iCut > 0 && (uint8_t(sName[iCut]) & 0xC0) == 0x80)
        --iCut;
    return sName.substr(0, iCut);
}

// The nodes a stage walks: the children in key order, then the node itself.
std::vector<ZWaveNode*> ChildrenThenNode(ZWaveNode* pNode)
{
    std::vector<ZWaveNode*> vect;
    for (const auto& entry : pNode->m_mapChildren)
        if (entry.second)
            vect.push_back(entry.second);
    vect.push_back(pNode);
    return vect;
}
}  // namespace

std::string ZWaveNode::ConfigJobText(ZWJob_ConfigureNode* pZWJob_ConfigureNode)
{
    return pZWJob_ConfigureNode ? pZWJob_ConfigureNode->ToString() : std::string();
}

std::string ZWaveNode::QueueConfigJob(std::list<nsJobHandler::Job*>& listJobs, const std::string& sName,
                                      ZWaveCommand* pCommand, uint8_t cReplyClass, uint8_t cReplyCommand, int iMaxRetries,
                                      int* piJobID, bool bKeepPriority, time_t tNotBefore)
{
    auto* pJob = new ZWJob_SendData(this, pCommand, m_pZWaveJobHandler, sName, "", ZWJob_SendData::sm_Ack, cReplyClass,
                                    cReplyCommand, nullptr);
    pJob->m_iMaxRetries = iMaxRetries;
    pJob->m_bLowerPriorityOnRetry = !bKeepPriority;
    if (tNotBefore)
        pJob->m_tNextRunAttempt = tNotBefore;
    const std::string sText = pJob->ToString();
    if (piJobID)
        *piJobID = pJob->m_iJobID;
    listJobs.push_back(pJob);
    m_pZWaveJobHandler->AddJob(pJob, false, true);
    return sText;
}

void ZWaveNode::AddConfigurationSetToConfigure(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                               std::list<nsJobHandler::Job*>& listJobs, uint8_t cParameter,
                                               const uint8_t* pData, int iLength, bool bConfirm, bool bSkipSet)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const std::string sNode = std::to_string(m_cNodeID);
    const std::string sParameter = " p" + std::to_string(cParameter);
    if (!bSkipSet && iLength >= 1 && iLength <= ZWaveCommand::kMaxParameters)
    {
        uint8_t data[ZWaveCommand::kMaxParameters] = {cParameter};
        for (int i = 1; i < iLength; ++i)
            data[i] = pData[i - 1];
        // A parameter the user wants is worth the wait: its retries keep their turn.
        const std::string sJob =
            QueueConfigJob(listJobs, "cfg #" + sNode + "-" + std::to_string(m_cEndpoint) + sParameter,
                           new ZWaveCommand(COMMAND_CLASS_CONFIGURATION, CONFIGURATION_SET, "", data, uint8_t(iLength),
                                            ZWaveCommand::ppc_None, false),
                           0, 0, 2, nullptr, true);
        pLog->Write(24, "ZWaveNode::AddConfigurationSetToConfigure node %d added to %s config job %s jobsize %d to set parm %d to %s",
                    m_cNodeID, ConfigJobText(pZWJob_ConfigureNode).c_str(), sJob.c_str(), int(listJobs.size()),
                    cParameter, IOUtils::FormatHexBuffer(pData, unsigned(iLength - 1)).c_str());
    }
    if (bConfirm)
    {
        const bool bEndpoint = m_cEndpoint != 0;
        const std::string sJob = QueueConfigJob(
            listJobs,
            "cfg get #" + sNode + (bEndpoint ? "-" + std::to_string(m_cEndpoint) : std::string()) + sParameter,
            new ZWaveCommand(COMMAND_CLASS_CONFIGURATION, CONFIGURATION_GET, "", &cParameter, 1, ZWaveCommand::ppc_None,
                             false),
            bEndpoint ? COMMAND_CLASS_MULTI_CHANNEL : COMMAND_CLASS_CONFIGURATION,
            bEndpoint ? MULTI_CHANNEL_CMD_ENCAP : CONFIGURATION_REPORT);
        pLog->Write(24, "ZWaveNode::AddConfigurationSetToConfigure node %d added to %s config job %s jobsize %d to confirm parm %d",
                    m_cNodeID, ConfigJobText(pZWJob_ConfigureNode).c_str(), sJob.c_str(), int(listJobs.size()),
                    cParameter);
    }
}

bool ZWaveNode::GetSetConfigurationIsEqual(std::list<nsJobHandler::Job*>& listJobs)
{
    if (listJobs.empty())
        return false;
    std::map<uint8_t, uint32_t> mapRead, mapWritten;
    for (nsJobHandler::Job* p : listJobs)
    {
        if (p->GetType() != "ZWJob_SendData")
            continue;
        auto* pJob = static_cast<ZWJob_SendData*>(p);
        const ZWaveCommand* pCommand = pJob->m_pZWaveCommand;
        if (!pCommand || pCommand->m_cCommandClass != COMMAND_CLASS_CONFIGURATION)
            continue;
        uint8_t cParameter = 0;
        uint32_t iValue = 0;
        if (pCommand->m_cCommand == CONFIGURATION_GET && ReadBack(pJob, cParameter, iValue))
            mapRead[cParameter] = iValue;
        // A parameter set back to its default (size byte with 0x80) has no value to compare.
        else if (pCommand->m_cCommand == CONFIGURATION_SET && pCommand->m_cLength > 2 && !(pCommand->m_cData[1] & 0x80) &&
                 DecodeConfiguration(pCommand->m_cData, pCommand->m_cLength, cParameter, iValue))
            mapWritten[cParameter] = iValue;
    }
    for (const auto& written : mapWritten)
    {
        const auto it = mapRead.find(written.first);
        const uint32_t iRead = it == mapRead.end() ? 0 : it->second;
        if (iRead != written.second)
        {
            LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::GetSetConfigurationIsEqual node %d set %d to %d but it's %d",
                                                m_cNodeID, written.first, int(written.second), int(iRead));
            return false;
        }
    }
    return true;
}

bool ZWaveNode::ConfigAlreadySet()
{
    if (!GetVariable(kHaDevice, "FirstConfigured", false))
        return false;
    for (ZWaveNode* pNode : ChildrenThenNode(this))
    {
        if (!pNode->m_pDevice_Hubrix)
            continue;
        if (StringUtils::Text(pNode->GetVariable(kZWaveDevice, "VariablesSet", false)) !=
            StringUtils::Text(pNode->GetVariable(kZWaveDevice, "ConfiguredVariable", false)))
            return false;
    }
    return true;
}

int ZWaveNode::config_SetUserConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                    int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pDevice_Hubrix || !m_mapCommandClasses_Supported(COMMAND_CLASS_CONFIGURATION) || ConfigAlreadySet())
        return 1;
    const std::vector<ZWaveNode*> vectNodes = ChildrenThenNode(this);
    if (iStep == 1)
    {
        iStep = 2;
        for (ZWaveNode* pNode : vectNodes)
        {
            if (!pNode->m_pDevice_Hubrix)
                continue;
            const std::string sSet = StringUtils::Text(pNode->GetVariable(kZWaveDevice, "VariablesSet", false));
            const std::vector<std::string> vectFields = StringUtils::Split(sSet, ",");
            for (size_t i = 0; i < vectFields.size(); i += 3)
            {
                const std::string& sParameter = vectFields[i];
                const std::string sSize = i + 1 < vectFields.size() ? vectFields[i + 1] : std::string();
                const std::string sValue = i + 2 < vectFields.size() ? vectFields[i + 2] : std::string();
                uint32_t iParameter = 0;
                if (!ParseValue(sParameter, false, iParameter) || iParameter > 255)
                {
                    pLog->Write(2, "ZWaveNode::config_SetUserConfig node %d/%d parameter '%s' is no number 0-255 in %s: skipped",
                                m_cNodeID, pNode->m_cEndpoint, sParameter.c_str(), sSet.c_str());
                    continue;
                }
                const bool bHex = sSize.find('h') != std::string::npos;
                const int iSize = atoi(sSize.c_str());
                uint32_t iValue = 0;
                pLog->Write(24, "ZWaveNode::config_SetUserConfig node %d endpoint %d parm %d size %s=%d value %s in %s",
                            m_cNodeID, pNode->m_cEndpoint, int(iParameter), sSize.c_str(), iSize, sValue.c_str(),
                            sSet.c_str());
                if (sSize == "d")
                {
                    const uint8_t data[2] = {0x81, 0x00};
                    pNode->AddConfigurationSetToConfigure(pZWJob_ConfigureNode, listJobs, uint8_t(iParameter), data, 3,
                                                          true, false);
                }
                else if ((iSize == 1 || iSize == 2 || iSize == 4) && ParseValue(sValue, bHex, iValue))
                {
                    uint8_t data[5] = {uint8_t(iSize)};
                    ConvertLongToPtr(data + 1, long(iValue), iSize);
                    pNode->AddConfigurationSetToConfigure(pZWJob_ConfigureNode, listJobs, uint8_t(iParameter), data,
                                                          iSize + 2, true, false);
                }
                else
                    pNode->AddConfigurationSetToConfigure(pZWJob_ConfigureNode, listJobs, uint8_t(iParameter), nullptr,
                                                          1, true, true);
            }
        }
        return listJobs.empty() ? 1 : 2;
    }
    for (ZWaveNode* pNode : vectNodes)
    {
        if (!pNode->m_pDevice_Hubrix)
            continue;
        std::string sGet;
        for (const auto& entry : pNode->m_mapConfiguration)
            sGet += std::to_string(entry.first) + "," + std::to_string(entry.second) + ",";
        pNode->SetVariable(kZWaveDevice, "VariablesGet", sGet.c_str(), false);
    }
    if (bFailed || !GetSetConfigurationIsEqual(listJobs))
    {
        pLog->Write(1, "ZWaveNode::config_SetUserConfig node %d failed %d jobs %d", m_cNodeID, int(bFailed),
                    int(listJobs.size()));
        return 0;
    }
    for (ZWaveNode* pNode : vectNodes)
        if (pNode->m_pDevice_Hubrix)
            pNode->SetVariable(kZWaveDevice, "ConfiguredVariable",
                               StringUtils::Text(pNode->GetVariable(kZWaveDevice, "VariablesSet", false)).c_str(), false);
    return 1;
}

int ZWaveNode::config_GetNaming(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pDevice_Hubrix || !m_mapCommandClasses_Supported(COMMAND_CLASS_NODE_NAMING) ||
        !StringUtils::Text(GetVariable(kZWaveDevice, "InitialName", false)).empty())
        return 1;
    if (iStep == 1)
    {
        iStep = 2;
        const std::string sJob = QueueConfigJob(listJobs, "nameget node " + std::to_string(m_cNodeID),
                                                new ZWaveCommand(COMMAND_CLASS_NODE_NAMING, NODE_NAMING_NAME_GET, "",
                                                                 nullptr, 0, ZWaveCommand::ppc_None, false),
                                                COMMAND_CLASS_NODE_NAMING, NODE_NAMING_NAME_REPORT);
        pLog->Write(24, "ZWaveNode::config_GetNaming node %d added to %s config job %s jobsize %d", m_cNodeID,
                    ConfigJobText(pZWJob_ConfigureNode).c_str(), sJob.c_str(), int(listJobs.size()));
        return 2;
    }
    if (listJobs.size() != 1)
    {
        pLog->Write(1, "ZWaveNode::config_GetNaming node %d jobsize %d", m_cNodeID, int(listJobs.size()));
        return 0;
    }
    nsJobHandler::Job* pFirst = listJobs.front();
    if (pFirst->GetType() != "ZWJob_SendData")
    {
        pLog->Write(1, "ZWaveNode::config_GetNaming node %d job type %s", m_cNodeID, pFirst->GetType().c_str());
        return 0;
    }
    auto* pJob = static_cast<ZWJob_SendData*>(pFirst);
    auto* pReply = dynamic_cast<ZW_ApplicationCommandHandler*>(pJob->m_pReplyFrame);
    if (!pJob->m_pZWaveCommand || pJob->m_pZWaveCommand->m_cCommandClass != COMMAND_CLASS_NODE_NAMING ||
        pJob->m_pZWaveCommand->m_cCommand != NODE_NAMING_NAME_GET || !pReply)
    {
        pLog->Write(1, "ZWaveNode::config_GetNaming node %d command didn't match for job %d", m_cNodeID, pJob->m_iJobID);
        return 1;
    }
    // The name comes from the node: only printable, well-formed text becomes the device's name.
    const std::string sName = pReply->m_pParams ? ReportedName(pReply->m_pParams, pReply->m_cParamsLen) : std::string();
    if (!sName.empty() && sName[0] != '_' && m_pDevice_Hubrix->m_pDevice_Basic)
    {
        m_pDevice_Hubrix->m_pDevice_Basic->m_sDescription_set(sName, true);
        pLog->Write(24, "ZWaveNode::config_GetNaming node %d set name to %s", m_cNodeID, sName.c_str());
        SetVariable(kZWaveDevice, "InitialName", sName.c_str(), false);
    }
    else
    {
        pLog->Write(24, "ZWaveNode::config_GetNaming node %d completed with no name %d/%s", m_cNodeID,
                    int(pReply->m_cParamsLen), sName.c_str());
        SetVariable(kZWaveDevice, "InitialName", "Unnamed", false);
    }
    return 1;
}

int ZWaveNode::config_SetName(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                              int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pDevice_Hubrix || !m_pDevice_Hubrix->m_pDevice_Basic ||
        !m_mapCommandClasses_Supported(COMMAND_CLASS_NODE_NAMING) ||
        StringUtils::Text(GetVariable(kZWaveDevice, "InitialName", false)).empty())
        return 1;
    const std::string sName = m_pDevice_Hubrix->m_pDevice_Basic->m_sDescription;
    if (sName.empty() || sName[0] == '_' || sName == StringUtils::Text(GetVariable(kZWaveDevice, "ConfiguredName", false)))
        return 1;
    if (iStep == 1)
    {
        iStep = 2;
        uint8_t data[1 + kNameBytes] = {0};
        const std::string sSend = NameToSend(sName);
        memcpy(data + 1, sSend.data(), sSend.size());
        const std::string sJob = QueueConfigJob(listJobs, "nameset node " + std::to_string(m_cNodeID),
                                                new ZWaveCommand(COMMAND_CLASS_NODE_NAMING, NODE_NAMING_NAME_SET, "",
                                                                 data, sizeof(data), ZWaveCommand::ppc_None, false),
                                                0, 0);
        pLog->Write(24, "ZWaveNode::config_SetName node %d added to %s config job %s jobsize %d", m_cNodeID,
                    ConfigJobText(pZWJob_ConfigureNode).c_str(), sJob.c_str(), int(listJobs.size()));
        return 2;
    }
    if (listJobs.size() == 1 && !bFailed)
    {
        pLog->Write(24, "ZWaveNode::config_SetName node %d set name", m_cNodeID);
        SetVariable(kZWaveDevice, "ConfiguredName", sName.c_str(), false);
        return 1;
    }
    pLog->Write(1, "ZWaveNode::config_SetName node %d jobsize %d failed %d", m_cNodeID, int(listJobs.size()), int(bFailed));
    return 0;
}

int ZWaveBinarySensor::config_SetModelParameters(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                                 std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    if (iStep == 1)
    {
        iStep = 2;
        const uint8_t kParameters[][2] = {{17, 2}, {18, 0}, {19, 1}, {22, 45}};
        for (const auto& parameter : kParameters)
        {
            const uint8_t data[2] = {1, parameter[1]};
            AddConfigurationSetToConfigure(pZWJob_ConfigureNode, listJobs, parameter[0], data, 3, true, false);
        }
        return 2;
    }
    if (bFailed)
        return 0;
    return GetSetConfigurationIsEqual(listJobs) ? 1 : 0;
}
}  // namespace HX
