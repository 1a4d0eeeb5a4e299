// HX::VVCallback: a C watcher of a device variable (hook kind 3).
//
// The variable calls m_pFunction with the record itself, the variable, the old and the new value
// (either may be null) after a change, without holding "Variable" on the change path's behalf.
#ifndef HUBRIX_DEVICES_VVCALLBACK_H
#define HUBRIX_DEVICES_VVCALLBACK_H

namespace HX
{
class Device_Variable;

struct VVCallback
{
    typedef void (*Function_t)(VVCallback* pRecord, Device_Variable* pVariable, const char* sOldValue,
                               const char* sNewValue);

    void* m_pContext = nullptr;        // the watcher's own data
    Function_t m_pFunction = nullptr;  // called once per change
};
}  // namespace HX

#endif
