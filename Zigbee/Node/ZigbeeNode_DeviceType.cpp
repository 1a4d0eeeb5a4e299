// What kind of device a Zigbee node is: the device file, UPnP device type, category and
// subcategory that its HA device id (and for IAS zones its zone type) give, and the kit-device row
// that its maker, model and category match.
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/ZigbeeCustomDeviceType.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Devices/ServiceIds.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
namespace
{
constexpr int kNotSet = -1;
constexpr unsigned short kIasZone = 0x0402;

struct DeviceKind
{
    const char* sFile;
    const char* sType;
    const char* sDescription;
    int iCategory;     // kNotSet: left as it is
    int iSubCategory;  // kNotSet: left as it is
};

const char kGenericSensorFile[] = "D_GenericSensor1.xml";

DeviceKind KindOfZone(unsigned short iZoneType)
{
    switch (iZoneType)
    {
        case 0x000D:
            return {"D_MotionSensor1.xml", "urn:schemas-domovia-com:device:MotionSensor:1", "Motion Sensor", 4, 3};
        case 0x0015:
            return {"D_DoorSensor1.xml", "urn:schemas-domovia-com:device:DoorSensor:1", "Door Sensor", 4, 1};
        case 0x0028:
            return {kGenericSensorFile, kGenericSensorType, "Fire Sensor", 4, kNotSet};
        case 0x002A:
            return {kGenericSensorFile, kGenericSensorType, "Water Sensor", 4, kNotSet};
        case 0x002B:
            return {kGenericSensorFile, kGenericSensorType, "Gas Sensor", 4, kNotSet};
        default:
            return {kGenericSensorFile, kGenericSensorType, "Generic Sensor", 4, kNotSet};
    }
}

DeviceKind KindOf(unsigned short iAppTypeId, unsigned short iZoneType)
{
    switch (iAppTypeId)
    {
        case 0x0000:
        case 0x0100:
            return {"D_BinaryLight1.xml", "urn:schemas-upnp-org:device:BinaryLight:1", "On/Off Light (ZigBee)", 3, 1};
        case 0x0001:
        case 0x0101:
            return {"D_DimmableLight1.xml", "urn:schemas-upnp-org:device:DimmableLight:1",
                    "Dimmable Light (ZigBee)", 2, kNotSet};
        case 0x0102:
            return {"", "", "Color Dimmable Light (ZigBee)", 2, kNotSet};
        case 0x000C:
            return {kGenericSensorFile, kGenericSensorType, "Simple sensor (ZigBee)", 12, kNotSet};
        case 0x0301:
            return {"D_HVAC_ZoneThermostat1.xml", "urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1",
                    "Thermostat (ZigBee)", 5, 1};
        case 0x0302:
            return {"D_TemperatureSensor1.xml", "urn:schemas-domovia-com:device:TemperatureSensor:1",
                    "Temperature sensor (ZigBee)", 17, kNotSet};
        case kIasZone:
            return KindOfZone(iZoneType);
        default:
            return {"", "", "", kNotSet, kNotSet};
    }
}
}  // namespace

int ZigbeeNode::m_iAppTypeId_set(unsigned short iId)
{
    m_iAppTypeId = iId;
    SetVariable(kZigbeeDevice, "AppTypeId", shortIntToHexString(iId).c_str());
    return UpdateTypeDescDevFile(true);
}

int ZigbeeNode::m_iZoneType_set(unsigned short iType, bool bCommit)
{
    m_iZoneType = iType;
    m_iSubCategory = 0;
    if (m_iAppTypeId == kIasZone)
    {
        if (iType == 0x0015)
            m_iSubCategory = 1;
        else if (iType == 0x000D)
            m_iSubCategory = 3;
    }
    const int iPK = UpdateTypeDescDevFile(true);
    return bCommit ? CommitZoneInfo() : iPK;
}

int ZigbeeNode::UpdateTypeDescDevFile(bool bResetJson)
{
    const DeviceKind kind = KindOf(m_iAppTypeId, m_iZoneType);
    if (kind.iCategory != kNotSet)
        m_iCategory = kind.iCategory;
    if (kind.iSubCategory != kNotSet)
        m_iSubCategory = kind.iSubCategory;
    LoggerWrapper::GetInstance()->Write(27,
                                        "ZigbeeNode::UpdateTypeDescDevFile 0x%04x (%d) devfile %s devtype %s cat %d "
                                        "subcat %d desc %s %p",
                                        m_iShortAddr, m_iDeviceNum_get(), kind.sFile, kind.sType, m_iCategory,
                                        m_iSubCategory, kind.sDescription, (void*)m_pDeviceHubrix);
    JobHandler_Hubrix* pEngine = m_pZigbee ? m_pZigbee->m_pJobHandler_Hubrix : nullptr;
    UserData* pUserData = pEngine ? pEngine->m_pUserData : nullptr;
    if (Device_Basic* p = DeviceBasic())
    {
        // The setters store only what differs (an empty file or type included).
        p->m_sUpnpDevFilename_set(kind.sFile, true);
        p->m_sDeviceType_set(kind.sType, true);
        if (kind.iCategory != kNotSet)
            p->m_iCategory_Num_set(m_iCategory, true);
        if (kind.iSubCategory != kNotSet)
            p->m_iSubCategory_Num_set(m_iSubCategory, true);
        if (bResetJson)
        {
            // The field goes too, so that a kit row naming the same file sets it again.
            p->m_sDevJsonFilename.clear();
            if (pUserData)
                pUserData->SetDeviceAttributeInDB(p, "device_json", nullptr);
            LoggerWrapper::GetInstance()->Write(27, "ZigbeeNode::UpdateTypeDescDevFile 0x%04x (%d) reseted device_json",
                                                m_iShortAddr, m_iDeviceNum_get());
        }
    }
    const int iPK = m_iPKDevice_FindSetAndGet(true, bResetJson);
    if (pUserData)
        pUserData->CommitToDatabase(false, false);
    return iPK;
}

int ZigbeeNode::m_iPKDevice_FindSetAndGet(bool bUpdate, bool bSetJson)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iNum = m_iDeviceNum_get();
    ZigbeeCustomDeviceType* pType =
        m_pZigbeeJobHandler ? m_pZigbeeJobHandler->FindCustomDeviceType(m_iManufCode, m_sManufacturer, m_sModelNumber,
                                                                        m_iCategory, m_iSubCategory)
                            : nullptr;
    pLog->Write(35,
                "ZigbeeNode::m_iPKDevice_FindSetAndGet 0x%04x (%d) Device: %d, Manuf: %s, Model: %s, Category: %d, "
                "SubCategory: %d",
                m_iShortAddr, iNum, iNum, m_sManufacturer.c_str(), m_sModelNumber.c_str(), m_iCategory,
                m_iSubCategory);
    m_iPKDevice = pType ? pType->m_iPK_KitDevice : 0;
    pLog->Write(35, "ZigbeeNode::m_iPKDevice_FindSetAndGet 0x%04x (%d) Device: %d, PK: %d", m_iShortAddr, iNum, iNum,
                m_iPKDevice);
    if (!bUpdate || !m_pDeviceHubrix)
        return m_iPKDevice;
    JobHandler_Hubrix* pEngine = m_pZigbee ? m_pZigbee->m_pJobHandler_Hubrix : nullptr;
    if (Device_Basic* p = DeviceBasic())
    {
        VariableHold hold(pEngine);
        if (bSetJson && pType && !pType->m_sJsonFile.empty() && pType->m_sJsonFile != p->m_sDevJsonFilename)
            p->m_sDevJsonFilename_set(pType->m_sJsonFile, true);
        p->m_iPnpID_set(m_iPKDevice, true);
    }
    if (pType)
        pType->SetupNewDevice(m_pZigbeeJobHandler, this);
    else if (pEngine && pEngine->m_pUserData)
        pEngine->m_pUserData->DataVersion_Static_Changed();
    return m_iPKDevice;
}
}  // namespace HX
