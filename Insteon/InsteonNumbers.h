// Numbers of the Insteon protocols the stack speaks: the serial modem's command bytes, the
// command bytes (cmd1) of the messages sent to and received from devices, the message-flag bits,
// the device categories and the link-record flags, which are the values on the wire; and the queue
// priorities of the network's jobs. A header of constants only.
#ifndef INSTEON_INSTEONNUMBERS_H
#define INSTEON_INSTEONNUMBERS_H

namespace HX
{
// The byte that starts every message on the modem's serial line.
constexpr unsigned char IM_START = 0x02;

// Modem command bytes: 0x50-0x58 come from the modem unasked; 0x60 and above are sent by the host
// and echoed by the modem with ACK or NAK.
enum InsteonModemCommand : unsigned char
{
    IM_STANDARD_MESSAGE = 0x50,       // a standard message from a device
    IM_EXTENDED_MESSAGE = 0x51,       // an extended message from a device
    IM_X10_RECEIVED = 0x52,
    IM_ALL_LINKING_COMPLETED = 0x53,
    IM_BUTTON_EVENT = 0x54,
    IM_ALL_LINK_RECORD = 0x57,        // a record of the modem's link database
    IM_GET_VERSION = 0x60,            // get modem info: id, category, subcategory, firmware
    IM_SEND_MESSAGE = 0x62,           // send a standard or extended message to a device
    IM_SEND_X10 = 0x63,
    IM_START_ALL_LINKING = 0x64,
    IM_CANCEL_ALL_LINKING = 0x65,
    IM_RESET = 0x67,
    IM_GET_FIRST_ALL_LINK = 0x69,
    IM_GET_NEXT_ALL_LINK = 0x6A,
    IM_MANAGE_ALL_LINK_RECORD = 0x6F,
};

// Command bytes (cmd1) of device messages.
enum InsteonDeviceCommand : unsigned char
{
    IN_CMD_SET_BUTTON_PRESSED_RESPONDER = 0x01,   // broadcast: the set button was pressed
    IN_CMD_SET_BUTTON_PRESSED_CONTROLLER = 0x02,
    IN_CMD_ID_REQUEST = 0x10,
    IN_CMD_ON = 0x11,
    IN_CMD_OFF = 0x13,
    IN_CMD_STATUS_REQUEST = 0x19,
    IN_CMD_EXTENDED_SET = 0x20,                   // cmd2 0x06 / 0x07: stay awake / stop staying awake
    IN_CMD_READ_WRITE_ALDB = 0x2F,                // extended: read or write the device's link database
    IN_CMD_THERMOSTAT_CONTROL = 0x6B,
    IN_CMD_THERMOSTAT_SET_COOL_SETPOINT = 0x6C,
    IN_CMD_THERMOSTAT_SET_HEAT_SETPOINT = 0x6D,
};

// The second command byte (cmd2) of a thermostat control message: what it asks or sets.
enum InsteonThermostatControl : unsigned char
{
    IN_THERMOSTAT_GET_MODE = 0x02,
    IN_THERMOSTAT_GET_AMBIENT = 0x03,           // the reply's cmd2 is twice the temperature
    IN_THERMOSTAT_MODE_HEAT = 0x04,
    IN_THERMOSTAT_MODE_COOL = 0x05,
    IN_THERMOSTAT_MODE_AUTO = 0x06,
    IN_THERMOSTAT_FAN_ON = 0x07,
    IN_THERMOSTAT_FAN_AUTO = 0x08,
    IN_THERMOSTAT_MODE_OFF = 0x09,
    IN_THERMOSTAT_GET_EQUIPMENT_STATE = 0x0D,
    IN_THERMOSTAT_GET_FAN_SPEED = 0x12
};

// Message-flag bits.
enum InsteonMessageFlags : unsigned char
{
    IN_FLAG_BROADCAST_OR_NAK = 0x80,
    IN_FLAG_GROUP = 0x40,
    IN_FLAG_ACK = 0x20,
    IN_FLAG_TYPE_MASK = 0xE0,                     // bits 7-5: the message type
    IN_FLAG_EXTENDED = 0x10,
    IN_FLAGS_STANDARD_MAX_HOPS = 0x0F,            // a standard message, 3 hops left of 3
    IN_FLAGS_EXTENDED_MAX_HOPS = 0x1F,            // the same, extended
};

// Device categories (a device's first identity byte; the second is its subcategory).
enum InsteonDeviceCategory : unsigned char
{
    IN_CAT_GENERALIZED_CONTROLLER = 0x00,
    IN_CAT_DIMMABLE_LIGHTING = 0x01,
    IN_CAT_SWITCHED_LIGHTING = 0x02,
    IN_CAT_CLIMATE_CONTROL = 0x05,
    IN_CAT_SENSORS_ACTUATORS = 0x07,
    IN_CAT_WINDOW_COVERING = 0x0E,
    IN_CAT_SECURITY = 0x10,
    IN_CAT_UNKNOWN = 0xFF,                        // not learned yet
};

// Subcategories (a device's second identity byte) the stack treats apart, with their category.
enum InsteonDeviceSubcategory : unsigned char
{
    IN_SUB_ACCESS_POINT = 0x0B,                   // IN_CAT_GENERALIZED_CONTROLLER
    IN_SUB_SIX_BUTTON_CONTROLLER = 0x05,          // IN_CAT_GENERALIZED_CONTROLLER: a keypad of 6 buttons
    IN_SUB_DIMMER_KEYPAD = 0x09,                  // IN_CAT_DIMMABLE_LIGHTING: a dimmer with scene buttons
    IN_SUB_SWITCH_KEYPAD = 0x0F,                  // IN_CAT_SWITCHED_LIGHTING: a switch with 4 scene buttons
    IN_SUB_SENSOR_RELAY = 0x00,                   // IN_CAT_SENSORS_ACTUATORS: a sensor input and a relay
};

// Flags of a link record: in use, and controller or responder.
enum InsteonLinkRecordFlags : unsigned char
{
    IN_LINK_IN_USE = 0x80,
    IN_LINK_CONTROLLER = 0xE2,                    // in use, controller
    IN_LINK_RESPONDER = 0xA2,                     // in use, responder
};

// The ramp rate (a link record's second data byte) of the scene links the stack writes.
constexpr unsigned char IN_LINK_RAMP_RATE = 0x1B;

// What the extended read/write-database command (IN_CMD_READ_WRITE_ALDB) does: its D2 byte.
enum InsteonAldbRequest : unsigned char
{
    IN_ALDB_READ = 0x00,                          // D2: read the records (from D3 D4, all when 0)
    IN_ALDB_RECORD = 0x01,                        // D2: a record in the device's reply
    IN_ALDB_WRITE = 0x02,                         // D2: write D6 bytes at D3 D4
};

// Link codes of the modem's start-linking command and of its all-linking-completed report.
enum InsteonLinkCode : unsigned char
{
    IM_LINK_EITHER = 0x03,          // controller or responder, as the other side decides
    IM_LINK_DELETED = 0xFF,         // start linking: delete; completed: a link was deleted
};

// Control codes of the modem's manage-link-record command.
enum InsteonManageRecordCode : unsigned char
{
    IM_RECORD_ADD_RESPONDER = 0x41,
    IM_RECORD_DELETE = 0x80,
};

// Queue priorities of the network's jobs, by what the job is for (lower runs first; the engine's
// default is 50, Job::kPriorityDefault, and a routine poll runs at Job::kPriorityLow, 100). Code
// also recognises a job by some of them.
enum InsteonJobPriority : unsigned char
{
    INSTEON_PRIORITY_STAY_AWAKE = 5,        // the stay-awake message a configuration sends a device first
    INSTEON_PRIORITY_MODEM = 10,            // the modem's own work: initialise, link-database walk, linking
    INSTEON_PRIORITY_CONFIGURE_ASKED = 15,  // a device's configuration someone waits for
    INSTEON_PRIORITY_POLL_ASKED = 20,       // a poll the user asks for: its end moves the data version
    // A send that the node did not answer is queued again at INSTEON_PRIORITY_RETRY, unless it runs
    // ahead of this (the stay-awake, the sends of a configuration someone waits for): those keep their place.
    INSTEON_PRIORITY_RETRY_KEEPS_PLACE = 25,
    INSTEON_PRIORITY_SEND = 35,             // a command to a device: an action, a raw send, a failed command again
    INSTEON_PRIORITY_CONFIGURE = 40,        // a configuration nobody waits for
    INSTEON_PRIORITY_RETRY = 70,            // a send or a frame tried again after a failure
    INSTEON_PRIORITY_POLL = 100,            // a routine poll from the poll loop: Job::kPriorityLow
};
}  // namespace HX

#endif
