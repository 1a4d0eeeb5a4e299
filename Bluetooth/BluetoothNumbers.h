// Numbers of the Bluetooth LE protocols the stack speaks: the 16-bit UUIDs of the GATT services,
// characteristics and descriptors it knows, the client-configuration bits, the advertising-data
// types and flags, and the scan parameters it sets. They are the values on the air; the queue
// priorities of the network's jobs close the list. A header of constants only.
#ifndef BLUETOOTH_BLUETOOTHNUMBERS_H
#define BLUETOOTH_BLUETOOTHNUMBERS_H

#include <stdint.h>

namespace HX
{
// 16-bit UUIDs of GATT services.
enum BleServiceUuid : uint32_t
{
    BLE_SERVICE_GENERIC_ACCESS = 0x1800,
    BLE_SERVICE_DEVICE_INFORMATION = 0x180A,
    BLE_SERVICE_HEART_RATE = 0x180D,
    BLE_SERVICE_REVOGI = 0xFFF0,  // the maker-defined service of the colour bulb
};

// 16-bit UUIDs of GATT characteristics.
enum BleCharacteristicUuid : uint32_t
{
    BLE_CHAR_DEVICE_NAME = 0x2A00,
    BLE_CHAR_APPEARANCE = 0x2A01,
    BLE_CHAR_SYSTEM_ID = 0x2A23,
    BLE_CHAR_MODEL_NUMBER = 0x2A24,
    BLE_CHAR_SERIAL_NUMBER = 0x2A25,
    BLE_CHAR_FIRMWARE_REVISION = 0x2A26,
    BLE_CHAR_HARDWARE_REVISION = 0x2A27,
    BLE_CHAR_SOFTWARE_REVISION = 0x2A28,
    BLE_CHAR_MANUFACTURER_NAME = 0x2A29,
    BLE_CHAR_HEART_RATE_MEASUREMENT = 0x2A37,
    BLE_CHAR_REVOGI_WRITE = 0xFFF3,   // the bulb's command characteristic
    BLE_CHAR_REVOGI_NOTIFY = 0xFFF4,  // the bulb's answers
};

// 16-bit UUIDs of GATT characteristic descriptors.
enum BleDescriptorUuid : uint32_t
{
    BLE_DESC_EXTENDED_PROPERTIES = 0x2900,
    BLE_DESC_USER_DESCRIPTION = 0x2901,
    BLE_DESC_CLIENT_CONFIGURATION = 0x2902,
    BLE_DESC_SERVER_CONFIGURATION = 0x2903,
};

// Bits of the client characteristic configuration value.
enum BleClientConfiguration : unsigned short
{
    BLE_CCC_NOTIFY = 0x0001,
    BLE_CCC_INDICATE = 0x0002,
};

// Advertising-data structure types and the bits of the Flags structure.
enum BleAdvertisingData : uint8_t
{
    BLE_AD_FLAGS = 0x01,
    BLE_AD_SHORT_NAME = 0x08,
    BLE_AD_COMPLETE_NAME = 0x09,
    BLE_AD_FLAG_LIMITED_DISCOVERABLE = 0x01,
    BLE_AD_FLAG_GENERAL_DISCOVERABLE = 0x02,
};

// Scan parameters of the adapter's LE scan.
enum BleScanParameter : uint8_t
{
    BLE_SCAN_PASSIVE = 0x00,
    BLE_SCAN_ACTIVE = 0x01,
    BLE_SCAN_DISABLE = 0x00,
    BLE_SCAN_ENABLE = 0x01,
    BLE_SCAN_FILTER_DUPLICATES = 0x01,
    BLE_OWN_ADDRESS_PUBLIC = 0x00,
    BLE_SCAN_ACCEPT_ALL = 0x00,
};

// Queue priorities of the Bluetooth jobs (lower runs first; the job framework's default is
// Job::kPriorityDefault, 50).
enum enumBluetoothJobPriority : uint8_t
{
    BLUETOOTH_PRIORITY_POLL_ASKED = 20,  // a poll that a finished command's follow-up step asks for
    BLUETOOTH_PRIORITY_POLL = 100,       // the routine poll, at Job::kPriorityLow
};
}  // namespace HX

#endif
