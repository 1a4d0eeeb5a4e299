// The poll command set: the Gets that read a node's current state, in a fixed order by class,
// after those of its endpoint nodes.
#include <json-c/json.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Devices/ServiceIds.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveJson.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// A poll list never grows past this many pairs, whatever the stored counts say.
const size_t kMaxPairs = 1024;
const time_t kBatteryEvery = 10800;

using ZWaveJson::Child;
using ZWaveJson::Count;

// Appends the pairs of one node; refuses (with one level-1 line) once the bound is reached.
class PollList
{
public:
    PollList(ZWaveNode* pNode, NodeCommandList& list) : m_pNode(pNode), m_list(list) {}

    void Add(uint8_t cClass, uint8_t cCommand, std::initializer_list<uint8_t> bytes = {})
    {
        std::vector<uint8_t> vect(bytes);
        Add(cClass, cCommand, vect);
    }
    void Add(uint8_t cClass, uint8_t cCommand, const std::vector<uint8_t>& vect)
    {
        if (m_list.size() >= kMaxPairs)
        {
            if (!m_bFull)
                LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::AddPollingCommand node %d device %d more than %d commands, no more added",
                                                    m_pNode->m_cNodeID, m_pNode->m_iDevice_Num_get(), int(kMaxPairs));
            m_bFull = true;
            return;
        }
        m_list.push_back({m_pNode, new ZWaveCommand(cClass, cCommand, "", vect.empty() ? nullptr : vect.data(),
                                                    uint8_t(vect.size()), ZWaveCommand::ppc_SameCommand, false)});
    }

private:
    ZWaveNode* m_pNode;
    NodeCommandList& m_list;
    bool m_bFull = false;
};

bool PollSupported(ZWaveNode* pNode, uint8_t cClass)
{
    return pNode->m_mapCommandClasses_Supported(cClass) != 0;
}

int PollVersion(ZWaveNode* pNode, uint8_t cClass)
{
    return pNode->ClassVersion(cClass, 0);
}

// The switch state, by the first switch class the node has; true when only the class standing in
// for Basic can read it, which is asked for last and only when nothing else is.
bool AddSwitchPoll(ZWaveNode* pNode, PollList& list, Device_Basic* pDevice)
{
    if (PollSupported(pNode, COMMAND_CLASS_SWITCH_MULTILEVEL))
        list.Add(COMMAND_CLASS_SWITCH_MULTILEVEL, SWITCH_MULTILEVEL_GET);
    else if (PollSupported(pNode, COMMAND_CLASS_SWITCH_BINARY))
        list.Add(COMMAND_CLASS_SWITCH_BINARY, SWITCH_BINARY_GET);
    else if (PollSupported(pNode, COMMAND_CLASS_BARRIER_OPERATOR))
        list.Add(COMMAND_CLASS_BARRIER_OPERATOR, BARRIER_OPERATOR_GET);
    else if (PollSupported(pNode, pNode->m_cBasicClass))
        return true;
    else if (pDevice &&
             (pDevice->m_iCategory_Num == CATEGORY_DIMMABLE_SWITCH || pDevice->m_iCategory_Num == CATEGORY_SWITCH))
    {
        LoggerWrapper::GetInstance()->Write(
            2, "ZWaveNode::AddPollingCommand light/switch node %d doesn't support any COMMAND_CLASS_BASIC",
            pNode->m_cNodeID);
        list.Add(COMMAND_CLASS_BASIC, BASIC_GET);
    }
    return false;
}

// The sensors, by type where the version allows.
void AddSensorPolls(ZWaveNode* pNode, PollList& list)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (PollSupported(pNode, COMMAND_CLASS_SENSOR_MULTILEVEL))
    {
        const std::string sTypes = pNode->GetVariable(kZWaveDevice, "SensorMlType", true);
        if (PollVersion(pNode, COMMAND_CLASS_SENSOR_MULTILEVEL) >= 5 && !sTypes.empty())
        {
            for (const std::string& sType : StringUtils::Split(sTypes, ",", true))
            {
                const uint8_t cType = uint8_t(atoi(sType.c_str()));
                if (cType == 2)
                    continue;
                ZWaveNode* pChild = pNode->FindChildSensor(cType, false, false);
                if (pChild && *pChild->GetVariable(kZWaveDevice, "SensorMlScale", true))
                    list.Add(COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_GET, {cType, 0x00});
                else
                    pLog->Write(2, "ZWaveNode::AddPollingCommand cannot find child sensor %d for node %d %p", int(cType),
                                pNode->m_cNodeID, static_cast<void*>(pChild));
            }
        }
        else
            list.Add(COMMAND_CLASS_SENSOR_MULTILEVEL, SENSOR_MULTILEVEL_GET);
    }
    if (PollSupported(pNode, COMMAND_CLASS_SENSOR_BINARY))
    {
        const std::string sTypes = pNode->GetVariable(kZWaveDevice, "SensorBiType", true);
        if (PollVersion(pNode, COMMAND_CLASS_SENSOR_BINARY) >= 2 && !sTypes.empty())
        {
            for (const std::string& sType : StringUtils::Split(sTypes, ",", true))
            {
                const uint8_t cType = uint8_t(atoi(sType.c_str()));
                if (cType == 1)
                    continue;
                ZWaveNode* pChild = pNode->FindChildSensor(cType, true, false);
                if (pChild)
                    list.Add(COMMAND_CLASS_SENSOR_BINARY, SENSOR_BINARY_GET, {cType, 0x00});
                else
                    pLog->Write(2, "ZWaveNode::AddPollingCommand cannot find child binary sensor %d for node %d %p",
                                int(cType), pNode->m_cNodeID, static_cast<void*>(pChild));
            }
        }
        else
            list.Add(COMMAND_CLASS_SENSOR_BINARY, SENSOR_BINARY_GET);
    }
}

// The thermostat's mode, operating state, fan mode and the setpoints it has.
void AddThermostatPolls(ZWaveNode* pNode, PollList& list)
{
    if (PollSupported(pNode, COMMAND_CLASS_THERMOSTAT_MODE))
        list.Add(COMMAND_CLASS_THERMOSTAT_MODE, THERMOSTAT_MODE_GET);
    if (PollSupported(pNode, COMMAND_CLASS_THERMOSTAT_OPERATING_STATE))
        list.Add(COMMAND_CLASS_THERMOSTAT_OPERATING_STATE, THERMOSTAT_OPERATING_STATE_GET);
    if (PollSupported(pNode, COMMAND_CLASS_THERMOSTAT_FAN_MODE))
        list.Add(COMMAND_CLASS_THERMOSTAT_FAN_MODE, THERMOSTAT_FAN_MODE_GET);
    if (!PollSupported(pNode, COMMAND_CLASS_THERMOSTAT_SETPOINT))
        return;
    const std::string sInfo = pNode->GetVariable(kZWaveDevice, "SetPointInfo", true);
    const bool bAll = sInfo.empty();
    const bool bHeat = bAll || sInfo.find("H1") != std::string::npos;
    const bool bCool = bAll || sInfo.find("C1") != std::string::npos;
    const bool bAuto = bAll || sInfo.find("AC") != std::string::npos;
    LoggerWrapper::GetInstance()->Write(22, "ZZZ-POLLING %s/%d/%d/%d", sInfo.c_str(), int(bHeat), int(bCool),
                                        int(bAuto));
    if (bHeat)
        list.Add(COMMAND_CLASS_THERMOSTAT_SETPOINT, THERMOSTAT_SETPOINT_GET, {SETPOINT_TYPE_HEATING});
    if (bCool)
        list.Add(COMMAND_CLASS_THERMOSTAT_SETPOINT, THERMOSTAT_SETPOINT_GET, {SETPOINT_TYPE_COOLING});
    if (bAuto)
        list.Add(COMMAND_CLASS_THERMOSTAT_SETPOINT, THERMOSTAT_SETPOINT_GET, {SETPOINT_TYPE_AUTO_CHANGEOVER});
}

// Meters, by the scales they support.
void AddMeterPolls(ZWaveNode* pNode, PollList& list)
{
    if (!pNode->m_mapCommandClasses_Find(COMMAND_CLASS_METER))
        return;
    const int iMeterType = pNode->GetVariable_int(kZWaveDevice, "MeterType", 0);
    const int iScales = pNode->GetVariable_int(kZWaveDevice, "MeterScale", 0);
    if (PollVersion(pNode, COMMAND_CLASS_METER) < 2)
        list.Add(COMMAND_CLASS_METER, METER_GET);
    else if (iScales && (iMeterType == 1 || iMeterType == 2 || iMeterType == 3))
    {
        static const uint8_t kBits[] = {1, 2, 4, 8};
        static const uint8_t kScale[] = {0x00, 0x08, 0x10, 0x18};
        for (int i = 0; i < 4; ++i)
            if ((iScales & kBits[i]) && !(iMeterType == 2 && kBits[i] == 4))
                list.Add(COMMAND_CLASS_METER, METER_GET, {kScale[i]});
    }
    else
        list.Add(COMMAND_CLASS_METER, METER_GET);
}

// Irrigation: the system, its master valve, and each valve and valve table its info report counted.
void AddIrrigationPolls(ZWaveNode* pNode, PollList& list, json_object* pJson)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(24, "ZWaveNode::AddPollingCommand node %d device %d COMMAND_CLASS_IRRIGATION", pNode->m_cNodeID,
                pNode->m_iDevice_Num_get());
    list.Add(COMMAND_CLASS_IRRIGATION, IRRIGATION_SYSTEM_CONFIG_GET);
    list.Add(COMMAND_CLASS_IRRIGATION, IRRIGATION_SYSTEM_STATUS_GET);
    bool bMaster = false;
    int iValves = -1, iTables = -1;
    {
        std::unique_ptr<KolderLock> pLock = pNode->LockVariable(__FILE__, __LINE__);
        json_object* pInfo = Child(Child(pJson, "irrigation"), "system_info");
        json_object* pMaster = nullptr;
        bMaster = pInfo && json_object_object_get_ex(pInfo, "master_valve", &pMaster) &&
                  json_object_is_type(pMaster, json_type_boolean) && json_object_get_boolean(pMaster);
        iValves = Count(pInfo, "number_of_valves");
        iTables = Count(pInfo, "number_of_valve_tables");
    }
    pLog->Write(24, "ZWaveNode::AddPollingCommand iNumberOfValves %d, iNumberOfValveTables %d", iValves, iTables);
    if (bMaster)
    {
        list.Add(COMMAND_CLASS_IRRIGATION, IRRIGATION_VALVE_INFO_GET, {1, 1});
        list.Add(COMMAND_CLASS_IRRIGATION, IRRIGATION_VALVE_CONFIG_GET, {1, 1});
    }
    if (iValves > 0 && iTables > 0)
    {
        for (int i = 1; i <= iValves; ++i)
        {
            list.Add(COMMAND_CLASS_IRRIGATION, IRRIGATION_VALVE_INFO_GET, {0, uint8_t(i)});
            list.Add(COMMAND_CLASS_IRRIGATION, IRRIGATION_VALVE_CONFIG_GET, {0, uint8_t(i)});
        }
        for (int j = 1; j <= iTables; ++j)
            list.Add(COMMAND_CLASS_IRRIGATION, IRRIGATION_VALVE_TABLE_GET, {uint8_t(j)});
    }
}

// Schedules: each schedule of each block, then each block's state, as the supported report counted.
void AddSchedulePolls(ZWaveNode* pNode, PollList& list, json_object* pJson)
{
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::AddPollingCommand node %d device %d COMMAND_CLASS_SCHEDULE",
                                        pNode->m_cNodeID, pNode->m_iDevice_Num_get());
    int iIds = -1, iBlocks = -1;
    {
        std::unique_ptr<KolderLock> pLock = pNode->LockVariable(__FILE__, __LINE__);
        json_object* pSupported = Child(Child(pJson, "schedule"), "schedule_supported");
        iIds = Count(pSupported, "number_of_schedule_ids");
        iBlocks = Count(pSupported, "number_of_supported_schedule_blocks");
    }
    if (iIds > 0 && iBlocks > 0)
    {
        for (int b = 1; b <= iBlocks; ++b)
            for (int id = 1; id <= iIds; ++id)
                list.Add(COMMAND_CLASS_SCHEDULE, SCHEDULE_GET, {uint8_t(id), uint8_t(b)});
        for (int b = 1; b <= iBlocks; ++b)
            list.Add(COMMAND_CLASS_SCHEDULE, SCHEDULE_STATE_GET, {uint8_t(b)});
    }
}
}  // namespace

bool ZWaveNode::AddPollingCommand(NodeCommandList& listNodeCommand)
{
    auto* pLog = LoggerWrapper::GetInstance();
    PollList list(this, listNodeCommand);
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;

    // 1. The endpoints.
    for (const auto& entry : m_mapChildren)
    {
        if (!entry.second)
        {
            pLog->Write(1, "ZWaveNode::AddPollingCommand null in embedded for node %d", m_cNodeID);
            continue;
        }
        entry.second->AddPollingCommand(listNodeCommand);
    }

    // 2. The switch state.
    const bool bBasicFallback = AddSwitchPoll(this, list, pDevice);

    // 3. and 4. The sensors, by type where the version allows.
    AddSensorPolls(this, list);

    // 5. to 8. Thermostats.
    AddThermostatPolls(this, list);

    // 9. to 13.
    if (PollSupported(this, COMMAND_CLASS_CLIMATE_CONTROL_SCHEDULE))
        list.Add(COMMAND_CLASS_CLIMATE_CONTROL_SCHEDULE, CLIMATE_CONTROL_SCHEDULE_OVERRIDE_GET);
    if (PollSupported(this, COMMAND_CLASS_DOOR_LOCK))
        list.Add(COMMAND_CLASS_DOOR_LOCK, DOOR_LOCK_OPERATION_GET);
    if (PollSupported(this, COMMAND_CLASS_METER_PULSE))
        list.Add(COMMAND_CLASS_METER_PULSE, METER_PULSE_GET);
    if (PollSupported(this, COMMAND_CLASS_METER_TBL_MONITOR))
        list.Add(COMMAND_CLASS_METER_TBL_MONITOR, METER_TBL_CURRENT_DATA_GET, {0xFF, 0xFF, 0xFF});
    if (PollSupported(this, COMMAND_CLASS_SENSOR_ALARM))
    {
        const uint8_t cTrip = uint8_t(GetVariable_int(kSecuritySensor, "LastTripType", 0) & 0xFF);
        if (cTrip)
            list.Add(COMMAND_CLASS_SENSOR_ALARM, SENSOR_ALARM_GET, {cTrip});
    }

    // 14. Meters, by the scales they support.
    AddMeterPolls(this, list);

    // 15. The basic class, when nothing else asks for the state.
    if (bBasicFallback && listNodeCommand.empty())
        list.Add(m_cBasicClass, BASIC_GET);  // Get is 0x02 in each class that stands for basic

    // 16. Battery, at most every three hours.
    if (PollSupported(this, COMMAND_CLASS_BATTERY) && m_cEndpoint == 0 && KolderClock::Now() - m_tLastBatteryReport > kBatteryEvery)
        list.Add(COMMAND_CLASS_BATTERY, BATTERY_GET);

    // 17. Colours.
    if (PollSupported(this, COMMAND_CLASS_SWITCH_COLOR))
        for (const std::string& sLetter : StringUtils::Split(GetVariable(kColor, "SupportedColors", true), ",", true))
            list.Add(COMMAND_CLASS_SWITCH_COLOR, SWITCH_COLOR_GET, {GetColorComponentID(sLetter[0])});

    // 18. and 19. Irrigation and schedules, by the counts their reports stored.
    json_object* pJson = pDevice ? pDevice->m_pJson_UserData : nullptr;
    if (PollSupported(this, COMMAND_CLASS_IRRIGATION) && pDevice)
        AddIrrigationPolls(this, list, pJson);
    if (PollSupported(this, COMMAND_CLASS_SCHEDULE) && pDevice)
        AddSchedulePolls(this, list, pJson);

    // 20. What the list holds now.
    std::string sAdded;
    for (const auto& pair : listNodeCommand)
        sAdded += std::to_string(pair.first ? int(pair.first->m_cNodeID) : 0) + "/" +
                  std::to_string(pair.first ? pair.first->m_iDevice_Num_get() : 0) + "=0x" +
                  StringUtils::itoh(pair.second ? pair.second->m_cCommandClass : 0) + ",";
    pLog->Write(24, "ZWaveNode::AddPollingCommand node %d device %d added %s", m_cNodeID, m_iDevice_Num_get(), sAdded.c_str());
    return true;
}
}  // namespace HX
