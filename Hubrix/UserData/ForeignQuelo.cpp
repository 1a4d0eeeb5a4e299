#include "UserData/ForeignQuelo.h"

#include "Devices/ForeignQueloSlaveDevice.h"
#include "Engine/JobHandler_Hubrix.h"

namespace HX
{
ForeignQuelo::ForeignQuelo(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic)
    : m_hxc_ForeignQueloSlaveDevice(pJobHandler_Hubrix ? &pJobHandler_Hubrix->m_mutexVariable : nullptr, false, 5),
      m_pDevice_Basic(pDevice_Basic)
{
}

ForeignQuelo::~ForeignQuelo()
{
    for (int i = 0; i < m_hxc_ForeignQueloSlaveDevice.m_iCount; ++i)
        delete static_cast<ForeignQueloSlaveDevice*>(m_hxc_ForeignQueloSlaveDevice.m_pPointers[i]);
    m_hxc_ForeignQueloSlaveDevice.Free(false);
}
}  // namespace HX
