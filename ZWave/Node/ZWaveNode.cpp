#include "ZWave/Node/ZWaveNode.h"

#include <math.h>
#include <openssl/crypto.h>
#include <stdlib.h>

#include <memory>

#include "Devices/Device_Basic.h"
#include "Devices/ServiceIds.h"
#include "Devices/Device_Variable.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Manager/CustomDeviceType.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_Base.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// A variable of a device that may be absent; "" then.
std::string DeviceText(Device_Hubrix* pDevice_Hubrix, const char* sServiceID, const char* sVariable)
{
    if (!pDevice_Hubrix || !pDevice_Hubrix->m_pDevice_Basic)
        return std::string();
    const char* s = pDevice_Hubrix->m_pDevice_Basic->GetVariable(sServiceID, sVariable, true);
    return s ? s : "";
}

// The decimal value of item iIndex of a comma list, 0 when the list is shorter.
int ListInt(const std::vector<std::string>& vect, size_t iIndex)
{
    return iIndex < vect.size() ? StringUtils::BoundedInt(vect[iIndex].c_str()) : 0;
}

// The endpoint an altid stands for: "e3", "m3", "a3", "b3" and "3" all give 3; reduced to 8 bits.
uint8_t EndpointOfAltid(const std::string& sID)
{
    if (sID.size() >= 2 && (sID[0] == 'a' || sID[0] == 'b' || sID[0] == 'e' || sID[0] == 'm'))
        return uint8_t(StringUtils::BoundedInt(sID.c_str() + 1));
    return uint8_t(StringUtils::BoundedInt(sID.c_str()));
}

// The node class that a kit entry names, or null for a name outside the list.
ZWaveNode* BuildByClassName(const std::string& sClass, ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile,
                            Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability, uint8_t cSecurity,
                            uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric, uint8_t cSpecific,
                            CustomDeviceType* pCustomDeviceType, ZWaveNode* pParent)
{
#define HX_BUILD_NODE(CLASS)                                                                                        \
    if (sClass == #CLASS)                                                                                           \
        return new CLASS(pZWaveJobHandler, sDeviceFile, pDevice_Hubrix, cNodeID, cCapability, cSecurity, cReserved, \
                         cBasic, cGeneric, cSpecific, pCustomDeviceType, pParent);
    HX_BUILD_NODE(ZWaveMultiEmbedded)
    HX_BUILD_NODE(ZWaveDimmableLight)
    HX_BUILD_NODE(ZWaveNonDimmableLight)
    HX_BUILD_NODE(ZWaveWindowCovering)
    HX_BUILD_NODE(ZWaveBinarySensor)
    HX_BUILD_NODE(ZWaveMultiLevelSensor)
    HX_BUILD_NODE(ZWaveThermostat)
    HX_BUILD_NODE(ZWaveController)
    HX_BUILD_NODE(ZWaveDoorlock)
    HX_BUILD_NODE(ZWaveAvControlPoint)
#undef HX_BUILD_NODE
    return nullptr;
}

// An id of the node, else of the nearest node above it that knows it; endpoints keep none.
int InheritedId(ZWaveNode* pNode, int32_t ZWaveNode::*pId)
{
    for (; pNode; pNode = pNode->m_pZWaveNode_Parent)
        if (pNode->*pId)
            return pNode->*pId;
    return 0;
}
}  // namespace

ZWaveNode::ZWaveNode(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile, Device_Hubrix* pDevice_Hubrix,
                     uint8_t cNodeID, uint8_t cCapability, uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic,
                     uint8_t cGeneric, uint8_t cSpecific, CustomDeviceType* pCustomDeviceType,
                     ZWaveNode* pZWaveNode_Parent)
    : m_pZWaveJobHandler(pZWaveJobHandler),
      m_pZWaveNode_Parent(pZWaveNode_Parent),
      m_cNodeID(cNodeID),
      m_cCapability(cCapability),
      m_cSecurity(cSecurity),
      m_cReserved(cReserved),
      m_cBasic(cBasic),
      m_cGeneric(cGeneric),
      m_cSpecific(cSpecific),
      m_sDeviceFile(sDeviceFile ? sDeviceFile : ""),
      m_pCustomDeviceType(pCustomDeviceType),
      m_pDevice_Hubrix(pDevice_Hubrix && pDevice_Hubrix->m_pDevice_Basic ? pDevice_Hubrix : nullptr)
{
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    LoggerWrapper::GetInstance()->Write(
        999, "RAVAZA: ZWaveNode::ZWaveNode node %d device %d id %s parent %d kit %d children %d", m_cNodeID,
        m_iDevice_Num_get(), pDevice ? pDevice->m_sID.c_str() : "",
        m_pZWaveNode_Parent ? m_pZWaveNode_Parent->m_cNodeID : 0,
        m_pCustomDeviceType ? m_pCustomDeviceType->m_iPK_KitDevice : 0,
        pDevice ? pDevice->m_hxc_Device_Basic_children.m_iCount : 0);

    if (m_pCustomDeviceType && m_pCustomDeviceType->m_iBasicClass)
        m_cBasicClass = uint8_t(m_pCustomDeviceType->m_iBasicClass);
    else if (m_pZWaveNode_Parent && m_pZWaveNode_Parent->m_pCustomDeviceType &&
             m_pZWaveNode_Parent->m_pCustomDeviceType->m_iBasicClass)
        m_cBasicClass = uint8_t(m_pZWaveNode_Parent->m_pCustomDeviceType->m_iBasicClass);
    else
        m_cBasicClass = COMMAND_CLASS_BASIC;
    m_bNotListening = !(m_cCapability & 0x80) && !(m_cSecurity & 0x60);
    memset(m_cPollHistory, 0, sizeof(m_cPollHistory));
    m_cPollHistoryCount = 0;
    if (m_pDevice_Hubrix)
        m_pDevice_Hubrix->m_pZWaveNode = this;

    // The subclass is not built yet: the restore always runs in its plain form.
    ZWaveNode::SetInitialValues();

    // Endpoint descriptions: "endpoint,generic,specific,class,..." lines (Multi Channel) or
    // "class,instances" lines (Multi Instance).
    std::map<uint8_t, std::string> mapCapability;
    const char* sMultiCh = GetVariable(kZWaveDevice, "MultiChCapabilities", false);
    if (sMultiCh)
    {
        for (const std::string& sLine : StringUtils::Split(sMultiCh, "\n", true))
        {
            const size_t iComma = sLine.find(',');
            if (iComma == std::string::npos)
            {
                LoggerWrapper::GetInstance()->Write(
                    1, "ZWaveNode::ZWaveNode node %d malformed sMultiChannelCapability %s", m_cNodeID, sMultiCh);
                continue;
            }
            mapCapability[uint8_t(StringUtils::BoundedInt(sLine.substr(0, iComma).c_str()))] = sLine.substr(iComma + 1);
        }
    }

    // A version not reported yet (255) reads as -1: such a root speaks Multi Instance.
    const bool bMultiChannel = ClassVersion(COMMAND_CLASS_MULTI_CHANNEL, -1) >= 2;

    if (pDevice)
    {
        UserData* pUserData = Engine() ? Engine()->m_pUserData_get() : nullptr;
        if (m_pCustomDeviceType && m_pCustomDeviceType->m_bInvisible != pDevice->m_bInvisible)
        {
            pDevice->m_bInvisible = m_pCustomDeviceType->m_bInvisible;
            if (pUserData)
                pUserData->SetDeviceAttributeInDB(pDevice, "invisible", pDevice->m_bInvisible ? "1" : "0");
        }
        if (m_pCustomDeviceType && m_pCustomDeviceType->m_iCategory &&
            m_pCustomDeviceType->m_iCategory != pDevice->m_iCategory_Num)
            pDevice->m_iCategory_Num_set(m_pCustomDeviceType->m_iCategory, true);
        if (m_pCustomDeviceType && m_pCustomDeviceType->m_iSubCategory && pDevice->m_iSubCategory_Num <= 0 &&
            m_pCustomDeviceType->m_iSubCategory != pDevice->m_iSubCategory_Num)
            pDevice->m_iSubCategory_Num_set(m_pCustomDeviceType->m_iSubCategory, true);

        hxc& children = pDevice->m_hxc_Device_Basic_children;
        for (int i = 0; i < children.m_iCount; ++i)
        {
            auto* pChild = static_cast<Device_Basic*>(children.m_pPointers[i]);
            if (!pChild)
                continue;
            if (!pChild->m_pDevice_Hubrix)
            {
                LoggerWrapper::GetInstance()->Write(
                    1, "ZWaveNode::ZWaveNode node %d device %d id %s ptr is NULL this %p", m_cNodeID,
                    pChild->m_iDevice_Num, pChild->m_sID.c_str(), static_cast<void*>(this));
                continue;
            }
            const uint8_t cEndpoint = EndpointOfAltid(pChild->m_sID);
            if (!cEndpoint)
                continue;
            ZWaveNode* pEndpoint = nullptr;
            if (bMultiChannel)
            {
                auto it = mapCapability.find(cEndpoint);
                if (it == mapCapability.end())
                    pEndpoint = GetZWaveNode(m_pZWaveJobHandler, pChild->m_pDevice_Hubrix, m_cNodeID, m_cCapability,
                                             m_cSecurity, m_cReserved, m_cBasic, m_cGeneric, m_cSpecific, this);
                else
                {
                    const std::vector<std::string> vectValues = StringUtils::Split(it->second, ",", true);
                    pEndpoint = GetZWaveNode(m_pZWaveJobHandler, pChild->m_pDevice_Hubrix, m_cNodeID, m_cCapability,
                                             m_cSecurity, m_cReserved, m_cBasic, uint8_t(ListInt(vectValues, 0)),
                                             uint8_t(ListInt(vectValues, 1)), this);
                    for (size_t iValue = 2; iValue < vectValues.size(); ++iValue)
                    {
                        const uint8_t cClass = uint8_t(ListInt(vectValues, iValue));
                        if (cClass)
                            pEndpoint->m_mapCommandClasses_Add(cClass, CommandClass_Plain, nullptr);
                    }
                }
            }
            else
            {
                pEndpoint = GetZWaveNode(m_pZWaveJobHandler, pChild->m_pDevice_Hubrix, m_cNodeID, m_cCapability,
                                         m_cSecurity, m_cReserved, m_cBasic, m_cGeneric, m_cSpecific, this);
                for (const auto& entry : mapCapability)
                    if (entry.first && StringUtils::BoundedInt(entry.second.c_str()) >= cEndpoint)
                        pEndpoint->m_mapCommandClasses_Add(entry.first, CommandClass_Plain, nullptr);
            }
            LoggerWrapper::GetInstance()->Write(
                999, "ZWaveNode::ZWaveNode node %d device %d id %s child %s child_node %d this %p", m_cNodeID,
                pDevice->m_iDevice_Num, pDevice->m_sID.c_str(), pChild->m_sID.c_str(),
                pEndpoint ? pEndpoint->m_cNodeID : 0, static_cast<void*>(this));
            if (pEndpoint)
            {
                // A child altid listed twice would leave the first node without owner.
                auto itOld = m_mapChildren.find(pChild->m_sID);
                if (itOld != m_mapChildren.end() && itOld->second && itOld->second != pEndpoint)
                    delete itOld->second;
                m_mapChildren[pChild->m_sID] = pEndpoint;
                pEndpoint->m_cEndpoint = cEndpoint;
                if (bMultiChannel)
                    pEndpoint->m_bMultiChannel = true;
            }
        }
    }
    LoggerWrapper::GetInstance()->Write(999, "ZWaveNode::ZWaveNode node %d device %d id %s DONE WITH %d this %p",
                                        m_cNodeID, m_iDevice_Num_get(), pDevice ? pDevice->m_sID.c_str() : "",
                                        int(m_mapChildren.size()), static_cast<void*>(this));
    // From now on a received frame may name this node (its endpoints made themselves known above).
    ZWaveJobHandler::NodeMade(this);
}

ZWaveNode::~ZWaveNode()
{
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::~ZWaveNode removing %d", m_cNodeID);
    DeleteChildren();
    // A received frame still on its way to this node (alarm 52) goes with it.
    ZWaveJobHandler::NodeFreed(this);
    // The last decrypted command may hold a user code.
    OPENSSL_cleanse(m_vectDecrypted.data(), m_vectDecrypted.size());
    if (m_pZWaveJobHandler)
    {
        // Jobs of this node must not reach it once it is gone: every job kind that keeps a node
        // loses it, which ends a queued job when it next runs, and the waiting ones are aborted
        // now. Done jobs waiting for their deletion lose it too (their log lines and destructors
        // would name it).
        KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        auto lose = [this](nsJobHandler::Job* pJob) {
            auto* pZWJob = dynamic_cast<ZWJob_Base*>(pJob);
            return pZWJob && pZWJob->LoseNode(this);
        };
        for (nsJobHandler::Job* pJob : m_pZWaveJobHandler->m_listJob_get())
        {
            if (!lose(pJob))
                continue;
            if (!pJob->IsDone() && pJob->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_RUNNING &&
                pJob->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_PENDINGDATA)
                pJob->nsJobHandler::Job::Abort(false);
        }
        for (auto& entry : m_pZWaveJobHandler->m_listJob_Delete_get())
            lose(entry.second);
    }
    {
        // No map of the manager and no device may keep pointing at a node that is gone.
        std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
        if (m_pZWaveJobHandler)
        {
            for (auto it = m_pZWaveJobHandler->m_mapZWaveNode_ByDevice.begin();
                 it != m_pZWaveJobHandler->m_mapZWaveNode_ByDevice.end();)
                it = it->second == this ? m_pZWaveJobHandler->m_mapZWaveNode_ByDevice.erase(it) : std::next(it);
            for (auto it = m_pZWaveJobHandler->m_mapZWaveNode_ByID.begin();
                 it != m_pZWaveJobHandler->m_mapZWaveNode_ByID.end();)
                it = it->second == this ? m_pZWaveJobHandler->m_mapZWaveNode_ByID.erase(it) : std::next(it);
        }
        if (m_pDevice_Hubrix && m_pDevice_Hubrix->m_pZWaveNode == this)
            m_pDevice_Hubrix->m_pZWaveNode = nullptr;
    }
    for (auto& entry : m_listFailedCommands)
        delete entry.second;
    m_listFailedCommands.clear();
    for (auto& entry : m_mapCommandClasses)
        delete entry.second;
    m_mapCommandClasses.clear();
    for (auto& entry : m_mapUserCodeInfo)
        delete entry.second;
    m_mapUserCodeInfo.clear();
}

void ZWaveNode::DeleteChildren()
{
    // Take the map first: an endpoint's destructor must not find itself in it again.
    std::map<std::string, ZWaveNode*> mapChildren;
    mapChildren.swap(m_mapChildren);
    for (auto& entry : mapChildren)
        delete entry.second;
}

ZWaveNode* ZWaveNode::GetZWaveNode(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID,
                                   uint8_t cCapability, uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic,
                                   uint8_t cGeneric, uint8_t cSpecific, ZWaveNode* pZWaveNode_Parent)
{
    if (pDevice_Hubrix && !pDevice_Hubrix->m_pDevice_Basic)
        pDevice_Hubrix = nullptr;
    CustomDeviceType* pCustomDeviceType = nullptr;
    if (ZWaveNode* pNode =
            GetCustomZWaveNode(&pCustomDeviceType, pZWaveJobHandler, pDevice_Hubrix, cNodeID, cCapability, cSecurity,
                               cReserved, cBasic, cGeneric, cSpecific, pZWaveNode_Parent))
        return pNode;

    const std::string sDeviceFile =
        pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic->m_sUpnpDevFilename : GetDeviceFile(cGeneric, cSpecific, 0);
    const char* sFile = sDeviceFile.c_str();
#define HX_NEW_NODE(CLASS)                                                                                           \
    new CLASS(pZWaveJobHandler, sFile, pDevice_Hubrix, cNodeID, cCapability, cSecurity, cReserved, cBasic, cGeneric, \
              cSpecific, pCustomDeviceType, pZWaveNode_Parent)
    if (pDevice_Hubrix && StringUtils::BoundedInt(DeviceText(pDevice_Hubrix, kZWaveDevice, "MultiChEndpoint").c_str()))
        return HX_NEW_NODE(ZWaveMultiEmbedded);
    switch (cGeneric)
    {
        case GENERIC_TYPE_GENERIC_CONTROLLER:
        case GENERIC_TYPE_STATIC_CONTROLLER:
        case GENERIC_TYPE_SWITCH_REMOTE:
            return HX_NEW_NODE(ZWaveController);
        case GENERIC_TYPE_AV_CONTROL_POINT:
            return HX_NEW_NODE(ZWaveAvControlPoint);
        case GENERIC_TYPE_THERMOSTAT:
            return HX_NEW_NODE(ZWaveThermostat);
        case GENERIC_TYPE_WINDOW_COVERING:
            return HX_NEW_NODE(ZWaveWindowCovering);
        case GENERIC_TYPE_SWITCH_BINARY:
            return HX_NEW_NODE(ZWaveNonDimmableLight);
        case GENERIC_TYPE_SWITCH_MULTILEVEL:
            if (cSpecific == SPECIFIC_TYPE_MOTOR_MULTIPOSITION || cSpecific == SPECIFIC_TYPE_CLASS_A_MOTOR_CONTROL ||
                cSpecific == SPECIFIC_TYPE_CLASS_B_MOTOR_CONTROL || cSpecific == SPECIFIC_TYPE_CLASS_C_MOTOR_CONTROL)
                return HX_NEW_NODE(ZWaveWindowCovering);
            return HX_NEW_NODE(ZWaveDimmableLight);
        case GENERIC_TYPE_SENSOR_BINARY:
        case GENERIC_TYPE_SENSOR_ALARM:
            return HX_NEW_NODE(ZWaveBinarySensor);
        case GENERIC_TYPE_SENSOR_MULTILEVEL:
            return HX_NEW_NODE(ZWaveMultiLevelSensor);
        case GENERIC_TYPE_ENTRY_CONTROL:
            return HX_NEW_NODE(ZWaveDoorlock);
        default:
            LoggerWrapper::GetInstance()->Write(
                2, "ZWaveNode::GetZWaveNode node %d unknown generic %d basic %d specific %d template %s", cNodeID,
                cGeneric, cBasic, cSpecific, sFile);
            return HX_NEW_NODE(ZWaveNode);
    }
#undef HX_NEW_NODE
}

ZWaveNode* ZWaveNode::GetCustomZWaveNode(CustomDeviceType** ppCustomDeviceType, ZWaveJobHandler* pZWaveJobHandler,
                                         Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability,
                                         uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric,
                                         uint8_t cSpecific, ZWaveNode* pZWaveNode_Parent)
{
    if (!pDevice_Hubrix || !pDevice_Hubrix->m_pDevice_Basic || !pZWaveJobHandler)
        return nullptr;
    const std::string sManufacturerInfo = DeviceText(pDevice_Hubrix, kZWaveDevice, "ManufacturerInfo");
    if (sManufacturerInfo.empty())
        return nullptr;
    const std::string sCapabilities = DeviceText(pDevice_Hubrix, kZWaveDevice, "Capabilities");
    if (sCapabilities.empty())
        return nullptr;
    // The stored protocol information must be this node's, else the stored ids are another device's.
    const std::string sProtocol = sCapabilities.substr(0, sCapabilities.find('|'));
    if (sProtocol.empty())
        return nullptr;
    const std::vector<std::string> vectProtocol = StringUtils::Split(sProtocol, ",");
    const uint8_t acGiven[6] = {cCapability, cSecurity, cReserved, cBasic, cGeneric, cSpecific};
    for (size_t i = 0; i < 6; ++i)
        if (uint8_t(ListInt(vectProtocol, i)) != acGiven[i])
            return nullptr;

    const std::vector<std::string> vectIds = StringUtils::Split(sManufacturerInfo, ",");
    CustomDeviceType* pType = pZWaveJobHandler->FindCustomDeviceType(
        cNodeID, ListInt(vectIds, 0), ListInt(vectIds, 1), ListInt(vectIds, 2), cBasic, cGeneric, cSpecific, "");
    if (!pType)
        return nullptr;
    *ppCustomDeviceType = pType;
    Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
    if (!pType->m_sManufacturer.empty() && pType->m_sManufacturer != pDevice->m_sManufacturer)
        pDevice->m_sManufacturer_set(pType->m_sManufacturer, true);
    if (!pType->m_sModel.empty() && pType->m_sModel != pDevice->m_sModel)
        pDevice->m_sModel_set(pType->m_sModel, true);
    ZWaveNode* pNode =
        BuildByClassName(pType->m_sZWaveClass, pZWaveJobHandler, pType->m_sDeviceFile.c_str(), pDevice_Hubrix, cNodeID,
                         cCapability, cSecurity, cReserved, cBasic, cGeneric, cSpecific, pType, pZWaveNode_Parent);
    if (!pNode)
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::GetCustomZWaveNode bad node %d class %s", cNodeID,
                                            pType->m_sZWaveClass.c_str());
    return pNode;
}

const char* ZWaveNode::GetClassName()
{
    return "ZWaveNode";
}

std::string ZWaveNode::ToString()
{
    std::string s = "Node " + std::to_string(m_cNodeID);
    if (m_pDevice_Hubrix)
        s += " Device " + std::to_string(m_iDevice_Num_get());
    return s;
}

bool ZWaveNode::IsRemoteControl()
{
    if (m_sDeviceFile != "D_RemoteControl1.xml" && m_sDeviceFile != "D_ZWaveNetwork.xml")
        return false;
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    return m_mapCommandClasses.empty() || m_mapCommandClasses.count(COMMAND_CLASS_BATTERY) != 0;
}

namespace
{
// The engine of a node: its device's, else the network's; null when neither has one.
NetworkHost* EngineOfNode(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix)
{
    if (pDevice_Hubrix && pDevice_Hubrix->m_pDevice_Basic && pDevice_Hubrix->m_pDevice_Basic->m_pJobHandler_Hubrix)
        return NetworkHost::Of(pDevice_Hubrix->m_pDevice_Basic->m_pJobHandler_Hubrix);
    return pZWaveJobHandler && pZWaveJobHandler->m_pZWave ? pZWaveJobHandler->m_pZWave->m_pJobHandler : nullptr;
}
}  // namespace

NetworkHost* ZWaveNode::Engine()
{
    return EngineOfNode(m_pZWaveJobHandler, m_pDevice_Hubrix);
}

kolder_pthread_mutex_t* ZWaveNode::VariableMutex(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix)
{
    NetworkHost* pEngine = EngineOfNode(pZWaveJobHandler, pDevice_Hubrix);
    return pEngine ? pEngine->m_mutexVariable_get() : nullptr;
}

kolder_pthread_mutex_t* ZWaveNode::VariableMutexOrProcess(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode)
{
    if (kolder_pthread_mutex_t* pMutex = VariableMutex(pZWaveJobHandler, pNode ? pNode->m_pDevice_Hubrix : nullptr))
        return pMutex;
    // The job's manager has no engine (tests) or the job none: the node's own network's face.
    return pNode && pNode->m_pZWaveJobHandler != pZWaveJobHandler ? VariableMutex(pNode->m_pZWaveJobHandler, nullptr)
                                                                   : nullptr;
}

std::unique_ptr<KolderLock> ZWaveNode::LockMutex(kolder_pthread_mutex_t* pMutex, const char* sFile, int iLine)
{
    return pMutex ? std::make_unique<KolderLock>(pMutex, sFile, iLine) : nullptr;
}

std::unique_ptr<KolderLock> ZWaveNode::LockVariable(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix,
                                                    const char* sFile, int iLine)
{
    return LockMutex(VariableMutex(pZWaveJobHandler, pDevice_Hubrix), sFile, iLine);
}

std::unique_ptr<KolderLock> ZWaveNode::LockVariable(const char* sFile, int iLine)
{
    return LockVariable(m_pZWaveJobHandler, m_pDevice_Hubrix, sFile, iLine);
}

Device_Basic* ZWaveNode::DeviceOf(ZWaveNode* pNode)
{
    return pNode && pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}

bool ZWaveNode::ReportTooShort(ZW_ApplicationCommandHandler* pCommand, unsigned iNeeded, const char* sHandler,
                               bool bShowLength, const char* sWhat)
{
    if (pCommand && pCommand->m_pParams && pCommand->m_cParamsLen >= iNeeded)
        return false;
    if (bShowLength)
        LoggerWrapper::GetInstance()->Write(2, "%s node %d device %d %s: %d bytes", sHandler, m_cNodeID,
                                            m_iDevice_Num_get(), sWhat, pCommand ? int(pCommand->m_cParamsLen) : -1);
    else
        LoggerWrapper::GetInstance()->Write(2, "%s node %d device %d %s", sHandler, m_cNodeID, m_iDevice_Num_get(),
                                            sWhat);
    return true;
}

int ZWaveNode::m_eConfigured_get()
{
    return m_pDevice_Hubrix ? int(m_pDevice_Hubrix->m_pDevice_Basic->m_eConfigured) : 0;
}

void ZWaveNode::m_eConfigured_set(int eConfigured, const char* sReason)
{
    if (m_pDevice_Hubrix)
        m_pDevice_Hubrix->m_pDevice_Basic->m_eConfigured_set(Device_Basic::enumConfigured(eConfigured), sReason, false);
}

int ZWaveNode::m_iManufacturer_get()
{
    return InheritedId(this, &ZWaveNode::m_iManufacturer);
}

int ZWaveNode::m_iProductType_get()
{
    return InheritedId(this, &ZWaveNode::m_iProductType);
}

int ZWaveNode::m_iProduct_get()
{
    return InheritedId(this, &ZWaveNode::m_iProduct);
}

int ZWaveNode::m_iDevice_Num_get()
{
    return m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num : 0;
}

const char* ZWaveNode::GetVariable(const char* sServiceID, const char* sVariable, bool bEmptyIfMissing)
{
    if (m_pDevice_Hubrix)
        return m_pDevice_Hubrix->m_pDevice_Basic->GetVariable(sServiceID, sVariable, bEmptyIfMissing);
    if (m_pZWaveJobHandler)
        return m_pZWaveJobHandler->GetVariable_tmp(this, sServiceID, sVariable, bEmptyIfMissing);
    return bEmptyIfMissing ? "" : nullptr;
}

int ZWaveNode::GetVariable_int(const char* sServiceID, const char* sVariable, int iDefault)
{
    if (m_pDevice_Hubrix)
        return m_pDevice_Hubrix->m_pDevice_Basic->GetVariable_int(sServiceID, sVariable, iDefault);
    if (m_pZWaveJobHandler)
        return m_pZWaveJobHandler->GetVariable_int_tmp(this, sServiceID, sVariable, iDefault);
    return iDefault;
}

double ZWaveNode::GetVariable_double(const char* sServiceID, const char* sVariable, double dDefault)
{
    if (m_pDevice_Hubrix)
        return m_pDevice_Hubrix->m_pDevice_Basic->GetVariable_double(sServiceID, sVariable, dDefault);
    if (m_pZWaveJobHandler)
        return m_pZWaveJobHandler->GetVariable_double_tmp(this, sServiceID, sVariable, dDefault);
    return dDefault;
}

void ZWaveNode::SetVariable(const char* sServiceID, const char* sVariable, const char* sValue, bool bSilent)
{
    if (!m_pDevice_Hubrix)
    {
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->SetVariable_tmp(this, sServiceID, sVariable, sValue);
        return;
    }
    Device_Basic* pDevice = m_pDevice_Hubrix->m_pDevice_Basic;
    if (!bSilent)
    {
        pDevice->SetVariable(sServiceID, sVariable, sValue);
        return;
    }
    if (Device_Variable* pVariable = pDevice->GetDevice_Variable(sServiceID, sVariable, true))
        pVariable->m_szValue_silent_set(sValue);
}

void ZWaveNode::m_bLastContactFailed_set(bool bFailed, const char* sReason, bool bForce)
{
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveNode::m_bLastContactFailed_set device %d = %d, force %d, m_bNotListening %d %s", m_iDevice_Num_get(),
        int(bFailed), int(bForce), int(m_bNotListening), sReason ? sReason : "");
    // A sleeping node misses contacts by design; only a forced failure counts for it.
    if (!bForce && m_bNotListening && bFailed)
    {
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::m_bLastContactFailed_set device %d skipping",
                                            m_iDevice_Num_get());
        return;
    }
    if (bFailed)
    {
        const char* sWatts = GetVariable(kEnergyMetering, "Watts", false);
        if (sWatts && *sWatts)
            SetVariable(kEnergyMetering, "Watts", "");
    }
    if (m_pDevice_Hubrix)
        m_pDevice_Hubrix->m_pDevice_Basic->m_iLastContactFailed_set(bFailed ? 1 : 0, sReason, false);
}

void ZWaveNode::ConvertLongToPtr(uint8_t* pData, long iValue, int iCount)
{
    const uint32_t dwValue = uint32_t(iValue);
    if (iCount < 2 || iCount > 4)
    {
        pData[0] = uint8_t(dwValue);
        return;
    }
    for (int i = 0; i < iCount; ++i)
        pData[i] = uint8_t(dwValue >> (8 * (iCount - 1 - i)));
}

int ZWaveNode::ConvertPtrToSize(const uint8_t* pData, uint8_t cSize, bool bSigned)
{
    switch (cSize)
    {
        case 2:
        {
            const uint16_t wValue = uint16_t((pData[0] << 8) | pData[1]);
            return bSigned ? int(int16_t(wValue)) : int(wValue);
        }
        case 3:
            return (pData[0] << 16) | (pData[1] << 8) | pData[2];
        case 4:
            return int32_t((uint32_t(pData[0]) << 24) | (uint32_t(pData[1]) << 16) | (uint32_t(pData[2]) << 8) |
                           uint32_t(pData[3]));
        default:
            return bSigned ? int(int8_t(pData[0])) : int(pData[0]);
    }
}

double ZWaveNode::ConvertPtrToDouble(const uint8_t* pData, uint8_t cSize, int iPrecision, bool bSigned)
{
    return double(ConvertPtrToSize(pData, cSize, bSigned)) / pow(10.0, iPrecision);
}
}  // namespace HX
