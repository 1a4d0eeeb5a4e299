#include "Bluetooth/BluetoothDeviceTable.h"

#include "Bluetooth/BluetoothNode.h"

namespace HX
{
BluetoothDeviceTable::~BluetoothDeviceTable()
{
    for (auto& entry : m_mapNodes)
        delete entry.second;
    m_mapNodes.clear();
    m_mapScanResults.clear();
}
}  // namespace HX
