#!/usr/bin/env python3
"""Writes the system's own device and service descriptions into data/vesk-hx/.

    python3 scripts/gen-descriptions.py [--check]

The descriptions are kept here as two tables, SERVICES and DEVICES, and the XML files are written
from them; the files are committed, so an installation needs no Python. --check writes nothing and
exits 1 when a file on disk differs from what the tables give (the tests run it).

What goes into a service: every action that a network's dispatcher accepts for it, with the
argument names its handler reads (HX::HandledAction tables and the handlers beside them), and the
state variables the stacks set. An argument with a state variable of its own name relates to it;
the others relate to A_ARG_TYPE_string. No state variable has a default (setDefaultValue): the
stacks create the variables they set, and a described default would put one on every device.

D_Scene1.xml and S_SceneControl1.xml are written by hand (the scene template of the root
description) and are not touched.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "data", "vesk-hx")

UPNP = "upnp-org"
OURS = "domovia-com"


def service(ns, name, variables, actions=(), type_name=None, version=1, file_name=None):
    """ns: UPNP or OURS; name: the service id's last part (e.g. "SwitchPower1"); variables: names
    (type string, not evented) or (name, dataType, evented) tuples; actions: (name, [arguments])."""
    base = type_name or name.rstrip("0123456789")
    return {
        "id": "urn:%s:serviceId:%s" % ("domovia-org" if ns == "domovia-org" else ns, name),
        "type": "urn:schemas-%s:service:%s:%d" % (ns, base, version),
        "file": file_name or "S_%s.xml" % name,
        "variables": [v if isinstance(v, tuple) else (v, "string", False) for v in variables],
        "actions": list(actions),
    }


# The variables a thermostat's set point services share; three service ids, one description file.
SETPOINT_VARIABLES = [("CurrentSetpoint", "number", True), ("SetpointTarget", "number", True), "AllSetpoints",
                      "Range", "AutoMode", "ReportMode"]
SETPOINT_ACTIONS = [("SetCurrentSetpoint", ["NewCurrentSetpoint"])]

def av_actions():
    """The audio-video services and their actions, as the code handles them: the Z-Wave AV control
    point's table (its kServices lists) and the infrared button map, read from their sources so
    that an action added to either is described at the next run. The actions take no arguments."""
    root = os.path.dirname(HERE)
    zwave = open(os.path.join(root, "ZWave", "Node", "ZWaveAvControlPoint.cpp")).read()
    lists = {m.group(1): re.findall(r'\{\d+, "([^"]+)"\}', m.group(2))
             for m in re.finditer(r"const AvAction (k\w+)\[\] = \{(.*?)\n\};", zwave, re.S)}
    # The table names each service by its constant in the network's service-id header.
    ids = dict(re.findall(r'inline constexpr char (k\w+)\[\] = "urn:domovia-com:serviceId:(\w+)";',
                          open(os.path.join(root, "ZWave", "ZWaveServiceIds.h")).read()))
    services = {}
    for constant, table in re.findall(r'\{(k\w+), (k\w+), sizeof', zwave):
        # A row this reading cannot resolve would drop its actions from every description unseen.
        if constant not in ids or table not in lists:
            sys.exit("gen-descriptions: the AV service row {%s, %s} names no service id of "
                     "ZWave/ZWaveServiceIds.h or no action list" % (constant, table))
        services.setdefault(ids[constant], []).extend(lists[table])
    if not services:
        sys.exit("gen-descriptions: no AV service table found in ZWave/Node/ZWaveAvControlPoint.cpp")
    ir = open(os.path.join(root, "Hubrix", "Devices", "JobHandler_Hubrix_IrButtons.cpp")).read()
    for name, action in re.findall(r'\{"(\w+)", "([^"]+)", \d+, ', ir):
        services.setdefault(name, []).append(action)
    out = {}
    for name, actions in services.items():
        seen = []
        for a in actions:
            if a not in seen:
                seen.append(a)
        out[name] = seen
    return out


AV_SERVICES = av_actions()

# The controller's own service: every action of its dispatcher with the arguments its handlers
# read; ("name", "out") is an output argument.
GATEWAY_ACTIONS = [
    ("GetUserData", ["DataVersion", ("UserData", "out")]),
    ("ModifyUserData", ["inUserData", "Reload", ("UserData", "out"), ("Skipped", "out")]),
    ("SetHouseMode", ["Mode", "Delay"]),
    ("SetGeoFence", ["userId", "event", "GeofenceId", "deviceId"]),
    ("GetVariable", ["DeviceNum", "UDN", "Service", "Variable", ("Value", "out")]),
    ("SetVariable", ["DeviceNum", "UDN", "Service", "Variable", "Value"]),
    ("GetStatus", ["DataFormat", "DeviceNum", "UDN", "DataVersion", "LoadTime", "Timeout", "MinimumDelay",
                   ("Status", "out")]),
    ("GetActions", ["DataFormat", "DeviceNum", "UDN", ("Actions", "out")]),
    ("CreateDevice", ["deviceType", "internalID", "Description", "UpnpDevFilename", "DevJsonFilename",
                      "UpnpImplFilename", "IpAddress", "MacAddress", "Username", "Password", "hidden", "invisible",
                      "DeviceNumParent", "RoomNum", "PluginNum", "StateVariables", "NoChildSync", "Reload", "NoDupId",
                      ("DeviceNum", "out")]),
    ("DeleteDevice", ["DeviceNum", "UDN"]),
    ("CreatePlugin", ["PluginNum", "Version", "StateVariables"]),
    ("DeletePlugin", ["PluginNum"]),
    ("CreatePluginDevice", ["PluginNum", "StateVariables"]),
    ("ImportUpnpDevice", ["UDN", "RoomNum", "Reload"]),
    ("ProcessChildDevices", ["DeviceNumParent", "DeviceList"]),
    ("RunScene", ["SceneNum", "SkipSecure", "RunAsync", "AbortCategories"]),
    ("SceneOff", ["SceneNum"]),
    ("RunLua", ["DeviceNum", "Code"]),
    ("Reload", []),
    ("LogIpRequest", ["IpAddress", "MacAddress"]),
    ("SetTemperatureFormat", ["Format"]),
]

SERVICES = {s["id"].rsplit(":", 1)[1]: s for s in [
    service(UPNP, "SwitchPower1", [("Target", "boolean", True), ("Status", "boolean", True)],
            [("SetTarget", ["newTargetValue"])]),
    service(UPNP, "Dimming1", [("LoadLevelTarget", "ui1", True), ("LoadLevelStatus", "ui1", True), "LoadLevelLast",
                               "DefaultLoadLevel", "AllowZeroLevel", "TurnOnBeforeDim"],
            [("SetLoadLevelTarget", ["newLoadlevelTarget"])]),
    service(UPNP, "TemperatureSensor1", [("CurrentTemperature", "number", True)]),
    service(UPNP, "TemperatureSetpoint1", SETPOINT_VARIABLES, SETPOINT_ACTIONS),
    service(UPNP, "TemperatureSetpoint1_Heat", SETPOINT_VARIABLES, SETPOINT_ACTIONS, type_name="TemperatureSetpoint",
            file_name="S_TemperatureSetpoint1.xml"),
    service(UPNP, "TemperatureSetpoint1_Cool", SETPOINT_VARIABLES, SETPOINT_ACTIONS, type_name="TemperatureSetpoint",
            file_name="S_TemperatureSetpoint1.xml"),
    # The engine itself reads Heat and Cool of SetModeTarget: each becomes a set point action.
    service(UPNP, "HVAC_UserOperatingMode1", [("ModeTarget", "string", True), ("ModeStatus", "string", True),
                                              "EnergyModeTarget", "EnergyModeStatus", "AutoMode", "SupportedType",
                                              "ModeState"],
            [("SetModeTarget", ["NewModeTarget", "Heat", "Cool"]), ("SetEnergyModeTarget", ["NewModeTarget"])],
            type_name="HVAC_UserOperatingMode"),
    service(UPNP, "HVAC_FanOperatingMode1", [("Mode", "string", True), "FanStatus"], [("SetMode", ["NewMode"])],
            type_name="HVAC_FanOperatingMode"),
    service(UPNP, "WindowCovering1", [("Target", "string", True)], [("Up", []), ("Down", []), ("Stop", [])]),
    service(OURS, "HVAC_OperatingState1", [("ModeState", "string", True), "ModeStateForEnergy", "PiHeatingDemand"],
            type_name="HVAC_OperatingState"),
    service(OURS, "HaDevice1", ["AlarmTypes", "AutoConfigure", "BatteryDate", ("BatteryLevel", "ui1", True),
                                "Children", "CommFailure", "CommFailureTime", "ConfigActions", "Configured",
                                "FirstConfigured", "IgnoreRoom", "LastTimeCheck", "LastTimeOffset", "LastUpdate",
                                "ModeSetting", "PendingConfig", "PendingJobs", "PollingEnabled", "ReverseOnOff",
                                "SetState", "sl_Alarm", "sl_BatteryAlarm", "sl_Hail", "sl_TamperAlarm"],
            [("Reconfigure", []), ("ReplaceFailedNode", []), ("ToggleState", []), ("StressTest", []), ("Remove", []),
             ("Poll", []), ("SetPollFrequency", ["PollingEnabled", "PollMinDelay"]), ("AllowPairing", ["Seconds"]),
             ("DoUpgrade", [])]),
    service(OURS, "SecuritySensor1", [("Armed", "boolean", True), ("Tripped", "boolean", True), "ArmedTripped",
                                      "LastTrip", "LastTripType", "LastTamper", "TripType", "AutoUntrip",
                                      "IgnoreTripTime"],
            [("SetArmed", ["newArmedValue"])]),
    service(OURS, "DoorLock1", [("Status", "boolean", True), "Target", "PinCodes", "KeepPinCodes", "LastProgram",
                                "LockArgs", "MaxPinSize", "MinPinSize", "NumSchedules", "EntryControlCmd",
                                "sl_LockButton", "sl_LockChanged", "sl_LockFailure", "sl_PinFailed",
                                "sl_PinProgramFail", "sl_PinProgramSuccess", "sl_PinRemoveSuccess", "sl_UnauthUser",
                                "sl_UserCode"],
            [("SetTarget", ["newTargetValue"]),
             ("SetPin", ["UserCodeName", "newPin", "user", "purge", "json", "StartDate", "StopDate", "DayOfWeek",
                         "StartHour", "StartMinute", "StopHour", "StopMinute"]),
             ("ClearPin", ["UserCode"]),
             ("SetPinValidityDate", ["UserCode", "Replace", "StartDate", "StopDate", "IgnoreActive"]),
             ("SetPinValidityWeekly", ["UserCode", "Replace", "DayOfWeek", "StartHour", "StartMinute", "StopHour",
                                       "StopMinute", "IgnoreActive"]),
             ("ClearPinValidity", ["UserCode", "slotID"]),
             ("RenamePin", ["UserCode", "UserCodeName"])]),
    service(OURS, "Color1", [("CurrentColor", "string", True), "TargetColor", "SupportedColors",
                             "ColorChannelPriorities"],
            [("SetColor", ["newColorTarget"]), ("SetColorRGB", ["newColorRGBTarget"]),
             ("SetColorTemp", ["newColorTempTarget"])]),
    service(OURS, "Protection1", ["LocalProtectionStateTarget", "RFProtectionStateTarget"],
            [("SetLocalProtectionState", ["newTargetValue"]), ("SetRFProtectionState", ["newTargetValue"])]),
    service(OURS, "SceneController1", ["ActivationMethod", "ButtonMapping", ("LastSceneID", "string", True),
                                       "LastSceneTime", "ManageLeds", "NumButtons", "Scenes", "sl_CentralScene",
                                       "sl_CentralSceneAttr", "sl_SceneActivated"]),
    service(OURS, "SceneControllerLED1", ["LightSettings"], [("SetLight", ["Indicator", "newValue"])]),
    service(OURS, "EnergyMetering1", [("Watts", "number", True), ("KWH", "number", True), "KWHReading",
                                      "ActualUsage", "UserSuppliedWattage", "Pulse", "kVAR", "kVARh", "Log"],
            [("ResetKWH", [])]),
    service(OURS, "HumiditySensor1", [("CurrentLevel", "number", True)]),
    service(OURS, "LightSensor1", [("CurrentLevel", "number", True)]),
    service(OURS, "GenericSensor1", [("CurrentLevel", "number", True)]),
    service(OURS, "IrDevice1", ["Codeset", "Codesets", "CodesetProgrammed", "MfrId", "ProprietaryCodeset", "Remote"],
            [("SendCode", ["Button", "Codeset", "Repeat"])]),
    service(OURS, "IrTransmitter1", [], [("SendProntoCode", ["ProntoCode"])]),
    service(OURS, "USBUIRT1", ["ComPort"]),
    service(OURS, "Irrigation1", [],
            [("SetConfig", ["SystemConfig"]), ("SetValveConfig", ["ValveId", "MasterValve", "ValveConfig"]),
             ("RunValve", ["ValveId", "MasterValve", "Duration"]), ("SetValveTable", ["ValveTableId", "ValveTable"]),
             ("RunValveTable", ["ValveTablesToRun"]), ("Shutoff", ["Duration"])]),
    service(OURS, "Schedule1", [],
            [("SetSchedule", ["ScheduleId", "ScheduleBlockId", "Schedule"]),
             ("RemoveSchedule", ["ScheduleId", "ScheduleBlockId"]),
             ("SetScheduleState", ["ScheduleId", "ScheduleBlockId", "ScheduleState"])]),
    service(OURS, "Camera1", ["URL", "DirectStreamingURL", "Streams", "ArchiveVideoURL", "AutoArchivePreserveDays",
                              "AutoArchiveSeconds", "SensorArchiveSeconds", "RelatedLights", "RelatedSensors",
                              "LightOptions", "RingBuffer", "RecordDuration", "RecordFrameRate", "RecordHeight",
                              "RecordWidth", "CodecType", "KeepPort", "IgnoreCertificate", "ProxyStream",
                              "CloseRTSPStream", "LoopRequest", "SupportsHttpPush", "Timeout"],
            [("ArchiveVideo", ["Duration", "Format"])]),
    service("domovia-org", "SerialPort1", ["path", "baud", "parity", "databits", "stopbits"], type_name="SerialPort"),
    service(OURS, "ZWaveNetwork1", ["ComPort", ("LockComPort", "boolean", False), ("NetStatusID", "ui1", False),
                                    "NetStatusText", "LastError", "VersionInfo", "HomeID", "Role",
                                    ("Use45", "boolean", False), "LastDongleBackup", ("PollingEnabled", "boolean", False),
                                    ("PollDelayInitial", "ui4", False), ("PollDelayDeadTime", "ui4", False),
                                    ("PollMinDelay", "ui4", False), ("PollFrequency", "ui4", False), "AutoConfigure",
                                    "AutoHeal", "UseMR", "LastHeal", "LastUpdate", "LastPollSuccess",
                                    "ConsecutivePollFails", "LastRouteFailure", "LimitNeighbors", "SceneIDs",
                                    "TestNode"],
            [("AddNodes", ["NodeType", "InclusionMode", "Multiple", "ControllerShift", "Timeout", "PK_KitDevice",
                           "Reload"]),
             ("RemoveNodes", ["NodeType", "InclusionMode", "Multiple", "Timeout", "Reload"]),
             ("ReconfigureAllNodes", ["FailedOnly"]), ("PollAllNodes", []), ("DownloadNetwork", []),
             ("HealNetwork", ["BatteryMinutes", "Node", "StressCycles", "StartStage", "StopStage", "Configure",
                              "ManualRoute"]),
             ("UpdateNeighbors", ["Device"]), ("UpdateNetwork", []), ("SendData", ["Node", "Data", "Stress"]),
             ("SimulateIncomingData", ["Data"]), ("PutByte", ["StartAddress", "StopAddress", "Value"]),
             ("SoftReset", []),
             ("SetPolling", ["PollingEnabled", "PollDelayInitial", "PollDelayDeadTime", "PollMinDelay",
                             "PollFrequency", "IsTemporary"]),
             ("ResetNetwork", ["ResetMode", "HomeID", "ZeroMemory"]), ("BackupDongle", ["Restore"]),
             ("ScheduleHeal", ["Hour"])]),
    service(OURS, "ZigbeeNetwork1", ["ComPort", ("LockComPort", "boolean", False), ("NetStatusID", "ui1", False),
                                     "NetStatusText", "PollingEnabled", "PollDelayInitial", "PollFrequency",
                                     "PollMinDelay", "ConfigFreq", "ConfigInitialDelay", "ConfigMinDelay",
                                     "CheckBatteryInitialDelay", "ConsecutivePollFails", "LastPollSuccess",
                                     "RediscoverEnabled", "RediscoverFreq", "RediscoverInitialDelay",
                                     "RediscoverMinDelay"],
            [("OpenJoin", ["Duration", "Type", "Multiple", "DeviceNum", "Reload"]),
             ("FormNetwork", ["Clear", "Channel", "PanID", "EPanID"]),
             ("ResetNetwork", ["Clear", "Channel", "PanID", "EPanID"]),
             ("SendData", ["Node", "Data"]), ("ClearPendingForRemove", []), ("ClearUnknownDevices", [])]),
    service(OURS, "InsteonNetwork1", ["ComPort", ("LockComPort", "boolean", False), ("NetStatusID", "ui1", False),
                                      "NetStatusText", "LastUpdate", "PollingEnabled", "PollDelayInitial",
                                      "PollDelayDeadTime", "PollFrequency", "PollMinDelay"],
            [("AddNodes", ["ID"]), ("RemoveNodes", ["ID"]), ("StopAddRemoveNodes", []), ("SendData", ["Node", "Data"]),
             ("ResetNetwork", [])]),
    service(OURS, "BluetoothNetwork1", [("Status", "ui1", False), "HCIPort", "BLEAddress", "BLEScanTimeout",
                                        ("NetStatusID", "ui1", False), "NetStatusText", "PollingEnabled",
                                        "PollDelayInitial", "PollFrequency", "PollMinDelay", "ConfigFreq",
                                        "ConfigInitialDelay", "ConfigMinDelay", "CheckBatteryInitialDelay"],
            [("Scan", ["Duration"]), ("Add", ["Address", "Reload"]), ("ScanResults", []),
             ("Command", ["Address", "Command", "hnd", "startHnd", "endHnd", "uuid", "data", "config"])]),
    service(OURS, "HomeAutomationGateway1", [], GATEWAY_ACTIONS),
] + [service(OURS, name, [], [(a, []) for a in actions]) for name, actions in sorted(AV_SERVICES.items())]}


def device(file_name, device_type, category, services, subcategory=0, friendly=None):
    return {"file": file_name, "type": device_type, "category": category, "subcategory": subcategory,
            "services": services, "friendly": friendly}


UPNP_DEVICE = "urn:schemas-upnp-org:device:"
OUR_DEVICE = "urn:schemas-domovia-com:device:"
# Sensors that trip; every node device also has HaDevice1, listed last.
TRIPPING = ["SecuritySensor1"]
THERMOSTAT = ["HVAC_UserOperatingMode1", "HVAC_FanOperatingMode1", "HVAC_OperatingState1", "TemperatureSensor1",
              "TemperatureSetpoint1", "TemperatureSetpoint1_Heat", "TemperatureSetpoint1_Cool"]

DEVICES = [
    device("D_BinaryLight1.xml", UPNP_DEVICE + "BinaryLight:1", 3, ["SwitchPower1", "EnergyMetering1"]),
    device("D_DimmableLight1.xml", UPNP_DEVICE + "DimmableLight:1", 2, ["SwitchPower1", "Dimming1", "EnergyMetering1"]),
    device("D_DimmableRGBLight1.xml", UPNP_DEVICE + "DimmableRGBLight:1", 2, ["SwitchPower1", "Dimming1", "Color1"]),
    device("D_HVAC_ZoneThermostat1.xml", UPNP_DEVICE + "HVAC_ZoneThermostat:1", 5, THERMOSTAT, 1),
    device("D_Heater1.xml", UPNP_DEVICE + "Heater:1", 5, ["SwitchPower1", "HVAC_UserOperatingMode1",
                                                         "TemperatureSensor1", "TemperatureSetpoint1_Heat"], 2),
    device("D_HumiditySensor1.xml", OUR_DEVICE + "HumiditySensor:1", 16, ["HumiditySensor1"]),
    device("D_GC100.xml", OUR_DEVICE + "MultiIO:1", 1, []),
    device("D_DoorLock1.xml", OUR_DEVICE + "DoorLock:1", 7, ["DoorLock1"]),
    device("D_DoorSensor1.xml", OUR_DEVICE + "DoorSensor:1", 4, TRIPPING, 1),
    device("D_TemperatureSensor1.xml", OUR_DEVICE + "TemperatureSensor:1", 17, ["TemperatureSensor1"]),
    device("D_TempLeakSensor1.xml", OUR_DEVICE + "TempLeakSensor:1", 4, TRIPPING + ["TemperatureSensor1"], 2),
    device("D_FloodSensor1.xml", OUR_DEVICE + "FloodSensor:1", 4, TRIPPING, 2),
    device("D_Relay1.xml", OUR_DEVICE + "Relay:1", 11, ["SwitchPower1"]),
    device("D_PowerMeter1.xml", OUR_DEVICE + "PowerMeter:1", 21, ["EnergyMetering1"]),
    device("D_MotionSensor1.xml", OUR_DEVICE + "MotionSensor:1", 4, TRIPPING, 3),
    device("D_SmokeSensor1.xml", OUR_DEVICE + "SmokeSensor:1", 4, TRIPPING, 4),
    device("D_GenericSensor1.xml", OUR_DEVICE + "GenericSensor:1", 4, TRIPPING + ["GenericSensor1"]),
    device("D_LightSensor1.xml", OUR_DEVICE + "LightSensor:1", 18, ["LightSensor1"]),
    device("D_IrTransmitter1.xml", OUR_DEVICE + "IrTransmitter:1", 10, ["IrTransmitter1"], 1),
    device("D_USB_UIRT.xml", OUR_DEVICE + "USBUIRT:1", 10, ["IrTransmitter1", "USBUIRT1"], 2),
    device("D_IrDevice1.xml", OUR_DEVICE + "IrDevice:1", 15, ["IrDevice1"] + sorted(AV_SERVICES)),
    device("D_AvMisc1.xml", OUR_DEVICE + "avmisc:1", 15, ["IrDevice1"] + sorted(AV_SERVICES)),
    device("D_WindowCovering1.xml", OUR_DEVICE + "WindowCovering:1", 8, ["WindowCovering1", "SwitchPower1",
                                                                         "Dimming1", "Protection1"]),
    device("D_GenericIO1.xml", OUR_DEVICE + "GenericIO:1", 11, ["SwitchPower1", "Dimming1", "Protection1"]),
    device("D_RemoteControl1.xml", OUR_DEVICE + "RemoteControl:1", 9, ["SceneController1"]),
    device("D_ComboDevice1.xml", OUR_DEVICE + "ComboDevice:1", 1, ["SwitchPower1"] + TRIPPING),
    device("D_DigitalSecurityCamera1.xml", UPNP_DEVICE + "DigitalSecurityCamera:1", 6, ["Camera1"]),
    device("D_DigitalSecurityCamera2.xml", UPNP_DEVICE + "DigitalSecurityCamera:1", 6, ["Camera1"]),
    device("D_SceneController1.xml", OUR_DEVICE + "SceneController:1", 14, ["SceneController1"]),
    device("D_SceneControllerLED1.xml", OUR_DEVICE + "SceneControllerLED:1", 14, ["SceneController1",
                                                                                 "SceneControllerLED1"]),
    device("D_Siren1.xml", OUR_DEVICE + "Siren:1", 24, ["SwitchPower1"] + TRIPPING),
    device("D_Irrigation1.xml", OUR_DEVICE + "Irrigation:1", 0, ["SwitchPower1", "Irrigation1", "Schedule1"]),
    device("D_SerialPortRoot1.xml", "urn:domovia-org:device:SerialPort:1", 13, ["SerialPort1"]),
    # The networks' own devices keep their names; they have no HaDevice1 of their own.
    device("D_ZWaveNetwork1.xml", OUR_DEVICE + "ZWaveNetwork:1", 1, ["ZWaveNetwork1"], friendly="Z-Wave"),
    device("D_ZWaveNetwork.xml", OUR_DEVICE + "ZWaveNetwork:1", 1, ["ZWaveNetwork1"], friendly="Z-Wave"),
    device("D_ZigbeeNetwork.xml", OUR_DEVICE + "ZigbeeNetwork:1", 1, ["ZigbeeNetwork1"], friendly="Zigbee"),
    device("D_InsteonNetwork1.xml", OUR_DEVICE + "InsteonNetwork:1", 1, ["InsteonNetwork1"], friendly="Insteon"),
    device("D_BluetoothNetwork.xml", OUR_DEVICE + "BluetoothNetwork:1", 1, ["BluetoothNetwork1"], friendly="Bluetooth"),
]
NETWORK_FILES = {"D_ZWaveNetwork1.xml", "D_ZWaveNetwork.xml", "D_ZigbeeNetwork.xml", "D_InsteonNetwork1.xml",
                 "D_BluetoothNetwork.xml", "D_SerialPortRoot1.xml"}


def device_xml(d):
    services = d["services"] + ([] if d["file"] in NETWORK_FILES else ["HaDevice1"])
    lines = ['<?xml version="1.0"?>',
             "<!-- Written by scripts/gen-descriptions.py: change the tables there, not this file. -->",
             '<root xmlns="urn:schemas-upnp-org:device-1-0">',
             "  <specVersion><major>1</major><minor>0</minor></specVersion>",
             "  <device>",
             "    <deviceType>%s</deviceType>" % d["type"]]
    # Without a friendly name a new device takes the engine's default name for its type.
    if d["friendly"]:
        lines.append("    <friendlyName>%s</friendlyName>" % d["friendly"])
    lines += ["    <manufacturer>Hubrix</manufacturer>",
              "    <modelName>Hubrix</modelName>"]
    if d["category"]:
        lines.append("    <Category_Num>%d</Category_Num>" % d["category"])
    if d["subcategory"]:
        lines.append("    <SubCategory_Num>%d</SubCategory_Num>" % d["subcategory"])
    lines.append("    <serviceList>")
    for name in services:
        s = SERVICES[name]
        lines += ["      <service>",
                  "        <serviceType>%s</serviceType>" % s["type"],
                  "        <serviceId>%s</serviceId>" % s["id"],
                  "        <SCPDURL>%s</SCPDURL>" % s["file"],
                  "      </service>"]
    lines += ["    </serviceList>", "  </device>", "</root>", ""]
    return "\n".join(lines)


def argument_name(a):
    return a if isinstance(a, str) else a[0]


def root_xml():
    """The controller's own device (the root description's template, "tovan.xml"): the gateway
    device with its service; the engine adds its identity, the devices and the scenes."""
    s = SERVICES["HomeAutomationGateway1"]
    return "\n".join([
        '<?xml version="1.0"?>',
        "<!-- Written by scripts/gen-descriptions.py: change the tables there, not this file. -->",
        '<root xmlns="urn:schemas-upnp-org:device-1-0">',
        "  <specVersion><major>1</major><minor>0</minor></specVersion>",
        "  <device>",
        "    <deviceType>urn:schemas-domovia-com:device:HomeAutomationGateway:1</deviceType>",
        "    <friendlyName>Controller</friendlyName>",
        "    <manufacturer>Hubrix</manufacturer>",
        "    <modelName>Hubrix</modelName>",
        "    <UDN>uuid:none</UDN>",
        "    <MacAddress>00:00:00:00:00:00</MacAddress>",
        "    <serviceList>",
        "      <service>",
        "        <serviceType>%s</serviceType>" % s["type"],
        "        <serviceId>%s</serviceId>" % s["id"],
        "        <SCPDURL>%s</SCPDURL>" % s["file"],
        "        <controlURL>/upnp/control/hag</controlURL>",
        "        <eventSubURL>/upnp/event/hag</eventSubURL>",
        "      </service>",
        "    </serviceList>",
        "    <deviceList/>",
        "  </device>",
        "</root>",
        ""])


def service_xml(s):
    variables = list(s["variables"])
    names = {v[0] for v in variables}
    arguments = {argument_name(a) for _, args in s["actions"] for a in args}
    if any(a not in names for a in arguments):
        variables.append(("A_ARG_TYPE_string", "string", False))
    lines = ['<?xml version="1.0"?>',
             "<!-- Written by scripts/gen-descriptions.py: change the tables there, not this file. -->",
             '<scpd xmlns="urn:schemas-upnp-org:service-1-0">',
             "  <specVersion><major>1</major><minor>0</minor></specVersion>",
             "  <serviceStateTable>"]
    for name, data_type, evented in variables:
        lines.append('    <stateVariable sendEvents="%s"><name>%s</name><dataType>%s</dataType></stateVariable>'
                     % ("yes" if evented else "no", name, data_type))
    lines += ["  </serviceStateTable>", "  <actionList>"]
    for name, args in s["actions"]:
        if not args:
            lines.append("    <action><name>%s</name></action>" % name)
            continue
        lines += ["    <action>", "      <name>%s</name>" % name, "      <argumentList>"]
        related = {"newTargetValue": "Target", "newLoadlevelTarget": "LoadLevelTarget", "newArmedValue": "Armed",
                   "NewCurrentSetpoint": "CurrentSetpoint", "NewModeTarget": "ModeTarget", "NewMode": "Mode",
                   "newColorRGBTarget": "TargetColor", "newColorTarget": "TargetColor"}
        for a in args:
            name_, direction = (a, "in") if isinstance(a, str) else a
            r = related.get(name_, name_)
            r = r if r in names else "A_ARG_TYPE_string"
            lines.append("        <argument><name>%s</name><direction>%s</direction>"
                         "<relatedStateVariable>%s</relatedStateVariable></argument>" % (name_, direction, r))
        lines += ["      </argumentList>", "    </action>"]
    lines += ["  </actionList>", "</scpd>", ""]
    return "\n".join(lines)


def files():
    out = {"tovan.xml": root_xml()}
    for d in DEVICES:
        out[d["file"]] = device_xml(d)
    for s in SERVICES.values():
        text = service_xml(s)
        # Services sharing one file must agree on its content.
        assert out.get(s["file"], text) == text, s["file"]
        out[s["file"]] = text
    return out


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    stale = []
    for name, text in sorted(files().items()):
        path = os.path.join(OUT, name)
        old = open(path).read() if os.path.exists(path) else None
        if old == text:
            continue
        if check:
            stale.append(name)
        else:
            os.makedirs(OUT, exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
    if stale:
        print("not up to date with scripts/gen-descriptions.py: " + " ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
