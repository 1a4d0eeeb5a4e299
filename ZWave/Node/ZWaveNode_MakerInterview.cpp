// The interview stage that asks a node what its classes support (versions, types, scales, modes),
// subscribes to its notification types, asks for its maker, Z-Wave Plus, firmware and colour
// information, and reads an irrigation controller's or schedule device's static configuration.
#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Devices/ServiceIds.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Manager/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// More requests than this from one step are refused: the counts come from the device's reports.
const int kMaxStepJobs = 1024;

json_object* Child(json_object* pObject, const char* sKey)
{
    json_object* pValue = nullptr;
    if (!pObject || !json_object_object_get_ex(pObject, sKey, &pValue) || !json_object_is_type(pValue, json_type_object))
        return nullptr;
    return pValue;
}

// A count a report wrote: used only within 1-255 (what the command's byte can carry), else -1.
int Count(json_object* pObject, const char* sKey)
{
    json_object* pValue = nullptr;
    if (!pObject || !json_object_object_get_ex(pObject, sKey, &pValue) || !pValue ||
        (!json_object_is_type(pValue, json_type_int) && !json_object_is_type(pValue, json_type_string)))
        return -1;
    const int64_t i = json_object_get_int64(pValue);
    return i >= 1 && i <= 255 ? int(i) : -1;
}

// Whether "<sObject>"."timestamp" of the device's node is set (not 0).
bool HasTimestamp(json_object* pDevice, const char* sObject)
{
    json_object* pValue = nullptr;
    json_object* pObject = Child(pDevice, sObject);
    return pObject && json_object_object_get_ex(pObject, "timestamp", &pValue) && pValue &&
           json_object_get_int64(pValue) != 0;
}
}  // namespace

int ZWaveNode::config_GetManufacturer(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                      int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const std::string sConfigJob = ConfigJobText(pZWJob_ConfigureNode);
    const std::string sNode = std::to_string(m_cNodeID);
    const bool bDevice = m_pDevice_Hubrix != nullptr;
    Device_Basic* pBasic = bDevice ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    json_object* pJson = pBasic ? pBasic->m_pJson_UserData : nullptr;
    std::unique_ptr<KolderLock> pLock;
    auto Lock = [&] {
        if (!pLock)
            pLock = LockVariable(__FILE__, __LINE__);
    };
    // One GET of the stage: its lock released before the manager takes the job.
    auto Queue = [&](uint8_t cClass, uint8_t cCommand, std::vector<uint8_t> vectParams, uint8_t cReplyClass,
                     uint8_t cReplyCommand, const std::string& sName, const char* sLogText) {
        pLock.reset();
        const std::string sJob = QueueConfigJob(
            listJobs, sName,
            new ZWaveCommand(cClass, cCommand, "", vectParams.empty() ? nullptr : vectParams.data(),
                             uint8_t(vectParams.size()), ZWaveCommand::ppc_None, false),
            cReplyClass, cReplyCommand);
        if (sLogText)
            pLog->Write(24, ("ZWaveNode::config_GetManufacturer " + std::string(sLogText) + " %d added to %s config job %s jobsize %d").c_str(),
                        m_cNodeID, sConfigJob.c_str(), sJob.c_str(), int(listJobs.size()));
        return sJob;
    };
    // Version reported: at least k (signed: 255, not yet reported, never qualifies).
    auto VersionAtLeast = [&](uint8_t cClass, int k) {
        CommandClassInfo* pInfo = m_mapCommandClasses_Find(cClass);
        return pInfo && pInfo->m_eSupport != CommandClass_NotSupported && int(int8_t(pInfo->m_cVersion)) >= k;
    };
    auto VersionUnknown = [&](uint8_t cClass) {
        CommandClassInfo* pInfo = m_mapCommandClasses_Find(cClass);
        return pInfo && pInfo->m_eSupport != CommandClass_NotSupported && pInfo->m_cVersion == 255;
    };
    auto Empty = [&](const char* sService, const char* sVariable) {
        const char* s = GetVariable(sService, sVariable, true);
        return !s || !*s;
    };
    auto AskVersion = [&](uint8_t cClass, const char* sName, const char* sLogText)
    {
        Queue(COMMAND_CLASS_VERSION, VERSION_COMMAND_CLASS_GET, {cClass}, COMMAND_CLASS_VERSION,
              VERSION_COMMAND_CLASS_REPORT, sName + sNode, sLogText);
    };
    auto NoCount = [&](int iBlocks) {
        pLog->Write(1, "ZWaveNode::config_GetManufacturer node %d no obj_schedule_support or schedule_id_blocks %d",
                    m_cNodeID, iBlocks);
        return 0;
    };

    for (;;)
    {
        switch (iStep)
        {
        case 1:
            iStep = 2;
            Lock();
            if (bDevice && VersionUnknown(0x32))
                return AskVersion(0x32, "meter ver node ", "get meter version node"), 2;
            continue;
        case 2:
            iStep = 3;
            Lock();
            if (bDevice && VersionAtLeast(0x32, 2) && GetVariable_int(kZWaveDevice, "MeterType", 0) == 0)
                return Queue(COMMAND_CLASS_METER, METER_SUPPORTED_GET, {}, COMMAND_CLASS_METER, METER_SUPPORTED_REPORT,
                             "meter supp node " + sNode, "get meter supp node"),
                       2;
            continue;
        case 3:
            iStep = 4;
            Lock();
            if (bDevice && VersionUnknown(0x71))
                return AskVersion(0x71, "alarm ver node ", "get alarm version node"), 2;
            continue;
        case 4:
            iStep = 5;
            Lock();
            if (bDevice && VersionAtLeast(0x71, 2) && Empty(kZWaveDevice, "AlarmType"))
                return Queue(COMMAND_CLASS_NOTIFICATION, NOTIFICATION_SUPPORTED_GET, {}, COMMAND_CLASS_NOTIFICATION,
                             NOTIFICATION_SUPPORTED_REPORT, "alarm supp node " + sNode, "get alarm supp node"),
                       2;
            continue;
        case 5:
        {
            iStep = 6;
            Lock();
            if (!bDevice || !VersionAtLeast(0x71, 2) || Empty(kZWaveDevice, "AlarmType"))
                continue;
            std::string sSubscribed = GetVariable(kZWaveDevice, "SubscribedAlarms", true);
            if (sSubscribed.empty())
                sSubscribed = ",";
            const std::vector<std::string> vectTypes = StringUtils::Split(GetVariable(kZWaveDevice, "AlarmType", true), ",", true);
            int iQueued = 0;
            for (const std::string& sType : vectTypes)
            {
                if (sSubscribed.find("," + sType + ",") != std::string::npos)
                    continue;
                // Only "0x" and one or two hexadecimal digits name a notification type.
                const bool bForm = sType.size() >= 3 && sType.size() <= 4 && sType.compare(0, 2, "0x") == 0 &&
                                   sType.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
                if (!bForm)
                {
                    pLog->Write(2, "ZWaveNode::config_GetManufacturer node %d AlarmType token '%s' is no type: skipped",
                                m_cNodeID, sType.c_str());
                    continue;
                }
                sSubscribed += sType + ",";
                Queue(COMMAND_CLASS_NOTIFICATION, NOTIFICATION_SET, {uint8_t(StringUtils::htoi(sType.substr(2))), 0xFF},
                      0, 0, "subscribe alarm node " + sNode + "." + sType, "sub alarm node");
                ++iQueued;
                Lock();
            }
            if (iQueued)
            {
                SetVariable(kZWaveDevice, "SubscribedAlarms", sSubscribed.c_str(), false);
                return 2;
            }
            continue;
        }
        case 6:
            iStep = 7;
            Lock();
            if (bDevice && VersionUnknown(0x4E))
                return AskVersion(0x4E, "schent ver node ", "get schent version node"), 2;
            continue;
        case 7:
            iStep = 8;
            Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_THERMOSTAT_SETPOINT) &&
                Empty(kZWaveDevice, "SetPointInfo"))
                return Queue(COMMAND_CLASS_THERMOSTAT_SETPOINT, THERMOSTAT_SETPOINT_SUPPORTED_GET, {},
                             COMMAND_CLASS_THERMOSTAT_SETPOINT, THERMOSTAT_SETPOINT_SUPPORTED_REPORT,
                             "setpoint support node " + sNode, "get setpoint node"),
                       2;
            continue;
        case 8:
            iStep = 9;
            Lock();
            if (bDevice && VersionUnknown(0x40))
                return AskVersion(0x40, "therm ver node ", "get therm version node"), 2;
            continue;
        case 9:
            iStep = 10;
            Lock();
            if (bDevice && VersionAtLeast(0x40, 2) && Empty(kHvacUserMode, "SupportedType"))
                return Queue(COMMAND_CLASS_THERMOSTAT_MODE, THERMOSTAT_MODE_SUPPORTED_GET, {},
                             COMMAND_CLASS_THERMOSTAT_MODE, THERMOSTAT_MODE_SUPPORTED_REPORT,
                             "therm supp node " + sNode, "get therm supp node"),
                       2;
            continue;
        case 10:
            iStep = 11;
            Lock();
            if (bDevice && VersionUnknown(0x26) && !(pBasic && pBasic->m_iPnpID == 2099))
                return AskVersion(0x26, "switchml ver node ", "get switch_ml vers node"), 2;
            continue;
        case 11:
            iStep = 12;
            Lock();
            if (bDevice && VersionAtLeast(0x26, 3) && Empty(kZWaveDevice, "SwitchMlSettings"))
                return Queue(COMMAND_CLASS_SWITCH_MULTILEVEL, SWITCH_MULTILEVEL_SUPPORTED_GET, {},
                             COMMAND_CLASS_SWITCH_MULTILEVEL, SWITCH_MULTILEVEL_SUPPORTED_REPORT,
                             "switchml supp node " + sNode, "get switchml supp node"),
                       2;
            continue;
        case 12:
            iStep = 13;
            Lock();
            if (bDevice && VersionUnknown(0x31))
                return AskVersion(0x31, "senshml ver node ", "get sens_ml vers node"), 2;
            continue;
        case 13:
            iStep = 14;
            Lock();
            if (bDevice && VersionAtLeast(0x31, 5) && Empty(kZWaveDevice, "SensorMlType"))
                return Queue(COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_SUPPORTED_GET_SENSOR, {},
                             COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_SUPPORTED_SENSOR_REPORT,
                             "sensml supp node " + sNode, "get sensml supp node"),
                       2;
            continue;
        case 14:
        {
            iStep = 15;
            Lock();
            if (!bDevice || !VersionAtLeast(0x31, 5) || Empty(kZWaveDevice, "SensorMlType"))
                continue;
            const std::vector<std::string> vectTypes =
                StringUtils::Split(GetVariable(kZWaveDevice, "SensorMlType", true), ",", true);
            int iQueued = 0;
            for (const std::string& sType : vectTypes)
            {
                const uint8_t cType = uint8_t(StringUtils::BoundedInt(sType.c_str()));
                ZWaveNode* pChild = FindChildSensor(cType, false, false);
                pLog->Write(2, "ZZZ-RAVAZA config_GetManufacturer cdata %d returned %p", cType, static_cast<void*>(pChild));
                if (pChild && pChild->m_pDevice_Hubrix)
                {
                    const std::string sScale = pChild->GetVariable(kZWaveDevice, "SensorMlScale", true);
                    pLog->Write(2, "ZZZ-RAVAZA config_GetManufacturer device %d value %s", pChild->m_iDevice_Num_get(),
                                sScale.c_str());
                    if (!sScale.empty())
                    {
                        pLog->Write(24, "ZWaveNode::config_GetManufacturer get senshml scale node %d already got %d",
                                    m_cNodeID, cType);
                        continue;
                    }
                }
                Queue(COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_SUPPORTED_GET_SCALE, {cType},
                      COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_SUPPORTED_SCALE_REPORT,
                      "sensml scale node " + sNode + "." + std::to_string(cType), "get senshml scale node");
                ++iQueued;
                Lock();
            }
            if (iQueued)
                return 2;
            continue;
        }
        case 15:
            iStep = 16;
            Lock();
            if (bDevice && VersionUnknown(0x30))
                return AskVersion(0x30, "sensbin ver node ", "get sens_bi vers node"), 2;
            continue;
        case 16:
            iStep = 17;
            Lock();
            if (bDevice && VersionAtLeast(0x30, 2) && Empty(kZWaveDevice, "SensorBiType"))
                return Queue(COMMAND_CLASS_SENSOR_BINARY, SENSOR_BINARY_SUPPORTED_GET_SENSOR, {},
                             COMMAND_CLASS_SENSOR_BINARY, SENSOR_BINARY_SUPPORTED_SENSOR_REPORT,
                             "sensBI supp node " + sNode, "get sensbi supp node"),
                       2;
            continue;
        case 17:
            iStep = 18;
            pLock.reset();
            if (m_iManufacturer == MAKER_UNKNOWN && m_mapCommandClasses_Supported(COMMAND_CLASS_MANUFACTURER_SPECIFIC))
                return Queue(COMMAND_CLASS_MANUFACTURER_SPECIFIC, MANUFACTURER_SPECIFIC_GET, {},
                             COMMAND_CLASS_MANUFACTURER_SPECIFIC, MANUFACTURER_SPECIFIC_REPORT,
                             "manufacturer node " + sNode, "node"),
                       2;
            continue;
        case 18:
            iStep = 19;
            Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_ZWAVEPLUS_INFO) &&
                Empty(kZWaveDevice, "PlusInfo"))
                return Queue(COMMAND_CLASS_ZWAVEPLUS_INFO, ZWAVEPLUS_INFO_GET, {}, COMMAND_CLASS_ZWAVEPLUS_INFO,
                             ZWAVEPLUS_INFO_REPORT, "zwplus " + sNode, "get zwave plus node"),
                       2;
            continue;
        case 19:
            iStep = 20;
            continue;
        case 20:
            iStep = 21;
            continue;
        case 21:
            iStep = 22;
            Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_FIRMWARE_UPDATE_MD) &&
                Empty(kZWaveDevice, "FirmwareInfo"))
                return Queue(COMMAND_CLASS_FIRMWARE_UPDATE_MD, FIRMWARE_MD_GET, {}, COMMAND_CLASS_FIRMWARE_UPDATE_MD,
                             FIRMWARE_MD_REPORT, "firmwareget " + sNode, "get firmware node"),
                       2;
            continue;
        case 22:
            iStep = 23;
            Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_SWITCH_COLOR) &&
                Empty(kColor, "SupportedColors"))
                return Queue(COMMAND_CLASS_SWITCH_COLOR, SWITCH_COLOR_SUPPORTED_GET, {}, COMMAND_CLASS_SWITCH_COLOR,
                             SWITCH_COLOR_SUPPORTED_REPORT, "colorsuppget " + sNode, "get color supported node"),
                       2;
            continue;
        case 23:
            iStep = 28;
            Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_IRRIGATION))
            {
                if (!HasTimestamp(pJson, "irrigation"))
                {
                    iStep = 24;
                    Queue(COMMAND_CLASS_IRRIGATION, IRRIGATION_SYSTEM_INFO_GET, {}, COMMAND_CLASS_IRRIGATION,
                          IRRIGATION_SYSTEM_INFO_REPORT, "irrsi " + sNode, "get irrigation supported node");
                }
                return 2;
            }
            continue;
        case 24:
            if (bFailed)
                break;
            iStep = 25;
            return Queue(COMMAND_CLASS_IRRIGATION, IRRIGATION_SYSTEM_STATUS_GET, {}, COMMAND_CLASS_IRRIGATION,
                         IRRIGATION_SYSTEM_STATUS_REPORT, "irrss " + sNode, "get irrigation status node"),
                   2;
        case 25:
            if (bFailed)
                break;
            iStep = 27;
            return Queue(COMMAND_CLASS_IRRIGATION, IRRIGATION_SYSTEM_CONFIG_GET, {}, COMMAND_CLASS_IRRIGATION,
                         IRRIGATION_SYSTEM_CONFIG_REPORT, "irrss " + sNode, "get irrigation config node"),
                   2;
        case 27:
        {
            if (bFailed)
                break;
            iStep = 28;
            json_object* pInfo = Child(Child(pJson, "irrigation"), "system_info");
            const int iTables = Count(pInfo, "number_of_valve_tables");
            if (!pInfo || iTables <= 0)
            {
                pLog->Write(1, "ZWaveNode::config_GetManufacturer node %d no system_info or valvetables %d", m_cNodeID,
                            iTables);
                return 0;
            }
            for (int i = 1; i <= iTables; ++i)
            {
                const std::string sJob =
                    Queue(COMMAND_CLASS_IRRIGATION, IRRIGATION_VALVE_TABLE_GET, {uint8_t(i)}, COMMAND_CLASS_IRRIGATION,
                          IRRIGATION_VALVE_TABLE_REPORT, "irvtg_ " + std::to_string(i) + "_" + sNode, nullptr);
                pLog->Write(24, "ZWaveNode::config_GetManufacturer get irrigation valvetable %d node %d added to %s config job %s jobsize %d",
                            i, m_cNodeID, sConfigJob.c_str(), sJob.c_str(), int(listJobs.size()));
            }
            return 2;
        }
        case 28:
            iStep = 32;
            Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_SCHEDULE))
            {
                if (!HasTimestamp(pJson, "schedule"))
                {
                    iStep = 29;
                    Queue(COMMAND_CLASS_SCHEDULE, SCHEDULE_SUPPORTED_GET, {1}, COMMAND_CLASS_SCHEDULE,
                          SCHEDULE_SUPPORTED_REPORT, "schsg_ " + sNode, "get schedule supported node");
                }
                return 2;
            }
            continue;
        case 29:
        {
            iStep = 30;
            json_object* pSupported = Child(Child(pJson, "schedule"), "schedule_supported");
            const int iBlocks = Count(pSupported, "number_of_supported_schedule_blocks");
            if (!pSupported || iBlocks <= 0)
                return NoCount(iBlocks);
            if (iBlocks == 1)
                continue;
            for (int i = 2; i <= iBlocks; ++i)
                Queue(COMMAND_CLASS_SCHEDULE, SCHEDULE_SUPPORTED_GET, {uint8_t(i)}, COMMAND_CLASS_SCHEDULE,
                      SCHEDULE_SUPPORTED_REPORT, "schsg_ " + sNode, "get schedule supported node");
            return 2;
        }
        case 30:
        {
            iStep = 31;
            json_object* pSupported = Child(Child(pJson, "schedule"), "schedule_supported");
            const int iIDs = Count(pSupported, "number_of_schedule_ids");
            const int iBlocks = Count(pSupported, "number_of_supported_schedule_blocks");
            pLog->Write(24, "ZWaveNode::config_GetManufacturer iNumberSchIDs %d, iNumberIDBlocks %d", iIDs, iBlocks);
            if (!pSupported || iBlocks <= 0 || iIDs <= 0)
                return NoCount(iBlocks);
            if (iBlocks * iIDs > kMaxStepJobs)
            {
                pLog->Write(1, "ZWaveNode::config_GetManufacturer node %d %d schedule blocks of %d ids: more than %d requests, refused",
                            m_cNodeID, iBlocks, iIDs, kMaxStepJobs);
                return 0;
            }
            for (int iBlock = 1; iBlock <= iBlocks; ++iBlock)
                for (int iID = 1; iID <= iIDs; ++iID)
                    Queue(COMMAND_CLASS_SCHEDULE, SCHEDULE_GET, {uint8_t(iID), uint8_t(iBlock), 0},
                          COMMAND_CLASS_SCHEDULE, SCHEDULE_REPORT, "schg_ " + sNode, "get schedule supported node");
            return 2;
        }
        case 31:
        {
            iStep = 32;
            json_object* pSupported = Child(Child(pJson, "schedule"), "schedule_supported");
            const int iBlocks = Count(pSupported, "number_of_supported_schedule_blocks");
            pLog->Write(24, "ZWaveNode::config_GetManufacturer iNumberIDBlocks %d", iBlocks);
            if (!pSupported || iBlocks <= 0)
                return NoCount(iBlocks);
            for (int i = 1; i <= iBlocks; ++i)
                Queue(COMMAND_CLASS_SCHEDULE, SCHEDULE_STATE_GET, {uint8_t(i)}, COMMAND_CLASS_SCHEDULE,
                      SCHEDULE_STATE_REPORT, "schsg_ " + sNode, "get schedule supported node");
            return 2;
        }
        case 32:
            if (bFailed)
                break;
            pLog->Write(24, "ZWaveNode::config_GetManufacturer node %d jobsize %d got all", m_cNodeID, int(listJobs.size()));
            return 1;
        default:
            break;
        }
        // Only a failure seen by the later steps or an unexpected step leaves the switch.
        break;
    }
    pLog->Write(1, "ZWaveNode::config_GetManufacturer node %d, %d jobs failed %d", m_cNodeID, int(listJobs.size()),
                int(bFailed));
    return 0;
}
}  // namespace HX
