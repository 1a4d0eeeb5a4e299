// HX::Device_Action: one action of a device's service, tying the service to the action's
// description and, once the device's implementations are matched, to the implementation action.
#ifndef HUBRIX_DEVICES_DEVICE_ACTION_H
#define HUBRIX_DEVICES_DEVICE_ACTION_H

namespace HX
{
class Device_Service;
class ImplAction;
class UPnPAction;

class Device_Action
{
public:
    // An action of pDevice_Service described by pUPnPAction (may be null); no implementation yet.
    Device_Action(Device_Service* pDevice_Service, UPnPAction* pUPnPAction)
        : m_pDevice_Service(pDevice_Service), m_pUPnPAction(pUPnPAction)
    {
    }

    Device_Action(const Device_Action&) = delete;
    Device_Action& operator=(const Device_Action&) = delete;

    Device_Service* m_pDevice_Service;     // the owning service
    UPnPAction* m_pUPnPAction;             // the description's action; not owned, may be null
    ImplAction* m_pImplAction = nullptr;   // the implementation action; not owned, null until matched
};
}  // namespace HX

#endif
