#include "Bluetooth/Gatt/BluetoothAttribute.h"

#include <string.h>

namespace HX
{
BluetoothAttribute::BluetoothAttribute(uint16_t iHandle, const bt_uuid_t& uuid, const uint8_t* pData, uint32_t iSize)
    : m_iHandle(iHandle), m_uuid(uuid), m_iSize(pData ? iSize : 0), m_pData(new uint8_t[pData ? iSize : 0])
{
    if (pData && iSize)
        memcpy(m_pData, pData, iSize);
}

BluetoothAttribute::~BluetoothAttribute()
{
    delete[] m_pData;
}

bool AddAttribute(BluetoothAttributeTable& table, BluetoothAttribute* pAttribute)
{
    if (!pAttribute)
        return false;
    BluetoothAttribute*& rpSlot = table[pAttribute->m_iHandle];
    const bool bReplaced = rpSlot != nullptr;
    if (rpSlot != pAttribute)
        delete rpSlot;
    rpSlot = pAttribute;
    return bReplaced;
}

BluetoothAttribute* FindAttribute(BluetoothAttributeTable& table, uint16_t iHandle)
{
    auto it = table.find(iHandle);
    return it == table.end() ? nullptr : it->second;
}

void ClearAttributes(BluetoothAttributeTable& table)
{
    for (auto& entry : table)
        delete entry.second;
    table.clear();
}
}  // namespace HX
