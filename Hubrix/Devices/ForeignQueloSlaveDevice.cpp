#include "Devices/ForeignQueloSlaveDevice.h"

#include "Devices/Device_Basic.h"

namespace HX
{
ForeignQueloSlaveDevice::ForeignQueloSlaveDevice(Device_Basic* pDevice_Basic, ForeignQuelo* pForeignQuelo)
    : m_pDevice_Basic(pDevice_Basic), m_pForeignQuelo(pForeignQuelo)
{
    if (pDevice_Basic)
        pDevice_Basic->m_pForeignQueloSlaveDevice = this;
}
}  // namespace HX
