// Schedules and irrigation on the actuator made by the factory: the commands their actions build
// within the limits, and what their reports write into the node's JSON object field by field.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Engine/JsonDoc.h"
#include "ZWave/Node/tests/ZWaveNodeControlsFixture.h"

namespace
{
using namespace zwnodetest;

const char kIrrigation[] = "urn:domovia-com:serviceId:Irrigation1";
const char kSchedule[] = "urn:domovia-com:serviceId:Schedule1";

TEST_F(ZWaveNodeControlsTest, IrrigationAndScheduleActions)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        if (a->ActionEquals("Shutoff"))
            return p->ReceivedMessage_Shutoff(a, l);
        if (a->ActionEquals("RemoveSchedule"))
            return p->ReceivedMessage_RemoveSchedule(a, l);
        return p->ReceivedMessage_SetScheduleState(a, l);
    };
    struct Row
    {
        const char* sService;
        const char* sAction;
        std::vector<std::pair<std::string, std::string>> vectArguments;
        bool bResult;
        const char* sWire;
        const char* sNames;
    } rows[] = {
        {kIrrigation, "Shutoff", {{"Duration", "0"}}, true, "6B 12 00", "VALVE_TABLE_SET"},
        {kIrrigation, "Shutoff", {{"Duration", "300"}}, true, "6B 12 2C", "VALVE_TABLE_SET"},
        {kIrrigation, "Shutoff", {}, false, "", ""},
        {kIrrigation, "Shutoff", {{"Duration", "-1"}}, false, "", ""},
        {kIrrigation, "Shutoff", {{"Duration", "10min"}}, false, "", ""},
        {kSchedule, "SetScheduleState", {{"ScheduleId", "1"}, {"ScheduleBlockId", "0"}, {"ScheduleState", "2"}}, true,
         "53 07 01 02 00 | 53 08 00", "SET_SCHEDULE_STATE GET_SCHEDULE_STATE"},
        {kSchedule, "SetScheduleState", {{"ScheduleId", "1"}, {"ScheduleBlockId", "0"}}, false, "", ""},
        {kSchedule, "RemoveSchedule", {{"ScheduleId", "4"}, {"ScheduleBlockId", "1"}}, true, "53 06 04 01", "SCHEDULE_REMOVE"},
        {kSchedule, "RemoveSchedule", {{"ScheduleId", "4"}}, false, "", ""},
        {kSchedule, "RemoveSchedule", {{"ScheduleId", "4"}, {"ScheduleBlockId", ""}}, false, "", ""},
    };
    auto pNode = Node(8, 8, 0x10, 0x01);
    for (const Row& row : rows)
    {
        const Outcome out = Act(pNode.get(), row.sService, row.sAction, row.vectArguments, run);
        std::string sNames;
        for (const std::string& s : out.vectNames)
            sNames += (sNames.empty() ? "" : " ") + s;
        EXPECT_EQ(out.bResult, row.bResult) << row.sAction << " " << row.vectArguments.size();
        EXPECT_EQ(out.Wire(), row.sWire) << row.sAction;
        EXPECT_EQ(sNames, row.sNames);
        EXPECT_EQ(out.sJobText, "");
        EXPECT_EQ(out.iErrCode, 0);
    }
}

// The schedule and irrigation objects of the actuator's JSON node.
class ZWaveNodeSchedulesTest : public ZWaveNodeControlsTest
{
protected:
    // Hands each report (class, command, parameters) to the node's report dispatcher.
    void Feed(HX::ZWaveNode* pNode, const std::vector<std::vector<uint8_t>>& vectReports)
    {
        for (const auto& report : vectReports)
        {
            auto pCmd = Cmd(report, pNode);
            bool bHandled = false;
            pNode->HandlePollUpdate(pCmd.get(), &bHandled);
        }
    }

    // The member's JSON text; "(none)" when the node has no such member.
    std::string Member(const char* sName)
    {
        json_object* p = HX::JsonDoc::Get(sName, Device(8)->m_pJson_UserData, false);
        return p ? json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN) : "(none)";
    }

    // Whether the member equals the JSON text sExpected, members in any order.
    ::testing::AssertionResult MemberIs(const char* sName, const char* sExpected)
    {
        HX::JsonDoc expected(sExpected);
        json_object* p = HX::JsonDoc::Get(sName, Device(8)->m_pJson_UserData, false);
        if (expected.m_pRoot && p && json_object_equal(expected.m_pRoot, p))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << sName << " is " << Member(sName) << ", expected " << sExpected;
    }
};

const std::vector<uint8_t> kScheduleReport = {0x53, 0x05, 0x03, 0x01, 0x18, 0x05, 0x0A, 0x02, 0x47,
                                              0x1E, 0x00, 0x3C, 0x00, 0x01, 0x03, 0x25, 0x01, 0xFF};

TEST_F(ZWaveNodeSchedulesTest, ReportsWriteTheJsonNodeFieldByField)
{
    struct Row
    {
        std::vector<std::vector<uint8_t>> vectReports;
        const char* sMember;
        const char* sExpected;
    } rows[] = {
        {{{0x53, 0x02, 0x04, 0xC5, 0x01, 0x25, 0x03, 0x81, 0x02, 0x03, 0x07}},
         "schedule",
         R"({"schedule_supported":{"number_of_schedule_ids":4,"number_of_supported_schedule_blocks":3,
             "schedule_block_7":{"start_time_support":5,"fall_back_support":true,"enable_disable_support":true,
             "number_of_supported_cc":1,"supported_cc_1":{"cc_id":37,"supported_command":3},
             "supported_override_types":1,"override_support":true,"schedule_id_block":2}}})"},
        // No class list: the override byte is p[3].
        {{{0x53, 0x02, 0x02, 0x00, 0xFF, 0x83, 0x01, 0x02, 0x09}},
         "schedule",
         R"({"schedule_supported":{"number_of_schedule_ids":2,"number_of_supported_schedule_blocks":2,
             "schedule_block_9":{"start_time_support":0,"fall_back_support":false,"enable_disable_support":false,
             "number_of_supported_cc":255,"supported_override_types":3,"override_support":true,"schedule_id_block":1}}})"},
        {{kScheduleReport},
         "schedule",
         R"({"schedule_info":{"schedule_block_1":{"schedule_3":{"start_year":24,"start_month":5,"aid_ro":0,
             "start_day_of_month":10,"recurrence_mode":0,"aid_ro_ctl":0,"start_weekday":2,"start_hour":7,
             "duration_type":2,"start_minute":30,"relative":0,"duration":60,"report_to_follow":0,
             "number_of_cmd_to_follow":1,"commands":[{"cmd_length":3,"cmd_class_id":37,"cmd_id":1,"cmd_params":[255]}]}}}})"},
        // The second report replaces the schedule whole: its commands are gone.
        {{kScheduleReport, {0x53, 0x05, 0x03, 0x01, 0x19, 0x05, 0x0A, 0x02, 0x47, 0x5E, 0x00, 0x3C, 0x00, 0x00}},
         "schedule",
         R"({"schedule_info":{"schedule_block_1":{"schedule_3":{"start_year":25,"start_month":5,"aid_ro":0,
             "start_day_of_month":10,"recurrence_mode":0,"aid_ro_ctl":0,"start_weekday":2,"start_hour":7,
             "duration_type":2,"start_minute":30,"relative":1,"duration":60,"report_to_follow":0,
             "number_of_cmd_to_follow":0}}}})"},
        // A command of length 1, or one running past the report, ends the list.
        {{{0x53, 0x05, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x02, 0x25, 0x01, 0x01, 0x20, 0x07}},
         "schedule",
         R"({"schedule_info":{"schedule_block_2":{"schedule_1":{"start_year":0,"start_month":0,"aid_ro":0,
             "start_day_of_month":0,"recurrence_mode":0,"aid_ro_ctl":0,"start_weekday":0,"start_hour":0,
             "duration_type":0,"start_minute":0,"relative":0,"duration":0,"report_to_follow":0,
             "number_of_cmd_to_follow":3,"commands":[{"cmd_length":2,"cmd_class_id":37,"cmd_id":1,"cmd_params":[]}]}}}})"},
        {{{0x53, 0x09, 0x03, 0x05, 0x21, 0x04, 0x02, 0x00}},
         "schedule",
         R"({"schedule_state":{"schedule_block_2":{"number_of_supported_schedule_id":3,"override":1,
             "reports_to_follow":2,"active_id_1":1,"active_id_2":2,"active_id_3":4,"active_id_4":0}}})"},
        {{{0x6B, 0x02, 0x01, 0x04, 0x02, 0x03},
          {0x6B, 0x10, 0x02, 0x01, 0x00, 0x3C, 0x03, 0x01, 0x2C},
          {0x6B, 0x10, 0x05, 0x01, 0x00},
          {0x6B, 0x10, 0x07}},
         "irrigation",
         R"({"system_info":{"master_valve":true,"number_of_valves":4,"number_of_valve_tables":2,"valve_table_max_size":3},
             "valve_tables":{"valve_table_2":{"valve_1":{"duration":60},"valve_3":{"duration":300}},"valve_table_5":{},
             "valve_table_7":{"valve_1":{"duration":0},"valve_2":{"duration":0},"valve_3":{"duration":0}}}})"},
        {{{0x6B, 0x09, 0x03, 0x05, 0x10, 0x00}, {0x6B, 0x09, 0x00, 0x05, 0x11, 0x01}},
         "irrigation",
         R"({"valve_info":{"valve_0":{"connected":2,"nominal_current":16,"error_status":0},
             "valve_5":{"connected":0,"nominal_current":17,"error_status":1}}})"},
        {{{0x6B, 0x04, 0x0C, 0x01, 0x22, 0x01, 0x5E, 0x01, 0x02, 0x03, 0x00, 0x01, 0x04}},
         "irrigation",
         R"({"system_status":{"system_voltage":12,"sensor_status":1,"flow_precision":1,"flow_scale":0,"flow_size":2,
             "flow_value":350,"pressure_value":2,"shutoff_duration":3,"system_error_status":0,"master_valve":true,"valve_id":4}})"},
        // Low pressure size 0 reads one byte; polarity bit 7 set.
        {{{0x6B, 0x07, 0x05, 0x22, 0x01, 0x5E, 0x00, 0x07, 0x83}},
         "irrigation",
         R"({"system_config":{"master_valve_delay":5,"high_pressure_precision":1,"high_pressure_scale":0,
             "high_pressure_size":2,"high_pressure_value":350,"low_pressure_precision":0,"low_pressure_scale":0,
             "low_pressure_size":1,"low_pressure_value":7,"rain_sensor_polarity":1,"moisture_sensor_polarity":1}})"},
        // Polarity bit 7 clear: no polarity keys.
        {{{0x6B, 0x07, 0x05, 0x22, 0x01, 0x5E, 0x01, 0x07, 0x03}},
         "irrigation",
         R"({"system_config":{"master_valve_delay":5,"high_pressure_precision":1,"high_pressure_scale":0,
             "high_pressure_size":2,"high_pressure_value":350,"low_pressure_precision":0,"low_pressure_scale":0,
             "low_pressure_size":1,"low_pressure_value":7}})"},
        {{{0x6B, 0x0C, 0x00, 0x02, 0x0A, 0x01, 0x01, 0x32, 0x09, 0x02, 0x02, 0x00, 0x64, 0x05}},
         "irrigation",
         R"({"valve_config":{"valve_2":{"nominal_current_high_threshold":10,"nominal_current_low_threshold":1,
             "maximum_flow_precision":0,"maximum_flow_scale":0,"maximum_flow_size":1,"maximum_flow_value":50,
             "flow_high_threshold_precision":0,"flow_high_threshold_scale":1,"flow_high_threshold_size":1,
             "flow_high_threshold_value":2,"flow_low_threshold_precision":0,"flow_low_threshold_scale":0,
             "flow_low_threshold_size":2,"flow_low_threshold_value":100,"sensor_usage":5}}})"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        auto pNode = Node(8, 8, 0x10, 0x01);
        Feed(pNode.get(), row.vectReports);
        EXPECT_TRUE(MemberIs(row.sMember, row.sExpected)) << row.vectReports.size();
    }
}

// Every prefix of every report, handed to its handler without the dispatcher's length check:
// under the sanitizers no byte past the report is read, and a value whose bytes are cut is not
// written.
TEST_F(ZWaveNodeSchedulesTest, EveryPrefixOfAReportIsSafe)
{
    const std::vector<std::vector<uint8_t>> reports = {
        {0x53, 0x02, 0x04, 0xC5, 0x02, 0x25, 0x03, 0x26, 0x01, 0x81, 0x02, 0x03, 0x07},
        kScheduleReport,
        {0x53, 0x09, 0x05, 0x05, 0x21, 0x04, 0x03, 0x02, 0x00},
        {0x6B, 0x02, 0x01, 0x04, 0x02, 0x03},
        {0x6B, 0x04, 0x0C, 0x01, 0x24, 0x00, 0x00, 0x01, 0x5E, 0x03, 0x00, 0x00, 0x02, 0x03, 0x00, 0x01, 0x04},
        {0x6B, 0x07, 0x05, 0x24, 0x00, 0x00, 0x01, 0x5E, 0x00, 0x07, 0x83},
        {0x6B, 0x09, 0x03, 0x05, 0x10, 0x00},
        {0x6B, 0x0C, 0x00, 0x02, 0x0A, 0x01, 0x04, 0, 0, 0, 0x32, 0x09, 0x02, 0x02, 0x00, 0x64, 0x05},
        {0x6B, 0x10, 0x02, 0x01, 0x00, 0x3C, 0x03, 0x01, 0x2C},
    };
    BuildNodes(kDevices);
    auto pNode = Node(8, 8, 0x10, 0x01);
    Feed(pNode.get(), {{0x6B, 0x02, 0x01, 0x04, 0x02, 0x03}});
    for (const auto& report : reports)
        for (size_t n = 2; n <= report.size(); ++n)
        {
            // The copy on the heap ends where the prefix ends, so a read past it is caught.
            auto pCmd = Cmd(std::vector<uint8_t>(report.begin(), report.begin() + n), pNode.get());
            bool bResult = false;
            switch (report[0] << 8 | report[1])
            {
            case 0x5302: bResult = pNode->HandlePollUpdate_ScheduleSupportedReport(pCmd.get()); break;
            case 0x5305: bResult = pNode->HandlePollUpdate_ScheduleReport(pCmd.get()); break;
            case 0x5309: bResult = pNode->HandlePollUpdate_ScheduleStateReport(pCmd.get()); break;
            case 0x6B02: bResult = pNode->HandlePollUpdate_IrrigationSystemInfoReport(pCmd.get()); break;
            case 0x6B04: bResult = pNode->HandlePollUpdate_IrrigationSystemStatusReport(pCmd.get()); break;
            case 0x6B07: bResult = pNode->HandlePollUpdate_IrrigationSystemConfigReport(pCmd.get()); break;
            case 0x6B09: bResult = pNode->HandlePollUpdate_ValveInfoReport(pCmd.get()); break;
            case 0x6B0C: bResult = pNode->HandlePollUpdate_ValveConfigurationReport(pCmd.get()); break;
            case 0x6B10: bResult = pNode->HandlePollUpdate_ValveTableReport(pCmd.get()); break;
            }
            EXPECT_TRUE(bResult) << std::hex << (report[0] << 8 | report[1]) << " " << std::dec << n;
            if (report[1] == 0x04 && report[0] == 0x6B && n < report.size())
            {
                // The flow value's four bytes end at 7: a shorter report has no flow value.
                const std::string sStatus = Member("irrigation");
                EXPECT_EQ(sStatus.find("flow_value") != std::string::npos, n >= 9) << n;
                EXPECT_EQ(sStatus.find("valve_id") != std::string::npos, false) << n;
            }
            if (report == kScheduleReport)
            {
                EXPECT_EQ(Member("schedule").find("cmd_params") != std::string::npos, n == report.size()) << n;
            }
        }
}

TEST_F(ZWaveNodeSchedulesTest, ActionsBuildTheirCommandsWithinTheLimits)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        if (a->ActionEquals("SetConfig"))
            return p->ReceivedMessage_SetIrrigationConfig(a, l);
        if (a->ActionEquals("SetValveConfig"))
            return p->ReceivedMessage_SetValveConfig(a, l);
        if (a->ActionEquals("RunValve"))
            return p->ReceivedMessage_RunValve(a, l);
        if (a->ActionEquals("SetValveTable"))
            return p->ReceivedMessage_SetValveTable(a, l);
        if (a->ActionEquals("RunValveTable"))
            return p->ReceivedMessage_RunValveTable(a, l);
        return p->ReceivedMessage_SetSchedule(a, l);
    };
    const std::vector<uint8_t> kFour = {0x6B, 0x02, 0x00, 0x04, 0x02, 0x03};
    const std::vector<uint8_t> kThree = {0x6B, 0x02, 0x00, 0x03, 0x01, 0x03};
    const std::vector<uint8_t> kMaster = {0x6B, 0x02, 0x01, 0x04, 0x02, 0x03};
    const std::vector<uint8_t> kMany = {0x6B, 0x02, 0x00, 0x16, 0x01, 0x03};  // 22 valves
    const std::vector<uint8_t> kNone;
    std::string s66;
    for (int i = 0; i < 66; ++i)
        s66 += (i ? "," : "") + std::to_string(i);
    std::string s17 = "53 03 03 01 00 00 00 00 00 00 00 00 00 11";
    for (int i = 0; i < 17 * 3; ++i)
        s17 += " 00";
    s17 += " | 53 04 03 01 00";
    struct Row
    {
        std::vector<uint8_t> vectInfo;  // a System Info Report first, when not empty
        const char* sService;
        const char* sAction;
        std::vector<std::pair<std::string, std::string>> vectArguments;
        const char* sWire;  // "" when refused
        const char* sNames;
    } rows[] = {
        {kFour, kIrrigation, "RunValve", {{"ValveId", "3"}, {"Duration", "600"}}, "6B 0D 00 03 02 58", "VALVE_RUN"},
        {kFour, kIrrigation, "RunValve", {{"ValveId", "5"}, {"Duration", "600"}}, "", ""},
        {kFour, kIrrigation, "RunValve", {{"ValveId", "0"}, {"Duration", "600"}}, "", ""},
        {kNone, kIrrigation, "RunValve", {{"ValveId", "1"}}, "", ""},
        {kMaster, kIrrigation, "RunValve", {{"ValveId", "1"}, {"MasterValve", "1"}, {"Duration", "10"}},
         "6B 0D 01 01 00 0A", "VALVE_RUN"},
        {kThree, kIrrigation, "SetValveTable", {{"ValveTableId", "1"}, {"ValveTable", R"({"valve_2":{"duration":90}})"}},
         "6B 0E 01 01 00 00 02 00 5A 03 00 00 | 6B 0F 01", "VALVE_TABLE_SET VALVE_TABLE_GET"},
        {kThree, kIrrigation, "SetValveTable", {{"ValveTableId", "2"}, {"ValveTable", "{}"}}, "", ""},
        {kNone, kIrrigation, "SetValveTable", {{"ValveTableId", "0"}, {"ValveTable", "{}"}}, "", ""},
        {kMany, kIrrigation, "SetValveTable", {{"ValveTableId", "1"}, {"ValveTable", "{}"}}, "", ""},
        {kThree, kIrrigation, "SetValveTable", {{"ValveTableId", "1"}, {"ValveTable", "[1]"}}, "", ""},
        {kNone, kIrrigation, "SetConfig",
         {{"SystemConfig", R"({"high_pressure_precision":1,"high_pressure_size":2,"high_pressure_value":350})"}},
         "6B 05 00 22 01 5E 00 00 | 6B 06", "IRRIGATION_SET_CONFIG IRRIGATION_GET_CONFIG"},
        {kNone, kIrrigation, "SetConfig", {{"SystemConfig", R"({"moisture_sensor_polarity":1})"}},
         "6B 05 00 00 00 82 | 6B 06", "IRRIGATION_SET_CONFIG IRRIGATION_GET_CONFIG"},
        {kNone, kIrrigation, "SetConfig", {{"SystemConfig", R"({"low_pressure_size":5})"}}, "", ""},
        {kNone, kIrrigation, "SetConfig", {{"SystemConfig", "not json"}}, "", ""},
        {kNone, kIrrigation, "SetConfig", {}, "", ""},
        {kMaster, kIrrigation, "SetValveConfig",
         {{"ValveId", "2"},
          {"MasterValve", "1"},
          {"ValveConfig", R"({"nominal_current_high_threshold":10,"maximum_flow_size":1,"maximum_flow_value":50,"sensor_usage":5})"}},
         "6B 0A 01 02 0A 00 01 32 00 00 05 | 6B 0B 01 02", "IRRIGATION_VALVE_SET_CONFIG IRRIGATION_VALVE_GET_CONFIG"},
        {kNone, kIrrigation, "SetValveConfig", {{"ValveId", "0"}, {"ValveConfig", "{}"}}, "", ""},
        {kFour, kIrrigation, "SetValveConfig", {{"ValveId", "1"}, {"ValveConfig", R"({"flow_low_threshold_size":7})"}}, "", ""},
        {kNone, kIrrigation, "RunValveTable", {{"ValveTablesToRun", R"({"valve_table_ids":[1,3]})"}}, "6B 11 01 03",
         "VALVE_TABLE_RUN"},
        {kNone, kIrrigation, "RunValveTable", {{"ValveTablesToRun", "{\"valve_table_ids\":[" + s66 + "]}"}}, "", ""},
        {kNone, kIrrigation, "RunValveTable", {{"ValveTablesToRun", "[1]"}}, "", ""},
        {kNone, kSchedule, "SetSchedule", {{"ScheduleId", "3"}, {"ScheduleBlockId", "0"}, {"Schedule", "{}"}}, "", ""},
        {kNone, kSchedule, "SetSchedule",
         {{"ScheduleId", "3"}, {"ScheduleBlockId", "1"}, {"Schedule", R"({"relative":1,"start_minute":30})"}},
         "53 03 03 01 00 00 00 00 00 5E 00 00 00 00 | 53 04 03 01 00", "SCHEDULE_SET SCHEDULE_GET"},
        // 12 bytes and 18 missing commands of three zero bytes: 66 bytes do not fit.
        {kNone, kSchedule, "SetSchedule",
         {{"ScheduleId", "3"}, {"ScheduleBlockId", "1"}, {"Schedule", R"({"number_of_cmd_to_follow":18,"commands":[]})"}},
         "", ""},
        {kNone, kSchedule, "SetSchedule",
         {{"ScheduleId", "3"}, {"ScheduleBlockId", "1"}, {"Schedule", R"({"number_of_cmd_to_follow":17,"commands":[]})"}},
         s17.c_str(), "SCHEDULE_SET SCHEDULE_GET"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        auto pNode = Node(8, 8, 0x10, 0x01);
        if (!row.vectInfo.empty())
            Feed(pNode.get(), {row.vectInfo});
        const Outcome out = Act(pNode.get(), row.sService, row.sAction, row.vectArguments, run);
        std::string sNames;
        for (const std::string& s : out.vectNames)
            sNames += (sNames.empty() ? "" : " ") + s;
        const std::string sArgs = row.vectArguments.empty() ? "" : row.vectArguments.back().second;
        EXPECT_EQ(out.bResult, *row.sWire != 0) << row.sAction << " " << sArgs;
        EXPECT_EQ(out.Wire(), row.sWire) << row.sAction << " " << sArgs;
        EXPECT_EQ(sNames, row.sNames) << row.sAction;
    }

    // A schedule read from a report goes back byte for byte.
    BuildNodes(kDevices);
    auto pNode = Node(8, 8, 0x10, 0x01);
    Feed(pNode.get(), {kScheduleReport});
    json_object* pSchedule = HX::JsonDoc::Get(
        "schedule_3",
        HX::JsonDoc::Get("schedule_block_1",
                         HX::JsonDoc::Get("schedule_info", HX::JsonDoc::Get("schedule", Device(8)->m_pJson_UserData, false), false),
                         false),
        false);
    ASSERT_NE(pSchedule, nullptr);
    const Outcome out = Act(pNode.get(), kSchedule, "SetSchedule",
                            {{"ScheduleId", "3"}, {"ScheduleBlockId", "1"},
                             {"Schedule", json_object_to_json_string_ext(pSchedule, JSON_C_TO_STRING_PLAIN)}},
                            run);
    EXPECT_EQ(out.Wire(), "53 03 03 01 18 05 0A 02 47 1E 00 3C 00 01 03 25 01 FF | 53 04 03 01 00");
}
}  // namespace
