#include "Engine/Device_Interface.h"

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Lua/LuaInterface.h"
#include "NotBuilt.h"

namespace HX
{
namespace
{
kolder_pthread_mutex_t* VariableMutexOf(Device_Hubrix* pDevice_Hubrix)
{
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    JobHandler_Hubrix* pEngine = pDevice ? pDevice->m_pJobHandler_Hubrix : nullptr;
    return pEngine ? &pEngine->m_mutexVariable : nullptr;
}
}  // namespace

Device_Interface::Device_Interface(Device_Hubrix* pDevice_Hubrix)
    : m_pDevice_Hubrix(pDevice_Hubrix), m_hxc_HxImplementation(VariableMutexOf(pDevice_Hubrix), false, 5)
{
}

Device_Interface::~Device_Interface()
{
    delete m_pLuaInterface;
}

bool Device_Interface::StartLua()
{
    HX_NOT_BUILT("Device_Interface::StartLua");
    return false;
}
}  // namespace HX
