// A copy of a device variable's value, taken under the engine's "Variable" lock: the text that
// GetVariable returns is valid only while that lock is held, and the callers act on the value
// after letting it go (a device without an engine is read without the lock).
#ifndef HUBRIX_DEVICES_VARIABLECOPY_H
#define HUBRIX_DEVICES_VARIABLECOPY_H

#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"

namespace HX
{
// *pbPresent tells whether the variable has a value at all.
inline std::string VariableCopy(Device_Basic* pDevice, const char* sService, const char* sName,
                                bool* pbPresent = nullptr)
{
    auto pLock = LockVariable(NetworkHost::Of(pDevice->m_pJobHandler_Hubrix), __FILE__, __LINE__);
    const char* s = pDevice->GetVariable(sService, sName, false);
    if (pbPresent)
        *pbPresent = s != nullptr;
    return s ? s : "";
}
}  // namespace HX

#endif
