// HX::DelayedActionRequest: the data of engine alarm 39, an action to run later on a device.
//
// The alarm's receiver runs it with JobHandler_Hubrix::RunActionAndRelease(m_pDevice, m_sServiceId,
// m_sAction, &m_hxc_Arguments, ...) and then deletes the record, which frees the argument values.
#ifndef HUBRIX_DEVICES_DELAYEDACTIONREQUEST_H
#define HUBRIX_DEVICES_DELAYEDACTIONREQUEST_H

#include <string.h>

#include <string>

#include "hxc.h"

namespace HX
{
class Device_Basic;

class DelayedActionRequest
{
public:
    DelayedActionRequest(Device_Basic* pDevice, const char* sServiceId, const char* sAction)
        : m_pDevice(pDevice), m_sServiceId(sServiceId ? sServiceId : ""), m_sAction(sAction ? sAction : "")
    {
    }

    // Frees the argument values (strdup'd texts) with the list.
    ~DelayedActionRequest() { m_hxc_Arguments.Free(true); }

    DelayedActionRequest(const DelayedActionRequest&) = delete;
    DelayedActionRequest& operator=(const DelayedActionRequest&) = delete;

    // Adds one argument; the value is copied.
    void AddArgument(const char* sName, const char* sValue)
    {
        m_hxc_Arguments.Assign(strdup(sValue ? sValue : ""), 0, sName, false, 0);
    }

    Device_Basic* m_pDevice;                       // not owned
    std::string m_sServiceId;
    std::string m_sAction;
    hxc m_hxc_Arguments{nullptr, false, 5};         // value: owned text, name: argument name
};
}  // namespace HX

#endif
