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
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveJson.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// More requests than this from one step are refused: the counts come from the device's reports.
const int kMaxStepJobs = 1024;

using ZWaveJson::Child;
using ZWaveJson::Count;

// Whether "<sObject>"."timestamp" of the device's node is set (not 0).
bool HasTimestamp(json_object* pDevice, const char* sObject)
{
    json_object* pValue = nullptr;
    json_object* pObject = Child(pDevice, sObject);
    return pObject && json_object_object_get_ex(pObject, "timestamp", &pValue) && pValue &&
           json_object_get_int64(pValue) != 0;
}
// A step's answer meaning "nothing to ask here: go on to the next step".
const int kNextStep = -1;

// What every step of the maker interview shares: the node, the jobs it queues and the optional
// "Variable" lock, which is released before the manager takes a job.
struct MakerInterview
{
    ZWaveNode& node;
    std::list<nsJobHandler::Job*>& listJobs;
    Logger* pLog;
    const std::string sConfigJob;
    const std::string sNode;
    const bool bDevice;
    Device_Basic* const pBasic;
    json_object* const pJson;
    std::unique_ptr<KolderLock> pLock;

    MakerInterview(ZWaveNode& node_, ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs_)
        : node(node_),
          listJobs(listJobs_),
          pLog(LoggerWrapper::GetInstance()),
          sConfigJob(ZWaveNode::ConfigJobText(pZWJob_ConfigureNode)),
          sNode(std::to_string(node_.m_cNodeID)),
          bDevice(node_.m_pDevice_Hubrix != nullptr),
          pBasic(bDevice ? node_.m_pDevice_Hubrix->m_pDevice_Basic : nullptr),
          pJson(pBasic ? pBasic->m_pJson_UserData : nullptr)
    {
    }

    void Lock()
    {
        if (!pLock)
            pLock = node.LockVariable(__FILE__, __LINE__);
    }
    // One GET of the stage: its lock released before the manager takes the job.
    std::string Queue(uint8_t cClass, uint8_t cCommand, std::vector<uint8_t> vectParams, uint8_t cReplyClass,
                      uint8_t cReplyCommand, const std::string& sName, const char* sLogText)
    {
        pLock.reset();
        const std::string sJob = node.QueueConfigJob(
            listJobs, sName,
            new ZWaveCommand(cClass, cCommand, "", vectParams.empty() ? nullptr : vectParams.data(),
                             uint8_t(vectParams.size()), ZWaveCommand::ppc_None, false),
            cReplyClass, cReplyCommand);
        if (sLogText)
            pLog->Write(24, ("ZWaveNode::config_GetManufacturer " + std::string(sLogText) + " %d added to %s config job %s jobsize %d").c_str(),
                        node.m_cNodeID, sConfigJob.c_str(), sJob.c_str(), int(listJobs.size()));
        return sJob;
    }
    // Version reported: at least k (signed: 255, not yet reported, never qualifies).
    bool VersionAtLeast(uint8_t cClass, int k)
    {
        return node.m_mapCommandClasses_Supported(cClass) != CommandClass_NotSupported && node.ClassVersion(cClass, -1) >= k;
    }
    bool VersionUnknown(uint8_t cClass)
    {
        CommandClassInfo* pInfo = node.m_mapCommandClasses_Find(cClass);
        return pInfo && pInfo->m_eSupport != CommandClass_NotSupported && pInfo->m_cVersion == 255;
    }
    bool Empty(const char* sService, const char* sVariable)
    {
        const char* s = node.GetVariable(sService, sVariable, true);
        return !s || !*s;
    }
    void AskVersion(uint8_t cClass, const char* sName, const char* sLogText)
    {
        Queue(COMMAND_CLASS_VERSION, VERSION_COMMAND_CLASS_GET, {cClass}, COMMAND_CLASS_VERSION,
              VERSION_COMMAND_CLASS_REPORT, sName + sNode, sLogText);
    }
    int NoCount(int iBlocks)
    {
        pLog->Write(1, "ZWaveNode::config_GetManufacturer node %d no obj_schedule_support or schedule_id_blocks %d",
                    node.m_cNodeID, iBlocks);
        return 0;
    }
};

// Subscribes to each notification type the node reported and has not been subscribed to yet.
int SubscribeNotificationTypes(MakerInterview& mi)
{
    ZWaveNode& node = mi.node;
    mi.Lock();
    if (!mi.bDevice || !mi.VersionAtLeast(COMMAND_CLASS_NOTIFICATION, 2) || mi.Empty(kZWaveDevice, "AlarmType"))
        return kNextStep;
    std::string sSubscribed = node.GetVariable(kZWaveDevice, "SubscribedAlarms", true);
    if (sSubscribed.empty())
        sSubscribed = ",";
    const std::vector<std::string> vectTypes = StringUtils::Split(node.GetVariable(kZWaveDevice, "AlarmType", true), ",", true);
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
            mi.pLog->Write(2, "ZWaveNode::config_GetManufacturer node %d AlarmType token '%s' is no type: skipped",
                           node.m_cNodeID, sType.c_str());
            continue;
        }
        sSubscribed += sType + ",";
        mi.Queue(COMMAND_CLASS_NOTIFICATION, NOTIFICATION_SET, {uint8_t(StringUtils::htoi(sType.substr(2))), 0xFF},
                 0, 0, "subscribe alarm node " + mi.sNode + "." + sType, "sub alarm node");
        ++iQueued;
        mi.Lock();
    }
    if (iQueued)
    {
        node.SetVariable(kZWaveDevice, "SubscribedAlarms", sSubscribed.c_str(), false);
        return 2;
    }
    return kNextStep;
}

// Asks the scales of each multilevel sensor type whose child device has none yet.
int AskSensorScales(MakerInterview& mi)
{
    ZWaveNode& node = mi.node;
    mi.Lock();
    if (!mi.bDevice || !mi.VersionAtLeast(COMMAND_CLASS_SENSOR_MULTILEVEL, 5) || mi.Empty(kZWaveDevice, "SensorMlType"))
        return kNextStep;
    const std::vector<std::string> vectTypes =
        StringUtils::Split(node.GetVariable(kZWaveDevice, "SensorMlType", true), ",", true);
    int iQueued = 0;
    for (const std::string& sType : vectTypes)
    {
        const uint8_t cType = uint8_t(StringUtils::BoundedInt(sType.c_str()));
        ZWaveNode* pChild = node.FindChildSensor(cType, false, false);
        mi.pLog->Write(2, "ZZZ-RAVAZA config_GetManufacturer cdata %d returned %p", cType, static_cast<void*>(pChild));
        if (pChild && pChild->m_pDevice_Hubrix)
        {
            const std::string sScale = pChild->GetVariable(kZWaveDevice, "SensorMlScale", true);
            mi.pLog->Write(2, "ZZZ-RAVAZA config_GetManufacturer device %d value %s", pChild->m_iDevice_Num_get(),
                           sScale.c_str());
            if (!sScale.empty())
            {
                mi.pLog->Write(24, "ZWaveNode::config_GetManufacturer get senshml scale node %d already got %d",
                               node.m_cNodeID, cType);
                continue;
            }
        }
        mi.Queue(COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_SUPPORTED_GET_SCALE, {cType},
                 COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_SUPPORTED_SCALE_REPORT,
                 "sensml scale node " + mi.sNode + "." + std::to_string(cType), "get senshml scale node");
        ++iQueued;
        mi.Lock();
    }
    if (iQueued)
        return 2;
    return kNextStep;
}

// Steps 1 to 16: the version of each class whose answers depend on it, then what the class supports
// (meter, notification, schedule entry, setpoint, thermostat mode, multilevel switch and sensor,
// binary sensor).
int AskClassSupport(MakerInterview& mi, int& iStep)
{
    ZWaveNode& node = mi.node;
    const std::string& sNode = mi.sNode;
    const bool bDevice = mi.bDevice;
    switch (iStep)
    {
    case 1:
        iStep = 2;
        mi.Lock();
        if (bDevice && mi.VersionUnknown(COMMAND_CLASS_METER))
            return mi.AskVersion(COMMAND_CLASS_METER, "meter ver node ", "get meter version node"), 2;
        return kNextStep;
    case 2:
        iStep = 3;
        mi.Lock();
        if (bDevice && mi.VersionAtLeast(COMMAND_CLASS_METER, 2) &&
            node.GetVariable_int(kZWaveDevice, "MeterType", 0) == 0)
            return mi.Queue(COMMAND_CLASS_METER, METER_SUPPORTED_GET, {}, COMMAND_CLASS_METER, METER_SUPPORTED_REPORT,
                            "meter supp node " + sNode, "get meter supp node"),
                   2;
        return kNextStep;
    case 3:
        iStep = 4;
        mi.Lock();
        if (bDevice && mi.VersionUnknown(COMMAND_CLASS_NOTIFICATION))
            return mi.AskVersion(COMMAND_CLASS_NOTIFICATION, "alarm ver node ", "get alarm version node"), 2;
        return kNextStep;
    case 4:
        iStep = 5;
        mi.Lock();
        if (bDevice && mi.VersionAtLeast(COMMAND_CLASS_NOTIFICATION, 2) && mi.Empty(kZWaveDevice, "AlarmType"))
            return mi.Queue(COMMAND_CLASS_NOTIFICATION, NOTIFICATION_SUPPORTED_GET, {}, COMMAND_CLASS_NOTIFICATION,
                            NOTIFICATION_SUPPORTED_REPORT, "alarm supp node " + sNode, "get alarm supp node"),
                   2;
        return kNextStep;
    case 5:
        iStep = 6;
        return SubscribeNotificationTypes(mi);
    case 6:
        iStep = 7;
        mi.Lock();
        if (bDevice && mi.VersionUnknown(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK))
            return mi.AskVersion(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK, "schent ver node ", "get schent version node"), 2;
        return kNextStep;
    case 7:
        iStep = 8;
        mi.Lock();
        if (bDevice && node.m_mapCommandClasses_Supported(COMMAND_CLASS_THERMOSTAT_SETPOINT) &&
            mi.Empty(kZWaveDevice, "SetPointInfo"))
            return mi.Queue(COMMAND_CLASS_THERMOSTAT_SETPOINT, THERMOSTAT_SETPOINT_SUPPORTED_GET, {},
                            COMMAND_CLASS_THERMOSTAT_SETPOINT, THERMOSTAT_SETPOINT_SUPPORTED_REPORT,
                            "setpoint support node " + sNode, "get setpoint node"),
                   2;
        return kNextStep;
    case 8:
        iStep = 9;
        mi.Lock();
        if (bDevice && mi.VersionUnknown(COMMAND_CLASS_THERMOSTAT_MODE))
            return mi.AskVersion(COMMAND_CLASS_THERMOSTAT_MODE, "therm ver node ", "get therm version node"), 2;
        return kNextStep;
    case 9:
        iStep = 10;
        mi.Lock();
        if (bDevice && mi.VersionAtLeast(COMMAND_CLASS_THERMOSTAT_MODE, 2) && mi.Empty(kHvacUserMode, "SupportedType"))
            return mi.Queue(COMMAND_CLASS_THERMOSTAT_MODE, THERMOSTAT_MODE_SUPPORTED_GET, {},
                            COMMAND_CLASS_THERMOSTAT_MODE, THERMOSTAT_MODE_SUPPORTED_REPORT,
                            "therm supp node " + sNode, "get therm supp node"),
                   2;
        return kNextStep;
    case 10:
        iStep = 11;
        mi.Lock();
        if (bDevice && mi.VersionUnknown(COMMAND_CLASS_SWITCH_MULTILEVEL) &&
            !(mi.pBasic && mi.pBasic->m_iPnpID == 2099))
            return mi.AskVersion(COMMAND_CLASS_SWITCH_MULTILEVEL, "switchml ver node ", "get switch_ml vers node"), 2;
        return kNextStep;
    case 11:
        iStep = 12;
        mi.Lock();
        if (bDevice && mi.VersionAtLeast(COMMAND_CLASS_SWITCH_MULTILEVEL, 3) &&
            mi.Empty(kZWaveDevice, "SwitchMlSettings"))
            return mi.Queue(COMMAND_CLASS_SWITCH_MULTILEVEL, SWITCH_MULTILEVEL_SUPPORTED_GET, {},
                            COMMAND_CLASS_SWITCH_MULTILEVEL, SWITCH_MULTILEVEL_SUPPORTED_REPORT,
                            "switchml supp node " + sNode, "get switchml supp node"),
                   2;
        return kNextStep;
    case 12:
        iStep = 13;
        mi.Lock();
        if (bDevice && mi.VersionUnknown(COMMAND_CLASS_SENSOR_MULTILEVEL))
            return mi.AskVersion(COMMAND_CLASS_SENSOR_MULTILEVEL, "senshml ver node ", "get sens_ml vers node"), 2;
        return kNextStep;
    case 13:
        iStep = 14;
        mi.Lock();
        if (bDevice && mi.VersionAtLeast(COMMAND_CLASS_SENSOR_MULTILEVEL, 5) && mi.Empty(kZWaveDevice, "SensorMlType"))
            return mi.Queue(COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_SUPPORTED_GET_SENSOR, {},
                            COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_SUPPORTED_SENSOR_REPORT,
                            "sensml supp node " + sNode, "get sensml supp node"),
                   2;
        return kNextStep;
    case 14:
        iStep = 15;
        return AskSensorScales(mi);
    case 15:
        iStep = 16;
        mi.Lock();
        if (bDevice && mi.VersionUnknown(COMMAND_CLASS_SENSOR_BINARY))
            return mi.AskVersion(COMMAND_CLASS_SENSOR_BINARY, "sensbin ver node ", "get sens_bi vers node"), 2;
        return kNextStep;
    default:  // 16
        iStep = 17;
        mi.Lock();
        if (bDevice && mi.VersionAtLeast(COMMAND_CLASS_SENSOR_BINARY, 2) && mi.Empty(kZWaveDevice, "SensorBiType"))
            return mi.Queue(COMMAND_CLASS_SENSOR_BINARY, SENSOR_BINARY_SUPPORTED_GET_SENSOR, {},
                            COMMAND_CLASS_SENSOR_BINARY, SENSOR_BINARY_SUPPORTED_SENSOR_REPORT,
                            "sensBI supp node " + sNode, "get sensbi supp node"),
                   2;
        return kNextStep;
    }
}

// Asks each valve table the irrigation controller's system information counts.
int AskValveTables(MakerInterview& mi)
{
    json_object* pInfo = Child(Child(mi.pJson, "irrigation"), "system_info");
    const int iTables = Count(pInfo, "number_of_valve_tables");
    if (!pInfo || iTables <= 0)
    {
        mi.pLog->Write(1, "ZWaveNode::config_GetManufacturer node %d no system_info or valvetables %d", mi.node.m_cNodeID,
                       iTables);
        return 0;
    }
    for (int i = 1; i <= iTables; ++i)
    {
        const std::string sJob =
            mi.Queue(COMMAND_CLASS_IRRIGATION, IRRIGATION_VALVE_TABLE_GET, {uint8_t(i)}, COMMAND_CLASS_IRRIGATION,
                     IRRIGATION_VALVE_TABLE_REPORT, "irvtg_ " + std::to_string(i) + "_" + mi.sNode, nullptr);
        mi.pLog->Write(24, "ZWaveNode::config_GetManufacturer get irrigation valvetable %d node %d added to %s config job %s jobsize %d",
                       i, mi.node.m_cNodeID, mi.sConfigJob.c_str(), sJob.c_str(), int(mi.listJobs.size()));
    }
    return 2;
}

// Asks the schedule blocks after the first (which the previous step asked).
int AskScheduleBlocks(MakerInterview& mi)
{
    json_object* pSupported = Child(Child(mi.pJson, "schedule"), "schedule_supported");
    const int iBlocks = Count(pSupported, "number_of_supported_schedule_blocks");
    if (!pSupported || iBlocks <= 0)
        return mi.NoCount(iBlocks);
    if (iBlocks == 1)
        return kNextStep;
    for (int i = 2; i <= iBlocks; ++i)
        mi.Queue(COMMAND_CLASS_SCHEDULE, SCHEDULE_SUPPORTED_GET, {uint8_t(i)}, COMMAND_CLASS_SCHEDULE,
                 SCHEDULE_SUPPORTED_REPORT, "schsg_ " + mi.sNode, "get schedule supported node");
    return 2;
}

// Asks every schedule id of every block, within the bound on one step's requests.
int AskSchedules(MakerInterview& mi)
{
    json_object* pSupported = Child(Child(mi.pJson, "schedule"), "schedule_supported");
    const int iIDs = Count(pSupported, "number_of_schedule_ids");
    const int iBlocks = Count(pSupported, "number_of_supported_schedule_blocks");
    mi.pLog->Write(24, "ZWaveNode::config_GetManufacturer iNumberSchIDs %d, iNumberIDBlocks %d", iIDs, iBlocks);
    if (!pSupported || iBlocks <= 0 || iIDs <= 0)
        return mi.NoCount(iBlocks);
    if (iBlocks * iIDs > kMaxStepJobs)
    {
        mi.pLog->Write(1, "ZWaveNode::config_GetManufacturer node %d %d schedule blocks of %d ids: more than %d requests, refused",
                       mi.node.m_cNodeID, iBlocks, iIDs, kMaxStepJobs);
        return 0;
    }
    for (int iBlock = 1; iBlock <= iBlocks; ++iBlock)
        for (int iID = 1; iID <= iIDs; ++iID)
            mi.Queue(COMMAND_CLASS_SCHEDULE, SCHEDULE_GET, {uint8_t(iID), uint8_t(iBlock), 0},
                     COMMAND_CLASS_SCHEDULE, SCHEDULE_REPORT, "schg_ " + mi.sNode, "get schedule supported node");
    return 2;
}

// Asks the state of each schedule block.
int AskScheduleStates(MakerInterview& mi)
{
    json_object* pSupported = Child(Child(mi.pJson, "schedule"), "schedule_supported");
    const int iBlocks = Count(pSupported, "number_of_supported_schedule_blocks");
    mi.pLog->Write(24, "ZWaveNode::config_GetManufacturer iNumberIDBlocks %d", iBlocks);
    if (!pSupported || iBlocks <= 0)
        return mi.NoCount(iBlocks);
    for (int i = 1; i <= iBlocks; ++i)
        mi.Queue(COMMAND_CLASS_SCHEDULE, SCHEDULE_STATE_GET, {uint8_t(i)}, COMMAND_CLASS_SCHEDULE,
                 SCHEDULE_STATE_REPORT, "schsg_ " + mi.sNode, "get schedule supported node");
    return 2;
}
}  // namespace

int ZWaveNode::config_GetManufacturer(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                      int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    MakerInterview mi(*this, pZWJob_ConfigureNode, listJobs);
    const std::string& sNode = mi.sNode;
    const bool bDevice = mi.bDevice;
    json_object* pJson = mi.pJson;

    for (;;)
    {
        if (iStep >= 1 && iStep <= 16)
        {
            const int iResult = AskClassSupport(mi, iStep);
            if (iResult != kNextStep)
                return iResult;
            continue;
        }
        switch (iStep)
        {
        case 17:
            iStep = 18;
            mi.pLock.reset();
            if (m_iManufacturer == MAKER_UNKNOWN && m_mapCommandClasses_Supported(COMMAND_CLASS_MANUFACTURER_SPECIFIC))
                return mi.Queue(COMMAND_CLASS_MANUFACTURER_SPECIFIC, MANUFACTURER_SPECIFIC_GET, {},
                                COMMAND_CLASS_MANUFACTURER_SPECIFIC, MANUFACTURER_SPECIFIC_REPORT,
                                "manufacturer node " + sNode, "node"),
                       2;
            continue;
        case 18:
            iStep = 19;
            mi.Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_ZWAVEPLUS_INFO) &&
                mi.Empty(kZWaveDevice, "PlusInfo"))
                return mi.Queue(COMMAND_CLASS_ZWAVEPLUS_INFO, ZWAVEPLUS_INFO_GET, {}, COMMAND_CLASS_ZWAVEPLUS_INFO,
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
            mi.Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_FIRMWARE_UPDATE_MD) &&
                mi.Empty(kZWaveDevice, "FirmwareInfo"))
                return mi.Queue(COMMAND_CLASS_FIRMWARE_UPDATE_MD, FIRMWARE_MD_GET, {}, COMMAND_CLASS_FIRMWARE_UPDATE_MD,
                                FIRMWARE_MD_REPORT, "firmwareget " + sNode, "get firmware node"),
                       2;
            continue;
        case 22:
            iStep = 23;
            mi.Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_SWITCH_COLOR) &&
                mi.Empty(kColor, "SupportedColors"))
                return mi.Queue(COMMAND_CLASS_SWITCH_COLOR, SWITCH_COLOR_SUPPORTED_GET, {}, COMMAND_CLASS_SWITCH_COLOR,
                                SWITCH_COLOR_SUPPORTED_REPORT, "colorsuppget " + sNode, "get color supported node"),
                       2;
            continue;
        case 23:
            iStep = 28;
            mi.Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_IRRIGATION))
            {
                if (!HasTimestamp(pJson, "irrigation"))
                {
                    iStep = 24;
                    mi.Queue(COMMAND_CLASS_IRRIGATION, IRRIGATION_SYSTEM_INFO_GET, {}, COMMAND_CLASS_IRRIGATION,
                             IRRIGATION_SYSTEM_INFO_REPORT, "irrsi " + sNode, "get irrigation supported node");
                }
                return 2;
            }
            continue;
        case 24:
            if (bFailed)
                break;
            iStep = 25;
            return mi.Queue(COMMAND_CLASS_IRRIGATION, IRRIGATION_SYSTEM_STATUS_GET, {}, COMMAND_CLASS_IRRIGATION,
                            IRRIGATION_SYSTEM_STATUS_REPORT, "irrss " + sNode, "get irrigation status node"),
                   2;
        case 25:
            if (bFailed)
                break;
            iStep = 27;
            return mi.Queue(COMMAND_CLASS_IRRIGATION, IRRIGATION_SYSTEM_CONFIG_GET, {}, COMMAND_CLASS_IRRIGATION,
                            IRRIGATION_SYSTEM_CONFIG_REPORT, "irrss " + sNode, "get irrigation config node"),
                   2;
        case 27:
            if (bFailed)
                break;
            iStep = 28;
            return AskValveTables(mi);
        case 28:
            iStep = 32;
            mi.Lock();
            if (bDevice && m_mapCommandClasses_Supported(COMMAND_CLASS_SCHEDULE))
            {
                if (!HasTimestamp(pJson, "schedule"))
                {
                    iStep = 29;
                    mi.Queue(COMMAND_CLASS_SCHEDULE, SCHEDULE_SUPPORTED_GET, {1}, COMMAND_CLASS_SCHEDULE,
                             SCHEDULE_SUPPORTED_REPORT, "schsg_ " + sNode, "get schedule supported node");
                }
                return 2;
            }
            continue;
        case 29:
        {
            iStep = 30;
            const int iResult = AskScheduleBlocks(mi);
            if (iResult != kNextStep)
                return iResult;
            continue;
        }
        case 30:
            iStep = 31;
            return AskSchedules(mi);
        case 31:
            iStep = 32;
            return AskScheduleStates(mi);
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
