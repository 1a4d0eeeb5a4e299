// Numbers of the Zigbee protocols the stack speaks: profiles, cluster ids, the ZCL frame-control
// bits and command ids, the attribute ids of the clusters the engine reads, the ZDO requests and
// responses, the Home Automation device ids and the IAS zone types. They are the values on the
// air; the data-type codes are ZigbeeDataType.h's ZCL_TYPE_*. The queue priorities of the
// network's jobs close the list. A header of constants only: any layer of the stack may include it.
#ifndef ZIGBEE_ZIGBEENUMBERS_H
#define ZIGBEE_ZIGBEENUMBERS_H

#include <stdint.h>

namespace HX
{
// Application profiles.
enum ZigbeeProfileId : uint16_t
{
    ZB_PROFILE_ZDO = 0x0000,
    ZB_PROFILE_HOME_AUTOMATION = 0x0104,
};

// Endpoints: the ZDO's, and the one this controller's ZCL commands go out from and bind to.
enum ZigbeeEndpoint : uint8_t
{
    ZB_ENDPOINT_ZDO = 0x00,
    ZB_ENDPOINT_COORDINATOR = 0x01,
};

// ZCL cluster ids.
enum ZigbeeClusterId : uint16_t
{
    ZCL_CLUSTER_BASIC = 0x0000,
    ZCL_CLUSTER_POWER_CONFIG = 0x0001,
    ZCL_CLUSTER_ON_OFF = 0x0006,
    ZCL_CLUSTER_LEVEL_CONTROL = 0x0008,
    ZCL_CLUSTER_BINARY_INPUT = 0x000F,
    ZCL_CLUSTER_THERMOSTAT = 0x0201,
    ZCL_CLUSTER_FAN_CONTROL = 0x0202,
    ZCL_CLUSTER_TEMPERATURE_MEASUREMENT = 0x0402,
    ZCL_CLUSTER_RELATIVE_HUMIDITY = 0x0405,
    ZCL_CLUSTER_IAS_ZONE = 0x0500,
    ZCL_CLUSTER_METERING = 0x0702,
    ZCL_CLUSTER_ELECTRICAL_MEASUREMENT = 0x0B04,
};

// ZCL frame control: the frame-type field (bits 1-0) and the flags.
enum ZclFrameControl : uint8_t
{
    ZCL_FC_PROFILE_WIDE = 0x00,            // frame type: a general command of every cluster
    ZCL_FC_CLUSTER_SPECIFIC = 0x01,        // frame type: a command of the cluster
    ZCL_FC_TYPE_MASK = 0x03,
    ZCL_FC_MANUFACTURER_SPECIFIC = 0x04,   // a maker code follows the frame control
    ZCL_FC_SERVER_TO_CLIENT = 0x08,        // direction: from the device
    ZCL_FC_NO_DEFAULT_RESPONSE = 0x10,     // the device sends no Default Response
};

// ZCL general (profile-wide) command ids.
enum ZclGeneralCommand : uint8_t
{
    ZCL_CMD_READ_ATTRIBUTES = 0x00,
    ZCL_CMD_READ_ATTRIBUTES_RESPONSE = 0x01,
    ZCL_CMD_WRITE_ATTRIBUTES = 0x02,
    ZCL_CMD_WRITE_ATTRIBUTES_UNDIVIDED = 0x03,
    ZCL_CMD_WRITE_ATTRIBUTES_RESPONSE = 0x04,
    ZCL_CMD_WRITE_ATTRIBUTES_NO_RESPONSE = 0x05,
    ZCL_CMD_CONFIGURE_REPORTING = 0x06,
    ZCL_CMD_CONFIGURE_REPORTING_RESPONSE = 0x07,
    ZCL_CMD_READ_REPORTING_CONFIG = 0x08,
    ZCL_CMD_READ_REPORTING_CONFIG_RESPONSE = 0x09,
    ZCL_CMD_REPORT_ATTRIBUTES = 0x0A,
    ZCL_CMD_DEFAULT_RESPONSE = 0x0B,
    ZCL_CMD_DISCOVER_ATTRIBUTES = 0x0C,
    ZCL_CMD_DISCOVER_ATTRIBUTES_RESPONSE = 0x0D,
    ZCL_CMD_READ_ATTRIBUTES_STRUCTURED = 0x0E,
    ZCL_CMD_WRITE_ATTRIBUTES_STRUCTURED = 0x0F,
    ZCL_CMD_WRITE_ATTRIBUTES_STRUCTURED_RESPONSE = 0x10,
    ZCL_CMD_NO_ANSWER = 0xFE,   // a command's expected answer: none
    ZCL_CMD_ANY_ANSWER = 0xFF,  // a command's expected answer: whatever comes
};

// ZCL status codes (a record's status in a Read Attributes, Write Attributes or Configure
// Reporting answer).
enum ZclStatus : uint8_t
{
    ZCL_STATUS_SUCCESS = 0x00,
};

// The direction field of a Configure Reporting record.
enum ZclReportDirection : uint8_t
{
    ZCL_REPORT_DIRECTION_SEND = 0x00,     // the device reports: type, intervals and change follow
    ZCL_REPORT_DIRECTION_RECEIVE = 0x01,  // reports are received: only a time-out follows
};

// Cluster-specific command ids.
enum ZclClusterCommand : uint8_t
{
    ZCL_ON_OFF_OFF = 0x00,
    ZCL_ON_OFF_ON = 0x01,
    ZCL_LEVEL_MOVE_TO_LEVEL_WITH_ON_OFF = 0x04,
    ZCL_IAS_ZONE_STATUS_CHANGE = 0x00,    // from the device
    ZCL_IAS_ZONE_ENROLL_REQUEST = 0x01,   // from the device
    ZCL_IAS_ZONE_ENROLL_RESPONSE = 0x00,  // to the device
};

// The Zone Enroll Response's code, and the zone id this controller gives every zone it enrols.
enum ZclIasEnroll : uint8_t
{
    ZCL_IAS_ENROLL_SUCCESS = 0x00,
    ZB_IAS_ENROLLED_ZONE_ID = 0x0A,
};

// Attribute ids, by cluster.
enum ZclAttributeId : uint16_t
{
    // Basic
    ZCL_ATTR_BASIC_MANUFACTURER_NAME = 0x0004,
    ZCL_ATTR_BASIC_MODEL_ID = 0x0005,
    ZCL_ATTR_BASIC_POWER_SOURCE = 0x0007,
    // Power configuration
    ZCL_ATTR_POWER_BATTERY_VOLTAGE = 0x0020,
    ZCL_ATTR_POWER_BATTERY_VOLTAGE_MIN = 0x0034,
    ZCL_ATTR_POWER_BATTERY_ALARM_MASK = 0x0035,
    // On/off, level control
    ZCL_ATTR_ON_OFF = 0x0000,
    ZCL_ATTR_LEVEL_CURRENT_LEVEL = 0x0000,
    // Binary input
    ZCL_ATTR_BINARY_OUT_OF_SERVICE = 0x0051,
    ZCL_ATTR_BINARY_PRESENT_VALUE = 0x0055,
    ZCL_ATTR_BINARY_STATUS_FLAGS = 0x006F,
    // Thermostat
    ZCL_ATTR_THERMOSTAT_LOCAL_TEMPERATURE = 0x0000,
    ZCL_ATTR_THERMOSTAT_PI_HEATING_DEMAND = 0x0008,
    ZCL_ATTR_THERMOSTAT_COOLING_SETPOINT = 0x0011,
    ZCL_ATTR_THERMOSTAT_HEATING_SETPOINT = 0x0012,
    ZCL_ATTR_THERMOSTAT_CONTROL_SEQUENCE = 0x001B,
    ZCL_ATTR_THERMOSTAT_SYSTEM_MODE = 0x001C,
    ZCL_ATTR_THERMOSTAT_ECO_MODE = 0x401C,  // maker-specific: the economy mode of one maker's thermostats
    // Fan control
    ZCL_ATTR_FAN_MODE = 0x0000,
    ZCL_ATTR_FAN_MODE_SEQUENCE = 0x0001,
    // Temperature and relative humidity measurement
    ZCL_ATTR_MEASURED_VALUE = 0x0000,
    // IAS zone
    ZCL_ATTR_IAS_ZONE_STATE = 0x0000,
    ZCL_ATTR_IAS_ZONE_TYPE = 0x0001,
    ZCL_ATTR_IAS_ZONE_STATUS = 0x0002,
    ZCL_ATTR_IAS_CIE_ADDRESS = 0x0010,
    // Metering
    ZCL_ATTR_METERING_SUMMATION_DELIVERED = 0x0000,
    ZCL_ATTR_METERING_UNIT_OF_MEASURE = 0x0300,
    ZCL_ATTR_METERING_MULTIPLIER = 0x0301,
    ZCL_ATTR_METERING_DIVISOR = 0x0302,
    ZCL_ATTR_METERING_SUMMATION_FORMATTING = 0x0303,
    ZCL_ATTR_METERING_DEMAND_FORMATTING = 0x0304,
    ZCL_ATTR_METERING_HISTORICAL_FORMATTING = 0x0305,
    ZCL_ATTR_METERING_INSTANTANEOUS_DEMAND = 0x0400,
    ZCL_ATTR_METERING_DAY_CONSUMPTION = 0x0401,
    // Electrical measurement
    ZCL_ATTR_ELECTRICAL_MEASUREMENT_TYPE = 0x0000,
    ZCL_ATTR_ELECTRICAL_TOTAL_ACTIVE_POWER = 0x0106,
    ZCL_ATTR_ELECTRICAL_AC_FREQUENCY_MULTIPLIER = 0x0204,
    ZCL_ATTR_ELECTRICAL_AC_FREQUENCY_DIVISOR = 0x0205,
    ZCL_ATTR_ELECTRICAL_TOTAL_APPARENT_POWER = 0x0304,
    ZCL_ATTR_ELECTRICAL_DC_POWER_MULTIPLIER = 0x0402,
    ZCL_ATTR_ELECTRICAL_DC_POWER_DIVISOR = 0x0403,
    ZCL_ATTR_ELECTRICAL_ACTIVE_POWER = 0x050B,
    ZCL_ATTR_ELECTRICAL_AC_POWER_MULTIPLIER = 0x0604,
    ZCL_ATTR_ELECTRICAL_AC_POWER_DIVISOR = 0x0605,
};

// ZDO requests (profile 0); a response's cluster id is its request's with ZDO_RESPONSE set.
enum ZdoClusterId : uint16_t
{
    ZDO_IEEE_ADDRESS_REQUEST = 0x0001,
    ZDO_NODE_DESCRIPTOR_REQUEST = 0x0002,
    ZDO_POWER_DESCRIPTOR_REQUEST = 0x0003,
    ZDO_SIMPLE_DESCRIPTOR_REQUEST = 0x0004,
    ZDO_ACTIVE_ENDPOINTS_REQUEST = 0x0005,
    ZDO_DEVICE_ANNOUNCE = 0x0013,
    ZDO_BIND_REQUEST = 0x0021,
    ZDO_MGMT_LEAVE_REQUEST = 0x0034,
    ZDO_RESPONSE = 0x8000,
    ZDO_IEEE_ADDRESS_RESPONSE = 0x8001,
    ZDO_NODE_DESCRIPTOR_RESPONSE = 0x8002,
    ZDO_POWER_DESCRIPTOR_RESPONSE = 0x8003,
    ZDO_SIMPLE_DESCRIPTOR_RESPONSE = 0x8004,
    ZDO_ACTIVE_ENDPOINTS_RESPONSE = 0x8005,
    ZDO_BIND_RESPONSE = 0x8021,
    ZDO_MGMT_LEAVE_RESPONSE = 0x8034,
    ZDO_NO_ANSWER = 0xFFFE,   // a request's expected answer: none
    ZDO_ANY_ANSWER = 0xFFFF,  // a request's expected answer: whatever comes
};

// The status of a ZDO answer.
enum ZdoStatus : uint8_t
{
    ZDO_STATUS_SUCCESS = 0x00,
};

// Fields of ZDO requests: the IEEE address request's type and the bind request's destination
// address mode.
enum ZdoRequestField : uint8_t
{
    ZDO_IEEE_REQUEST_SINGLE_DEVICE = 0x00,  // the device alone, without its children
    ZDO_BIND_ADDRESS_MODE_IEEE = 0x03,      // a 64-bit address and an endpoint follow
};

// Home Automation device ids (a node's AppTypeId).
enum ZigbeeHaDeviceId : uint16_t
{
    ZB_HA_ON_OFF_SWITCH = 0x0000,
    ZB_HA_LEVEL_CONTROL_SWITCH = 0x0001,
    ZB_HA_SIMPLE_SENSOR = 0x000C,
    ZB_HA_ON_OFF_LIGHT = 0x0100,
    ZB_HA_DIMMABLE_LIGHT = 0x0101,
    ZB_HA_COLOR_DIMMABLE_LIGHT = 0x0102,
    ZB_HA_THERMOSTAT = 0x0301,
    ZB_HA_TEMPERATURE_SENSOR = 0x0302,
    ZB_HA_IAS_ZONE = 0x0402,
};

// IAS zone types (the zone's ZCL_ATTR_IAS_ZONE_TYPE).
enum ZigbeeIasZoneType : uint16_t
{
    ZB_ZONE_MOTION_SENSOR = 0x000D,
    ZB_ZONE_CONTACT_SWITCH = 0x0015,
    ZB_ZONE_FIRE_SENSOR = 0x0028,
    ZB_ZONE_WATER_SENSOR = 0x002A,
    ZB_ZONE_GAS_SENSOR = 0x002B,
    ZB_ZONE_TYPE_STANDARD_END = 0x0226,  // the first type above the standard ones
    ZB_ZONE_TYPE_MAKER_FIRST = 0x8000,   // the makers' own types run from here ...
    ZB_ZONE_TYPE_MAKER_LAST = 0xFFFE,    // ... to here; 0xFFFF is invalid
};

// IAS zone status bits (the zone's ZCL_ATTR_IAS_ZONE_STATUS and its status-change notification).
enum ZigbeeIasZoneStatus : uint16_t
{
    ZB_ZONE_STATUS_ALARM1 = 0x0001,
    ZB_ZONE_STATUS_ALARM2 = 0x0002,
    ZB_ZONE_STATUS_TAMPER = 0x0004,
    ZB_ZONE_STATUS_BATTERY_LOW = 0x0008,
};

// Battery alarm bits (the Power Configuration cluster's ZCL_ATTR_POWER_BATTERY_ALARM_MASK).
enum ZigbeeBatteryAlarm : uint8_t
{
    ZB_BATTERY_ALARM_VOLTAGE_LOW = 0x01,
};

// Power sources (the Basic cluster's ZCL_ATTR_BASIC_POWER_SOURCE).
enum ZigbeePowerSource : uint8_t
{
    ZB_POWER_MAINS_SINGLE_PHASE = 0x01,
    ZB_POWER_MAINS_THREE_PHASE = 0x02,
    ZB_POWER_BATTERY = 0x03,
    ZB_POWER_DC_SOURCE = 0x04,
};

// The power descriptor's fields: the current power source's bits and the charge levels.
enum ZdoPowerDescriptor : uint8_t
{
    ZDO_POWER_SOURCE_MAINS = 0x01,
    ZDO_POWER_SOURCE_RECHARGEABLE_BATTERY = 0x02,
    ZDO_POWER_SOURCE_DISPOSABLE_BATTERY = 0x04,
    ZDO_POWER_LEVEL_CRITICAL = 0x00,
    ZDO_POWER_LEVEL_33_PERCENT = 0x04,
    ZDO_POWER_LEVEL_66_PERCENT = 0x08,
    ZDO_POWER_LEVEL_100_PERCENT = 0x0C,
};

// Permit-join times, in seconds: 0 closes the network; 255 keeps it open until closed.
enum ZigbeePermitJoin : uint8_t
{
    ZB_PERMIT_JOIN_CLOSE = 0,
    ZB_PERMIT_JOIN_FOREVER = 255,
};

// Options of a ZDO Mgmt_Leave_req.
enum ZdoLeaveOption : uint8_t
{
    ZDO_LEAVE_REJOIN_JOB = 0x20,  // the option byte of the rejoin job; such a node is not kept for removal
    ZDO_LEAVE_REMOVE_CHILDREN = 0x40,
};

// The radio library's status of a call or of a frame's delivery (an ACK frame's status).
enum ZigbeeStackStatus : uint8_t
{
    ZB_STACK_SUCCESS = 0x00,
    ZB_STACK_DELIVERY_FAILED = 0x66,
};

// The radio library's report of a device joining or leaving: its status and its join decision.
// Only the codes the engine tells apart are named.
enum ZigbeeJoinStatus : uint8_t
{
    ZB_JOIN_STATUS_DEVICE_LEFT = 0x02,
    ZB_JOIN_STATUS_UNSECURED_REJOIN = 0x03,
};
enum ZigbeeJoinDecision : uint8_t
{
    ZB_JOIN_DECISION_JOINED = 0x00,
    ZB_JOIN_DECISION_NO_ACTION = 0x03,
};

// The PAN id no network has.
enum ZigbeePanId : uint16_t
{
    ZB_PAN_ID_NONE = 0xFFFF,
};

// Thermostat system modes (the Thermostat cluster's ZCL_ATTR_THERMOSTAT_SYSTEM_MODE).
enum ZclThermostatSystemMode : uint8_t
{
    ZCL_SYSTEM_MODE_OFF = 0x00,
    ZCL_SYSTEM_MODE_AUTO = 0x01,
    ZCL_SYSTEM_MODE_COOL = 0x03,
    ZCL_SYSTEM_MODE_HEAT = 0x04,
    ZCL_SYSTEM_MODE_EMERGENCY_HEATING = 0x05,
    ZCL_SYSTEM_MODE_PRECOOLING = 0x06,
    ZCL_SYSTEM_MODE_FAN_ONLY = 0x07,
};

// Queue priorities of the Zigbee jobs (lower runs first; the job framework's default is
// Job::kPriorityDefault, 50). A poll or a rediscover raised above its own priority is requeued,
// not dropped, when it is aborted.
enum enumZigbeeJobPriority : uint8_t
{
    ZIGBEE_PRIORITY_POLL_ASKED = 20,  // a poll that a finished command's follow-up step asks for
    ZIGBEE_PRIORITY_REDISCOVER = 99,  // asking an unknown sender for its EUI-64, just ahead of the routine polls
    ZIGBEE_PRIORITY_POLL = 100,       // the routine poll, at Job::kPriorityLow
};
}  // namespace HX

#endif
