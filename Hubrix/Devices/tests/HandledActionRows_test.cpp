// The device networks' action tables, row by row: each dispatcher carries out exactly the pairs
// listed here, so a row dropped, renamed or moved to another service fails this test (a caller's
// action would otherwise be turned away with "Invalid Service" without any other test noticing, as
// the node tests call the handlers themselves).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Devices/HandledActions.h"

namespace
{
#define UPNP "urn:upnp-org:serviceId:"
#define OURS "urn:domovia-com:serviceId:"

std::vector<std::string> RowsOf(const HX::HandledActionTable& table)
{
    std::vector<std::string> rows;
    for (size_t i = 0; i < table.m_iCount; ++i)
        rows.push_back(std::string(table.m_pRows[i].m_sServiceId) + " " + table.m_pRows[i].m_sAction);
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(HandledActionRows, EachTableHoldsExactlyItsRows)
{
    struct Case
    {
        const HX::HandledActionTable* pTable;
        std::vector<std::string> vectRows;
    };
    const Case kCases[] = {
        {&HX::g_ZWaveNetworkActions,
         {OURS "ZWaveNetwork1 AddNodes", OURS "ZWaveNetwork1 BackupDongle", OURS "ZWaveNetwork1 DownloadNetwork",
          OURS "ZWaveNetwork1 HealNetwork", OURS "ZWaveNetwork1 PollAllNodes", OURS "ZWaveNetwork1 PutByte",
          OURS "ZWaveNetwork1 ReconfigureAllNodes", OURS "ZWaveNetwork1 RemoveNodes", OURS "ZWaveNetwork1 ResetNetwork",
          OURS "ZWaveNetwork1 ScheduleHeal", OURS "ZWaveNetwork1 SendData", OURS "ZWaveNetwork1 SetPolling",
          OURS "ZWaveNetwork1 SimulateIncomingData", OURS "ZWaveNetwork1 SoftReset", OURS "ZWaveNetwork1 UpdateNeighbors",
          OURS "ZWaveNetwork1 UpdateNetwork"}},
        {&HX::g_ZWaveNodeActions,
         {UPNP "SwitchPower1 SetTarget", UPNP "Dimming1 SetLoadLevelTarget", OURS "Color1 SetColor",
          OURS "Color1 SetColorRGB", OURS "Color1 SetColorTemp", OURS "Protection1 SetLocalProtectionState",
          OURS "Protection1 SetRFProtectionState", UPNP "WindowCovering1 Up", UPNP "WindowCovering1 Down",
          UPNP "WindowCovering1 Stop", UPNP "HVAC_FanOperatingMode1 SetMode", UPNP "HVAC_UserOperatingMode1 SetModeTarget",
          UPNP "HVAC_UserOperatingMode1 SetEnergyModeTarget", UPNP "TemperatureSetpoint1 SetCurrentSetpoint",
          UPNP "TemperatureSetpoint1_Heat SetCurrentSetpoint", UPNP "TemperatureSetpoint1_Cool SetCurrentSetpoint",
          OURS "DoorLock1 SetTarget", OURS "DoorLock1 SetPin", OURS "DoorLock1 ClearPin",
          OURS "DoorLock1 SetPinValidityDate", OURS "DoorLock1 SetPinValidityWeekly", OURS "DoorLock1 ClearPinValidity",
          OURS "DoorLock1 RenamePin", OURS "SceneControllerLED1 SetLight", OURS "SecuritySensor1 SetArmed",
          OURS "EnergyMetering1 ResetKWH", OURS "IrDevice1 SendCode", OURS "HaDevice1 Reconfigure",
          OURS "HaDevice1 ReplaceFailedNode", OURS "HaDevice1 ToggleState", OURS "HaDevice1 StressTest",
          OURS "HaDevice1 Remove", OURS "HaDevice1 Poll", OURS "HaDevice1 SetPollFrequency", OURS "HaDevice1 AllowPairing",
          OURS "HaDevice1 DoUpgrade", OURS "Irrigation1 SetConfig", OURS "Irrigation1 SetValveConfig",
          OURS "Irrigation1 RunValve", OURS "Irrigation1 SetValveTable", OURS "Irrigation1 RunValveTable",
          OURS "Irrigation1 Shutoff", OURS "Schedule1 SetSchedule", OURS "Schedule1 RemoveSchedule",
          OURS "Schedule1 SetScheduleState"}},
        {&HX::g_ZigbeeNetworkActions,
         {OURS "ZigbeeNetwork1 OpenJoin", OURS "ZigbeeNetwork1 FormNetwork", OURS "ZigbeeNetwork1 ResetNetwork",
          OURS "ZigbeeNetwork1 SendData", OURS "ZigbeeNetwork1 ClearPendingForRemove",
          OURS "ZigbeeNetwork1 ClearUnknownDevices"}},
        {&HX::g_ZigbeeNodeActions,
         {OURS "HaDevice1 Remove", OURS "HaDevice1 Poll", OURS "HaDevice1 Reconfigure", OURS "HaDevice1 ToggleState",
          OURS "HaDevice1 StressTest", OURS "HaDevice1 SetPollFrequency", OURS "HaDevice1 AllowPairing",
          OURS "SecuritySensor1 SetArmed", UPNP "SwitchPower1 SetTarget", UPNP "Dimming1 SetLoadLevelTarget",
          UPNP "HVAC_UserOperatingMode1 SetModeTarget", UPNP "HVAC_UserOperatingMode1 SetEnergyModeTarget",
          UPNP "HVAC_FanOperatingMode1 SetMode", UPNP "TemperatureSetpoint1 SetCurrentSetpoint",
          UPNP "TemperatureSetpoint1_Heat SetCurrentSetpoint", UPNP "TemperatureSetpoint1_Cool SetCurrentSetpoint"}},
        {&HX::g_InsteonNetworkActions,
         {OURS "InsteonNetwork1 AddNodes", OURS "InsteonNetwork1 RemoveNodes", OURS "InsteonNetwork1 StopAddRemoveNodes",
          OURS "InsteonNetwork1 SendData", OURS "InsteonNetwork1 ResetNetwork"}},
        {&HX::g_InsteonNodeActions,
         {UPNP "SwitchPower1 SetTarget", UPNP "Dimming1 SetLoadLevelTarget", UPNP "HVAC_FanOperatingMode1 SetMode",
          UPNP "HVAC_UserOperatingMode1 SetModeTarget", UPNP "TemperatureSetpoint1 SetCurrentSetpoint",
          OURS "SecuritySensor1 SetArmed", OURS "HaDevice1 Remove", OURS "HaDevice1 Reconfigure", OURS "HaDevice1 Poll",
          OURS "HaDevice1 ToggleState"}},
        {&HX::g_BluetoothNetworkActions,
         {OURS "BluetoothNetwork1 Scan", OURS "BluetoothNetwork1 Add", OURS "BluetoothNetwork1 ScanResults",
          OURS "BluetoothNetwork1 Command"}},
        {&HX::g_BluetoothNodeActions,
         {OURS "HaDevice1 Reconfigure", OURS "HaDevice1 Remove", OURS "HaDevice1 Poll", OURS "HaDevice1 ToggleState",
          OURS "HaDevice1 StressTest", OURS "HaDevice1 SetPollFrequency", OURS "HaDevice1 AllowPairing"}},
        {&HX::g_BLERevogiActions,
         {UPNP "SwitchPower1 SetTarget", UPNP "Dimming1 SetLoadLevelTarget", OURS "Color1 SetColor",
          OURS "Color1 SetColorRGB", OURS "Color1 SetColorTemp"}},
        {&HX::g_USB_UIRTActions, {OURS "IrTransmitter1 SendProntoCode", OURS "IrDevice1 SendCode"}},
        {&HX::g_CameraActions, {OURS "Camera1 ArchiveVideo"}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pTable->m_sOwner);
        std::vector<std::string> expected = c.vectRows;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(RowsOf(*c.pTable), expected);
    }
}
}  // namespace
#undef UPNP
#undef OURS
