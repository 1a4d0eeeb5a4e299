// The devices of the user data that are not deleted, in list order, taken under "Variable". Devices
// are never freed while the engine runs (a deleted one stays in memory), so the pointers outlive
// the lock and the passes over them (house modes, energy) need not hold it; the list itself may
// grow meanwhile.
#ifndef HUBRIX_USERDATA_LIVEDEVICES_H
#define HUBRIX_USERDATA_LIVEDEVICES_H

#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "UserData/UserData.h"

namespace HX
{
inline std::vector<Device_Basic*> LiveDevices(NetworkHost* pEngine)
{
    std::vector<Device_Basic*> vect;
    if (!pEngine || !pEngine->m_pUserData_get())
        return vect;
    KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
    const hxc& list = pEngine->m_pUserData_get()->m_hxc_Device_Basic;
    for (int i = 0; i < list.m_iCount; ++i)
    {
        auto* pDevice = static_cast<Device_Basic*>(list.m_pPointers[i]);
        if (pDevice && !pDevice->m_bDeleted)
            vect.push_back(pDevice);
    }
    return vect;
}
}  // namespace HX

#endif
