// HX::InsteonNode: construction by category, the node's persisted data, its variables, child
// devices, poll history, configuration requests and the end of its jobs.
#include "Insteon/InsteonNode.h"

#include <stdlib.h>
#include <string.h>

#include "Devices/Child_Device.h"
#include "Devices/Child_Devices.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Insteon/INJob_ConfigureNode.h"
#include "Insteon/INJob_PollNode.h"
#include "Insteon/INJob_SendData.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"
#include "Insteon/InsteonServiceIds.h"
#include "Insteon/InsteonNumbers.h"

namespace HX
{

namespace
{
const char kSceneControllerFile[] = "D_SceneController1.xml";
const char kComboFile[] = "D_ComboDevice1.xml";
const char kDimmableFile[] = "D_DimmableLight1.xml";
const char kBinaryFile[] = "D_BinaryLight1.xml";
const char kThermostatFile[] = "D_HVAC_ZoneThermostat1.xml";
const char kMotionFile[] = "D_MotionSensor1.xml";
const char kCoveringFile[] = "D_WindowCovering1.xml";
const char kGenericFile[] = "D_GenericIO1.xml";

// One row of the node factory: a category, a subcategory (-1 any), what the node is.
struct NodeKind
{
    int iCategory;
    int iSubCategory;
    bool bMulti;
    const char* sDeviceType;
    const char* sDeviceFile;
    const char* sDescription;
};

const NodeKind kNodeKinds[] = {
    {IN_CAT_GENERALIZED_CONTROLLER, IN_SUB_ACCESS_POINT, false, kSceneControllerType, kSceneControllerFile,
     "_Access Point"},
    {IN_CAT_GENERALIZED_CONTROLLER, -1, false, kSceneControllerType, kSceneControllerFile, nullptr},
    {IN_CAT_DIMMABLE_LIGHTING, IN_SUB_DIMMER_KEYPAD, true, kComboDeviceType, kComboFile, "_Dimmer + Scene Controller"},
    {IN_CAT_DIMMABLE_LIGHTING, -1, false, kDimmableLightType, kDimmableFile, nullptr},
    {IN_CAT_SWITCHED_LIGHTING, IN_SUB_SWITCH_KEYPAD, true, kComboDeviceType, kComboFile, "_Switch + Scene Controller"},
    {IN_CAT_SWITCHED_LIGHTING, -1, false, kBinaryLightType, kBinaryFile, nullptr},
    {IN_CAT_CLIMATE_CONTROL, -1, false, kHvacZoneThermostatType, kThermostatFile, nullptr},
    {IN_CAT_SENSORS_ACTUATORS, IN_SUB_SENSOR_RELAY, true, kComboDeviceType, kComboFile, "IOLinc"},
    {IN_CAT_SENSORS_ACTUATORS, -1, false, kMotionSensorType, kMotionFile, nullptr},
    {IN_CAT_WINDOW_COVERING, -1, false, kWindowCoveringType, kCoveringFile, nullptr},
    {IN_CAT_SECURITY, -1, false, kMotionSensorType, kMotionFile, nullptr},
    {-1, -1, false, kGenericIOType, kGenericFile, nullptr},
};

// The two parts of a multi-part device: key 0 (embedded index 1) and key 1 (embedded index 2).
struct PartKinds
{
    int iCategory;
    int iSubCategory;
    const char* sType[2];
    const char* sFile[2];
    const char* sDescription[2];
};

const PartKinds kPartKinds[] = {
    {IN_CAT_DIMMABLE_LIGHTING, IN_SUB_DIMMER_KEYPAD, {kSceneControllerType, kDimmableLightType},
     {kSceneControllerFile, kDimmableFile}, {"_Scene Controller", "_Dimmer"}},
    {IN_CAT_SWITCHED_LIGHTING, IN_SUB_SWITCH_KEYPAD, {kSceneControllerType, kBinaryLightType},
     {kSceneControllerFile, kBinaryFile}, {"_Scene Controller", "_Switch"}},
    {IN_CAT_SENSORS_ACTUATORS, IN_SUB_SENSOR_RELAY, {kMotionSensorType, kBinaryLightType}, {kMotionFile, kBinaryFile},
     {"_IOLinc Sensor", "_IOLinc Relay"}},
};

const NodeKind& KindOf(uint8_t cCategory, uint8_t cSubCategory)
{
    for (const NodeKind& k : kNodeKinds)
    {
        if ((k.iCategory == -1 || k.iCategory == cCategory) && (k.iSubCategory == -1 || k.iSubCategory == cSubCategory))
            return k;
    }
    return kNodeKinds[sizeof(kNodeKinds) / sizeof(kNodeKinds[0]) - 1];
}

}  // namespace

InsteonNode::InsteonNode(InsteonJobHandler* pHandler, Device_Hubrix* pDevice, const char* sDeviceType,
                         const char* sDeviceFile, const char* sDescription, int iNodeID, uint8_t cCategory,
                         uint8_t cSubCategory, InsteonNode* pParent, uint8_t cEmbeddedIndex)
    : m_pInsteonJobHandler(pHandler),
      m_pParentNode(pParent),
      m_iNodeID(iNodeID),
      m_cCategory(cCategory),
      m_cSubCategory(cSubCategory),
      m_cEmbeddedIndex(cEmbeddedIndex),
      m_sDeviceType(sDeviceType ? sDeviceType : ""),
      m_sDeviceFile(sDeviceFile ? sDeviceFile : ""),
      m_sDescription(sDescription),
      m_pDevice_Hubrix(pDevice)
{
    if (m_pDevice_Hubrix)
        m_pDevice_Hubrix->m_pInsteonNode = this;
    Device_Basic* pBasic = DeviceBasic();
    if (pBasic && m_sDescription && *m_sDescription && pBasic->m_sDescription.empty())
        pBasic->m_sDescription_set(m_sDescription, true);
    if (pBasic && pBasic->m_sDeviceType != m_sDeviceType)
        LoggerWrapper::GetInstance()->Write(1, " InsteonNode::InsteonNode %s cat %x sub %x device %d o:%s!=n:%s",
                                            StringUtils::itoh(m_iNodeID).c_str(), m_cCategory, m_cSubCategory,
                                            pBasic->m_iDevice_Num, pBasic->m_sDeviceType.c_str(), m_sDeviceType);
    SetInitialValues();
}

InsteonNode::~InsteonNode()
{
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::~InsteonNode removing %s device %d",
                                        StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get());
    for (auto& entry : m_listFailedCommands)
        delete entry.second;
    if (m_pInsteonJobHandler)
    {
        auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
        auto it = m_pInsteonJobHandler->m_mapInsteonNode_ByDevice.find(m_iDevice_Num_get());
        if (it != m_pInsteonJobHandler->m_mapInsteonNode_ByDevice.end() && it->second == this)
            m_pInsteonJobHandler->m_mapInsteonNode_ByDevice.erase(it);
    }
    // A request that reaches the device later must not find a deleted node.
    if (m_pDevice_Hubrix && m_pDevice_Hubrix->m_pInsteonNode == this)
        m_pDevice_Hubrix->m_pInsteonNode = nullptr;
}

InsteonNode* InsteonNode::GetInsteonNode(InsteonJobHandler* pHandler, Device_Hubrix* pDevice, int iNodeID,
                                         uint8_t cCategory, uint8_t cSubCategory, InsteonNode*)
{
    const NodeKind& kind = KindOf(cCategory, cSubCategory);
    if (!kind.bMulti)
        return new InsteonNode(pHandler, pDevice, kind.sDeviceType, kind.sDeviceFile, kind.sDescription, iNodeID,
                               cCategory, cSubCategory, nullptr, 0);
    auto* pMulti = new InsteonMultiEmbedded(pHandler, pDevice, kind.sDeviceType, kind.sDeviceFile, kind.sDescription,
                                            iNodeID, cCategory, cSubCategory, nullptr);
    for (const PartKinds& parts : kPartKinds)
    {
        if (parts.iCategory != cCategory || parts.iSubCategory != cSubCategory)
            continue;
        for (uint8_t cKey = 0; cKey < 2; ++cKey)
        {
            std::string sAltID = std::to_string(cKey + 1);
            Device_Hubrix* pPartDevice =
                pHandler && pDevice ? pHandler->GetDeviceForNode(pDevice, sAltID.c_str(), false) : nullptr;
            pMulti->m_mapEmbedded[cKey] =
                new InsteonNode(pHandler, pPartDevice, parts.sType[cKey], parts.sFile[cKey], parts.sDescription[cKey],
                                iNodeID, cCategory, cSubCategory, pMulti, uint8_t(cKey + 1));
        }
    }
    return pMulti;
}

void InsteonNode::GetDeviceType(uint8_t cCategory, uint8_t cSubCategory, const char** psDeviceType,
                                const char** psDeviceFile)
{
    const char* sType = kGenericIOType;
    const char* sFile = kGenericFile;
    switch (cCategory)
    {
        case IN_CAT_GENERALIZED_CONTROLLER: sType = kSceneControllerType, sFile = kSceneControllerFile; break;
        case IN_CAT_DIMMABLE_LIGHTING: sType = kDimmableLightType, sFile = kDimmableFile; break;
        case IN_CAT_SWITCHED_LIGHTING:
            if (cSubCategory == IN_SUB_SWITCH_KEYPAD)
                sType = kComboDeviceType, sFile = kComboFile;
            else
                sType = kBinaryLightType, sFile = kBinaryFile;
            break;
        case IN_CAT_CLIMATE_CONTROL: sType = kHvacZoneThermostatType, sFile = kThermostatFile; break;
        case IN_CAT_SENSORS_ACTUATORS:
            if (cSubCategory != IN_SUB_SENSOR_RELAY)
                sType = kMotionSensorType, sFile = kMotionFile;
            else
                sType = kComboDeviceType, sFile = kComboFile;
            break;
        case IN_CAT_WINDOW_COVERING: sType = kWindowCoveringType, sFile = kCoveringFile; break;
        case IN_CAT_SECURITY: sType = kMotionSensorType, sFile = kMotionFile; break;
        default: break;
    }
    if (psDeviceType)
        *psDeviceType = sType;
    if (psDeviceFile)
        *psDeviceFile = sFile;
}

int InsteonNode::ConvertStringToNodeId(const char* sText)
{
    if (!sText || !isxdigit(static_cast<unsigned char>(*sText)))
        return 0;
    // Eight hexadecimal digits at most: more would not fit an id and say nothing more.
    unsigned long ul = strtoul(std::string(sText, strnlen(sText, 8)).c_str(), nullptr, 16);
    return int(ul);
}

void InsteonNode::SetInitialValues()
{
    Device_Basic* pDevice = DeviceBasic();
    if (!pDevice)
        return;
    Logger* pLog = LoggerWrapper::GetInstance();
    m_bReverseOnOff = GetVariable_int(kHaDevice, "ReverseOnOff", 0) == 1;
    m_cAutoConfigure = static_cast<signed char>(GetVariable_int(kHaDevice, "AutoConfigure", -1));
    if (m_pInsteonJobHandler)
    {
        auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
        m_pInsteonJobHandler->m_mapInsteonNode_ByDevice[pDevice->m_iDevice_Num] = this;
    }
    UpdateCapabilities(GetVariable(kInsteonDevice, "Capabilities"));
    bool bPresent = false;
    std::string sLastUpdate = GetVariable(kHaDevice, "LastUpdate", &bPresent);
    long lLastUpdate = atol(sLastUpdate.c_str());
    if (bPresent && lLastUpdate > 0)
    {
        pLog->Write(26, "InsteonNode::SetInitialValues node %s device %d configured at %ld",
                    StringUtils::itoh(m_iNodeID).c_str(), pDevice->m_iDevice_Num, lLastUpdate);
        m_eConfigured_set(Device_Basic::CONFIGURED_YES, "inst inv");
        NodeConfigured(true);
    }
    else if (bPresent && lLastUpdate < 0)
        pLog->Write(26, "InsteonNode::SetInitialValues node %s device %d last configuration failed",
                    StringUtils::itoh(m_iNodeID).c_str(), pDevice->m_iDevice_Num);
    SetCustomSettings();
}

bool InsteonNode::UpdateCapabilities(std::string sCapabilities)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    if (sCapabilities.empty())
    {
        pLog->Write(2, "InsteonNode::UpdateCapabilities node %s empty -%s- device %d", sNode.c_str(),
                    sCapabilities.c_str(), m_iDevice_Num_get());
        return false;
    }
    size_t iComma = sCapabilities.find(',');
    int iCategory = atoi(sCapabilities.c_str());
    int iSubCategory = iComma == std::string::npos ? 0 : atoi(sCapabilities.c_str() + iComma + 1);
    if (iCategory == m_cCategory && iSubCategory == m_cSubCategory)
        return true;
    ClearNodeSpecificData();
    pLog->Write(2, "InsteonNode::UpdateCapabilities node %s device %d category %d sub %d, but now is %d/%d", sNode.c_str(),
                m_iDevice_Num_get(), m_cCategory, m_cSubCategory, iCategory, iSubCategory);
    return false;
}

std::string InsteonNode::GetCapabilitiesAsString()
{
    return std::to_string(m_cCategory) + "," + std::to_string(m_cSubCategory);
}

void InsteonNode::SaveDataInDatabase(int iDeviceNumber)
{
    auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    pLog->Write(26, "InsteonNode::SaveDataInDatabase node %s device %d", sNode.c_str(), iDeviceNumber);
    if (!DeviceBasic() && iDeviceNumber == 0)
        return;
    if (iDeviceNumber == 0)
        iDeviceNumber = m_iDevice_Num_get();
    SetVariable(kInsteonDevice, "PollSettings", m_iPollFrequency == -1 ? std::string() : std::to_string(m_iPollFrequency));
    std::string sCapabilities = GetCapabilitiesAsString();
    SetVariable(kInsteonDevice, "Capabilities", sCapabilities);
    pLog->Write(26, "InsteonNode::SaveDataInDatabase node %s device %d capabilities %s", sNode.c_str(), iDeviceNumber,
                sCapabilities.c_str());
}

void InsteonNode::ClearNodeSpecificData()
{
    Device_Basic* pDevice = DeviceBasic();
    if (!pDevice)
        return;
    auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
    m_eConfigured_set(Device_Basic::CONFIGURED_NO, "inst clear");
    m_cCategory = IN_CAT_UNKNOWN;
    m_cSubCategory = IN_CAT_UNKNOWN;
    SetVariable(kHaDevice, "LastUpdate", "");
    for (const char* sVariable : {"PollSettings", "Capabilities", "VersionInfo", "ManufacturerInfo", "Neighbors",
                                  "LastReset", "MultiChEndpoint", "MultiChCapabilities"})
        SetVariable(kInsteonDevice, sVariable, "");
    if (!pDevice->m_sManufacturer.empty())
        pDevice->m_sManufacturer_set("", true);
    if (!pDevice->m_sModel.empty())
        pDevice->m_sModel_set("", true);
}

void InsteonNode::ReportChildDevices(Child_Devices* pChildren)
{
    if (!pChildren)
        return;
    std::string sParent = m_pParentNode ? StringUtils::itoh(m_pParentNode->m_iNodeID) : std::string();
    std::string sID = m_cEmbeddedIndex ? std::to_string(m_cEmbeddedIndex) : StringUtils::itoh(m_iNodeID);
    Child_Device* pChild = pChildren->AddChild(sParent.c_str(), sID.c_str(), m_sDescription, nullptr, m_sDeviceType,
                                               m_sDeviceFile, "", "", nullptr, 0, m_cEmbeddedIndex != 0, false);
    if (pChild)
    {
        pChild->AddVariable(kInsteonDevice, "Capabilities", GetCapabilitiesAsString());
        if (m_pInsteonJobHandler)
            for (const auto& v : m_pInsteonJobHandler->Variables_tmp(m_iNodeID))
                pChild->AddVariable(v[0], v[1], v[2]);
    }
    for (auto& entry : m_mapEmbedded)
    {
        if (entry.second)
            entry.second->ReportChildDevices(pChildren);
        else
            LoggerWrapper::GetInstance()->Write(1, "InsteonNode::ReportChildDevices null in embedded for node %s device %d",
                                                StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get());
    }
}

void InsteonNode::m_bLastContactFailed_set(bool bFailed)
{
    Device_Basic* pDevice = DeviceBasic();
    if (bFailed == m_bLastContactFailed || !pDevice)
        return;
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::m_bLastContactFailed_set node %s device %d failed %d",
                                        StringUtils::itoh(m_iNodeID).c_str(), pDevice->m_iDevice_Num, int(bFailed));
    m_bLastContactFailed = bFailed;
    pDevice->SetVariable(kHaDevice, "CommFailure", bFailed ? "1" : "0");
    if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->SetVariable(kInsteonNetwork, "LastError",
                                          ("Node " + std::to_string(m_iNodeID) + " failed").c_str());
}

void InsteonNode::m_cPollHistory_set(uint8_t cCode)
{
    memmove(m_cPollHistory + 1, m_cPollHistory, kPollHistorySize - 1);
    m_cPollHistory[0] = cCode;
    if (m_cPollHistoryCount < kPollHistorySize - 1)
        ++m_cPollHistoryCount;
}

void InsteonNode::GetNodePollHistory(int* piAnswered, int* piWrongNode, int* piNoReply)
{
    int iCounts[4] = {0, 0, 0, 0};
    for (uint8_t c : m_cPollHistory)
        if (c >= 1 && c <= 3)
            ++iCounts[c];
    if (piAnswered)
        *piAnswered = iCounts[1];
    if (piWrongNode)
        *piWrongNode = iCounts[2];
    if (piNoReply)
        *piNoReply = iCounts[3];
}

INJob_ConfigureNode* InsteonNode::ConfigureNode(bool bUrgent, bool bKeepAwake)
{
    InsteonJobHandler* pHandler = m_pInsteonJobHandler;
    if (!pHandler)
        return nullptr;
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    {
        KolderLock lockJobs(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
        auto lock = InsteonJobHandler::LockVariable(pHandler);
        if (!pHandler->m_bAutoConfigure && m_cAutoConfigure != 1)
        {
            pLog->Write(26, "InsteonNode::ConfigureNode %s device %d m_bAutoConfigure turned off", sNode.c_str(),
                        m_iDevice_Num_get());
            return nullptr;
        }
        INJob_ConfigureNode* pFound = nullptr;
        for (nsJobHandler::Job* pJob : pHandler->m_listJob)
        {
            // A finished job is only kept for the listing: it would never run again.
            if (!pJob || pJob->IsDone())
                continue;
            if (auto* pPoll = dynamic_cast<INJob_PollNode*>(pJob))
            {
                if (pPoll->m_pInsteonNode != this)
                    continue;
                pLog->Write(26, "InsteonNode::ConfigureNode aborting poll %s device %d", sNode.c_str(), m_iDevice_Num_get());
                pPoll->Abort(false);
            }
            else if (auto* pConfigure = dynamic_cast<INJob_ConfigureNode*>(pJob))
            {
                if (pConfigure->m_pInsteonNode != this)
                    continue;
                pFound = pConfigure;
                break;
            }
        }
        if (pFound)
        {
            if (bUrgent)
            {
                pFound->m_cPriority_set(INSTEON_PRIORITY_CONFIGURE_ASKED);
                if (pFound->m_pJob_NodeDetails && !pFound->m_pJob_NodeDetails->IsDone())
                    pFound->m_pJob_NodeDetails->m_cPriority_set(INSTEON_PRIORITY_CONFIGURE_ASKED);
            }
            pLog->Write(26, "InsteonNode::ConfigureNode restart config %s device %d", sNode.c_str(), m_iDevice_Num_get());
            // A job that has not reached its stages yet (it waits for the node's identity, often
            // the very message that brought us here), or that runs one right now, has nothing to
            // start again: a restart would only make it skip the link to the modem.
            if (pFound->m_iStageCalled != 0 && pFound->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_RUNNING)
                pFound->RestartAtBeginning();
            return pFound;
        }
    }
    auto* pJob = new INJob_ConfigureNode(pHandler, this, bUrgent, "conf_jh#" + sNode, bKeepAwake);
    std::string sJob = pJob->ToString();
    if (!pHandler->AddJob(pJob))
    {
        delete pJob;
        return nullptr;
    }
    pLog->Write(26, "InsteonNode::ConfigureNode %s device %d added %s", sNode.c_str(), m_iDevice_Num_get(), sJob.c_str());
    return pJob;
}

std::string InsteonNode::GetVariable(const char* sServiceId, const char* sVariable, bool* pbPresent)
{
    Device_Basic* pDevice = DeviceBasic();
    if (!pDevice)
    {
        if (m_pInsteonJobHandler)
            return m_pInsteonJobHandler->GetVariable_tmp(this, sServiceId, sVariable, pbPresent);
        if (pbPresent)
            *pbPresent = false;
        return std::string();
    }
    auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
    const char* s = pDevice->GetVariable(sServiceId, sVariable, false);
    if (pbPresent)
        *pbPresent = s != nullptr;
    return s ? s : "";
}

int InsteonNode::GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault)
{
    bool bPresent = false;
    std::string s = GetVariable(sServiceId, sVariable, &bPresent);
    return bPresent && !s.empty() ? atoi(s.c_str()) : iDefault;
}

void InsteonNode::SetVariable(const char* sServiceId, const char* sVariable, const std::string& sValue)
{
    if (Device_Basic* pDevice = DeviceBasic())
        pDevice->SetVariable(sServiceId, sVariable, sValue.c_str());
    else if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->SetVariable_tmp(this, sServiceId, sVariable, sValue);
}

int InsteonNode::m_iDevice_Num_get()
{
    Device_Basic* pDevice = DeviceBasic();
    return pDevice ? pDevice->m_iDevice_Num : 0;
}

void InsteonNode::m_eConfigured_set(int eConfigured, const char* sReason)
{
    if (Device_Basic* pDevice = DeviceBasic())
        pDevice->m_eConfigured_set(static_cast<Device_Basic::enumConfigured>(eConfigured), sReason, false);
}

Device_Basic* InsteonNode::DeviceBasic()
{
    return m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}

std::string InsteonNode::DeviceName()
{
    Device_Basic* pDevice = DeviceBasic();
    return pDevice ? pDevice->m_sDescription : std::string();
}

void InsteonNode::LogEvent(const char* sDescription, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string sAttributes;
    for (const auto& p : pairs)
        sAttributes += " " + p.first + "=\"" + p.second + "\"";
    Device_Basic* pDevice = DeviceBasic();
    LoggerWrapper::GetInstance()->Write(
        5, "<Event Description=\"%s\" Time=\"%s\" Node=\"%s\" NodeType=\"%s\" NodeDescription=\"%s\"%s/>",
        sDescription ? sDescription : "", StringUtils::AsciiTime(KolderClock::Now()).c_str(),
        StringUtils::itoh(m_iNodeID).c_str(), GetClassName().c_str(), pDevice ? pDevice->m_sDeviceType.c_str() : "",
        sAttributes.c_str());
}

std::string InsteonNode::ToString()
{
    std::string s = "Node " + StringUtils::itoh(m_iNodeID);
    if (Device_Basic* pDevice = DeviceBasic())
        s += " Device " + std::to_string(pDevice->m_iDevice_Num);
    return s;
}

bool InsteonNode::JobCallBack(nsJobHandler::Job*, bool bSuccess, InsteonNode_JobCallBack* pCallBack)
{
    if (!bSuccess)
        return true;
    for (InsteonNode_JobCallBack* p = pCallBack; p; p = p->m_pNext)
    {
        if (p->m_eCallBackType == InsteonNode_JobCallBack::cbt_SetVariable)
            SetVariable(p->m_sServiceId.c_str(), p->m_sVariable.c_str(), p->m_sValue);
    }
    return true;
}

void InsteonNode::NodeConfigured(bool bComplete)
{
    if (bComplete)
    {
        m_eConfigured_set(Device_Basic::CONFIGURED_YES, "inst conf");
        if (DeviceBasic())
        {
            bool bPresent = false;
            std::string sLast = GetVariable(kHaDevice, "LastUpdate", &bPresent);
            if (!bPresent || atol(sLast.c_str()) <= 0)
            {
                std::string sNow = std::to_string(long(KolderClock::Now()));
                SetVariable(kHaDevice, "LastUpdate", sNow);
                GetVariable(kHaDevice, "FirstConfigured", &bPresent);
                if (!bPresent)
                    SetVariable(kHaDevice, "FirstConfigured", sNow);
            }
        }
    }
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::NodeConfigured node %s device %d bComplete %d",
                                        StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get(), int(bComplete));
}

void InsteonNode::QueueFailedCommand(InsteonCommand* pCommand)
{
    if (!pCommand)
        return;
    auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
    if (pCommand->m_ePurgePriorCommand == InsteonCommand::ppc_Purge)
    {
        for (auto it = m_listFailedCommands.begin(); it != m_listFailedCommands.end();)
        {
            if (it->first == this && it->second && it->second->m_cCmd1 == pCommand->m_cCmd1 &&
                it->second->m_cCmd2 == pCommand->m_cCmd2)
            {
                delete it->second;
                it = m_listFailedCommands.erase(it);
            }
            else
                ++it;
        }
    }
    m_listFailedCommands.emplace_back(this, pCommand);
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::QueueFailedCommand node %s device %d command 0x%x/0x%x",
                                        StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get(), pCommand->m_cCmd1,
                                        pCommand->m_cCmd2);
}

void InsteonNode::SendFailedCommands()
{
    InsteonJobHandler* pHandler = m_pInsteonJobHandler;
    if (!pHandler)
        return;
    KolderLock lockJobs(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
    auto lock = InsteonJobHandler::LockVariable(pHandler);
    for (auto& entry : m_listFailedCommands)
    {
        InsteonNode* pNode = entry.first ? entry.first : this;
        LoggerWrapper::GetInstance()->Write(26, "InsteonNode::SendFailedCommands node %s device %d resend command 0x%x/0x%x",
                                            StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get(),
                                            entry.second->m_cCmd1, entry.second->m_cCmd2);
        auto* pJob = new INJob_SendData(pNode, entry.second, pHandler, "send failed node " + std::to_string(m_iNodeID),
                                        "", INJob_SendData::mt_ReplyIfExpected, 0, 0);
        if (!pHandler->AddJob(pJob))
            delete pJob;  // the job owned the command: it goes with it
    }
    m_listFailedCommands.clear();
}

void InsteonNode::AddPollingCommand(InsteonNodeCommandList& listCommand)
{
    for (auto& entry : m_mapEmbedded)
    {
        if (entry.second)
            entry.second->AddPollingCommand(listCommand);
        else
            LoggerWrapper::GetInstance()->Write(1, "InsteonNode::AddPollingCommand null in embedded for node %s device %d",
                                                StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get());
    }
    if (!DeviceBasic())
        return;
    auto add = [&](unsigned char c1, unsigned char c2, const char* sName) {
        listCommand.emplace_back(this, new InsteonCommand(c1, c2, sName, nullptr, InsteonCommand::ppc_Keep, false));
    };
    if (m_cCategory == IN_CAT_DIMMABLE_LIGHTING)
        add(IN_CMD_STATUS_REQUEST, 0x00, "GET_LIGHT_STATUS");
    else if (m_cCategory == IN_CAT_CLIMATE_CONTROL)
    {
        add(IN_CMD_THERMOSTAT_CONTROL, IN_THERMOSTAT_GET_MODE, "GET_MODE");
        add(IN_CMD_THERMOSTAT_CONTROL, IN_THERMOSTAT_GET_AMBIENT, "GET_AMBIENT");
        add(IN_CMD_THERMOSTAT_CONTROL, IN_THERMOSTAT_GET_EQUIPMENT_STATE, "GET_EQUIP_STATE");
        add(IN_CMD_THERMOSTAT_CONTROL, IN_THERMOSTAT_GET_FAN_SPEED, "GET_FAN_SPEED");
    }
}

InsteonMultiEmbedded::InsteonMultiEmbedded(InsteonJobHandler* pHandler, Device_Hubrix* pDevice, const char* sDeviceType,
                                           const char* sDeviceFile, const char* sDescription, int iNodeID,
                                           uint8_t cCategory, uint8_t cSubCategory, InsteonNode* pParent)
    : InsteonNode(pHandler, pDevice, sDeviceType, sDeviceFile, sDescription, iNodeID, cCategory, cSubCategory, pParent, 0)
{
}

InsteonMultiEmbedded::~InsteonMultiEmbedded()
{
    for (auto& entry : m_mapEmbedded)
        delete entry.second;
    m_mapEmbedded.clear();
}

int InsteonMultiEmbedded::HandlePollUpdate(InsteonFrame* pFrame)
{
    for (auto& entry : m_mapEmbedded)
    {
        if (entry.second && entry.second->HandlePollUpdate(pFrame))
            break;
    }
    return 1;
}
}  // namespace HX
