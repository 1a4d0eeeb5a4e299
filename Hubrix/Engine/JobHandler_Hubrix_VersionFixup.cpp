// Bringing an installation written by another build up to date, once, at the start after the
// build changed. Every fix-up works in place on the loaded user data; those that need the engine to
// start again on the fixed document set m_bExitAfterInit, and the document is then written at once.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace
{
using HX::kCamera;
using HX::kDimmableLightType;
using HX::kHaDevice;
using HX::kHvacUserMode;
using HX::kSerialPortRootType;
using HX::kWindowCoveringType;
using HX::kZWaveDevice;
using HX::kZWaveNetwork;

// The build that wrote the document: "*1.5.1200*" gives 1, 5, 1200; a part that is missing reads
// as 0, and so does one that is not a number.
struct OldVersion
{
    int iMajor = 0;
    int iMinor = 0;
    int iBuild = 0;
};

OldVersion ParseVersion(const std::string& sStored)
{
    std::string s;
    for (char c : sStored)
        if (c != '*')
            s += c;
    int aParts[3] = {0, 0, 0};
    size_t iStart = 0;
    for (int i = 0; i < 3 && iStart <= s.size(); ++i)
    {
        size_t iDot = s.find('.', iStart);
        aParts[i] = atoi(s.substr(iStart, iDot == std::string::npos ? std::string::npos : iDot - iStart).c_str());
        if (iDot == std::string::npos)
            break;
        iStart = iDot + 1;
    }
    return OldVersion{aParts[0], aParts[1], aParts[2]};
}

// Documents of the builds before the kits moved out of the user data.
bool EarlyKit(const OldVersion& v)
{
    return v.iMajor == 1 && (v.iMinor < 7 || (v.iMinor == 7 && v.iBuild < 55));
}

bool Contains(const char* sValue, const char* sPart)
{
    return sValue && strstr(sValue, sPart) != nullptr;
}

// The marker the Z-Wave network looks for at its start to reset the controller module.
void TouchDongleReset()
{
    if (!FileUtils::FileExists("/etc/vesk/dongle.reset"))
        FileUtils::WriteBufferIntoFile("/etc/vesk/dongle.reset", "", 0);
}

// A top-level member of the document, whatever it holds. The caller holds "Variable".
void RemoveTag(HX::UserData* pUserData, const char* sName)
{
    if (pUserData->m_pJson_Root)
        json_object_object_del(pUserData->m_pJson_Root, sName);
}

using HX::SceneJson::ArrayMember;
using HX::SceneJson::Member;

// Removes every "VariablesSet=" and then every remaining "VariablesSet" from the ZWaveDevice1
// variable; true when the variable held the word.
bool CleanVariablesSet(HX::Device_Basic* pDevice, const char* sVariable, const char* sLog)
{
    const char* sValue = pDevice->GetVariable(kZWaveDevice, sVariable, false);
    if (!Contains(sValue, "VariablesSet"))
        return false;
    std::string s = StringUtils::Replace(sValue, "VariablesSet=", "");
    s = StringUtils::Replace(s, "VariablesSet", "");
    HX::LoggerWrapper::GetInstance()->Write(2, "%s", sLog);
    pDevice->SetVariable(kZWaveDevice, sVariable, s.c_str());
    return true;
}
}  // namespace

namespace HX
{
namespace
{
// The per-device fix-ups, in their order. The caller holds "Variable". True when one of them needs
// the engine to start again on the fixed document.
bool FixupDevice(JobHandler_Hubrix* pEngine, Device_Basic* pDevice, Device_Basic* pZWaveDevice, const OldVersion& v)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    UserData* pUserData = pEngine->m_pUserData;
    bool bChange = false;

    // Imported network devices find their UDN again by discovery.
    const int iPnp = pDevice->m_iPnpID;
    if ((iPnp == 1000 || iPnp == 1015 || iPnp == 1018 || iPnp == 1019 || iPnp == 1020 || iPnp == 1021) &&
        pUserData->GetDeviceAttributeInDB(pDevice, "udn")[0])
    {
        pLog->Write(2, "JobHandler_Hubrix::VersionFixup removing udn from %d", pDevice->m_iDevice_Num);
        pUserData->SetDeviceAttributeInDB(pDevice, "udn", nullptr);
        bChange = true;
    }

    // Sensor sub-nodes: "e<n>" became "m<n>" (multilevel) and "b<n>" (binary).
    if (ZWave::IsSensorSubNode(pDevice))
    {
        const struct
        {
            const char* sVariable;
            const char* sPrefix;
        } sensors[] = {{"SensorMlType", "m"}, {"SensorBiType", "b"}};
        for (const auto& s : sensors)
        {
            const int iType = pDevice->GetVariable_int(kZWaveDevice, s.sVariable, 0);
            if (iType && pDevice->m_sID == "e" + std::to_string(iType))
                pDevice->m_sID_set(s.sPrefix + std::to_string(iType), true);
        }
    }

    // MAC addresses are kept in upper case.
    const std::string sMac = pUserData->GetDeviceAttributeInDB(pDevice, "mac");
    if (!sMac.empty() && StringUtils::ToUpper(sMac) != sMac)
        pUserData->SetDeviceAttributeInDB(pDevice, "mac", StringUtils::ToUpper(sMac).c_str());

    if (pDevice->m_sDeviceType == "domovia-com:serialportroot")
    {
        pDevice->m_sDeviceType_set(kSerialPortRootType, true);
        pDevice->m_sUpnpDevFilename_set("D_SerialPortRoot1.xml", true);
        pLog->Write(2, "JobHandler_Hubrix::VersionFixup changing serial port");
        bChange = true;
    }

    CleanVariablesSet(pDevice, "VariablesSet", "JobHandler_Hubrix::VersionFixup cleaning VariableSet");
    CleanVariablesSet(pDevice, "ConfiguredVariable",
                      "JobHandler_Hubrix::VersionFixup cleaning VariableSet ConfiguredVariable");
    const char* sConfigured = pDevice->GetVariable(kZWaveDevice, "ConfiguredVariable", false);
    if ((pDevice->m_iCategory_Num == CATEGORY_SENSOR || pDevice->m_iCategory_Num == CATEGORY_GENERIC_SENSOR) &&
        (Contains(sConfigured, "80, 1d, 0") || Contains(sConfigured, "80, 1d, 10")))
    {
        pLog->Write(2, "JobHandler_Hubrix::VersionFixup removing Ambrel's disable flash on motion sensor");
        pDevice->SetVariable(kZWaveDevice, "ConfiguredVariable", "");
    }

    if (pDevice->GetVariable(kHvacUserMode, "ModeState", false))
    {
        pUserData->RemoveState(pDevice, kHvacUserMode, "ModeState");
        pLog->Write(2, "JobHandler_Hubrix::VersionFixup remove state");
        bChange = true;
    }

    // Frequently listening nodes were polled every minute, which drains their batteries.
    const char* sCapabilities = pDevice->GetVariable(kZWaveDevice, "Capabilities", false);
    if ((Contains(sCapabilities, "W1") || Contains(sCapabilities, "W2")) &&
        pDevice->GetVariable_int(kZWaveDevice, "PollSettings", 0) == 60)
    {
        pLog->Write(2, "JobHandler_Hubrix::VersionFixup FLIRS");
        pDevice->SetVariable(kZWaveDevice, "PollSettings", "10800");
    }

    // Camera credentials moved from states to attributes.
    const struct
    {
        const char* sState;
        const char* sAttribute;
        const char* sLog;
    } credentials[] = {{"Username", "username", "JobHandler_Hubrix::VersionFixup remove Username"},
                       {"Password", "password", "JobHandler_Hubrix::VersionFixup remove Password"}};
    for (const auto& c : credentials)
    {
        const char* sValue = pDevice->GetVariable(kCamera, c.sState, false);
        if (!sValue)
            continue;
        const std::string sCopy = sValue;
        pUserData->SetDeviceAttributeInDB(pDevice, c.sAttribute, sCopy.c_str());
        pUserData->RemoveState(pDevice, kCamera, c.sState);
        pLog->Write(2, "%s", c.sLog);
        bChange = true;
    }

    if (const char* sSetPoint = pDevice->GetVariable(kZWaveDevice, "SetPointInfo", false))
    {
        pLog->Write(2, "JobHandler_Hubrix::VersionFixup cleaning setpoint from %s", sSetPoint);
        std::string s = sSetPoint;
        if (s == "6" || s == "100663296")
            s = "H1,C1,";
        if (s == "2")
            s = "H1,";
        if (s == "4")
            s = "C1,";
        pLog->Write(2, "JobHandler_Hubrix::VersionFixup cleaning setpoint to %s", s.c_str());
        if (s != sSetPoint)
            pDevice->SetVariable(kZWaveDevice, "SetPointInfo", s.c_str());
    }

    // Retired plug-ins; a device may pass through all three steps.
    if (pDevice->m_iPlugin_Num == 5)
    {
        pDevice->m_iPlugin_Num_set(0, true);
        bChange = true;
    }
    if (pDevice->m_iPlugin_Num == 3866)
    {
        pDevice->m_iPlugin_Num_set(4756, true);
        pDevice->m_sUpnpImplFilename_set("", true);
        FileUtils::DelFile("/etc/vesk-hxdl/I_LookwisePT.xml.lzo");
        bChange = true;
    }
    if (pDevice->m_iPlugin_Num == 4756)
    {
        pDevice->m_iPlugin_Num_set(6216, true);
        pDevice->m_sUpnpImplFilename_set("", true);
        FileUtils::DelFile("/etc/vesk-hxdl/I_LookwiseSD.xml.lzo");
        bChange = true;
    }

    if (pDevice->m_iCategory_Num == CATEGORY_CAMERA)
    {
        pLog->Write(35, "JobHandler_Hubrix::VersionFixup device %d Camera Fixup", pDevice->m_iDevice_Num);
        const int iBuildType = pUserData->GetBuildType();
        if (v.iMajor == 1 &&
            (v.iMinor < 7 || (v.iMinor == 7 && v.iBuild < 1473 &&
                              (iBuildType == 2 || (v.iBuild < 704 && iBuildType == 1)))))
        {
            pLog->Write(35, "JobHandler_Hubrix::VersionFixup %d starting, pnp %d, device_json %s, device_file %s",
                        pDevice->m_iDevice_Num, iPnp, pDevice->m_sDevJsonFilename.c_str(),
                        pDevice->m_sUpnpDevFilename.c_str());
            if (pDevice->m_sDevJsonFilename.empty())
            {
                pLog->Write(35, "JobHandler_Hubrix::VersionFixup device %d fixing empty device_json",
                            pDevice->m_iDevice_Num);
                pUserData->SetDeviceAttributeInDB(pDevice, "device_json", nullptr);
                bChange = true;
            }
            if (iPnp == 1017 && pDevice->m_sUpnpDevFilename == "D_DigitalSecurityCamera1.xml")
            {
                pLog->Write(35, "JobHandler_Hubrix::VersionFixup device %d fixing device_file for Lookwise 700",
                            pDevice->m_iDevice_Num);
                pDevice->m_sUpnpDevFilename_set("D_DigitalSecurityCamera2.xml", true);
                bChange = true;
            }
            if (iPnp == 1000)
            {
                pLog->Write(35,
                            "JobHandler_Hubrix::VersionFixup device %d setting rescan for supposed Lookwise Classic",
                            pDevice->m_iDevice_Num);
                pUserData->SetDeviceAttributeInDB(pDevice, "UPnPRescan", "1");
                bChange = true;
            }
        }
    }
    else
    {
        pUserData->RemoveState(pDevice, kCamera, "DirectStreamingURL");
        pUserData->RemoveState(pDevice, kCamera, "URL");
    }

    // Z-Wave window coverings that were made as dimmable lights.
    if (pDevice->m_pDevice_Hubrix && pZWaveDevice && pDevice->m_pDevice_Basic_Parent == pZWaveDevice)
    {
        std::vector<std::string> vectFields;
        StringUtils::Tokenize(pDevice->GetVariable(kZWaveDevice, "Capabilities", true), ",", vectFields);
        if (vectFields.size() > 5)
        {
            const int iGeneric = atoi(vectFields[4].c_str());
            const int iSpecific = atoi(vectFields[5].c_str());
            if (pDevice->m_sDeviceType == kDimmableLightType && iGeneric == 17 &&
                (iSpecific == 3 || iSpecific == 5 || iSpecific == 6 || iSpecific == 7))
            {
                pDevice->m_sUpnpDevFilename_set("D_WindowCovering1.xml", true);
                pDevice->m_sDeviceType_set(kWindowCoveringType, true);
                pDevice->m_iCategory_Num_set(CATEGORY_NONE, true);
                bChange = true;
            }
        }
    }

    if (EarlyKit(v))
        pUserData->SetDeviceAttributeInDB(pDevice, "PK_KitDevice", nullptr);
    return bChange;
}

// A second controller left behind as node 2 by some builds: a network of just the two is reset, a
// larger one loses the node. True when the reset marker was made.
bool FixupNode2(JobHandler_Hubrix* pEngine)
{
    ZWave::NodeIdentity node;
    const int iCount = pEngine->m_pZWave ? pEngine->m_pZWave->NodeCountAndIdentity(2, node) : 0;
    Device_Basic* pDevice = node.pDevice;
    int iAction = 0;
    if (pDevice && node.iManufacturer == 0 && node.iBasic == 2 && node.iProductType == 0 && node.iProduct == 0)
    {
        if (iCount == 2)
        {
            TouchDongleReset();
            iAction = 1;
        }
        else
        {
            pEngine->RunActionAndRelease(pDevice, kHaDevice, "Remove", nullptr);
            iAction = 2;
        }
    }
    LoggerWrapper::GetInstance()->Write(
        2, "JobHandler_Hubrix::VersionFixup TovanPlusNode2 dev %d count %d action %d found %d mfr %d basic %d id %d/%d",
        pDevice ? pDevice->m_iDevice_Num : 0, iCount, iAction, int(node.bKnown), node.iManufacturer, node.iBasic,
        node.iProduct, node.iProductType);
    return iAction == 1;
}

// Scenes of thermostat schedules named an argument "NewCurrentSetPoint"; the action wants
// "NewCurrentSetpoint". True when one was renamed.
bool FixupThermostatSchedules(JobHandler_Hubrix* pEngine)
{
    LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::VersionFixup thermostat schedules");
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    json_object* pScenes = pEngine->m_pUserData->m_pJson_Scenes;
    if (!json_object_is_type(pScenes, json_type_array))
        return false;
    bool bChange = false;
    for (size_t iScene = 0; iScene < json_object_array_length(pScenes); ++iScene)
    {
        json_object* pScene = json_object_array_get_idx(pScenes, iScene);
        json_object* pGroups = ArrayMember(pScene, "groups");
        if (!Member(pScene, "thermostatSchedule") || !pGroups)
            continue;
        for (size_t iGroup = 0; iGroup < json_object_array_length(pGroups); ++iGroup)
        {
            json_object* pActions = ArrayMember(json_object_array_get_idx(pGroups, iGroup), "actions");
            for (size_t iAction = 0; pActions && iAction < json_object_array_length(pActions); ++iAction)
            {
                json_object* pAction = json_object_array_get_idx(pActions, iAction);
                json_object* pArguments = ArrayMember(pAction, "arguments");
                const char* sAction = json_object_get_string(Member(pAction, "action"));
                if (!pArguments || !sAction || strcmp(sAction, "SetCurrentSetpoint") != 0)
                    continue;
                for (size_t iArg = 0; iArg < json_object_array_length(pArguments); ++iArg)
                {
                    json_object* pArgument = json_object_array_get_idx(pArguments, iArg);
                    const char* sName = json_object_get_string(Member(pArgument, "name"));
                    if (sName && strcmp(sName, "NewCurrentSetPoint") == 0)
                    {
                        // Replacing the member keeps its place among the argument's members.
                        json_object_object_add(pArgument, "name", json_object_new_string("NewCurrentSetpoint"));
                        bChange = true;
                    }
                }
            }
        }
    }
    return bChange;
}
}  // namespace

void JobHandler_Hubrix::VersionFixup()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pUserData)
        return;
    const OldVersion v = ParseVersion(m_pUserData->m_sBuildVersion_Prior);
    pLog->Write(2, "JobHandler_Hubrix::VersionFixup from %d.%d.%d", v.iMajor, v.iMinor, v.iBuild);

    Device_Basic* pZWaveDevice =
        m_pZWave && m_pZWave->m_pDevice_Hubrix ? m_pZWave->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    int iDevices = 0;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (!pDevice || pDevice->m_bDeleted)
                continue;
            ++iDevices;
            if (FixupDevice(this, pDevice, pZWaveDevice, v))
                m_bExitAfterInit = true;
        }
        if (EarlyKit(v))
            for (const char* sTag : {"Kits", "ExtraDevices", "sync_kit"})
                RemoveTag(m_pUserData, sTag);
    }

    for (int iPlugin : {130, 148, 5, 188, 3866})
        DeletePlugin(iPlugin);

    for (const char* sFile :
         {"/etc/vesk-hxdl/D_DigitalSecurityCamera1.json", "/etc/vesk-hxdl/D_DigitalSecurityCamera1.json.lzo",
          "/etc/vesk-hxdl/D_DigitalSecurityCamera1.xml", "/etc/vesk-hxdl/D_DigitalSecurityCamera1.xml.lzo"})
        FileUtils::DelFile(sFile);

    if (pZWaveDevice)
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (!pZWaveDevice->GetVariable(kZWaveNetwork, "LimitNeighbors", false))
            pZWaveDevice->SetVariable(kZWaveNetwork, "LimitNeighbors", "0");
        const char* sUseMR = pZWaveDevice->GetVariable(kZWaveNetwork, "UseMR", false);
        if (!sUseMR || strcmp(sUseMR, "1") == 0)
            pZWaveDevice->SetVariable(kZWaveNetwork, "UseMR", "0");
        const char* sComPort = pZWaveDevice->GetVariable(kZWaveNetwork, "ComPort", false);
        if (!(m_iPK_AccessPoint >= 55000001 && m_iPK_AccessPoint <= 55199998) && sComPort &&
            strcmp(sComPort, "/dev/tts/1") == 0)
        {
            pLog->Write(2, "JobHandler_Hubrix::VersionFixup set Z-Wave from %s to %s", sComPort, "/dev/ttyS0");
            pZWaveDevice->SetVariable(kZWaveNetwork, "ComPort", "/dev/ttyS0");
            m_bExitAfterInit = true;
        }
        if (!pZWaveDevice->GetVariable(kZWaveNetwork, "Use45", false) && iDevices < 3)
        {
            pLog->Write(2, "JobHandler_Hubrix::VersionFixup upgrade to 3.20");
            pZWaveDevice->SetVariable(kZWaveNetwork, "Use45", "1");
            TouchDongleReset();
            m_bExitAfterInit = true;
        }
    }

    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        for (const char* sTag : {"Variable", "Notification", "foreign_master", "notify_on_reload", "overview_tabs"})
            RemoveTag(m_pUserData, sTag);
    }

    if (v.iMajor == 1)
    {
        const int iBuild = v.iBuild;
        bool bRefetchIr = false;
        if (v.iMinor == 7 &&
            (iBuild == 1597 || iBuild == 1690 || iBuild == 1713 || iBuild == 1719 || iBuild == 1754) &&
            m_iPK_AccessPoint >= 50000000 && m_iPK_AccessPoint <= 51999999 && FixupNode2(this))
            m_bExitAfterInit = true;
        if (v.iMinor == 1)
        {
            ConvertLumo4Plugins();
            pLog->Write(2, "JobHandler_Hubrix::VersionFixup upgrade to Lumo5");
            m_bExitAfterInit = true;
            bRefetchIr = iBuild < 310;
        }
        if ((v.iMinor == 0 || (v.iMinor >= 2 && v.iMinor <= 5)) && iBuild < 310)
            bRefetchIr = true;
        if (bRefetchIr)
        {
            // The code sets are fetched again when they are missing.
            pLog->Write(2, "JobHandler_Hubrix::VersionFixup re-fetch IR devices");
            FileUtils::DelFile("/etc/vesk-hxdl/D_Codeset_*");
        }
        if (v.iMinor == 6 && iBuild < 523 && FixupThermostatSchedules(this))
            m_bExitAfterInit = true;
    }

    for (const char* sTag : {"mode_change_delay", "breach_delay"})
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (!m_pUserData->GetTag(sTag) && !Member(m_pUserData->m_pJson_Root, sTag))
            m_pUserData->SetTag(sTag, "0", true);
    }
    // States removed from the saved lists and tags removed above are saved with the next write.
    m_pUserData->DataIsDirty("VersionFixup", false);

    if (m_bExitAfterInit)
        m_pUserData->CommitToDatabase(false, true);
}
}  // namespace HX
