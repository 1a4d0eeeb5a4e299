// The node's state kept in its device's variables: the restore when the node is built, the
// save after the interview, the reset, the stored text forms and the file and category tables.
#include <memory>
#include <string>
#include <vector>

#include "AlarmManager.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// The decimal value of item iIndex of a comma list; 0 when the list is shorter.
int VersionListItem(const std::vector<std::string>& vect, size_t iIndex)
{
    return iIndex < vect.size() ? StringUtils::BoundedInt(vect[iIndex].c_str()) : 0;
}

}  // namespace

int ZWaveNode::SetInitialValues()
{
    if (!m_pDevice_Hubrix)
        return 0;
    Device_Basic* pDevice = m_pDevice_Hubrix->m_pDevice_Basic;
    NetworkHost* pEngine = Engine();
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    const int iDevice = pDevice->m_iDevice_Num;

    m_bReverseOnOff = GetVariable_int(kHaDevice, "ReverseOnOff", 0) == 1;

    // Older builds kept the automatic-configuration setting elsewhere; a new build moves it.
    if (pUserData && pUserData->m_bBuildChanged)
    {
        const char* sOld = GetVariable(kZWaveDevice, "AutoConfigure", false);
        if (!sOld)
            sOld = GetVariable(kZWaveNetwork, "AutoConfigure", false);
        if (sOld)
        {
            const std::string sValue = sOld;
            SetVariable(kHaDevice, "AutoConfigure", sValue.c_str());
            SetVariable(kZWaveDevice, "AutoConfigure", nullptr);
            SetVariable(kZWaveNetwork, "AutoConfigure", nullptr);
        }
    }
    m_bAutoConfigure = int8_t(GetVariable_int(kHaDevice, "AutoConfigure", -1));

    if (m_pZWaveJobHandler && m_pZWaveJobHandler->m_bUse45)
    {
        const std::string sManualRoute = StringUtils::Text(GetVariable(kZWaveDevice, "ManualRoute", false));
        if (!sManualRoute.empty() && isdigit(static_cast<unsigned char>(sManualRoute[0])) &&
            sManualRoute.find('x') == std::string::npos)
            m_cRoutePosition = -UpdateManualRoute(sManualRoute.c_str());
        else
        {
            const std::string sAutoRoute = StringUtils::Text(GetVariable(kZWaveDevice, "AutoRoute", false));
            LoggerWrapper::GetInstance()->Write(22, "XXXX setinitial UpdateManualRoute node %d = %s", m_cNodeID,
                                                sAutoRoute.c_str());
            if (!sAutoRoute.empty() && isdigit(static_cast<unsigned char>(sAutoRoute[0])))
                m_cRoutePosition = UpdateManualRoute(sAutoRoute.c_str());
        }
        LoggerWrapper::GetInstance()->Write(22, "XXXX UpdateManualRoute setinitial node %d m_cRoutePosition %d",
                                            m_cNodeID, m_cRoutePosition);
    }

    if (m_pZWaveJobHandler)
    {
        std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
        m_pZWaveJobHandler->m_mapZWaveNode_ByDevice[iDevice] = this;
    }

    const std::string sCapabilities = StringUtils::Text(GetVariable(kZWaveDevice, "Capabilities", false));
    const std::string sNodeInfo = StringUtils::Text(GetVariable(kZWaveDevice, "NodeInfo", false));
    const char* sLastUpdate = GetVariable(kHaDevice, "LastUpdate", false);
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveNode::SetInitialValues node %d device %d Capabilities: %s NodeInfo: %s LastUpdate: %s autoconf %d",
        m_cNodeID, iDevice, sCapabilities.c_str(), sNodeInfo.c_str(), sLastUpdate ? sLastUpdate : "",
        int(m_bAutoConfigure));

    UpdateManufacturer(StringUtils::Text(GetVariable(kZWaveDevice, "ManufacturerInfo", false)).c_str());

    // Before the classes: a node without the network key is not made secure by listing Security.
    const std::string sSecureInclusion = StringUtils::Text(GetVariable(kZWaveDevice, "SecureInclusion", false));
    m_eSecureInclusion = sSecureInclusion == "1"   ? SecureInclusion_Secure
                         : sSecureInclusion == "0" ? SecureInclusion_NoKey
                                                   : SecureInclusion_Unknown;
    // An earlier engine kept "no key" after a single Nonce Report lost on the way; a node with the
    // key would then get its commands, a lock's codes among them, in the clear. Such a fact is no
    // evidence: the node is undecided and asked again, and what it shows is kept with the mark.
    if (m_eSecureInclusion == SecureInclusion_NoKey && GetVariable_int(kZWaveDevice, "SecureNoKeyShown", 0) != 1)
    {
        LoggerWrapper::GetInstance()->Write(
            2, "ZWaveNode::SetInitialValues node %d was kept without the network key on weaker evidence than is "
               "taken now: asked again",
            m_cNodeID);
        m_eSecureInclusion = SecureInclusion_Unknown;
    }
    // The silences already counted towards "no key" by an earlier run: the count goes on.
    if (m_eSecureInclusion == SecureInclusion_Unknown)
        LoadNoKeyEvidence();
    // Taken only with the key shown: a report taken in the clear by an earlier engine is no
    // evidence, and the node is asked again.
    if (GetVariable_int(kZWaveDevice, "SecureClassesRead", 0) == 1 && m_eSecureInclusion == SecureInclusion_Secure)
        m_bSecureClassesKnown = true;
    if (UpdateCommandClasses(sCapabilities.c_str()))
    {
        // Kept before the fact was: classes marked secure were read from a report that came under
        // the network key.
        if (m_eSecureInclusion == SecureInclusion_Unknown && m_bIsSecure && SecureClassesKnown())
            SecureInclusion_set(SecureInclusion_Secure, "its stored classes were reported under S0");
        if (const char* sVersionInfo = GetVariable(kZWaveDevice, "VersionInfo", false))
            UpdateVersion(std::string(sVersionInfo).c_str());
    }
    else if (!m_pZWaveNode_Parent)
    {
        // The stored data are another device's: start from the device classes the node has now.
        std::string sNewFile;
        if (m_cGeneric)
        {
            sNewFile = GetDeviceFile(m_cGeneric, m_cSpecific, 0);
            if (sNewFile != m_sDeviceFile)
                ClearNodeSpecificData();
        }
        LoggerWrapper::GetInstance()->Write(
            1, "ZWaveNode::SetInitialValues node %d device %d template was %s now %s UpdateCommandClasses failed: %s",
            m_cNodeID, iDevice, m_sDeviceFile.c_str(), sNewFile.c_str(), sCapabilities.c_str());
        if (!sNewFile.empty())
            m_sDeviceFile = sNewFile;
        return 0;
    }

    // An empty PollingEnabled counts as absent, as every integer setting does.
    const std::string sPollCommands = StringUtils::Text(GetVariable(kZWaveDevice, "PollCommands", false));
    if (GetVariable_int(kHaDevice, "PollingEnabled", 1) != 1 || (!sPollCommands.empty() && sPollCommands[0] == 'X'))
        m_iPollFrequency = 0;
    else
    {
        const char* sPollSettings = GetVariable(kZWaveDevice, "PollSettings", false);
        if (sPollSettings && *sPollSettings)
            m_iPollFrequency = StringUtils::BoundedInt(sPollSettings);
        else
            m_iPollFrequency =
                ((m_cSecurity & 0x60) || m_mapCommandClasses_Supported(COMMAND_CLASS_WAKE_UP)) ? 10800 : 60;
    }

    if (const char* sPinCodes = GetVariable(kDoorLock, "PinCodes", false))
        UpdateUserCodes(std::string(sPinCodes).c_str());
    MarkPendingPinRemovals();
    if (const char* sNumSchedules = GetVariable(kDoorLock, "NumSchedules", false))
    {
        const std::string s = sNumSchedules;
        m_cWeekDaySlots = uint8_t(StringUtils::BoundedInt(s.c_str()));
        const size_t iComma = s.find(',');
        if (iComma != std::string::npos)
            m_cYearDaySlots = uint8_t(StringUtils::BoundedInt(s.c_str() + iComma + 1));
    }

    SetInitialConfiguredState(sNodeInfo, sLastUpdate ? std::string(sLastUpdate) : std::string(),
                              sLastUpdate != nullptr);

    m_tLastReset = GetVariable_int(kZWaveDevice, "LastReset", 0);
    m_tLastRouteUpdate = GetVariable_int(kZWaveDevice, "LastRouteUpdate", 0);
    m_cAssociationGroupings = uint8_t(GetVariable_int(kZWaveDevice, "AssociationNum", 0));
    m_cAssociationDelay = uint8_t(GetVariable_int(kZWaveDevice, "AssociationDelay", 0));
    m_bNonceAck = GetVariable_int(kZWaveDevice, "NonceACK", 1) == 1;

    return SetCustomSettings();
}

void ZWaveNode::SetInitialConfiguredState(const std::string& sNodeInfo, const std::string& sLastUpdate,
                                          bool bHasLastUpdate)
{
    // What changed while the engine was down decides whether the node is configured again.
    const int iDevice = m_iDevice_Num_get();
    const bool bConfigured = m_eConfigured_get() == 1;
    if (!bHasLastUpdate || StringUtils::BoundedInt(sLastUpdate.c_str()) <= 0)
    {
        if (bConfigured)
            m_eConfigured_set(0, "zw date");
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SetInitialValues node %d device %d date empty %s",
                                            m_cNodeID, iDevice, sLastUpdate.c_str());
        return;
    }
    const std::string& sName = m_pDevice_Hubrix->m_pDevice_Basic->m_sDescription;
    const std::string sConfiguredName = StringUtils::Text(GetVariable(kZWaveDevice, "ConfiguredName", false));
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_NODE_NAMING) && sName != sConfiguredName && !sName.empty() &&
        sName[0] != '_')
    {
        if (bConfigured)
            m_eConfigured_set(0, "zw naming");
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SetInitialValues node %d device %d name changed %s!=%s",
                                            m_cNodeID, iDevice, sName.c_str(), sConfiguredName.c_str());
        return;
    }
    const std::string sVariablesSet = StringUtils::Text(GetVariable(kZWaveDevice, "VariablesSet", false));
    const std::string sConfiguredVariable = StringUtils::Text(GetVariable(kZWaveDevice, "ConfiguredVariable", false));
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_CONFIGURATION) && sVariablesSet != sConfiguredVariable)
    {
        if (bConfigured)
            m_eConfigured_set(0, "zw variable");
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SetInitialValues node %d device %d variable changed %s!=%s",
                                            m_cNodeID, iDevice, sVariablesSet.c_str(), sConfiguredVariable.c_str());
        return;
    }
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_FIRMWARE_UPDATE_MD) &&
        StringUtils::Text(GetVariable(kZWaveDevice, "FirmwareInfo", false)).empty())
    {
        if (bConfigured)
            m_eConfigured_set(0, "zw firmware");
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SetInitialValues node %d device %d need firmware",
                                            m_cNodeID, iDevice);
        return;
    }
    const std::string sAssociationSet = StringUtils::Text(GetVariable(kZWaveDevice, "AssociationSet", false));
    const std::string sConfiguredAssoc = StringUtils::Text(GetVariable(kZWaveDevice, "ConfiguredAssoc", false));
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_ASSOCIATION) && sAssociationSet != sConfiguredAssoc)
    {
        if (bConfigured)
            m_eConfigured_set(0, "zw assoc");
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SetInitialValues node %d device %d variable changed %s!=%s",
                                            m_cNodeID, iDevice, sAssociationSet.c_str(), sConfiguredAssoc.c_str());
        return;
    }
    if (!sNodeInfo.empty())
    {
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SetInitialValues node %d device %d already Configured %s",
                                            m_cNodeID, iDevice, sLastUpdate.c_str());
        m_eConfigured_set(1, "zw initvalue");
        NodeConfigured(true);
        return;
    }
    if (bConfigured)
        m_eConfigured_set(0, "zw nodeinfo");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SetInitialValues node %d device %d no node info", m_cNodeID,
                                        iDevice);
}

int ZWaveNode::SetCustomSettings()
{
    if (m_iManufacturer == MAKER_COOPER && m_iProductType == 22349)
    {
        m_cAssociationGroupings = 5;
        m_cAssociationDelay = 4;
    }
    else if (m_iManufacturer == MAKER_LEVITON && !GetVariable(kZWaveDevice, "PollSettings", false))
    {
        // Never polled, also after the next start, which reads the "0"; the network default until then.
        SetVariable(kZWaveDevice, "PollSettings", "0");
        m_iPollFrequency = -1;
    }
    if (m_iManufacturer == MAKER_VISION && m_iProductType < 5 && m_pDevice_Hubrix)
    {
        // These locks reported a wrong manufacturer id; store the right one and restart so that
        // the node is built again with it.
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::SetCustomSettings node %d had wrong Assa mfr type",
                                            m_cNodeID);
        m_iManufacturer = 297;
        SaveDataInDatabase(0, false);
        NetworkHost* pEngine = Engine();
        if (pEngine && pEngine->m_pAlarmManager_get())
            pEngine->ReloadLater(2, "assa mfr fix");
    }
    if (m_iManufacturer == MAKER_NOVAR_EDS || m_iManufacturer == MAKER_MERTEN)
        m_cAssociationDelay = 4;
    if (m_cAssociationGroupings || m_cAssociationDelay)
        LoggerWrapper::GetInstance()->Write(10, "ZWaveNode::SetCustomSettings node %d has group %d delay %d", m_cNodeID,
                                            m_cAssociationGroupings, m_cAssociationDelay);
    return 0;
}

void ZWaveNode::SaveDataInDatabase(int iDevice_Num, bool bCommit)
{
    std::unique_ptr<KolderLock> pLock = LockVariable("ZWave/ZWaveNode", __LINE__);
    const int iDevice = iDevice_Num ? iDevice_Num : m_iDevice_Num_get();
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SaveDataInDatabase node %d device %d", m_cNodeID, iDevice);
    if (!m_pDevice_Hubrix)
        return;

    if (m_iPollFrequency != -1)
        SetVariable(kZWaveDevice, "PollSettings", std::to_string(m_iPollFrequency).c_str());
    if (!m_mapCommandClasses.empty())
    {
        const std::string sCapabilities = GetCapabilitiesAsString();
        SetVariable(kZWaveDevice, "Capabilities", sCapabilities.c_str());
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SaveDataInDatabase node %d device %d capabilities %s",
                                            m_cNodeID, iDevice, sCapabilities.c_str());
    }
    else
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SaveDataInDatabase node %d device %d no commands",
                                            m_cNodeID, iDevice);
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_USER_CODE))
    {
        const std::string sPinCodes = GetUserCodes();
        if (!sPinCodes.empty())
            SetVariable(kDoorLock, "PinCodes", sPinCodes.c_str());
    }
    if (m_cWeekDaySlots || m_cYearDaySlots)
        SetVariable(kDoorLock, "NumSchedules",
                    (std::to_string(m_cWeekDaySlots) + "," + std::to_string(m_cYearDaySlots)).c_str());
    if (m_cLibraryType && m_cProtocolVersion)
        SetVariable(kZWaveDevice, "VersionInfo", GetVersionAsString().c_str());
    if (m_iManufacturer || m_iProductType || m_iProduct)
        SetVariable(kZWaveDevice, "ManufacturerInfo", GetModelAsString().c_str());
    SetVariable(kZWaveDevice, "Neighbors", GetNeighborsAsString().c_str());
    SetVariable(kZWaveDevice, "LastReset", std::to_string(long(m_tLastReset)).c_str());
    SetVariable(kZWaveDevice, "AssociationNum", std::to_string(m_cAssociationGroupings).c_str());
    Device_Basic* pDevice = m_pDevice_Hubrix->m_pDevice_Basic;
    if (pDevice->m_sManufacturer.empty() && m_iManufacturer)
        pDevice->m_sManufacturer_set(GetManufacturerDescription(), true);
    if (bCommit)
    {
        NetworkHost* pEngine = Engine();
        if (pEngine && pEngine->m_pUserData_get())
            pEngine->m_pUserData_get()->CommitToDatabase(true, false);
    }
}

void ZWaveNode::ClearNodeSpecificData()
{
    std::unique_ptr<KolderLock> pLock = LockVariable("ZWave/ZWaveNode", __LINE__);
    m_mapCommandClasses_clear();
    // The next interview reads the secure classes again; whether the node holds the key stays.
    m_bSecureClassesKnown = false;
    m_cLibraryType = m_cProtocolVersion = m_cProtocolSubVersion = m_cApplicationVersion = m_cApplicationSubVersion = 0;
    m_iManufacturer = m_iProductType = m_iProduct = 0;
    m_tLastReset = 0;
    m_cAssociationGroupings = 0;
    m_listNeighbors.clear();
    if (!m_pDevice_Hubrix)
        return;

    m_eConfigured_set(0, "zw clear");
    SetVariable(kHaDevice, "LastUpdate", "");
    SetVariable(kZWaveDevice, "LastWakeup", nullptr);
    for (const char* sVariable : {"ConfiguredWakeupInterval", "Capabilities", "VersionInfo", "FirmwareInfo",
                                  "ManufacturerInfo", "Neighbors", "LastReset", "MultiChEndpoint",
                                  "MultiChCapabilities", "AssociationNum", "ConfiguredName", "ConfiguredVariable",
                                  "SecureClassesRead"})
        SetVariable(kZWaveDevice, sVariable, "");
    // Marks the applied associations as unknown, so that the next configuration sets them all.
    SetVariable(kZWaveDevice, "ConfiguredAssoc", "*RECONFIG*");
    for (const char* sVariable : {"NodeInfo", "MeterType", "MeterScale", "SetPointInfo", "SensorMlType", "SensorBiType",
                                  "SensorMlScale", "SubscribedAlarms"})
        SetVariable(kZWaveDevice, sVariable, "");
    m_pDevice_Hubrix->m_pDevice_Basic->m_sManufacturer_set("", true);
    m_pDevice_Hubrix->m_pDevice_Basic->m_sModel_set("", true);
}

bool ZWaveNode::UpdateVersion(const char* sVersionInfo)
{
    const std::vector<std::string> vect = StringUtils::Split(StringUtils::Text(sVersionInfo), ",");
    if (!uint8_t(VersionListItem(vect, 0)) || !uint8_t(VersionListItem(vect, 1)))
        return false;
    m_cLibraryType = uint8_t(VersionListItem(vect, 0));
    m_cProtocolVersion = uint8_t(VersionListItem(vect, 1));
    m_cProtocolSubVersion = uint8_t(VersionListItem(vect, 2));
    m_cApplicationVersion = uint8_t(VersionListItem(vect, 3));
    m_cApplicationSubVersion = uint8_t(VersionListItem(vect, 4));
    return true;
}

bool ZWaveNode::UpdateManufacturer(const char* sManufacturerInfo)
{
    const std::vector<std::string> vect = StringUtils::Split(StringUtils::Text(sManufacturerInfo), ",");
    if (!VersionListItem(vect, 0))
        return false;
    m_iManufacturer = VersionListItem(vect, 0);
    m_iProductType = VersionListItem(vect, 1);
    m_iProduct = VersionListItem(vect, 2);
    return true;
}

std::string ZWaveNode::GetVersionAsString()
{
    return StringUtils::Format("%d,%d,%d,%d,%d", m_cLibraryType, m_cProtocolVersion, m_cProtocolSubVersion,
                               m_cApplicationVersion, m_cApplicationSubVersion);
}

std::string ZWaveNode::GetModelAsString()
{
    return StringUtils::Format("%d,%d,%d", m_iManufacturer, m_iProductType, m_iProduct);
}

std::string ZWaveNode::GetCapabilitiesAsString()
{
    std::string s = StringUtils::Format("%d,%d,%d,%d,%d,%d,", m_cCapability, m_cSecurity, m_cReserved, m_cBasic,
                                        m_cGeneric, m_cSpecific);
    if (m_cCapability & 0x80)
        s += "L,";
    if (m_cCapability & 0x40)
        s += "R,";
    if (m_cSecurity & 0x10)
        s += "B,";
    if (m_cSecurity & 0x08)
        s += "RS,";
    if (m_cSecurity & 0x01)
        s += "S,";
    if (m_cSecurity & 0x40)
        s += "W1,";
    s += (m_cSecurity & 0x20) ? "W2|" : "|";
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    for (const auto& entry : m_mapCommandClasses)
    {
        s += std::to_string(entry.first);
        if (entry.second->m_eSupport == CommandClass_SecureOnly)
            s += "S";
        else if (entry.second->m_eSupport == CommandClass_Both)
            s += "B";
        if (entry.second->m_cVersion != 255)
            s += ":" + std::to_string(entry.second->m_cVersion);
        s += ",";
    }
    return s;
}

bool ZWaveNode::ContainsVersion(const std::string& sList, int iMajor, int iMinor)
{
    const std::string sWanted = std::to_string(iMajor) + "." + std::to_string(iMinor);
    for (const std::string& sItem : StringUtils::Split(sList, ","))
        if (sItem == sWanted)
            return true;
    return false;
}

std::string ZWaveNode::GetDeviceFile(uint8_t cGeneric, uint8_t cSpecific, int cSensorType)
{
    switch (cGeneric)
    {
        case GENERIC_TYPE_GENERIC_CONTROLLER:
        case GENERIC_TYPE_STATIC_CONTROLLER:
        case GENERIC_TYPE_SWITCH_REMOTE:
            return "D_SceneController1.xml";
        case GENERIC_TYPE_AV_CONTROL_POINT:
            return "D_AvMisc1.xml";
        case GENERIC_TYPE_THERMOSTAT:
            return "D_HVAC_ZoneThermostat1.xml";
        case GENERIC_TYPE_WINDOW_COVERING:
            return "D_WindowCovering1.xml";
        case GENERIC_TYPE_SWITCH_BINARY:
            return cSpecific == SPECIFIC_TYPE_IRRIGATION_CONTROL ? "D_Irrigation1.xml" : "D_BinaryLight1.xml";
        case GENERIC_TYPE_SWITCH_MULTILEVEL:
            if (cSpecific == SPECIFIC_TYPE_MOTOR_MULTIPOSITION || cSpecific == SPECIFIC_TYPE_CLASS_A_MOTOR_CONTROL ||
                cSpecific == SPECIFIC_TYPE_CLASS_B_MOTOR_CONTROL || cSpecific == SPECIFIC_TYPE_CLASS_C_MOTOR_CONTROL)
                return "D_WindowCovering1.xml";
            return "D_DimmableLight1.xml";
        case GENERIC_TYPE_SENSOR_BINARY:
        {
            const std::string sFile = GetBinarySensorDeviceFile(cSensorType);
            return sFile.empty() ? "D_MotionSensor1.xml" : sFile;
        }
        case GENERIC_TYPE_SENSOR_MULTILEVEL:
            return GetMultiLevelSensorDeviceFile(cSensorType);
        case GENERIC_TYPE_ENTRY_CONTROL:
            return "D_DoorLock1.xml";
        case GENERIC_TYPE_SENSOR_ALARM:
            return cSpecific >= SPECIFIC_TYPE_SMOKE_SENSOR_FIRST && cSpecific <= SPECIFIC_TYPE_SMOKE_SENSOR_LAST
                       ? "D_SmokeSensor1.xml"
                       : "D_MotionSensor1.xml";
        default:
            return "D_GenericIO1.xml";
    }
}

std::string ZWaveNode::GetBinarySensorDeviceFile(int cSensorType)
{
    switch (cSensorType)
    {
        case 2:
            return "D_SmokeSensor1.xml";
        case 10:
            return "D_DoorSensor1.xml";
        case 12:
            return "D_MotionSensor1.xml";
        default:
            return std::string();
    }
}

std::string ZWaveNode::GetMultiLevelSensorDeviceFile(int cSensorType)
{
    switch (cSensorType)
    {
        case 1:
            return "D_TemperatureSensor1.xml";
        case 3:
            return "D_LightSensor1.xml";
        case 4:
        case 15:
        case 16:
            return "D_PowerMeter1.xml";
        case 5:
            return "D_HumiditySensor1.xml";
        default:
            return "D_GenericSensor1.xml";
    }
}

void ZWaveNode::GetCategoryForSensorType(int cSensorType, bool bBinary, int& iCategory, int& iSubCategory)
{
    iCategory = CATEGORY_NONE;
    iSubCategory = 0;
    if (bBinary)
    {
        static const int kBinary[][2] = {{2, 4}, {3, 5}, {6, 2}, {10, 1}, {12, 3}, {13, 6}};
        for (const auto& row : kBinary)
            if (row[0] == cSensorType)
            {
                iCategory = CATEGORY_SENSOR;
                iSubCategory = row[1];
            }
        return;
    }
    static const int kMultiLevel[][2] = {{1, 17}, {3, 18}, {5, 16}, {27, 28}};
    for (const auto& row : kMultiLevel)
        if (row[0] == cSensorType)
            iCategory = row[1];
}
}  // namespace HX
