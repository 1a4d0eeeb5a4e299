// Multi-channel endpoints and node children: the endpoint, capability, instance and supported
// sensor reports that record what a node holds behind its id, the child records the device model
// is synchronised with, and the node that shows one sensor type.
#include <cstdint>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Child_Device.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Child_Devices.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "JobHandler.h"
#include "ZWave/Manager/CustomDeviceType.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// The variable's text, "" when absent.
std::string Text(ZWaveNode* pNode, const char* sVariable)
{
    return pNode->GetVariable(kZWaveDevice, sVariable, true);
}

// The line of MultiChCapabilities whose first field is sKey replaced by sLine (a line already ends
// with a line feed), or sLine appended when there is none: a repeated report never grows the text.
std::string ReplaceLine(const std::string& sOld, const std::string& sKey, const std::string& sLine)
{
    std::string sNew;
    bool bReplaced = false;
    size_t iStart = 0;
    while (iStart < sOld.size())
    {
        size_t iEnd = sOld.find('\n', iStart);
        iEnd = iEnd == std::string::npos ? sOld.size() : iEnd + 1;
        const std::string sThis = sOld.substr(iStart, iEnd - iStart);
        const size_t iComma = sThis.find(',');
        if (!bReplaced && iComma != std::string::npos && sThis.substr(0, iComma) == sKey)
        {
            sNew += sLine;
            bReplaced = true;
        }
        else
            sNew += sThis;
        iStart = iEnd;
    }
    if (!bReplaced)
        sNew += sLine;
    return sNew;
}

// The steps of ReportChildDevices.

// The node's kit device type, when one is known: its device file, kit, category and subcategory
// go to the node and its device; its name (for a device without its own description) and JSON
// file to sDescription and sJsonFile.
CustomDeviceType* ApplyKitDeviceType(ZWaveNode* pNode, Device_Basic* pDevice, const std::string& sAltID,
                                     std::string& sDescription, std::string& sJsonFile)
{
    CustomDeviceType* pType = nullptr;
    if (pNode->m_iManufacturer && pNode->m_pZWaveJobHandler)
        pType = pNode->m_pZWaveJobHandler->FindCustomDeviceType(
            pNode->m_cNodeID, pNode->m_iManufacturer, pNode->m_iProductType, pNode->m_iProduct, pNode->m_cBasic,
            pNode->m_cGeneric, pNode->m_cSpecific, pNode->m_cEndpoint && pDevice ? sAltID : std::string());
    if (!pType)
        return nullptr;
    if (!pType->m_sDeviceFile.empty() && pType->m_sDeviceFile != pNode->m_sDeviceFile)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReportChildDevices node %d has custom file %s instead of %s",
                                            pNode->m_cNodeID, pType->m_sDeviceFile.c_str(),
                                            pNode->m_sDeviceFile.c_str());
        pNode->m_sDeviceFile = pType->m_sDeviceFile;
    }
    if (pDevice && pType->m_iPK_KitDevice && pType->m_iPK_KitDevice != pDevice->m_iPnpID)
        pDevice->m_iPnpID_set(pType->m_iPK_KitDevice, true);
    if (!pType->m_sName.empty() && (!pDevice || pDevice->m_sDescription.empty() || pDevice->m_sDescription[0] == '_'))
        sDescription = pType->m_sName;
    if (pDevice && pType->m_iCategory && pType->m_iCategory != pDevice->m_iCategory_Num)
        pDevice->m_iCategory_Num_set(pType->m_iCategory, true);
    if (pDevice && pType->m_iSubCategory && pDevice->m_iSubCategory_Num <= 0 &&
        pType->m_iSubCategory != pDevice->m_iSubCategory_Num)
        pDevice->m_iSubCategory_Num_set(pType->m_iSubCategory, true);
    sJsonFile = pType->m_sJsonFile;
    return pType;
}

// The child id: the node id on a root; on an endpoint its kind (from the device's id: binary
// sensor, multilevel sensor, alarm, else endpoint) and number.
std::string ReportedChildId(ZWaveNode* pNode, const std::string& sAltID)
{
    if (!pNode->m_cEndpoint)
        return std::to_string(int(pNode->m_cNodeID));
    const char cKind = sAltID.find('b') != std::string::npos   ? 'b'
                       : sAltID.find('m') != std::string::npos ? 'm'
                       : sAltID.find('a') != std::string::npos ? 'a'
                                                               : 'e';
    return cKind + std::to_string(int(pNode->m_cEndpoint));
}

// A generic endpoint whose AlarmType names a smoke, CO, CO2, flood or motion sensor is shown as
// one.
void ApplyAlarmSensorKind(ZWaveNode* pNode, Device_Basic* pDevice, std::string& sJsonFile, std::string& sDescription)
{
    const std::string sAlarm = Text(pNode, "AlarmType");
    if (sAlarm.compare(0, 2, "0x") != 0)
        return;
    static const struct
    {
        int iNumber;
        const char* sFile;
        const char* sJson;
        const char* sDescription;
    } kAlarms[] = {
        {1, "D_SmokeSensor1.xml", "D_SmokeSensor1.json", "_Smoke Sensor"},
        {2, "D_SmokeSensor1.xml", "D_COSensor1.json", "_CO Sensor"},
        {3, "D_SmokeSensor1.xml", "D_COSensor1.json", "_GET_LANG(co2_sensor,CO2 Sensor)"},
        {5, "D_FloodSensor1.xml", "D_LeakSensor1.json", "_Flood Sensor"},
        {7, "D_MotionSensor1.xml", "D_MotionSensor1.json", "_Motion Sensor"},
    };
    const int iNumber = StringUtils::BoundedInt(sAlarm.c_str() + 2);
    for (const auto& alarm : kAlarms)
        if (alarm.iNumber == iNumber)
        {
            pNode->m_sDeviceFile = alarm.sFile;
            sJsonFile = alarm.sJson;
            sDescription = alarm.sDescription;
            if (pDevice)
                pDevice->m_sUpnpDevFilename_set(pNode->m_sDeviceFile, true);
        }
}

// The node's variables in its own record: model, classes, neighbours, sensor types, a default
// wake-up interval, and the variables its services gathered meanwhile.
void AddReportedVariables(ZWaveNode* pNode, Child_Device* pRecord)
{
    if (pNode->m_iManufacturer || pNode->m_iProductType || pNode->m_iProduct)
        pRecord->AddVariable(kZWaveDevice, "ManufacturerInfo", pNode->GetModelAsString());
    bool bHasClasses;
    {
        auto pLock = pNode->LockVariable(__FILE__, __LINE__);
        bHasClasses = !pNode->m_mapCommandClasses.empty();
    }
    if (bHasClasses)
        pRecord->AddVariable(kZWaveDevice, "Capabilities", pNode->GetCapabilitiesAsString());
    const std::string sNeighbors = pNode->GetNeighborsAsString();
    if (!sNeighbors.empty())
        pRecord->AddVariable(kZWaveDevice, "Neighbors", sNeighbors);
    for (const char* sVariable : {"SensorBiType", "SensorMlType"})
    {
        const std::string s = Text(pNode, sVariable);
        if (!s.empty())
            pRecord->AddVariable(kZWaveDevice, sVariable, s);
    }
    if (pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_WAKE_UP) &&
        !pNode->GetVariable(kZWaveDevice, "WakeupInterval", false))
        pRecord->AddVariable(kZWaveDevice, "WakeupInterval", "1800");
    if (!pNode->m_pZWaveJobHandler)
        return;
    hxc& services = pNode->m_pZWaveJobHandler->m_hxc_TmpServices;
    for (int i = 0; i < services.m_iCount; ++i)
    {
        auto* pService = static_cast<Device_Service*>(services.m_pPointers[i]);
        if (!pService || services.m_piKeys[i] != pNode->m_cNodeID || !services.m_pszNames[i])
            continue;
        for (int j = 0; j < pService->m_hxc_Device_Variable.m_iCount; ++j)
        {
            auto* pVariable = static_cast<Device_Variable*>(pService->m_hxc_Device_Variable.m_pPointers[j]);
            if (pVariable && pVariable->m_sValue)
                pRecord->AddVariable(services.m_pszNames[i], pVariable->m_sName, *pVariable->m_sValue);
        }
    }
}

// Multi Channel 2 and later: one record for each endpoint line of MultiChCapabilities that has no
// node yet, its device file from its classes (and, for a sensor endpoint, its sensor type).
void ReportMultiChannelEndpoints(ZWaveNode* pNode, Child_Devices* pChildDevices, const std::string& sLines)
{
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReportChildDevices node %d sMultiChannelCapability %s",
                                        pNode->m_cNodeID, sLines.c_str());
    const std::string sNodeID = std::to_string(int(pNode->m_cNodeID));
    const std::string sSensTypes = Text(pNode, "MultiChSensType");
    for (const std::string& sLine : StringUtils::Split(sLines, "\n", true))
    {
        const std::vector<std::string> vect = StringUtils::Split(sLine, ",");
        const uint8_t cEndpoint = uint8_t(atoi(vect.empty() ? "" : vect[0].c_str()));
        const std::string sChild = "e" + std::to_string(int(cEndpoint));
        if (pNode->m_mapChildren.count(sChild))
            continue;
        const uint8_t cGeneric = uint8_t(vect.size() > 1 ? atoi(vect[1].c_str()) : 0);
        const uint8_t cSpecific = uint8_t(vect.size() > 2 ? atoi(vect[2].c_str()) : 0);
        int iSensorType = 0;
        if (cGeneric == GENERIC_TYPE_SENSOR_BINARY || cGeneric == GENERIC_TYPE_SENSOR_MULTILEVEL)
        {
            const std::string sKey =
                std::string(cGeneric == GENERIC_TYPE_SENSOR_BINARY ? "b" : "m") + std::to_string(int(cEndpoint)) + "=";
            for (const std::string& s : StringUtils::Split(sSensTypes, ","))
                if (s.compare(0, sKey.size(), sKey) == 0)
                {
                    iSensorType = atoi(s.c_str() + sKey.size());
                    break;
                }
        }
        CustomDeviceType* pChildType =
            pNode->m_iManufacturer && pNode->m_pZWaveJobHandler
                ? pNode->m_pZWaveJobHandler->FindCustomDeviceType(pNode->m_cNodeID, pNode->m_iManufacturer,
                                                                  pNode->m_iProductType, pNode->m_iProduct, 0, cGeneric,
                                                                  cSpecific, sChild)
                : nullptr;
        const std::string sFile = pChildType && !pChildType->m_sDeviceFile.empty()
                                      ? pChildType->m_sDeviceFile
                                      : pNode->GetDeviceFile(cGeneric, cSpecific, iSensorType);
        pNode->m_mapChildren[sChild] = nullptr;
        pChildDevices->AddChild(sNodeID.c_str(), sChild.c_str(), "", nullptr, nullptr, sFile.c_str(), "", "", nullptr,
                                pChildType ? pChildType->m_iPK_KitDevice : 0, true,
                                pChildType ? pChildType->m_bInvisible : false);
    }
}

// Multi Instance: one record for each of up to 20 instances (MultiChEndpoint) without a node yet.
void ReportInstanceEndpoints(ZWaveNode* pNode, Child_Devices* pChildDevices)
{
    const int iInstances = uint8_t(atoi(Text(pNode, "MultiChEndpoint").c_str()));
    LoggerWrapper::GetInstance()->Write(iInstances <= 20 ? 24 : 1, "ZWaveNode::ReportChildDevices node %d iNumEmbedded %d",
                                        pNode->m_cNodeID, iInstances);
    if (iInstances > 20)
        return;
    const std::string sNodeID = std::to_string(int(pNode->m_cNodeID));
    for (int h = 1; h <= iInstances; ++h)
    {
        const std::string sChild = "e" + std::to_string(h);
        if (pNode->m_mapChildren.count(sChild))
            continue;
        CustomDeviceType* pChildType =
            pNode->m_iManufacturer && pNode->m_pZWaveJobHandler
                ? pNode->m_pZWaveJobHandler->FindCustomDeviceType(pNode->m_cNodeID, pNode->m_iManufacturer,
                                                                  pNode->m_iProductType, pNode->m_iProduct,
                                                                  pNode->m_cBasic, pNode->m_cGeneric,
                                                                  pNode->m_cSpecific, sChild)
                : nullptr;
        const std::string sFile = pChildType && !pChildType->m_sDeviceFile.empty()
                                      ? pChildType->m_sDeviceFile
                                      : pNode->GetDeviceFile(pNode->m_cGeneric, pNode->m_cGeneric, 0);
        pNode->m_mapChildren[sChild] = nullptr;
        pChildDevices->AddChild(sNodeID.c_str(), sChild.c_str(), std::to_string(h).c_str(), nullptr, nullptr,
                                sFile.c_str(), "", "", nullptr, 0, true, pChildType ? pChildType->m_bInvisible : false);
    }
}
}  // namespace

bool ZWaveNode::HandlePollUpdate_Multi_Channel_Endpoint_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 2, "ZWaveNode::HandlePollUpdate_Multi_Channel_Endpoint_Report", true))
        return false;
    const uint8_t* p = pCommand->m_pParams;
    const std::string sList = std::to_string(int(p[1])) + "," + ((p[0] & 0x80) ? "1" : "0") + "," +
                              ((p[0] & 0x40) ? "1" : "0");
    SetVariable(kZWaveDevice, "MultiChEndpoint", sList.c_str());
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Multi_Channel_Endpoint_Report node %d device %d m_sMultiChannelList %s",
                                        m_cNodeID, m_iDevice_Num_get(), sList.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Multi_Channel_Capability_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 3, "ZWaveNode::HandlePollUpdate_Multi_Channel_Capability_Report", true))
        return false;
    const uint8_t* p = pCommand->m_pParams;
    const int iMax = GetVariable_int(kZWaveDevice, "MultiChMaxEndpoints", 0);
    if (iMax > 0 && p[0] > iMax)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::HandlePollUpdate_Multi_Channel_Capability_Report node %d device %d reporting endpoint %d greater than max %d",
                                            m_cNodeID, m_iDevice_Num_get(), int(p[0]), iMax);
        return true;
    }
    ZWaveNode* pEndpoint = nullptr;
    auto it = m_mapChildren.find("e" + std::to_string(int(p[0])));
    if (it != m_mapChildren.end())
        pEndpoint = it->second;
    std::string sLine = std::to_string(int(p[0])) + "," + std::to_string(int(p[1])) + "," + std::to_string(int(p[2])) + ",";
    if (pEndpoint)
    {
        pEndpoint->m_cGeneric = p[1];
        pEndpoint->m_cSpecific = p[2];
    }
    for (unsigned i = 3; i < pCommand->m_cParamsLen; ++i)
    {
        sLine += std::to_string(int(p[i])) + ",";
        if (pEndpoint)
            pEndpoint->m_mapCommandClasses_Add(p[i], CommandClass_Plain, nullptr);
    }
    LoggerWrapper::GetInstance()->Write(24, "HandlePollUpdate_Multi_Channel_Capability_Report node %d dev %d child %d", m_cNodeID,
                                        m_iDevice_Num_get(), pEndpoint ? pEndpoint->m_iDevice_Num_get() : -1);
    const std::string sNew = ReplaceLine(Text(this, "MultiChCapabilities"), std::to_string(int(p[0])), sLine + "\n");
    SetVariable(kZWaveDevice, "MultiChCapabilities", sNew.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Multi_Instance_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 2, "ZWaveNode::HandlePollUpdate_Multi_Instance_Report", true))
        return false;
    const int iClass = pCommand->m_pParams[0];
    const int iInstances = pCommand->m_pParams[1];
    const int iMax = GetVariable_int(kZWaveDevice, "MultiChMaxEndpoints", 0);
    if (iMax > 0 && iInstances > iMax)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::HandlePollUpdate_Multi_Channel_Capability_Report node %d device %d reporting endpoint %d greater than max %d",
                                            m_cNodeID, m_iDevice_Num_get(), iInstances, iMax);
        return true;
    }
    const std::string sKey = std::to_string(iClass);
    const std::string sNew =
        ReplaceLine(Text(this, "MultiChCapabilities"), sKey, sKey + "," + std::to_string(iInstances) + "\n");
    if (atoi(Text(this, "MultiChEndpoint").c_str()) < iInstances)
        SetVariable(kZWaveDevice, "MultiChEndpoint", std::to_string(iInstances).c_str());
    SetVariable(kZWaveDevice, "MultiChCapabilities", sNew.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Multi_Channel_SensorSupported(ZW_ApplicationCommandHandler* pCommand,
                                                               uint8_t cSourceEndpoint)
{
    if (!pCommand || !pCommand->m_pParams)
        return false;
    const bool bMultilevel = pCommand->m_cCommandClass == COMMAND_CLASS_SENSOR_MULTILEVEL;
    std::string sTypes = Text(this, "MultiChSensType");
    const std::vector<std::string> vectOld = StringUtils::Split(sTypes, ",");
    for (unsigned i = 0; i < pCommand->m_cParamsLen; ++i)
        for (unsigned j = 0; j < 8; ++j)
        {
            if (!(pCommand->m_pParams[i] & (1u << j)))
                continue;
            const std::string sEntry = std::string(bMultilevel ? "m" : "b") + std::to_string(int(cSourceEndpoint)) +
                                       "=" + std::to_string(int(8 * i + j + (bMultilevel ? 1 : 0)));
            bool bKnown = false;
            for (const std::string& s : vectOld)
                bKnown = bKnown || s == sEntry;
            if (bKnown)
                continue;  // a repeated report adds nothing
            sTypes += (sTypes.empty() ? "" : ",") + sEntry;
        }
    SetVariable(kZWaveDevice, "MultiChSensType", sTypes.c_str());
    return true;
}

ZWaveNode* ZWaveNode::FindChildSensor(uint8_t cType, bool bBinary, bool bCreate)
{
    auto* pLog = LoggerWrapper::GetInstance();
    int iCategory = CATEGORY_NONE, iSubCategory = 0;
    GetCategoryForSensorType(cType, bBinary, iCategory, iSubCategory);
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (pDevice && iCategory &&
        ((pDevice->m_iCategory_Num == iCategory && (!iSubCategory || pDevice->m_iSubCategory_Num == iSubCategory)) ||
         (pDevice->m_iCategory_Num == CATEGORY_THERMOSTAT && iCategory == CATEGORY_TEMPERATURE_SENSOR)))
    {
        pLog->Write(35, "ZWaveNode::FindChildSensor device %d node %d cat %d/%d sub %d returning self", m_iDevice_Num_get(),
                    m_cNodeID, iCategory, iSubCategory, pDevice->m_iSubCategory_Num);
        return this;
    }

    auto pLock = LockVariable(__FILE__, __LINE__);
    if (Text(this, "NoChildren")[0] == '1')
    {
        pLog->Write(35, "ZWaveNode::FindChildSensor device %d node %d explicit skip", m_iDevice_Num_get(), m_cNodeID);
        return nullptr;
    }
    if (!IsValidSensorType(GetVariable(kZWaveDevice, "SupportedMRTypes", false), cType, bBinary ? 0x30 : 0x31))
    {
        pLog->Write(1, "ZWaveNode::ZWaveNode::FindChildSensor node %d device %d got incorrect type %d", m_cNodeID,
                    m_iDevice_Num_get(), int(cType));
        return nullptr;
    }

    const char* sTypeVariable = bBinary ? "SensorBiType" : "SensorMlType";
    ZWaveNode* pCategoryMatch = nullptr;
    bool bSkippedInvisible = false;
    for (const auto& entry : m_mapChildren)
    {
        ZWaveNode* pChild = entry.second;
        if (!pChild)
        {
            pLog->Write(2, "ZWaveNode::FindChildSensor null ZWaveNode %s", entry.first.c_str());
            continue;
        }
        Device_Basic* pChildDevice = pChild->m_pDevice_Hubrix ? pChild->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
        const char* sChildType = pChild->GetVariable(kZWaveDevice, sTypeVariable, false);
        if (sChildType && *sChildType && uint8_t(atoi(sChildType)) == cType)
        {
            if (!pChildDevice || !pChildDevice->m_bInvisible)
                return pChild;
            pLog->Write(35, "ZWaveNode::FindChildSensor device %d node %d type %d skipping invisible", m_iDevice_Num_get(),
                        m_cNodeID, int(cType));
            bSkippedInvisible = true;
            continue;
        }
        if (!pCategoryMatch && pChildDevice && iCategory && pChildDevice->m_iCategory_Num == iCategory &&
            (!iSubCategory || pChildDevice->m_iSubCategory_Num == iSubCategory))
            pCategoryMatch = pChild;
    }
    if (pCategoryMatch)
    {
        pLog->Write(35, "ZWaveNode::FindChildSensor device %d node %d type %d matches category of child %d",
                    m_iDevice_Num_get(), m_cNodeID, int(cType), pCategoryMatch->m_iDevice_Num_get());
        return pCategoryMatch;
    }
    if (!bCreate && !bSkippedInvisible)
        return nullptr;

    // A new sensor child. It carries its parent's node id, as it will when the parent is built
    // again, and the type as its endpoint number.
    const std::string sId = std::string(bBinary ? "b" : "m") + std::to_string(int(cType));
    ZWaveNode* pChild = GetZWaveNode(m_pZWaveJobHandler, nullptr, m_cNodeID, 0, 0, 0, 0,
                                     bBinary ? GENERIC_TYPE_SENSOR_BINARY : GENERIC_TYPE_SENSOR_MULTILEVEL, 0, this);
    const std::string sFile = bBinary ? GetBinarySensorDeviceFile(cType) : GetMultiLevelSensorDeviceFile(cType);
    if (!sFile.empty())
        pChild->m_sDeviceFile = sFile;
    pChild->m_cEndpoint = cType;
    pChild->m_cSensorType = cType;
    auto itOld = m_mapChildren.find(sId);
    if (itOld != m_mapChildren.end() && itOld->second)
        delete itOld->second;  // an invisible child of the type gives way
    m_mapChildren[sId] = pChild;

    NetworkHost* pEngine = Engine();
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    if (pUserData && pDevice)
    {
        Device_Basic* pNew = pUserData->CreateDevice(nullptr, sId.c_str(), nullptr, pChild->m_sDeviceFile.c_str(), nullptr,
                                                     nullptr, nullptr, nullptr, pDevice->m_iDevice_Num, 0, 0, nullptr, 0);
        if (pNew)
        {
            pChild->m_pDevice_Hubrix = pEngine->StartRuntimeDevice(pNew);
            if (!pNew->m_bEmbedded)
            {
                pNew->m_bEmbedded = true;
                pUserData->SetDeviceAttributeInDB(pNew, "embedded", "1");
            }
        }
    }
    pChild->SetVariable(kZWaveDevice, sTypeVariable, std::to_string(int(cType)).c_str());
    pLog->Write(10, "ZWaveNode::FindChildSensor created %d under %d type %d binary %d", pChild->m_iDevice_Num_get(),
                m_iDevice_Num_get(), int(cType), int(bBinary));
    return pChild;
}

void ZWaveNode::ReportChildDevices(Child_Devices* pChildDevices)
{
    if (!pChildDevices)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    const std::string sAltID = pDevice ? pDevice->m_sID : std::string();

    // 1. The node's kit device type.
    std::string sDescription, sJsonFile;
    CustomDeviceType* pType = ApplyKitDeviceType(this, pDevice, sAltID, sDescription, sJsonFile);
    pLog->Write(35, "ZWaveNode::ReportChildDevices device %d node %d embedded %d id %s", pDevice ? pDevice->m_iDevice_Num : -1,
                m_cNodeID, int(m_cEndpoint), pDevice ? sAltID.c_str() : "no sID");

    // 2. The id.
    const std::string sId = ReportedChildId(this, sAltID);

    // 3. Alarm-type sensors shown by a generic endpoint.
    if (sId[0] == 'e' && !pType && m_sDeviceFile == "D_GenericIO1.xml")
        ApplyAlarmSensorKind(this, pDevice, sJsonFile, sDescription);

    // 4. The node's own record and 5. its variables.
    const std::string sParentID = m_pZWaveNode_Parent ? std::to_string(int(m_pZWaveNode_Parent->m_cNodeID)) : std::string();
    Child_Device* pRecord = pChildDevices->AddChild(
        sParentID.c_str(), sId.c_str(), sDescription.c_str(), nullptr, nullptr, m_sDeviceFile.c_str(), sJsonFile.c_str(),
        "", pType ? pType->m_sVariables.c_str() : nullptr, pType ? pType->m_iPK_KitDevice : 0, m_cEndpoint != 0,
        pType ? pType->m_bInvisible : false);
    if (pRecord)
        AddReportedVariables(this, pRecord);

    // 6. The children that have nodes.
    for (const auto& entry : m_mapChildren)
    {
        if (!entry.second)
        {
            pLog->Write(1, "ZWaveNode::ReportChildDevices null in embedded for node %d id %s with %d", m_cNodeID,
                        entry.first.c_str(), int(m_mapChildren.size()));
            continue;
        }
        entry.second->ReportChildDevices(pChildDevices);
    }

    // 7. Endpoints that have no node yet.
    const char* sCapabilities = GetVariable(kZWaveDevice, "MultiChCapabilities", false);
    if (!sCapabilities)
        return;
    const std::string sLines = sCapabilities;
    const int iVersion = ClassVersion(COMMAND_CLASS_MULTI_CHANNEL, -1);
    if (iVersion >= 2)
        ReportMultiChannelEndpoints(this, pChildDevices, sLines);
    else
        ReportInstanceEndpoints(this, pChildDevices);
}
}  // namespace HX

namespace HX
{
namespace
{
// Field i of a comma list, -1 when absent or not a number.
int Field(const std::vector<std::string>& vect, size_t i)
{
    if (i >= vect.size() || vect[i].empty() || vect[i].find_first_not_of("0123456789") != std::string::npos ||
        vect[i].size() > 9)
        return -1;
    return atoi(vect[i].c_str());
}
}  // namespace

int ZWaveNode::config_GetMultiChannel(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                      int& iStep, bool bFailed)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sConfigJob = pZWJob_ConfigureNode ? pZWJob_ConfigureNode->ToString() : std::string();
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if ((pDevice && pDevice->m_bEmbedded) || !m_pZWaveJobHandler)
        return 1;
    const CommandClassInfo* pInfo = m_mapCommandClasses_Find(COMMAND_CLASS_MULTI_CHANNEL);
    if (!pInfo || !m_mapCommandClasses_Supported(COMMAND_CLASS_MULTI_CHANNEL))
        return 1;
    const std::string sNode = std::to_string(int(m_cNodeID));

    if (iStep == 1)
    {
        iStep = 2;
        if (pInfo->m_cVersion == 255)
        {
            const uint8_t cClass = COMMAND_CLASS_MULTI_CHANNEL;
            const std::string sJob = QueueConfigJob(listJobs, "multi ch ver node " + sNode,
                                                    new ZWaveCommand(COMMAND_CLASS_VERSION, VERSION_COMMAND_CLASS_GET,
                                                                     "", &cClass, 1, ZWaveCommand::ppc_None, false),
                                                    COMMAND_CLASS_VERSION, VERSION_COMMAND_CLASS_REPORT);
            pLog->Write(24, "ZWaveNode::config_GetMultiChannel get version node %d added to %s config job %s jobsize %d",
                        m_cNodeID, sJob.c_str(), sConfigJob.c_str(), int(listJobs.size()));
            return 2;
        }
    }
    const int iVersion = ClassVersion(COMMAND_CLASS_MULTI_CHANNEL, -1);
    if (pInfo->m_cVersion == 1)
        return config_GetMultiInstance(pZWJob_ConfigureNode, listJobs, iStep, bFailed);
    if (pInfo->m_cVersion == 255)
    {
        pLog->Write(1, "ZWaveNode::config_GetMultiChannel get version node %d failed", m_cNodeID);
        return 0;
    }

    if (iStep == 2)
    {
        if (!Text(this, "MultiChEndpoint").empty() && !Text(this, "MultiChCapabilities").empty())
            return 1;
        SetVariable(kZWaveDevice, "MultiChEndpoint", "");
        SetVariable(kZWaveDevice, "MultiChCapabilities", "");
        SetVariable(kZWaveDevice, "MultiChSensType", "");
        iStep = 3;
        const std::string sJob =
            QueueConfigJob(listJobs, "multi ch node " + sNode,
                           new ZWaveCommand(COMMAND_CLASS_MULTI_CHANNEL, MULTI_CHANNEL_END_POINT_GET, "", nullptr, 0,
                                            ZWaveCommand::ppc_None, false),
                           COMMAND_CLASS_MULTI_CHANNEL, MULTI_CHANNEL_END_POINT_REPORT);
        pLog->Write(24, "ZWaveNode::config_GetMultiChannel node %d added to %s config job %s jobsize %d", m_cNodeID,
                    sJob.c_str(), sConfigJob.c_str(), int(listJobs.size()));
        return 2;
    }

    const int iEndpoints = atoi(Text(this, "MultiChEndpoint").c_str());
    if (iStep == 3)
    {
        if (iEndpoints <= 0)
        {
            pLog->Write(1, "ZWaveNode::config_GetMultiChannel no endpoints node %d, %d jobs failed %d stage %d", m_cNodeID,
                        int(listJobs.size()), int(bFailed), iStep);
            return 0;
        }
        iStep = 4;
        // The count is one byte of the End Point Report.
        for (int k = 0; k < iEndpoints && k < 255; ++k)
        {
            const uint8_t cEndpoint = uint8_t(k + 1);
            const std::string sJob =
                QueueConfigJob(listJobs, "multi ch cap node " + sNode + "." + std::to_string(k),
                               new ZWaveCommand(COMMAND_CLASS_MULTI_CHANNEL, MULTI_CHANNEL_CAPABILITY_GET, "",
                                                &cEndpoint, 1, ZWaveCommand::ppc_None, false),
                               COMMAND_CLASS_MULTI_CHANNEL, MULTI_CHANNEL_CAPABILITY_REPORT);
            pLog->Write(24, "ZWaveNode::config_GetMultiChannel node %d added to %s config job %s jobsize %d", m_cNodeID,
                        sJob.c_str(), sConfigJob.c_str(), int(listJobs.size()));
        }
        return 2;
    }

    if (iStep == 4)
    {
        iStep = 5;
        const char* sCapabilities = GetVariable(kZWaveDevice, "MultiChCapabilities", false);
        bool bQueued = false;
        if (sCapabilities && iVersion >= 2)
        {
            const std::string sLines = sCapabilities;
            for (const std::string& sLine : StringUtils::Split(sLines, "\n", true))
            {
                const std::vector<std::string> vect = StringUtils::Split(sLine, ",");
                const int iEndpoint = Field(vect, 0);
                const int iGeneric = Field(vect, 1);
                if (iEndpoint < 0 || iEndpoint > 255)
                    continue;
                bool bBinary = false, bMultilevel = false, bNotification = false;
                for (size_t i = 3; i < vect.size(); ++i)
                {
                    const int iClass = Field(vect, i);
                    bBinary = bBinary || iClass == COMMAND_CLASS_SENSOR_BINARY;
                    bMultilevel = bMultilevel || iClass == COMMAND_CLASS_SENSOR_MULTILEVEL;
                    bNotification = bNotification || iClass == COMMAND_CLASS_NOTIFICATION;
                }
                const bool bMaker = m_iManufacturer != MAKER_GOAP;
                auto queueWrapped = [&](uint8_t cClass, uint8_t cCommand, const char* sName, const char* sLog) {
                    ZWaveCommand plain(cClass, cCommand, "", nullptr, 0, ZWaveCommand::ppc_None, false);
                    auto* pWrapped = new ZWaveCommand(&plain, uint8_t(iEndpoint), true);
                    const std::string sJob = QueueConfigJob(listJobs, sName + sNode, pWrapped,
                                                            COMMAND_CLASS_MULTI_CHANNEL, MULTI_CHANNEL_CMD_ENCAP);
                    pLog->Write(24, sLog, m_cNodeID, iEndpoint, sJob.c_str(), sConfigJob.c_str(), int(listJobs.size()));
                    bQueued = true;
                };
                if ((iGeneric == 0x20 || iGeneric == 0x07) && bBinary && bMaker)
                    queueWrapped(COMMAND_CLASS_SENSOR_BINARY, SENSOR_BINARY_SUPPORTED_GET_SENSOR,
                                 "sensBI mc supp node ",
                                 "ZWaveNode::config_GetMultiChannel get sensbi supp node %d port %d added to %s config "
                                 "job %s jobsize %d");
                else if ((iGeneric == 0x21 || iGeneric == 0x07) && bMultilevel && bMaker)
                    queueWrapped(COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_SUPPORTED_GET_SENSOR,
                                 "sensml mc supp node ",
                                 "ZWaveNode::config_GetMultiChannel get sensml supp node %d port %d added to %s config "
                                 "job %s jobsize %d");
                if (bNotification)
                    queueWrapped(COMMAND_CLASS_NOTIFICATION, NOTIFICATION_SUPPORTED_GET, "notif mc supp node ",
                                 "ZWaveNode::config_GetMultiChannel get notif supp node %d port %d added to %s config "
                                 "job %s jobsize %d");
            }
        }
        if (bQueued)
            return 2;
    }

    if (iStep == 5 && !bFailed)
    {
        pLog->Write(24, "ZWaveNode::config_GetMultiChannel node %d jobsize %d got all", m_cNodeID, int(listJobs.size()));
        return 1;
    }
    pLog->Write(1, "ZWaveNode::config_GetMultiChannel node %d, %d jobs failed %d stage %d", m_cNodeID, int(listJobs.size()),
                int(bFailed), iStep);
    return 0;
}
}  // namespace HX
