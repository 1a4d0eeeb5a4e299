#include "Bluetooth/BluetoothCharacteristic.h"

#include "Bluetooth/BluetoothService.h"

namespace HX
{
BluetoothCharacteristic::BluetoothCharacteristic(BluetoothService* pService, const std::string& sUUID,
                                                 unsigned short iHandle, unsigned char iProperties,
                                                 unsigned short iValueHandle, unsigned short iEndHandle)
    : m_pService(pService),
      m_pNode(pService ? pService->m_pNode : nullptr),
      m_sUUID(sUUID),
      m_iHandle(iHandle),
      m_iProperties(iProperties),
      m_iValueHandle(iValueHandle),
      m_iEndHandle(iEndHandle)
{
}
}  // namespace HX
