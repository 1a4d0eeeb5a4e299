// The interview replies of a node: versions, maker and product, associations, configuration
// parameters, Z-Wave Plus and firmware information, the association group answers, Application
// Busy and the scene actuator's level. Each handler stores what its reply carries; the
// configuration stages read it when they run again.
//
// The dispatcher bounds most replies; the association and configuration reports it does not, so
// their handlers check their own lengths and never read past the parameters.
#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "IOUtils.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
int Big16(const uint8_t* p)
{
    return (int(p[0]) << 8) | p[1];
}

// The device number of a node the manager knows and that has a device; -1 otherwise.
int AssociatedDevice(ZWaveJobHandler* pManager, uint8_t cNodeID)
{
    ZWaveNode* pNode = pManager ? pManager->m_mapZWaveNode_ByID_Find(cNodeID) : nullptr;
    return pNode && pNode->m_pDevice_Hubrix ? pNode->m_iDevice_Num_get() : -1;
}
}  // namespace

bool ZWaveNode::HandlePollUpdate_Version_Report(ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t* p = pCommand->m_pParams;
    m_cLibraryType = p[0];
    m_cProtocolVersion = p[1];
    m_cProtocolSubVersion = p[2];
    m_cApplicationVersion = p[3];
    m_cApplicationSubVersion = p[4];
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveNode::HandlePollUpdate_Version_Report node %d device %d now has version lib %d prot %d sub %d app %d app sub %d",
        m_cNodeID, m_iDevice_Num_get(), m_cLibraryType, m_cProtocolVersion, m_cProtocolSubVersion,
        m_cApplicationVersion, m_cApplicationSubVersion);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Version_Command_Class_Report(ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t cClass = pCommand->m_pParams[0];
    const uint8_t cVersion = pCommand->m_pParams[1];
    bool bFound = false;
    {
        std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
        auto it = m_mapCommandClasses.find(cClass);
        if (it != m_mapCommandClasses.end() && it->second)
        {
            it->second->m_cVersion = cVersion;
            bFound = true;
        }
    }
    if (bFound)
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Version_Command_Class_Report node %d device %d class 0x%x version %d",
                                            m_cNodeID, m_iDevice_Num_get(), cClass, cVersion);
    else
        LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::HandlePollUpdate_Version_Command_Class_Report node %d device %d no version for class 0x%x",
                                            m_cNodeID, m_iDevice_Num_get(), cClass);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Manufacturer_Specific_Report(ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t* p = pCommand->m_pParams;
    int iManufacturer = Big16(p);
    m_iProductType = Big16(p + 2);
    m_iProduct = Big16(p + 4);
    // Early firmware of maker 0x0129 announced itself as 0x0109.
    if (iManufacturer == 0x0109 && m_pDevice_Hubrix && m_iProductType < 5)
        iManufacturer = 0x0129;
    if (iManufacturer != m_iManufacturer)
    {
        m_iManufacturer = iManufacturer;
        if (m_pDevice_Hubrix && m_pDevice_Hubrix->m_pDevice_Basic)
            m_pDevice_Hubrix->m_pDevice_Basic->m_sManufacturer_set(GetManufacturerDescription(), true);
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Manufacturer_Specific_Report node %d device %d manufacturer 0x%x type 0x%x product 0x%x",
                                        m_cNodeID, m_iDevice_Num_get(), m_iManufacturer, m_iProductType, m_iProduct);
    SetCustomSettings();
    return true;
}

bool ZWaveNode::HandlePollUpdate_Association_GroupingsReport(ZW_ApplicationCommandHandler* pCommand)
{
    m_cAssociationGroupings = pCommand->m_pParams[0];
    const std::string sData = IOUtils::FormatHexBuffer(pCommand->m_pParams, pCommand->m_cParamsLen);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Association_GroupingsReport node %d device %d m_cAssociationGroupings %d ASSOCIATION_GROUPINGS_GET %s",
                                        m_cNodeID, m_iDevice_Num_get(), m_cAssociationGroupings, sData.c_str());
    return true;
}

bool ZWaveNode::StoreAssociationReport(ZW_ApplicationCommandHandler* pCommand, bool bMultiChannel)
{
    const char* sHandler = bMultiChannel ? "HandlePollUpdate_MCAssociation" : "HandlePollUpdate_Association";
    const unsigned int iLen = pCommand->m_cParamsLen;
    const uint8_t* p = pCommand->m_pParams;
    const std::string sData = IOUtils::FormatHexBuffer(p, iLen);
    if (iLen < 3 || !p)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::%s node %d device %d short report: %d bytes %s: dropped", sHandler,
                                            m_cNodeID, m_iDevice_Num_get(), int(iLen), sData.c_str());
        return true;
    }
    const uint8_t cGroup = p[0], cMax = p[1], cReports = p[2];
    const int iNodes = int(iLen) - 3;
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    std::list<std::pair<int32_t, int32_t>>& listGroup = m_mapAssociation[cGroup];
    listGroup.clear();
    const char* sFormat = bMultiChannel
                              ? "ZWaveNode::HandlePollUpdate_MCAssociation node %d device %d group id %d max nodes %d reports %d numnodes %d ASSOCIATION_REPORT %s"
                              : "ZWaveNode::HandlePollUpdate_Association node %d device %d group id %d max nodes %d reports %d numnodes %d ASSOCIATION_REPORT %s";
    if (cMax == 0)
    {
        LoggerWrapper::GetInstance()->Write(2, sFormat, m_cNodeID, m_iDevice_Num_get(), cGroup, 0, cReports, iNodes,
                                            sData.c_str());
        listGroup.push_back({-1, 0});
        return true;
    }
    LoggerWrapper::GetInstance()->Write(24, sFormat, m_cNodeID, m_iDevice_Num_get(), cGroup, cMax, cReports, iNodes,
                                        sData.c_str());
    bool bMark = false;
    for (unsigned int i = 3; i < iLen; ++i)
    {
        if (bMultiChannel && !bMark && p[i] == 0)
        {
            bMark = true;
            continue;
        }
        int iEndpoint = 0;
        const uint8_t cNode = p[i];
        if (bMark)
        {
            // After the marker each destination is node and endpoint; a node without its endpoint
            // byte ends the report.
            if (i + 1 >= iLen)
                break;
            iEndpoint = p[++i];
        }
        const int iDevice = AssociatedDevice(m_pZWaveJobHandler, cNode);
        if (bMultiChannel)
            LoggerWrapper::GetInstance()->Write(22, "mc ASSOC_REPORT found mark %d node %d ep %d", int(bMark),
                                                iDevice >= 0 ? int(cNode) : -1, iEndpoint);
        if (iDevice >= 0)
            listGroup.push_back({iDevice, iEndpoint});
    }
    return true;
}

bool ZWaveNode::HandlePollUpdate_Association(ZW_ApplicationCommandHandler* pCommand)
{
    return StoreAssociationReport(pCommand, false);
}

bool ZWaveNode::HandlePollUpdate_MCAssociation(ZW_ApplicationCommandHandler* pCommand)
{
    return StoreAssociationReport(pCommand, true);
}

bool ZWaveNode::HandlePollUpdate_Configuration(ZW_ApplicationCommandHandler* pCommand)
{
    const unsigned int iLen = pCommand->m_cParamsLen;
    const uint8_t* p = pCommand->m_pParams;
    const std::string sData = IOUtils::FormatHexBuffer(p, iLen);
    const unsigned int iSize = iLen >= 2 && (p[1] == 2 || p[1] == 3 || p[1] == 4) ? p[1] : 1;
    if (!p || iLen < 2 + iSize)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_Configuration node %d device %d short report: %d bytes %s: dropped",
                                            m_cNodeID, m_iDevice_Num_get(), int(iLen), sData.c_str());
        return true;
    }
    uint32_t iValue = 0;
    for (unsigned int i = 0; i < iSize; ++i)
        iValue = (iValue << 8) | p[2 + i];
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Configuration node %d device %d var %d=%d CONFIGURATION_REPORT %s",
                                        m_cNodeID, m_iDevice_Num_get(), p[0], int32_t(iValue), sData.c_str());
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    m_mapConfiguration[p[0]] = int32_t(iValue);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Command_Report(ZW_ApplicationCommandHandler* pCommand)
{
    const std::string sData = IOUtils::FormatHexBuffer(pCommand->m_pParams, pCommand->m_cParamsLen);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Command_Report node %d device %d class 0x%x command 0x%x data %s",
                                        m_cNodeID, m_iDevice_Num_get(), pCommand->m_cCommandClass, pCommand->m_cCommand,
                                        sData.c_str());
    SetVariable(kZWaveDevice, "AgiInfo", "X", false);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Command_List_Report(ZW_ApplicationCommandHandler* pCommand)
{
    SetVariable(kZWaveDevice, "AgiList", "X", false);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Plus_Report(ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t* p = pCommand->m_pParams;
    std::string s;
    for (int i = 0; i < 7; ++i)
        s += (i ? "," : "") + std::to_string(unsigned(p[i]));
    SetVariable(kZWaveDevice, "PlusInfo", s.c_str(), false);
    return true;
}

bool ZWaveNode::HandlePollUpdate_FirmwareMD_Report(ZW_ApplicationCommandHandler* pCommand)
{
    const uint8_t* p = pCommand->m_pParams;
    const std::string s = StringUtils::Format("%d,%d,%d", Big16(p), Big16(p + 2), Big16(p + 4));
    SetVariable(kZWaveDevice, "FirmwareInfo", s.c_str(), false);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Application_Status(ZW_ApplicationCommandHandler* pCommand)
{
    if (pCommand->m_cCommand != APPLICATION_BUSY || pCommand->m_cParamsLen < 2 || !pCommand->m_pParams)
        return false;
    const int iStatus = pCommand->m_pParams[0];
    const int iWait = pCommand->m_pParams[1];
    LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_Application_Status got APPLICATION_BUSY for %d status: %d time: %d",
                                        m_cNodeID, iStatus, iWait);
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pDevice)
        return true;
    const char* sTag = System_Message::InternTag("Lock Message");
    pDevice->AddMessage(new System_Message(nsJobHandler::Job::JOBSTATUS_FAILED,
                                           "Sorry, the node reports it's busy. Please try again later.", iWait, sTag),
                        sTag);
    if (!m_pZWaveJobHandler)
        return true;
    const time_t tEarliest = KolderClock::Now() + iWait + 1;
    KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    for (nsJobHandler::Job* pJob : m_pZWaveJobHandler->m_listJob_get())
        if (pJob && pJob->m_pDevice_Basic == pDevice && !pJob->IsDone() &&
            pJob->m_tNextRunAttempt < tEarliest)
            pJob->m_tNextRunAttempt_set(tEarliest);
    return true;
}

bool ZWaveNode::HandlePollUpdate_SceneActuatorConfReport(ZW_ApplicationCommandHandler* pCommand)
{
    const int iScene = pCommand->m_pParams[0];
    const int iLevel = pCommand->m_pParams[1];
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_SceneActuatorConfReport node %d scene %d level %d",
                                        m_cNodeID, iScene, iLevel);
    // The reported level updates the device as a Basic Report would.
    pCommand->m_pParams[0] = uint8_t(iLevel);
    HandlePollUpdate_Basic_Report(pCommand);
    return true;
}
}  // namespace HX
