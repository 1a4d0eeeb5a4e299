// The serial line's numbers by name: the bytes that frame a message, its type byte, the module's
// function ids and the transmit options of a send. Constants only, so any layer may include it.
// The values are what the module speaks and must not change.
#ifndef ZWAVE_LINK_ZWAVESERIALAPI_H
#define ZWAVE_LINK_ZWAVESERIALAPI_H

#include <stdint.h>

namespace HX
{
// The first byte on the line: a data frame starts with SOF; the other three stand alone.
enum enumZWaveFrameByte : uint8_t
{
    ZWAVE_SOF = 0x01,
    ZWAVE_ACK = 0x06,
    ZWAVE_NAK = 0x15,
    ZWAVE_CAN = 0x18
};

// The type byte of a data frame.
enum enumZWaveFrameType : uint8_t
{
    ZWAVE_TYPE_REQUEST = 0x00,
    ZWAVE_TYPE_RESPONSE = 0x01
};

// Function ids, the byte after the type: one per frame class of the link.
enum enumZWaveFunction : uint8_t
{
    FUNC_ID_SERIAL_API_GET_INIT_DATA = 0x02,
    FUNC_ID_SERIAL_API_APPL_NODE_INFORMATION = 0x03,
    FUNC_ID_APPLICATION_COMMAND_HANDLER = 0x04,
    FUNC_ID_ZW_GET_CONTROLLER_CAPABILITIES = 0x05,
    FUNC_ID_SERIAL_API_SOFT_RESET = 0x08,
    FUNC_ID_ZW_SET_RF_RECEIVE_MODE = 0x10,
    FUNC_ID_ZW_SEND_DATA = 0x13,
    FUNC_ID_ZW_SEND_DATA_MULTI = 0x14,
    FUNC_ID_ZW_GET_VERSION = 0x15,
    FUNC_ID_ZW_SEND_DATA_ABORT = 0x16,
    FUNC_ID_ZW_RF_POWER_LEVEL_SET = 0x17,
    FUNC_ID_ZW_SEND_DATA_ROUTED = 0x19,  // one node over an explicit route
    FUNC_ID_ZW_GET_RANDOM = 0x1C,
    FUNC_ID_MEMORY_GET_ID = 0x20,
    FUNC_ID_MEMORY_GET_BYTE = 0x21,
    FUNC_ID_MEMORY_PUT_BYTE = 0x22,
    FUNC_ID_MEMORY_GET_BUFFER = 0x23,
    FUNC_ID_MEMORY_PUT_BUFFER = 0x24,
    FUNC_ID_ZW_GET_NODE_PROTOCOL_INFO = 0x41,
    FUNC_ID_ZW_SET_DEFAULT = 0x42,
    FUNC_ID_ZW_REPLICATION_COMMAND_COMPLETE = 0x44,
    FUNC_ID_ZW_REPLICATION_SEND_DATA = 0x45,
    FUNC_ID_ZW_ASSIGN_RETURN_ROUTE = 0x46,
    FUNC_ID_ZW_DELETE_RETURN_ROUTE = 0x47,
    FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE = 0x48,
    FUNC_ID_ZW_APPLICATION_UPDATE = 0x49,
    FUNC_ID_ZW_ADD_NODE_TO_NETWORK = 0x4A,
    FUNC_ID_ZW_REMOVE_NODE_FROM_NETWORK = 0x4B,
    FUNC_ID_ZW_CONTROLLER_CHANGE = 0x4D,
    FUNC_ID_ZW_SET_LEARN_MODE = 0x50,
    FUNC_ID_ZW_ENABLE_SUC = 0x52,
    FUNC_ID_ZW_REQUEST_NETWORK_UPDATE = 0x53,
    FUNC_ID_ZW_SET_SUC_NODE_ID = 0x54,
    FUNC_ID_ZW_GET_SUC_NODE_ID = 0x56,
    FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE_DIRECT = 0x5A,
    FUNC_ID_ZW_REQUEST_NODE_INFO = 0x60,
    FUNC_ID_ZW_REMOVE_FAILED_NODE_ID = 0x61,
    FUNC_ID_ZW_REPLACE_FAILED_NODE = 0x63,
    FUNC_ID_ZW_FIRMWARE_UPDATE_NVM = 0x78,
    FUNC_ID_ZW_GET_ROUTING_INFO = 0x80,
    FUNC_ID_APPLICATION_COMMAND_HANDLER_BRIDGE = 0xA8,
    FUNC_ID_ZW_SEND_DATA_BRIDGE = 0xA9,
    FUNC_ID_ZW_WATCHDOG_ENABLE = 0xB6,
    FUNC_ID_ZW_WATCHDOG_KICK = 0xB8
};

// Statuses of a neighbour update's callback (Request Node Neighbor Update and its direct form).
enum enumZWaveNeighborUpdateStatus : uint8_t
{
    REQUEST_NEIGHBOR_UPDATE_STARTED = 0x21,
    REQUEST_NEIGHBOR_UPDATE_DONE = 0x22,
    REQUEST_NEIGHBOR_UPDATE_FAILED = 0x23
};

// Statuses of an Application Update: the network changed under the controller (another
// controller made itself the SUC, deleted or added a node), or a Request Node Info was answered.
enum enumZWaveApplicationUpdateStatus : uint8_t
{
    UPDATE_STATE_SUC_ID = 0x10,
    UPDATE_STATE_DELETE_DONE = 0x20,
    UPDATE_STATE_NEW_ID_ASSIGNED = 0x40,
    UPDATE_STATE_NODE_INFO_REQ_FAILED = 0x81,
    UPDATE_STATE_NODE_INFO_RECEIVED = 0x84
};

// Transmit option bits of a send.
enum enumZWaveTransmitOption : uint8_t
{
    TRANSMIT_OPTION_ACK = 0x01,
    TRANSMIT_OPTION_LOW_POWER = 0x02,
    TRANSMIT_OPTION_AUTO_ROUTE = 0x04,
    TRANSMIT_OPTION_NO_ROUTE = 0x10,  // direct only
    TRANSMIT_OPTION_EXPLORE = 0x20,
    // The usual send: acknowledged by the node, routed as the module sees fit.
    TRANSMIT_OPTIONS_ACK_AUTO_ROUTE = TRANSMIT_OPTION_ACK | TRANSMIT_OPTION_AUTO_ROUTE
};
}  // namespace HX

#endif
