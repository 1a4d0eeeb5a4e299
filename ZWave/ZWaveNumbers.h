// The Z-Wave stack's numbers by name: the command classes and the commands the controller sends or
// awaits, a door lock keypad's alarm types, the network manager's alarm types, the send priorities
// and waits of a Send Data job, and the queue priorities of the other jobs.
// The values are the protocol's (classes, commands) or the system's own and must not change: alarm
// types are what the manager's alarm dispatcher reads, and priorities order the job queue.
#ifndef ZWAVE_ZWAVENUMBERS_H
#define ZWAVE_ZWAVENUMBERS_H

#include <stdint.h>

namespace HX
{
// Command classes, the first byte of every application command.
enum enumZWaveCommandClass : uint8_t
{
    COMMAND_CLASS_ZWAVE_PROTOCOL = 0x01,  // the protocol's own commands (node information, routes)
    COMMAND_CLASS_BASIC = 0x20,
    COMMAND_CLASS_CONTROLLER_REPLICATION = 0x21,
    COMMAND_CLASS_APPLICATION_STATUS = 0x22,
    COMMAND_CLASS_SWITCH_BINARY = 0x25,
    COMMAND_CLASS_SWITCH_MULTILEVEL = 0x26,
    COMMAND_CLASS_SWITCH_ALL = 0x27,
    COMMAND_CLASS_SCENE_ACTIVATION = 0x2B,
    COMMAND_CLASS_SCENE_ACTUATOR_CONF = 0x2C,
    COMMAND_CLASS_SCENE_CONTROLLER_CONF = 0x2D,
    COMMAND_CLASS_SENSOR_BINARY = 0x30,
    COMMAND_CLASS_SENSOR_MULTILEVEL = 0x31,
    COMMAND_CLASS_METER = 0x32,
    COMMAND_CLASS_SWITCH_COLOR = 0x33,
    COMMAND_CLASS_METER_PULSE = 0x35,
    COMMAND_CLASS_METER_TBL_MONITOR = 0x3D,
    COMMAND_CLASS_THERMOSTAT_MODE = 0x40,
    COMMAND_CLASS_THERMOSTAT_OPERATING_STATE = 0x42,
    COMMAND_CLASS_THERMOSTAT_SETPOINT = 0x43,
    COMMAND_CLASS_THERMOSTAT_FAN_MODE = 0x44,
    COMMAND_CLASS_CLIMATE_CONTROL_SCHEDULE = 0x46,
    COMMAND_CLASS_SCHEDULE_ENTRY_LOCK = 0x4E,
    COMMAND_CLASS_BASIC_WINDOW_COVERING = 0x50,
    COMMAND_CLASS_SCHEDULE = 0x53,
    COMMAND_CLASS_CRC_16_ENCAP = 0x56,
    COMMAND_CLASS_ASSOCIATION_GRP_INFO = 0x59,
    COMMAND_CLASS_DEVICE_RESET_LOCALLY = 0x5A,
    COMMAND_CLASS_CENTRAL_SCENE = 0x5B,
    COMMAND_CLASS_ZWAVEPLUS_INFO = 0x5E,
    COMMAND_CLASS_MULTI_CHANNEL = 0x60,  // Multi Instance in its first version
    COMMAND_CLASS_DOOR_LOCK = 0x62,
    COMMAND_CLASS_USER_CODE = 0x63,
    COMMAND_CLASS_BARRIER_OPERATOR = 0x66,
    COMMAND_CLASS_IRRIGATION = 0x6B,
    COMMAND_CLASS_ENTRY_CONTROL = 0x6F,
    COMMAND_CLASS_CONFIGURATION = 0x70,
    COMMAND_CLASS_NOTIFICATION = 0x71,  // Alarm in its first versions
    COMMAND_CLASS_MANUFACTURER_SPECIFIC = 0x72,
    COMMAND_CLASS_POWERLEVEL = 0x73,
    COMMAND_CLASS_PROTECTION = 0x75,
    COMMAND_CLASS_NODE_NAMING = 0x77,
    COMMAND_CLASS_FIRMWARE_UPDATE_MD = 0x7A,
    COMMAND_CLASS_BATTERY = 0x80,
    COMMAND_CLASS_CLOCK = 0x81,
    COMMAND_CLASS_HAIL = 0x82,
    COMMAND_CLASS_WAKE_UP = 0x84,
    COMMAND_CLASS_ASSOCIATION = 0x85,
    COMMAND_CLASS_VERSION = 0x86,
    COMMAND_CLASS_TIME = 0x8A,
    COMMAND_CLASS_TIME_PARAMETERS = 0x8B,
    COMMAND_CLASS_GEOGRAPHIC_LOCATION = 0x8C,
    COMMAND_CLASS_MULTI_CHANNEL_ASSOCIATION = 0x8E,
    COMMAND_CLASS_MULTI_CMD = 0x8F,
    COMMAND_CLASS_MANUFACTURER_PROPRIETARY = 0x91,
    COMMAND_CLASS_SIMPLE_AV_CONTROL = 0x94,
    COMMAND_CLASS_SECURITY = 0x98,
    COMMAND_CLASS_ASSOCIATION_COMMAND_CONFIGURATION = 0x9B,
    COMMAND_CLASS_SENSOR_ALARM = 0x9C,
    COMMAND_CLASS_MARK = 0xEF,          // in a class list: the classes after it are controlled, not supported
    COMMAND_CLASS_NO_OPERATION = 0xF0  // the ping the controller sends to see that a node answers
};

// Commands, the second byte, named after their class: those the controller builds or awaits as a
// reply, and those the report dispatcher serves.
enum enumZWaveCommand : uint8_t
{
    ZWAVE_PROTOCOL_REQUEST_NODE_INFO = 0x02,
    ZWAVE_PROTOCOL_ASSIGN_RETURN_ROUTE = 0x0C,

    BASIC_SET = 0x01,
    BASIC_GET = 0x02,
    BASIC_REPORT = 0x03,

    SCENE_ACTUATOR_CONF_SET = 0x01,
    SCENE_CONTROLLER_CONF_SET = 0x01,

    METER_GET = 0x01,
    METER_RESET = 0x05,

    SWITCH_COLOR_SET = 0x05,

    THERMOSTAT_MODE_SET = 0x01,
    THERMOSTAT_SETPOINT_SET = 0x01,
    THERMOSTAT_SETPOINT_GET = 0x02,
    THERMOSTAT_FAN_MODE_SET = 0x01,

    CLIMATE_CONTROL_SCHEDULE_OVERRIDE_SET = 0x06,
    CLIMATE_CONTROL_SCHEDULE_OVERRIDE_GET = 0x07,

    SCHEDULE_ENTRY_LOCK_ENABLE_SET = 0x01,
    SCHEDULE_ENTRY_TYPE_SUPPORTED_GET = 0x09,
    SCHEDULE_ENTRY_TYPE_SUPPORTED_REPORT = 0x0A,
    SCHEDULE_ENTRY_LOCK_DAILY_REPEATING_SET = 0x10,

    ASSOCIATION_GROUP_NAME_GET = 0x01,
    ASSOCIATION_GROUP_NAME_REPORT = 0x02,
    ASSOCIATION_GROUP_INFO_GET = 0x03,
    ASSOCIATION_GROUP_INFO_REPORT = 0x04,

    DEVICE_RESET_LOCALLY_NOTIFICATION = 0x01,

    MULTI_INSTANCE_GET = 0x04,
    MULTI_INSTANCE_REPORT = 0x05,
    MULTI_CHANNEL_END_POINT_GET = 0x07,
    MULTI_CHANNEL_END_POINT_REPORT = 0x08,
    MULTI_CHANNEL_CAPABILITY_GET = 0x09,
    MULTI_CHANNEL_CAPABILITY_REPORT = 0x0A,
    MULTI_CHANNEL_CMD_ENCAP = 0x0D,

    DOOR_LOCK_OPERATION_SET = 0x01,

    USER_CODE_SET = 0x01,
    USER_CODE_GET = 0x02,
    USER_CODE_REPORT = 0x03,
    USER_CODE_USERS_NUMBER_GET = 0x04,
    USER_CODE_USERS_NUMBER_REPORT = 0x05,

    CONFIGURATION_SET = 0x04,
    CONFIGURATION_GET = 0x05,
    CONFIGURATION_REPORT = 0x06,

    NODE_NAMING_NAME_SET = 0x01,
    NODE_NAMING_NAME_GET = 0x02,
    NODE_NAMING_NAME_REPORT = 0x03,

    WAKE_UP_INTERVAL_SET = 0x04,
    WAKE_UP_NO_MORE_INFORMATION = 0x08,
    WAKE_UP_INTERVAL_CAPABILITIES_GET = 0x09,
    WAKE_UP_INTERVAL_CAPABILITIES_REPORT = 0x0A,

    ASSOCIATION_REMOVE = 0x04,
    ASSOCIATION_GROUPINGS_GET = 0x05,
    ASSOCIATION_GROUPINGS_REPORT = 0x06,

    VERSION_GET = 0x11,
    VERSION_REPORT = 0x12,
    VERSION_COMMAND_CLASS_GET = 0x13,
    VERSION_COMMAND_CLASS_REPORT = 0x14,

    // A proprietary frame has no command byte: the maker's own bytes follow the class, and the
    // command position carries the first of them.
    MANUFACTURER_PROPRIETARY_FIRST_BYTE = 0x00,

    SIMPLE_AV_CONTROL_SET = 0x01,
    SIMPLE_AV_CONTROL_GET = 0x02,
    SIMPLE_AV_CONTROL_REPORT = 0x03,
    SIMPLE_AV_CONTROL_SUPPORTED_GET = 0x04,

    SECURITY_COMMANDS_SUPPORTED_GET = 0x02,
    SECURITY_COMMANDS_SUPPORTED_REPORT = 0x03,
    SECURITY_NONCE_GET = 0x40,
    SECURITY_NONCE_REPORT = 0x80,
    SECURITY_MESSAGE_ENCAPSULATION = 0x81,

    // Capability and configuration reads of the interview and inclusion.
    CONTROLLER_REPLICATION_TRANSFER_SCENE = 0x33,
    CONTROLLER_REPLICATION_TRANSFER_SCENE_NAME = 0x34,
    SWITCH_MULTILEVEL_SUPPORTED_GET = 0x06,
    SWITCH_MULTILEVEL_SUPPORTED_REPORT = 0x07,
    SENSOR_BINARY_SUPPORTED_GET_SENSOR = 0x01,
    SENSOR_BINARY_SUPPORTED_SENSOR_REPORT = 0x04,
    SENSOR_MULTILEVEL_SUPPORTED_GET_SENSOR = 0x01,
    SENSOR_MULTILEVEL_SUPPORTED_SENSOR_REPORT = 0x02,
    SENSOR_MULTILEVEL_SUPPORTED_GET_SCALE = 0x03,
    SENSOR_MULTILEVEL_SUPPORTED_SCALE_REPORT = 0x06,
    METER_SUPPORTED_GET = 0x03,
    METER_SUPPORTED_REPORT = 0x04,
    SWITCH_COLOR_SUPPORTED_GET = 0x01,
    SWITCH_COLOR_SUPPORTED_REPORT = 0x02,
    THERMOSTAT_MODE_SUPPORTED_GET = 0x04,
    THERMOSTAT_MODE_SUPPORTED_REPORT = 0x05,
    THERMOSTAT_SETPOINT_SUPPORTED_GET = 0x04,
    THERMOSTAT_SETPOINT_SUPPORTED_REPORT = 0x05,
    SCHEDULE_ENTRY_LOCK_TIME_OFFSET_SET = 0x0D,
    BASIC_WINDOW_COVERING_START_LEVEL_CHANGE = 0x01,
    SCHEDULE_SUPPORTED_GET = 0x01,
    SCHEDULE_SUPPORTED_REPORT = 0x02,
    SCHEDULE_GET = 0x04,
    SCHEDULE_REPORT = 0x05,
    SCHEDULE_REMOVE = 0x06,
    SCHEDULE_STATE_SET = 0x07,
    SCHEDULE_STATE_GET = 0x08,
    SCHEDULE_STATE_REPORT = 0x09,
    ZWAVEPLUS_INFO_GET = 0x01,
    ZWAVEPLUS_INFO_REPORT = 0x02,
    BARRIER_OPERATOR_SET = 0x01,
    IRRIGATION_SYSTEM_INFO_GET = 0x01,
    IRRIGATION_SYSTEM_INFO_REPORT = 0x02,
    IRRIGATION_SYSTEM_STATUS_GET = 0x03,
    IRRIGATION_SYSTEM_STATUS_REPORT = 0x04,
    IRRIGATION_SYSTEM_CONFIG_GET = 0x06,
    IRRIGATION_SYSTEM_CONFIG_REPORT = 0x07,
    IRRIGATION_VALVE_TABLE_GET = 0x0F,
    IRRIGATION_VALVE_TABLE_REPORT = 0x10,
    IRRIGATION_SYSTEM_SHUTOFF = 0x12,
    NOTIFICATION_REPORT = 0x05,
    NOTIFICATION_SET = 0x06,
    NOTIFICATION_SUPPORTED_GET = 0x07,
    NOTIFICATION_SUPPORTED_REPORT = 0x08,
    MANUFACTURER_SPECIFIC_GET = 0x04,
    MANUFACTURER_SPECIFIC_REPORT = 0x05,
    FIRMWARE_MD_GET = 0x01,
    FIRMWARE_MD_REPORT = 0x02,
    FIRMWARE_UPDATE_MD_REQUEST_GET = 0x03,
    FIRMWARE_UPDATE_MD_REQUEST_REPORT = 0x04,
    FIRMWARE_UPDATE_MD_GET = 0x05,  // the node asks for the next fragments
    FIRMWARE_UPDATE_MD_REPORT = 0x06,
    FIRMWARE_UPDATE_MD_STATUS_REPORT = 0x07,
    CLOCK_SET = 0x04,
    TIME_PARAMETERS_SET = 0x01,
    GEOGRAPHIC_LOCATION_SET = 0x01,
    SECURITY_SCHEME_GET = 0x04,
    SECURITY_SCHEME_REPORT = 0x05,
    SECURITY_NETWORK_KEY_SET = 0x06,
    SECURITY_NETWORK_KEY_VERIFY = 0x07,
    SECURITY_SCHEME_INHERIT = 0x08,

    NO_OPERATION_PING = 0x01,

    // What nodes send unasked or in answer, as the report dispatcher reads it. Binary and Multilevel
    // Switch share Basic's Set and Report numbers; the dispatcher serves the three with one row.
    SWITCH_BINARY_SET = 0x01,
    SWITCH_BINARY_REPORT = 0x03,
    SWITCH_MULTILEVEL_SET = 0x01,
    SWITCH_MULTILEVEL_REPORT = 0x03,
    SCENE_ACTIVATION_SET = 0x01,
    SCENE_ACTUATOR_CONF_GET = 0x02,
    SCENE_ACTUATOR_CONF_REPORT = 0x03,
    SENSOR_BINARY_REPORT = 0x03,
    SENSOR_MULTILEVEL_REPORT = 0x05,
    METER_REPORT = 0x02,
    SWITCH_COLOR_REPORT = 0x04,
    METER_PULSE_REPORT = 0x05,
    METER_TBL_CURRENT_DATA_REPORT = 0x0D,
    THERMOSTAT_MODE_REPORT = 0x03,
    THERMOSTAT_OPERATING_STATE_REPORT = 0x03,
    THERMOSTAT_SETPOINT_REPORT = 0x03,
    THERMOSTAT_FAN_MODE_REPORT = 0x03,
    CLIMATE_CONTROL_SCHEDULE_OVERRIDE_REPORT = 0x08,
    SCHEDULE_ENTRY_LOCK_WEEK_DAY_SET = 0x03,
    SCHEDULE_ENTRY_LOCK_WEEK_DAY_REPORT = 0x05,
    SCHEDULE_ENTRY_LOCK_YEAR_DAY_SET = 0x06,
    SCHEDULE_ENTRY_LOCK_YEAR_DAY_REPORT = 0x08,
    SCHEDULE_ENTRY_LOCK_DAILY_REPEATING_REPORT = 0x0F,
    CRC_16_ENCAP = 0x01,
    ASSOCIATION_GROUP_COMMAND_LIST_GET = 0x05,
    ASSOCIATION_GROUP_COMMAND_LIST_REPORT = 0x06,
    CENTRAL_SCENE_NOTIFICATION = 0x03,
    MULTI_INSTANCE_CMD_ENCAP = 0x06,
    DOOR_LOCK_OPERATION_REPORT = 0x03,
    BARRIER_OPERATOR_REPORT = 0x03,
    IRRIGATION_VALVE_INFO_REPORT = 0x09,
    IRRIGATION_VALVE_CONFIG_REPORT = 0x0C,
    ENTRY_CONTROL_NOTIFICATION = 0x01,
    MANUFACTURER_SPECIFIC_DEVICE_SPECIFIC_GET = 0x06,
    POWERLEVEL_SET = 0x01,
    POWERLEVEL_GET = 0x02,
    POWERLEVEL_TEST_NODE_SET = 0x04,
    POWERLEVEL_TEST_NODE_GET = 0x05,
    BATTERY_REPORT = 0x03,
    CLOCK_GET = 0x05,
    WAKE_UP_NOTIFICATION = 0x07,
    ASSOCIATION_SET = 0x01,
    ASSOCIATION_GET = 0x02,
    ASSOCIATION_REPORT = 0x03,
    ASSOCIATION_SPECIFIC_GROUP_GET = 0x0B,
    TIME_GET = 0x01,
    DATE_GET = 0x03,
    TIME_PARAMETERS_GET = 0x02,
    MULTI_CHANNEL_ASSOCIATION_REPORT = 0x03,
    MULTI_CMD_ENCAP = 0x01,
    SENSOR_ALARM_REPORT = 0x02,
    APPLICATION_BUSY = 0x01,

    // The answers the controller gives a node that asks about it.
    ASSOCIATION_SPECIFIC_GROUP_REPORT = 0x0C,
    MANUFACTURER_SPECIFIC_DEVICE_SPECIFIC_REPORT = 0x07,
    TIME_REPORT = 0x02,
    DATE_REPORT = 0x04,
    TIME_PARAMETERS_REPORT = 0x03,
    CLOCK_REPORT = 0x06,
    POWERLEVEL_REPORT = 0x03,
    POWERLEVEL_TEST_NODE_REPORT = 0x06,

    // A cover's moves, its protection and an irrigation controller's settings.
    SWITCH_MULTILEVEL_START_LEVEL_CHANGE = 0x04,
    SWITCH_MULTILEVEL_STOP_LEVEL_CHANGE = 0x05,
    BASIC_WINDOW_COVERING_STOP_LEVEL_CHANGE = 0x02,
    PROTECTION_SET = 0x01,
    IRRIGATION_SYSTEM_CONFIG_SET = 0x05,
    IRRIGATION_VALVE_CONFIG_SET = 0x0A,
    IRRIGATION_VALVE_RUN = 0x0D,
    IRRIGATION_VALVE_TABLE_SET = 0x0E,
    IRRIGATION_VALVE_TABLE_RUN = 0x11,
    SCHEDULE_SET = 0x03,
    SECURITY_MESSAGE_ENCAPSULATION_NONCE_GET = 0xC1,
    SIMPLE_AV_CONTROL_SUPPORTED_REPORT = 0x05,

    // The Gets of a node's poll list and of a door lock's code schedules.
    SWITCH_BINARY_GET = 0x02,
    SWITCH_MULTILEVEL_GET = 0x02,
    BARRIER_OPERATOR_GET = 0x02,
    SENSOR_BINARY_GET = 0x02,
    SENSOR_MULTILEVEL_GET = 0x04,
    THERMOSTAT_MODE_GET = 0x02,
    THERMOSTAT_OPERATING_STATE_GET = 0x02,
    THERMOSTAT_FAN_MODE_GET = 0x02,
    IRRIGATION_VALVE_INFO_GET = 0x08,
    IRRIGATION_VALVE_CONFIG_GET = 0x0B,
    DOOR_LOCK_OPERATION_GET = 0x02,
    METER_PULSE_GET = 0x04,
    METER_TBL_CURRENT_DATA_GET = 0x0C,
    SENSOR_ALARM_GET = 0x01,
    BATTERY_GET = 0x02,
    SWITCH_COLOR_GET = 0x03,
    SCHEDULE_ENTRY_LOCK_WEEK_DAY_GET = 0x04,
    SCHEDULE_ENTRY_LOCK_YEAR_DAY_GET = 0x07,
    SCHEDULE_ENTRY_LOCK_DAILY_REPEATING_GET = 0x0E
};

// Values inside a lock's user code and schedule commands: a slot's status in User Code Set, the
// action of a schedule Set, and Enable Set's flag.
enum enumZWaveLockValue : uint8_t
{
    USER_ID_STATUS_AVAILABLE = 0x00,  // the slot is cleared
    USER_ID_STATUS_OCCUPIED = 0x01,   // the slot holds the code that follows
    SCHEDULE_ACTION_ERASE = 0x00,
    SCHEDULE_ACTION_MODIFY = 0x01,
    SCHEDULE_ENABLED = 0x01
};

// Generic device classes, the role a node announces in its node information, and the specific
// classes under them that the controller tells apart.
enum enumZWaveGenericType : uint8_t
{
    GENERIC_TYPE_GENERIC_CONTROLLER = 0x01,
    GENERIC_TYPE_STATIC_CONTROLLER = 0x02,
    GENERIC_TYPE_AV_CONTROL_POINT = 0x03,
    GENERIC_TYPE_SENSOR_NOTIFICATION = 0x07,
    GENERIC_TYPE_THERMOSTAT = 0x08,
    GENERIC_TYPE_WINDOW_COVERING = 0x09,
    GENERIC_TYPE_SWITCH_BINARY = 0x10,
    GENERIC_TYPE_SWITCH_MULTILEVEL = 0x11,
    GENERIC_TYPE_SWITCH_REMOTE = 0x12,
    GENERIC_TYPE_SENSOR_BINARY = 0x20,
    GENERIC_TYPE_SENSOR_MULTILEVEL = 0x21,
    GENERIC_TYPE_ENTRY_CONTROL = 0x40,
    GENERIC_TYPE_SENSOR_ALARM = 0xA1
};

enum enumZWaveSpecificType : uint8_t
{
    SPECIFIC_TYPE_IRRIGATION_CONTROL = 0x07,       // under a binary switch
    SPECIFIC_TYPE_MOTOR_MULTIPOSITION = 0x03,      // under a multilevel switch: the motors of a cover
    SPECIFIC_TYPE_CLASS_A_MOTOR_CONTROL = 0x05,
    SPECIFIC_TYPE_CLASS_B_MOTOR_CONTROL = 0x06,
    SPECIFIC_TYPE_CLASS_C_MOTOR_CONTROL = 0x07,
    SPECIFIC_TYPE_SMOKE_SENSOR_FIRST = 0x06,       // under an alarm sensor: the smoke sensors run to
    SPECIFIC_TYPE_SMOKE_SENSOR_LAST = 0x0A         // the last
};

// Notification types of a Notification report of version 2 or later (its fifth byte), and the
// events under them that the built-in rules tell apart from the rest of their type.
enum enumZWaveNotificationType : uint8_t
{
    NOTIFICATION_TYPE_SMOKE = 0x01,
    NOTIFICATION_TYPE_CO = 0x02,
    NOTIFICATION_TYPE_CO2 = 0x03,
    NOTIFICATION_TYPE_HEAT = 0x04,
    NOTIFICATION_TYPE_WATER = 0x05,
    NOTIFICATION_TYPE_ACCESS_CONTROL = 0x06,
    NOTIFICATION_TYPE_HOME_SECURITY = 0x07
};

enum enumZWaveNotificationEvent : uint8_t
{
    NOTIFICATION_EVENT_SMOKE_TEST = 0x03,             // smoke: the alarm's test button
    NOTIFICATION_EVENT_CO_DETECTED_AT = 0x01,         // CO and CO2: detected, with its location
    NOTIFICATION_EVENT_CO_DETECTED = 0x02,            // CO and CO2: detected
    NOTIFICATION_EVENT_WATER_REPLACE_FILTER = 0x05,   // water: a maintenance notice, not a leak
    NOTIFICATION_EVENT_TAMPER_COVER_REMOVED = 0x03,   // home security: the casing was opened
    NOTIFICATION_EVENT_TAMPER_INVALID_CODE = 0x04     // home security: a wrong code was entered
};

// Set point types of Thermostat Setpoint Get, Set and Report (the low nibble of the first byte).
enum enumZWaveSetpointType : uint8_t
{
    SETPOINT_TYPE_HEATING = 0x01,
    SETPOINT_TYPE_COOLING = 0x02,
    SETPOINT_TYPE_AUTO_CHANGEOVER = 0x0A
};

// Alarm types a door lock's keypad reports in the first byte of an Alarm report of two bytes (the
// second is the level: a user slot, or how the lock was worked). They are the makers' own, not the
// protocol's notification types; the ones a maker does not send are ignored for it.
enum enumZWaveLockAlarmType : uint8_t
{
    LOCK_ALARM_DEADBOLT_JAMMED = 0x09,      // one maker's jammed bolt
    LOCK_ALARM_CODE_UNLOCKED = 0x10,        // unlocked with the user code in the level (other makers)
    LOCK_ALARM_KEYPAD_JAMMED = 0x11,        // jammed while locking at the keypad
    LOCK_ALARM_KEYPAD_LOCKED = 0x12,        // locked with the keypad's button
    LOCK_ALARM_KEYPAD_UNLOCKED = 0x13,      // unlocked with the user code in the level
    LOCK_ALARM_MANUAL_LOCKED = 0x15,        // locked by hand (level 2: the one-touch button)
    LOCK_ALARM_MANUAL_UNLOCKED = 0x16,      // unlocked by hand
    LOCK_ALARM_RF_JAMMED = 0x17,            // jammed while locking on a radio command
    LOCK_ALARM_RF_LOCKED = 0x18,            // locked on a radio command
    LOCK_ALARM_RF_UNLOCKED = 0x19,          // unlocked on a radio command
    LOCK_ALARM_AUTO_RELOCK_JAMMED = 0x1A,   // jammed while locking itself again
    LOCK_ALARM_AUTO_RELOCKED = 0x1B,        // locked itself again
    LOCK_ALARM_ALL_CODES_DELETED = 0x20,    // every user code was deleted at the lock
    LOCK_ALARM_CODE_DELETED = 0x21,         // the code in the level was deleted at the lock
    LOCK_ALARM_WRONG_CODE_ENTERED = 0x60,   // a wrong code (other makers)
    LOCK_ALARM_CODE_ADDED = 0x70,           // the code in the level was added at the lock
    LOCK_ALARM_CODE_DUPLICATE = 0x71,       // the code for the level was refused: another slot holds it
    LOCK_ALARM_POWER_CYCLED = 0x82,         // the lock lost power; its clock is to be set again
    LOCK_ALARM_WRONG_CODE = 0xA1,           // a wrong code
    LOCK_ALARM_CODE_UNSCHEDULED = 0xA2,     // the code in the level was entered outside its hours
    LOCK_ALARM_BATTERY_LOW = 0xA7,
    LOCK_ALARM_BATTERY_CRITICAL = 0xA8,
    LOCK_ALARM_BATTERY_TOO_LOW = 0xA9       // too low to work the bolt (one maker)
};

// Alarm types of the network manager (ZWaveJobHandler::AlarmCallback). They are posted on the
// engine's alarm manager with the manager as receiver, so the engine's own types of the same value
// (JobHandler_Hubrix::ALARM_*, e.g. its keep-alive 52) are other alarms: anything that looks
// alarms up by type must also look at the receiver (ZWaveJobHandler::CancelOwnAlarms).
// 54, 56, 60 and 74 are not used.
enum enumZWaveAlarm
{
    ZWAVE_ALARM_POLL_LOOP = 51,              // ServicePollLoop
    ZWAVE_ALARM_RECEIVED_FRAME = 52,         // DoReceivedFrame; the data is the frame
    ZWAVE_ALARM_REPORT_CHILDREN = 53,        // CheckReportChildDevices once the engine has started
    ZWAVE_ALARM_DEVICE_STATUS = 55,          // SetDeviceStatus
    ZWAVE_ALARM_RECONFIGURE = 57,            // ReConfigureNodes, or one node's configuration (data: node id)
    ZWAVE_ALARM_STRESS_TEST = 58,            // StressTest; the data is the StressTestInfo
    ZWAVE_ALARM_NETWORK_UPDATE = 59,         // NetworkUpdate
    ZWAVE_ALARM_ABORT_JOB = 61,              // abort the job in the data and have it deleted
    ZWAVE_ALARM_LOCK_SCHEDULES = 62,         // ProcessLockCodeSchedules of the lock in the data
    ZWAVE_ALARM_BACKUP_DONGLE = 63,          // the first backup of the controller module
    ZWAVE_ALARM_ABORT_POLL = 64,             // abort the poll in the data if it still runs
    ZWAVE_ALARM_DEVICE_TIMES = 65,           // UpdateDeviceTimes
    ZWAVE_ALARM_SCENE_ACTIVE = 66,           // SceneActiveChanged; the data is the scene number
    ZWAVE_ALARM_METER_RESET_CHECK = 67,      // did the meter reset job in the data take effect
    ZWAVE_ALARM_CONFIGURE_NODE = 68,         // configure the node in the data
    ZWAVE_ALARM_AUTO_HEAL = 69,              // the daily automatic heal
    ZWAVE_ALARM_STOP_BLINKING = 70,          // SetBlinking('X', 0)
    ZWAVE_ALARM_CHECK_BATTERIES = 71,        // CheckBatteryDevices, every 900 s
    ZWAVE_ALARM_SCHEDULED_HEAL = 72,         // the heal the user scheduled
    ZWAVE_ALARM_CHECK_MODULE = 73,           // CheckKR740Issue, every 60 s
    ZWAVE_ALARM_POWER_LEVEL_RESTORE = 75,    // back to normal power after a test
    ZWAVE_ALARM_CHECK_DOUBLE_CONFIGURE = 76, // CheckDoubleConfigure
    ZWAVE_ALARM_PORT_DIED = 77,              // the link's port ended under it: the engine reloads
    ZWAVE_ALARM_ASK_SECURITY = 80            // AskSecurityStep; the data is the node id
};

// Queue priorities of a Send Data job (lower runs first) and how long it may wait for its node.
enum enumZWaveSendData
{
    ZWAVE_PRIORITY_SEND_ACK = 35,          // a command that wants the node's acknowledgement
    ZWAVE_PRIORITY_SEND_NO_ACK = 25,       // any other send method
    ZWAVE_PRIORITY_SEND_RETRY = 70,        // after a failure, when lowering on retry is allowed
    ZWAVE_WAIT_SECONDS_REPLY = 11,         // for the node's reply to a plain command
    ZWAVE_WAIT_SECONDS_SECURE_REPLY = 33,  // for the reply to an S0-encapsulated command
    ZWAVE_WAIT_SECONDS_NO_OPERATION = 600  // for the failed-node check's ping ("rfni_bs_")
};

// Queue priorities of the other Z-Wave jobs, by what the job is for (lower runs first; the engine's
// default is 50 and a routine poll runs at Job::kPriorityLow, 100).
enum enumZWaveJobPriority
{
    ZWAVE_PRIORITY_IMMEDIATE = 5,            // an answer a node waits for, a reset, a backup, the stress test
    ZWAVE_PRIORITY_FAILED_NODE_PING = 9,     // the ping that tells whether a node is failed, before its removal
    ZWAVE_PRIORITY_CONTROLLER = 10,          // the controller module's own work: start-up, node list, pairing,
                                             // download, failed-node removal, power level
    ZWAVE_PRIORITY_CONFIGURE_ASKED = 15,     // a node's configuration someone waits for
    ZWAVE_PRIORITY_CONFIGURE = 40,           // a configuration nobody waits for (a new or changed node)
    ZWAVE_PRIORITY_WAKEUP_SEND = 16,         // what a thermostat is sent while it is awake
    ZWAVE_PRIORITY_POLL_ASKED = 20,          // a poll the user, a wake-up or a callback asks for, and its routing check
    ZWAVE_PRIORITY_ASSOCIATION_ROUTES = 30,  // return routes to a node's new association targets
    // A poll that the node's own news asks for (a Hail, unasked node information, a local change
    // told only by a Basic Set): ahead of the routine polls.
    ZWAVE_PRIORITY_POLL_TRIGGERED = 32,
    ZWAVE_PRIORITY_POLL_CONFIGURED = 40,     // the first poll of a node just configured
    ZWAVE_PRIORITY_HEAL = 71,                // the network heal, behind a failed send's retry
    ZWAVE_PRIORITY_POLL_ROUTINE = 100,       // a routine poll: Job::kPriorityLow; an urgent poll runs before it
    ZWAVE_PRIORITY_ROUTE_UPDATE = 101,       // a route assignment, just behind the routine polls
    ZWAVE_PRIORITY_NEIGHBOR_UPKEEP = 101,    // each node's neighbour update (UpdateNeighbors), behind the routine polls
    ZWAVE_PRIORITY_WAKEUP_DONE = 102,        // the word that lets a woken node sleep, behind what its wake-up queued
    ZWAVE_PRIORITY_BACKGROUND = 110          // a firmware update, a routing table read after configuration,
                                             // the scheduled backup of the module
};
}  // namespace HX

#endif
