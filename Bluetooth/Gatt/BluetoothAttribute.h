// HX::BluetoothAttribute: one GATT attribute as a self-contained record (its handle, its type and
// its own copy of the value), and a table of such records keyed by handle.
#ifndef BLUETOOTH_BLUETOOTHATTRIBUTE_H
#define BLUETOOTH_BLUETOOTHATTRIBUTE_H

#include <stdint.h>

#include <map>

#include "uuid.h"

namespace HX
{
class BluetoothAttribute
{
public:
    // Copies iSize bytes of pData (null only with iSize 0).
    BluetoothAttribute(uint16_t iHandle, const bt_uuid_t& uuid, const uint8_t* pData, uint32_t iSize);
    BluetoothAttribute(const BluetoothAttribute&) = delete;
    BluetoothAttribute& operator=(const BluetoothAttribute&) = delete;
    ~BluetoothAttribute();

    uint16_t m_iHandle;
    bt_uuid_t m_uuid;
    uint32_t m_iSize;
    uint8_t* m_pData;  // owned, m_iSize bytes
};

// Owned records by handle.
using BluetoothAttributeTable = std::map<uint16_t, BluetoothAttribute*>;

// Stores pAttribute (owned from then on) under its handle. True when a record stored there before
// was replaced (and deleted); false when there was none or pAttribute is null.
bool AddAttribute(BluetoothAttributeTable& table, BluetoothAttribute* pAttribute);
// The record under iHandle, or null.
BluetoothAttribute* FindAttribute(BluetoothAttributeTable& table, uint16_t iHandle);
// Deletes every record and empties the table.
void ClearAttributes(BluetoothAttributeTable& table);
}  // namespace HX

#endif
