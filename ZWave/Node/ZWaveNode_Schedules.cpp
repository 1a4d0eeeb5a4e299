// Schedule and irrigation devices through the device's JSON node of user data: the reports are
// copied into its "schedule" and "irrigation" objects field by field, and the Schedule1 and
// Irrigation1 actions build their commands from JSON of the same form. Reports are read only as
// far as their bytes go; a command whose parameters would not fit one command is refused whole.
#include <json-c/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "IOUtils.h"
#include "Engine/JsonDoc.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"

namespace HX
{
namespace
{
// The bytes of a report, each read only after its index is checked.
struct Params
{
    const uint8_t* m_p;
    int m_iLen;
    bool Has(int i) const { return m_p && i >= 0 && i < m_iLen; }
    int operator[](int i) const { return m_p[i]; }
};

Params ParamsOf(ZW_ApplicationCommandHandler* pCommand)
{
    return {pCommand ? pCommand->m_pParams : nullptr, pCommand && pCommand->m_pParams ? int(pCommand->m_cParamsLen) : 0};
}

json_object* UserDataNode(Device_Hubrix* pDevice)
{
    return pDevice && pDevice->m_pDevice_Basic ? pDevice->m_pDevice_Basic->m_pJson_UserData : nullptr;
}

json_object* NewObject(const std::string& sName, json_object* pParent)
{
    if (JsonDoc::Type(pParent) != 4)
        return nullptr;
    json_object* pObject = json_object_new_object();
    JsonDoc::AddObject(sName.c_str(), pObject, pParent);
    return pObject;
}

// Bytes a value field's size bits give: 2 to 4 read that many, any other size one byte.
int ValueBytes(int iSize)
{
    return iSize >= 2 && iSize <= 4 ? iSize : 1;
}

// A precision/scale/size byte at iPos and its value, stored under sPrefix_*. A size 0 is logged
// with sZeroLog and read as one byte. Returns the position after the field, or -1 when the
// report ends before the field does (what is missing is not written).
int ReadValueField(const Params& p, int iPos, const char* sPrefix, json_object* pObject, const char* sZeroLog,
                   int iNode)
{
    if (!p.Has(iPos))
        return -1;
    const int b = p[iPos];
    int iSize = b & 0x07;
    if (iSize == 0)
    {
        LoggerWrapper::GetInstance()->Write(1, sZeroLog, iNode);
        iSize = 1;
    }
    const std::string s = sPrefix;
    JsonDoc::AddInt((s + "_precision").c_str(), b >> 5, pObject);
    JsonDoc::AddInt((s + "_scale").c_str(), (b >> 3) & 0x03, pObject);
    JsonDoc::AddInt((s + "_size").c_str(), iSize, pObject);
    if (!p.Has(iPos + iSize) || !p.Has(iPos + ValueBytes(iSize)))
        return -1;
    JsonDoc::AddInt((s + "_value").c_str(), ZWaveNode::ConvertPtrToSize(p.m_p + iPos + 1, uint8_t(iSize), false),
                    pObject);
    return iPos + 1 + iSize;
}

// The JSON argument as an object; null when missing or not an object.
json_object* ObjectArgument(const JsonDoc& doc)
{
    return JsonDoc::Type(doc.m_pRoot) == 4 ? doc.m_pRoot : nullptr;
}

const char* Argument(UPnPActionWrapper* pAction, const char* sName)
{
    return pAction ? pAction->m_Variable_Find(sName, false) : nullptr;
}

// An action's value field from the members sPrefix_precision/_scale/_size/_value; false for the
// sizes 5 to 7, which no value of ours is written in.
bool WriteValueField(std::vector<uint8_t>& vect, const char* sPrefix, json_object* pObject)
{
    const std::string s = sPrefix;
    const int iPrecision = JsonDoc::GetInt((s + "_precision").c_str(), 0, pObject);
    const int iScale = JsonDoc::GetInt((s + "_scale").c_str(), 0, pObject);
    const int iSize = JsonDoc::GetInt((s + "_size").c_str(), 0, pObject) & 0x07;
    if (iSize > 4)
        return false;
    vect.push_back(uint8_t(((iScale * 8) & 0x18) | iSize | ((iPrecision * 32) & 0xFF)));
    if (iSize == 0)
        return true;
    uint8_t acValue[4] = {};
    ZWaveNode::ConvertLongToPtr(acValue, long(JsonDoc::GetInt((s + "_value").c_str(), 0, pObject)), iSize);
    vect.insert(vect.end(), acValue, acValue + iSize);
    return true;
}

// The counts of the controller's last System Info Report; -1 (false) for what is missing.
struct SystemInfo
{
    bool m_bMaster = false;
    int m_iValves = -1;
    int m_iTables = -1;
    int m_iTableMaxSize = 0;
};

SystemInfo ReadSystemInfo(json_object* pUserData)
{
    SystemInfo info;
    json_object* pInfo = JsonDoc::Get("system_info", JsonDoc::Get("irrigation", pUserData, false), false);
    if (!pInfo)
        return info;
    json_object* pMaster = nullptr;
    info.m_bMaster = json_object_object_get_ex(pInfo, "master_valve", &pMaster) &&
                     json_object_is_type(pMaster, json_type_boolean) && json_object_get_boolean(pMaster);
    info.m_iValves = JsonDoc::GetInt("number_of_valves", -1, pInfo);
    info.m_iTables = JsonDoc::GetInt("number_of_valve_tables", -1, pInfo);
    info.m_iTableMaxSize = JsonDoc::GetInt("valve_table_max_size", 0, pInfo);
    return info;
}

ZWaveCommand* Command(uint8_t cCommand, const char* sName, const std::vector<uint8_t>& vect,
                      uint8_t cClass = COMMAND_CLASS_IRRIGATION)
{
    return new ZWaveCommand(cClass, cCommand, sName, vect.data(), uint8_t(vect.size()), ZWaveCommand::ppc_SameCommand,
                            false);
}
}  // namespace

// ---- Schedule reports ----

bool ZWaveNode::HandlePollUpdate_ScheduleSupportedReport(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const Params p = ParamsOf(pCommand);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleSupportedReport schsr size %d", p.m_iLen);
    pLog->Write(40, "ZWaveNode::HandlePollUpdate_ScheduleSupportedReport %s",
                IOUtils::FormatHexBuffer(p.m_p, unsigned(p.m_iLen)).c_str());
    auto pLock = LockVariable(__FILE__, __LINE__);
    json_object* pSchedule = JsonDoc::Get("schedule", UserDataNode(m_pDevice_Hubrix), true);
    if (!pSchedule || !p.Has(2))
        return true;
    json_object* pSupported = NewObject("schedule_supported", pSchedule);
    const int n = p[2];
    const int iPos = (n == 0 || n == 255) ? 3 : 3 + 2 * n;
    JsonDoc::AddInt("number_of_schedule_ids", p[0], pSupported);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleSupportedReport number_of_schedule_ids %d", p[0]);
    if (p.Has(iPos + 2))
        JsonDoc::AddInt("number_of_supported_schedule_blocks", p[iPos + 2], pSupported);
    json_object* pBlock = NewObject("schedule_block_" + std::to_string(p[p.m_iLen - 1]), pSupported);
    JsonDoc::AddInt("start_time_support", p[1] & 0x3F, pBlock);
    JsonDoc::AddBool("fall_back_support", (p[1] & 0x40) != 0, pBlock);
    JsonDoc::AddBool("enable_disable_support", (p[1] & 0x80) != 0, pBlock);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleSupportedReport start_time_support %d fall_back_support %d enable_disable_support %d",
                p[1] & 0x3F, (p[1] >> 6) & 1, p[1] >> 7);
    JsonDoc::AddInt("number_of_supported_cc", n, pBlock);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleSupportedReport number_of_supported_cc %d", n);
    if (n > 0 && n < 255)
        for (int i = 0; i < n && p.Has(4 + 2 * i); ++i)
        {
            json_object* pCc = NewObject("supported_cc_" + std::to_string(i + 1), pBlock);
            JsonDoc::AddInt("cc_id", p[3 + 2 * i], pCc);
            JsonDoc::AddInt("supported_command", p[4 + 2 * i] & 0x03, pCc);
        }
    if (p.Has(iPos))
    {
        JsonDoc::AddInt("supported_override_types", p[iPos] & 0x7F, pBlock);
        JsonDoc::AddBool("override_support", (p[iPos] & 0x80) != 0, pBlock);
    }
    if (p.Has(iPos + 1))
        JsonDoc::AddInt("schedule_id_block", p[iPos + 1], pBlock);
    pLog->Write(24,
                "ZWaveNode::HandlePollUpdate_ScheduleSupportedReport schsr pZW_ApplicationCommandHandler->m_cLen %d, iOffset %d",
                p.m_iLen, iPos + 2);
    return true;
}

bool ZWaveNode::HandlePollUpdate_ScheduleReport(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const Params p = ParamsOf(pCommand);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleReport schr size %d", p.m_iLen);
    auto pLock = LockVariable(__FILE__, __LINE__);
    json_object* pUserData = UserDataNode(m_pDevice_Hubrix);
    if (!pUserData || !p.Has(1))
        return true;
    json_object* pInfo = JsonDoc::Get("schedule_info", JsonDoc::Get("schedule", pUserData, true), true);
    json_object* pBlock = JsonDoc::Get(("schedule_block_" + std::to_string(p[1])).c_str(), pInfo, true);
    json_object* pEntry = NewObject("schedule_" + std::to_string(p[0]), pBlock);
    struct Field
    {
        const char* sKey;
        int iIndex, iShift, iMask;
    };
    static const Field kFields[] = {
        {"start_year", 2, 0, 0xFF},        {"start_month", 3, 0, 0x0F},    {"aid_ro", 3, 4, 0x0F},
        {"start_day_of_month", 4, 0, 0x1F}, {"recurrence_mode", 4, 5, 0x03}, {"aid_ro_ctl", 4, 7, 0x01},
        {"start_weekday", 5, 0, 0x7F},     {"start_hour", 6, 0, 0x1F},     {"duration_type", 6, 5, 0x07},
        {"start_minute", 7, 0, 0x3F},      {"relative", 7, 6, 0x01},
    };
    for (const Field& f : kFields)
        if (p.Has(f.iIndex))
            JsonDoc::AddInt(f.sKey, (p[f.iIndex] >> f.iShift) & f.iMask, pEntry);
    if (p.Has(9))
        JsonDoc::AddInt("duration", (p[8] << 8) | p[9], pEntry);
    if (p.Has(10))
    {
        JsonDoc::AddInt("report_to_follow", p[10], pEntry);
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleReport iReportFollowValue %d", p[10]);
    }
    if (!p.Has(11))
        return true;
    const int N = p[11];
    JsonDoc::AddInt("number_of_cmd_to_follow", N, pEntry);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleReport iCmdFollowValue %d", N);
    if (N == 0)
        return true;
    json_object* pArray = json_object_new_array();
    JsonDoc::AddObject("commands", pArray, pEntry);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleReport obj_cmd_array %p", (void*)pArray);
    int iPos = 12;
    for (int i = 0; i < N; ++i)
    {
        // An entry shorter than class and command, or running past the report, ends the list.
        if (!p.Has(iPos))
            break;
        const int L = p[iPos];
        if (L < 2 || !p.Has(iPos + L))
        {
            pLog->Write(2, "ZWaveNode::HandlePollUpdate_ScheduleReport node %d command %d of length %d does not fit the report",
                        m_cNodeID, i, L);
            break;
        }
        json_object* pCmd = json_object_new_object();
        json_object_array_add(pArray, pCmd);
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleReport obj_cmd_block %p", (void*)pCmd);
        JsonDoc::AddInt("cmd_length", L, pCmd);
        JsonDoc::AddInt("cmd_class_id", p[iPos + 1], pCmd);
        JsonDoc::AddInt("cmd_id", p[iPos + 2], pCmd);
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleReport iCommandClass %d", p[iPos + 1]);
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleReport iCommand %d", p[iPos + 2]);
        json_object* pParams = json_object_new_array();
        JsonDoc::AddObject("cmd_params", pParams, pCmd);
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleReport obj_cmd_params_array %p", (void*)pParams);
        for (int j = 3; j <= L; ++j)
        {
            json_object_array_add(pParams, json_object_new_int(p[iPos + j]));
            pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleReport iCmdParam %d", p[iPos + j]);
        }
        iPos += 1 + L;
    }
    return true;
}

bool ZWaveNode::HandlePollUpdate_ScheduleStateReport(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const Params p = ParamsOf(pCommand);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleStateReport schr size %d", p.m_iLen);
    auto pLock = LockVariable(__FILE__, __LINE__);
    json_object* pUserData = UserDataNode(m_pDevice_Hubrix);
    if (!pUserData || !p.Has(1))
        return true;
    json_object* pState = JsonDoc::Get("schedule_state", JsonDoc::Get("schedule", pUserData, true), true);
    json_object* pBlock = JsonDoc::Get(("schedule_block_" + std::to_string(p[p.m_iLen - 2])).c_str(), pState, true);
    const int N = p[0];
    JsonDoc::AddInt("number_of_supported_schedule_id", N, pBlock);
    JsonDoc::AddInt("override", p[1] & 0x01, pBlock);
    JsonDoc::AddInt("reports_to_follow", p[1] >> 1, pBlock);
    for (int i = 1; i <= N && p.Has(2 + (i - 1) / 2); i += 2)
    {
        const int c = p[2 + (i - 1) / 2];
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleStateReport cActiveId %x", c);
        const std::string sLow = "active_id_" + std::to_string(i), sHigh = "active_id_" + std::to_string(i + 1);
        JsonDoc::AddInt(sLow.c_str(), c & 0x0F, pBlock);
        JsonDoc::AddInt(sHigh.c_str(), c >> 4, pBlock);
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleStateReport i %d, %s, %x", i, sLow.c_str(), c & 0x0F);
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_ScheduleStateReport i %d, %s, %x", i + 1, sHigh.c_str(), c >> 4);
    }
    return true;
}

// ---- Irrigation reports ----

bool ZWaveNode::HandlePollUpdate_IrrigationSystemInfoReport(ZW_ApplicationCommandHandler* pCommand)
{
    const Params p = ParamsOf(pCommand);
    auto pLock = LockVariable(__FILE__, __LINE__);
    json_object* pIrrigation = JsonDoc::Get("irrigation", UserDataNode(m_pDevice_Hubrix), true);
    if (!pIrrigation || !p.Has(0))
        return true;
    json_object* pInfo = NewObject("system_info", pIrrigation);
    JsonDoc::AddBool("master_valve", (p[0] & 0x01) != 0, pInfo);
    if (p.Has(1))
        JsonDoc::AddInt("number_of_valves", p[1], pInfo);
    if (p.Has(2))
        JsonDoc::AddInt("number_of_valve_tables", p[2], pInfo);
    if (p.Has(3))
        JsonDoc::AddInt("valve_table_max_size", p[3] & 0x0F, pInfo);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_IrrigationSystemInfoReport got report");
    return true;
}

bool ZWaveNode::HandlePollUpdate_IrrigationSystemStatusReport(ZW_ApplicationCommandHandler* pCommand)
{
    const Params p = ParamsOf(pCommand);
    auto pLock = LockVariable(__FILE__, __LINE__);
    json_object* pIrrigation = JsonDoc::Get("irrigation", UserDataNode(m_pDevice_Hubrix), true);
    if (!pIrrigation || !p.Has(0))
        return true;
    json_object* pStatus = NewObject("system_status", pIrrigation);
    [&] {
        JsonDoc::AddInt("system_voltage", p[0], pStatus);
        if (!p.Has(1))
            return;
        JsonDoc::AddInt("sensor_status", p[1], pStatus);
        if (!p.Has(2))
            return;
        const int fs = p[2] & 0x07;
        JsonDoc::AddInt("flow_precision", p[2] >> 5, pStatus);
        JsonDoc::AddInt("flow_scale", (p[2] >> 3) & 0x03, pStatus);
        JsonDoc::AddInt("flow_size", fs, pStatus);
        if (!p.Has(2 + ValueBytes(fs)))
            return;
        JsonDoc::AddInt("flow_value", ConvertPtrToSize(p.m_p + 3, uint8_t(fs), false), pStatus);
        if (!p.Has(3 + fs))
            return;
        const int ps = p[3 + fs] & 0x07;
        if (!p.Has(3 + fs + ValueBytes(ps)))
            return;
        JsonDoc::AddInt("pressure_value", ConvertPtrToSize(p.m_p + 4 + fs, uint8_t(ps), false), pStatus);
        const int o = fs + ps;
        if (p.Has(4 + o))
            JsonDoc::AddInt("shutoff_duration", p[4 + o], pStatus);
        if (p.Has(5 + o))
            JsonDoc::AddInt("system_error_status", p[5 + o], pStatus);
        if (p.Has(6 + o))
            JsonDoc::AddBool("master_valve", (p[6 + o] & 0x01) != 0, pStatus);
        if (p.Has(7 + o))
            JsonDoc::AddInt("valve_id", p[7 + o], pStatus);
    }();
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_IrrigationSystemStatusReport got report");
    return true;
}

bool ZWaveNode::HandlePollUpdate_IrrigationSystemConfigReport(ZW_ApplicationCommandHandler* pCommand)
{
    const Params p = ParamsOf(pCommand);
    auto pLock = LockVariable(__FILE__, __LINE__);
    json_object* pIrrigation = JsonDoc::Get("irrigation", UserDataNode(m_pDevice_Hubrix), true);
    if (!pIrrigation || !p.Has(0))
        return true;
    json_object* pConfig = NewObject("system_config", pIrrigation);
    JsonDoc::AddInt("master_valve_delay", p[0], pConfig);
    int iPos = ReadValueField(p, 1, "high_pressure", pConfig,
                              "ZWaveNode::HandlePollUpdate_IrrigationSystemConfigReport node %d high pressure size is 0",
                              m_cNodeID);
    if (iPos >= 0)
        iPos = ReadValueField(p, iPos, "low_pressure", pConfig,
                              "ZWaveNode::HandlePollUpdate_IrrigationSystemConfigReport node %d low pressure size is 0",
                              m_cNodeID);
    if (iPos >= 0 && p.Has(iPos) && (p[iPos] & 0x80))
    {
        JsonDoc::AddInt("rain_sensor_polarity", p[iPos] & 0x01, pConfig);
        JsonDoc::AddInt("moisture_sensor_polarity", (p[iPos] >> 1) & 0x01, pConfig);
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_IrrigationSystemConfigReport got report");
    return true;
}

bool ZWaveNode::HandlePollUpdate_ValveInfoReport(ZW_ApplicationCommandHandler* pCommand)
{
    const Params p = ParamsOf(pCommand);
    auto pLock = LockVariable(__FILE__, __LINE__);
    json_object* pIrrigation = JsonDoc::Get("irrigation", UserDataNode(m_pDevice_Hubrix), true);
    if (!pIrrigation || !p.Has(1))
        return true;
    json_object* pInfo = JsonDoc::Get("valve_info", pIrrigation, true);
    json_object* pValve = NewObject("valve_" + std::to_string((p[0] & 0x01) ? 0 : p[1]), pInfo);
    JsonDoc::AddInt("connected", p[0] & 0x02, pValve);
    if (p.Has(2))
        JsonDoc::AddInt("nominal_current", p[2], pValve);
    if (p.Has(3))
        JsonDoc::AddInt("error_status", p[3], pValve);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_ValveInfoReport got report");
    return true;
}

bool ZWaveNode::HandlePollUpdate_ValveConfigurationReport(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const Params p = ParamsOf(pCommand);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ValveConfigurationReport node %d", m_cNodeID);
    auto pLock = LockVariable(__FILE__, __LINE__);
    json_object* pIrrigation = JsonDoc::Get("irrigation", UserDataNode(m_pDevice_Hubrix), true);
    if (!pIrrigation || !p.Has(1))
        return true;
    json_object* pConfig = JsonDoc::Get("valve_config", pIrrigation, true);
    json_object* pValve = NewObject("valve_" + std::to_string((p[0] & 0x01) ? 0 : p[1]), pConfig);
    if (p.Has(2))
        JsonDoc::AddInt("nominal_current_high_threshold", p[2], pValve);
    if (p.Has(3))
        JsonDoc::AddInt("nominal_current_low_threshold", p[3], pValve);
    static const char* const kFields[][2] = {
        {"maximum_flow", "ZWaveNode::HandlePollUpdate_ValveConfigurationReport node %d max pressure size is 0"},
        {"flow_high_threshold", "ZWaveNode::HandlePollUpdate_ValveConfigurationReport node %d high pressure size is 0"},
        {"flow_low_threshold", "ZWaveNode::HandlePollUpdate_ValveConfigurationReport node %d low pressure size is 0"},
    };
    int iPos = 4;
    for (const auto& field : kFields)
        if (iPos >= 0)
            iPos = ReadValueField(p, iPos, field[0], pValve, field[1], m_cNodeID);
    if (iPos >= 0 && p.Has(iPos))
        JsonDoc::AddInt("sensor_usage", p[iPos], pValve);
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ValveConfigurationReport got report");
    return true;
}

bool ZWaveNode::HandlePollUpdate_ValveTableReport(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const Params p = ParamsOf(pCommand);
    auto pLock = LockVariable(__FILE__, __LINE__);
    json_object* pUserData = UserDataNode(m_pDevice_Hubrix);
    if (!pUserData || !p.Has(0))
        return true;
    const int iMax = ReadSystemInfo(pUserData).m_iTableMaxSize;
    json_object* pTables = JsonDoc::Get("valve_tables", JsonDoc::Get("irrigation", pUserData, true), true);
    json_object* pTable = NewObject("valve_table_" + std::to_string(p[0]), pTables);
    pLog->Write(24,
                "ZWaveNode::HandlePollUpdate_ValveTableReport m_pCommand size %d, valve table entries %d, supported valve entries %d",
                p.m_iLen, (p.m_iLen - 1) / 3, iMax);
    if (p.m_iLen == 1)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_ValveTableReport node %d table entries is 0", m_cNodeID);
        for (int n = 1; n <= iMax; ++n)
        {
            const std::string sValve = "valve_" + std::to_string(n);
            JsonDoc::AddInt("duration", 0, NewObject(sValve, pTable));
            pLog->Write(24, "ZWaveNode::HandlePollUpdate_ValveTableReport setting default duration of 0 for %s",
                        sValve.c_str());
        }
    }
    else if ((p.m_iLen - 1) % 3 == 0)
        for (int i = 1; i + 2 < p.m_iLen; i += 3)
        {
            const int iDuration = (p[i + 1] << 8) | p[i + 2];
            JsonDoc::AddInt("duration", iDuration, NewObject("valve_" + std::to_string(p[i]), pTable));
            pLog->Write(24,
                        "ZWaveNode::HandlePollUpdate_ValveTableReport node %d table entries is iTableEntries %d setting valve_%d duration %d",
                        m_cNodeID, p.m_iLen - 1, p[i], iDuration);
        }
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_ValveTableReport got report");
    return true;
}

// ---- Actions ----

bool ZWaveNode::ReceivedMessage_SetSchedule(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iId = ZWaveActionArgs::Int(pAction, "ScheduleId", 0);
    const int iBlock = ZWaveActionArgs::Int(pAction, "ScheduleBlockId", 0);
    const char* sSchedule = Argument(pAction, "Schedule");
    pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule ScheduleId %d, ScheduleBlockId %d, Schedule %s", iId, iBlock,
                sSchedule ? sSchedule : "");
    JsonDoc doc(sSchedule);
    json_object* pSchedule = ObjectArgument(doc);
    if (!pSchedule || iId == 0 || iBlock == 0)
    {
        pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule did not handle the request");
        return false;
    }
    auto get = [pSchedule](const char* sName) { return JsonDoc::GetInt(sName, 0, pSchedule); };
    std::vector<uint8_t> vect = {
        uint8_t(iId),
        uint8_t(iBlock),
        uint8_t(get("start_year")),
        uint8_t(get("recurrence_offset") * 16 | (get("start_month") & 0x0F)),
        uint8_t((get("start_day_of_month") & 0x1F) | ((get("recurrence_mode") * 32) & 0x60)),
        uint8_t(get("start_weekday") & 0x7F),
        uint8_t((get("start_hour") & 0x1F) | get("duration_type") * 32),
        uint8_t(get("start_minute") | ((get("relative") * 64) & 0x40)),
        uint8_t(get("duration") >> 8),
        uint8_t(get("duration")),
        uint8_t(get("report_to_follow")),
        uint8_t(get("number_of_cmd_to_follow")),
    };
    const int N = get("number_of_cmd_to_follow");
    pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule cReportsToFollow %d", get("report_to_follow"));
    pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule cCmdToFollow %d", N);
    json_object* pCommands = JsonDoc::Get("commands", pSchedule, false);
    if (N > 0 && pCommands)
    {
        pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule command_array %p", (void*)pCommands);
        // Stops as soon as the parameters outgrow one command: such a schedule is refused below.
        for (int i = 0; i < N && vect.size() <= ZWaveCommand::kMaxParameters; ++i)
        {
            json_object* pCmd = JsonDoc::GetIndex(pCommands, i);
            if (!pCmd)
            {
                vect.insert(vect.end(), 3, 0);
                continue;
            }
            const int iLen = JsonDoc::GetInt("cmd_length", 0, pCmd), iClass = JsonDoc::GetInt("cmd_class_id", 0, pCmd),
                      iCmd = JsonDoc::GetInt("cmd_id", 0, pCmd);
            pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule cCmdLen %d", iLen);
            pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule cCmdClassId %d", iClass);
            pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule cCmdId %d", iCmd);
            vect.push_back(uint8_t(iLen));
            vect.push_back(uint8_t(iClass));
            vect.push_back(uint8_t(iCmd));
            json_object* pParams = JsonDoc::Get("cmd_params", pCmd, false);
            const int iParams = JsonDoc::ArrayLength(pParams);
            pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule iParamsLength %d", iParams);
            for (int j = 0; j < iParams && vect.size() <= ZWaveCommand::kMaxParameters; ++j)
            {
                const int iParam = JsonDoc::GetValueInt(JsonDoc::GetIndex(pParams, j));
                pLog->Write(24, "ZWaveNode::ReceivedMessage_SetSchedule iParam %d", iParam);
                vect.push_back(uint8_t(iParam));
            }
        }
    }
    if (vect.size() > ZWaveCommand::kMaxParameters)
    {
        pLog->Write(2, "ZWaveNode::ReceivedMessage_SetSchedule node %d dev %d schedule does not fit one command, not sent",
                    m_cNodeID, m_iDevice_Num_get());
        return false;
    }
    ZWaveActionArgs::Queue(listNodeCommand, this, Command(SCHEDULE_SET, "SCHEDULE_SET", vect, COMMAND_CLASS_SCHEDULE));
    ZWaveActionArgs::Queue(
        listNodeCommand, this,
        Command(SCHEDULE_GET, "SCHEDULE_GET", {uint8_t(iId), uint8_t(iBlock), 0}, COMMAND_CLASS_SCHEDULE));
    pLog->Write(2, "ZWaveNode::ReceivedMessage_SetSchedule node %d dev %d", m_cNodeID, m_iDevice_Num_get());
    return true;
}

bool ZWaveNode::ReceivedMessage_SetIrrigationConfig(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const char* sConfig = Argument(pAction, "SystemConfig");
    if (!sConfig)
        return false;
    pLog->Write(24, "ZWaveNode::ReceivedMessage_SetIrrigationConfig system_config = %s", sConfig);
    JsonDoc doc(sConfig);
    json_object* pConfig = ObjectArgument(doc);
    if (!pConfig)
        return false;
    std::vector<uint8_t> vect = {uint8_t(JsonDoc::GetInt("master_valve_delay", 0, pConfig))};
    if (!WriteValueField(vect, "high_pressure", pConfig) || !WriteValueField(vect, "low_pressure", pConfig))
    {
        pLog->Write(2, "ZWaveNode::ReceivedMessage_SetIrrigationConfig node %d dev %d value size 5 to 7, not sent",
                    m_cNodeID, m_iDevice_Num_get());
        return false;
    }
    const int iRain = JsonDoc::GetInt("rain_sensor_polarity", 0, pConfig);
    const int iMoisture = JsonDoc::GetInt("moisture_sensor_polarity", 0, pConfig);
    vect.push_back(iRain == 0 && iMoisture == 0 ? 0 : uint8_t(0x80 | iRain | (iMoisture * 2)));
    for (uint8_t c : vect)
        pLog->Write(24, "ZWaveNode::ReceivedMessage_SetIrrigationConfig byte %d", c);
    ZWaveActionArgs::Queue(listNodeCommand, this, Command(IRRIGATION_SYSTEM_CONFIG_SET, "IRRIGATION_SET_CONFIG", vect));
    ZWaveActionArgs::Queue(listNodeCommand, this, Command(IRRIGATION_SYSTEM_CONFIG_GET, "IRRIGATION_GET_CONFIG", {}));
    pLog->Write(2, "ZWaveNode::ReceivedMessage_SetIrrigationConfig node %d dev %d", m_cNodeID, m_iDevice_Num_get());
    return true;
}

bool ZWaveNode::ReceivedMessage_SetValveConfig(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const char* sConfig = Argument(pAction, "ValveConfig");
    if (!sConfig)
        return false;
    pLog->Write(24, "ZWaveNode::ReceivedMessage_SetIrrigationConfig system_config = %s", sConfig);
    SystemInfo info;
    {
        auto pLock = LockVariable(__FILE__, __LINE__);
        info = ReadSystemInfo(UserDataNode(m_pDevice_Hubrix));
    }
    const int iValve = ZWaveActionArgs::Int(pAction, "ValveId", -1);
    const int iMaster = ZWaveActionArgs::Int(pAction, "MasterValve", 0);
    JsonDoc doc(sConfig);
    json_object* pConfig = ObjectArgument(doc);
    if (!pConfig || iValve < 0 || info.m_iValves < iValve)
        return false;
    const uint8_t cMaster = iMaster != 0 && info.m_bMaster ? 1 : 0;
    std::vector<uint8_t> vect = {cMaster, uint8_t(iValve),
                                 uint8_t(JsonDoc::GetInt("nominal_current_high_threshold", 0, pConfig)),
                                 uint8_t(JsonDoc::GetInt("nominal_current_low_threshold", 0, pConfig))};
    for (const char* sField : {"maximum_flow", "flow_high_threshold", "flow_low_threshold"})
        if (!WriteValueField(vect, sField, pConfig))
        {
            pLog->Write(2, "ZWaveNode::ReceivedMessage_SetValveConfig node %d dev %d value size 5 to 7, not sent",
                        m_cNodeID, m_iDevice_Num_get());
            return false;
        }
    vect.push_back(uint8_t(JsonDoc::GetInt("sensor_usage", 0, pConfig)));
    ZWaveActionArgs::Queue(listNodeCommand, this,
                           Command(IRRIGATION_VALVE_CONFIG_SET, "IRRIGATION_VALVE_SET_CONFIG", vect));
    ZWaveActionArgs::Queue(
        listNodeCommand, this,
        Command(IRRIGATION_VALVE_CONFIG_GET, "IRRIGATION_VALVE_GET_CONFIG", {cMaster, uint8_t(iValve)}));
    pLog->Write(2, "ZWaveNode::ReceivedMessage_SetValveConfig node %d dev %d", m_cNodeID, m_iDevice_Num_get());
    return true;
}

bool ZWaveNode::ReceivedMessage_RunValve(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    SystemInfo info;
    {
        auto pLock = LockVariable(__FILE__, __LINE__);
        info = ReadSystemInfo(UserDataNode(m_pDevice_Hubrix));
    }
    const int iValve = ZWaveActionArgs::Int(pAction, "ValveId", 0);
    const int iMaster = ZWaveActionArgs::Int(pAction, "MasterValve", 0);
    const int iDuration = ZWaveActionArgs::Int(pAction, "Duration", 0);
    if (iValve < 1 || iValve > info.m_iValves)
        return false;
    const uint8_t cMaster = iMaster != 0 && info.m_bMaster ? 1 : 0;
    ZWaveActionArgs::Queue(listNodeCommand, this,
                           Command(IRRIGATION_VALVE_RUN, "VALVE_RUN",
                                   {cMaster, uint8_t(iValve), uint8_t(iDuration >> 8), uint8_t(iDuration)}));
    LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_RunValve node %d dev %d", m_cNodeID,
                                        m_iDevice_Num_get());
    return true;
}

bool ZWaveNode::ReceivedMessage_SetValveTable(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iTable = ZWaveActionArgs::Int(pAction, "ValveTableId", -1);
    JsonDoc doc(Argument(pAction, "ValveTable"));
    json_object* pTable = ObjectArgument(doc);
    if (!pTable || iTable < 0)
        return false;
    SystemInfo info;
    {
        auto pLock = LockVariable(__FILE__, __LINE__);
        info = ReadSystemInfo(UserDataNode(m_pDevice_Hubrix));
    }
    pLog->Write(24, "ZWaveNode::ReceivedMessage_SetValveTable iNumberValves %d", info.m_iValves);
    if (info.m_iTables < iTable)
        return false;
    // The table number and three bytes per valve must fit one command.
    if (1 + 3 * info.m_iValves > ZWaveCommand::kMaxParameters)
    {
        pLog->Write(2, "ZWaveNode::ReceivedMessage_SetValveTable node %d dev %d %d valves do not fit one command, not sent",
                    m_cNodeID, m_iDevice_Num_get(), info.m_iValves);
        return false;
    }
    std::vector<uint8_t> vect = {uint8_t(iTable)};
    for (int n = 1; n <= info.m_iValves; ++n)
    {
        const int iDuration =
            JsonDoc::GetInt("duration", 0, JsonDoc::Get(("valve_" + std::to_string(n)).c_str(), pTable, false));
        vect.insert(vect.end(), {uint8_t(n), uint8_t(iDuration >> 8), uint8_t(iDuration)});
    }
    ZWaveActionArgs::Queue(listNodeCommand, this, Command(IRRIGATION_VALVE_TABLE_SET, "VALVE_TABLE_SET", vect));
    ZWaveActionArgs::Queue(listNodeCommand, this,
                           Command(IRRIGATION_VALVE_TABLE_GET, "VALVE_TABLE_GET", {uint8_t(iTable)}));
    pLog->Write(2, "ZWaveNode::ReceivedMessage_SetValveTable node %d dev %d", m_cNodeID, m_iDevice_Num_get());
    return true;
}

bool ZWaveNode::ReceivedMessage_RunValveTable(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    JsonDoc doc(Argument(pAction, "ValveTablesToRun"));
    json_object* pRun = ObjectArgument(doc);
    if (!pRun)
        return false;
    json_object* pIds = JsonDoc::Get("valve_table_ids", pRun, false);
    pLog->Write(24, "ZWaveNode::ReceivedMessage_RunValveTable valve_table_id_array %p", (void*)pIds);
    const int iCount = JsonDoc::ArrayLength(pIds);
    if (iCount > ZWaveCommand::kMaxParameters)
    {
        pLog->Write(2, "ZWaveNode::ReceivedMessage_RunValveTable node %d dev %d %d tables do not fit one command, not sent",
                    m_cNodeID, m_iDevice_Num_get(), iCount);
        return false;
    }
    std::vector<uint8_t> vect;
    for (int i = 0; i < iCount; ++i)
    {
        const int iParam = JsonDoc::GetValueInt(JsonDoc::GetIndex(pIds, i));
        pLog->Write(24, "ZWaveNode::ReceivedMessage_RunValveTable iParam %d", iParam);
        vect.push_back(uint8_t(iParam));
    }
    ZWaveActionArgs::Queue(listNodeCommand, this, Command(IRRIGATION_VALVE_TABLE_RUN, "VALVE_TABLE_RUN", vect));
    pLog->Write(2, "ZWaveNode::ReceivedMessage_RunValveTable node %d dev %d", m_cNodeID, m_iDevice_Num_get());
    return true;
}
}  // namespace HX
