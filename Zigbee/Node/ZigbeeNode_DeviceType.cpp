// What kind of device a Zigbee node is: the device file, UPnP device type, category and
// subcategory that its HA device id (and for IAS zones its zone type) give, and the kit-device row
// that its maker, model and category match.
#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/ZigbeeCustomDeviceType.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Devices/ServiceIds.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
namespace
{
constexpr int kNotSet = -1;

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
        case ZB_ZONE_MOTION_SENSOR:
            return {"D_MotionSensor1.xml", kMotionSensorType, "Motion Sensor",
                    CATEGORY_SENSOR, 3};
        case ZB_ZONE_CONTACT_SWITCH:
            return {"D_DoorSensor1.xml", "urn:schemas-domovia-com:device:DoorSensor:1", "Door Sensor", CATEGORY_SENSOR,
                    1};
        case ZB_ZONE_FIRE_SENSOR:
            return {kGenericSensorFile, kGenericSensorType, "Fire Sensor", CATEGORY_SENSOR, kNotSet};
        case ZB_ZONE_WATER_SENSOR:
            return {kGenericSensorFile, kGenericSensorType, "Water Sensor", CATEGORY_SENSOR, kNotSet};
        case ZB_ZONE_GAS_SENSOR:
            return {kGenericSensorFile, kGenericSensorType, "Gas Sensor", CATEGORY_SENSOR, kNotSet};
        default: return {kGenericSensorFile, kGenericSensorType, "Generic Sensor", CATEGORY_SENSOR, kNotSet};
    }
}

DeviceKind KindOf(unsigned short iAppTypeId, unsigned short iZoneType)
{
    switch (iAppTypeId)
    {
        case ZB_HA_ON_OFF_SWITCH:
        case ZB_HA_ON_OFF_LIGHT:
            return {"D_BinaryLight1.xml", "urn:schemas-upnp-org:device:BinaryLight:1", "On/Off Light (ZigBee)",
                    CATEGORY_SWITCH, 1};
        case ZB_HA_LEVEL_CONTROL_SWITCH:
        case ZB_HA_DIMMABLE_LIGHT:
            return {"D_DimmableLight1.xml", kDimmableLightType, "Dimmable Light (ZigBee)",
                    CATEGORY_DIMMABLE_SWITCH, kNotSet};
        case ZB_HA_COLOR_DIMMABLE_LIGHT:
            return {"", "", "Color Dimmable Light (ZigBee)", CATEGORY_DIMMABLE_SWITCH, kNotSet};
        case ZB_HA_SIMPLE_SENSOR:
            return {kGenericSensorFile, kGenericSensorType, "Simple sensor (ZigBee)", CATEGORY_GENERIC_SENSOR, kNotSet};
        case ZB_HA_THERMOSTAT:
            return {"D_HVAC_ZoneThermostat1.xml", kHvacZoneThermostatType,
                    "Thermostat (ZigBee)", CATEGORY_THERMOSTAT, 1};
        case ZB_HA_TEMPERATURE_SENSOR:
            return {"D_TemperatureSensor1.xml", "urn:schemas-domovia-com:device:TemperatureSensor:1",
                    "Temperature sensor (ZigBee)", CATEGORY_TEMPERATURE_SENSOR, kNotSet};
        case ZB_HA_IAS_ZONE: return KindOfZone(iZoneType);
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
    if (m_iAppTypeId == ZB_HA_IAS_ZONE)
    {
        if (iType == ZB_ZONE_CONTACT_SWITCH)
            m_iSubCategory = 1;
        else if (iType == ZB_ZONE_MOTION_SENSOR)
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
    NetworkHost* pEngine = m_pZigbee ? m_pZigbee->m_pHost : nullptr;
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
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
    NetworkHost* pEngine = m_pZigbee ? m_pZigbee->m_pHost : nullptr;
    if (Device_Basic* p = DeviceBasic())
    {
        VariableHold hold(pEngine);
        if (bSetJson && pType && !pType->m_sJsonFile.empty() && pType->m_sJsonFile != p->m_sDevJsonFilename)
            p->m_sDevJsonFilename_set(pType->m_sJsonFile, true);
        p->m_iPnpID_set(m_iPKDevice, true);
    }
    if (pType)
        pType->SetupNewDevice(m_pZigbeeJobHandler, this);
    else if (pEngine && pEngine->m_pUserData_get())
        pEngine->m_pUserData_get()->DataVersion_Static_Changed();
    return m_iPKDevice;
}
}  // namespace HX
