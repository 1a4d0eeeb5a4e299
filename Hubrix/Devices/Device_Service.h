// HX::Device_Service: one service of a device: its state variables and actions by name, its link
// to the service description, its UPnP subscription flag and its restore point.
//
// Locking: the lists are guarded by the engine's "Variable" (Assign takes it); lookups take no
// lock, their callers hold it where the lists may grow.
#ifndef HUBRIX_DEVICES_DEVICE_SERVICE_H
#define HUBRIX_DEVICES_DEVICE_SERVICE_H

#include <optional>
#include <string>

#include "hxc.h"

namespace HX
{
class Device_Action;
class Device_Basic;
class Device_Variable;
class ImplService;
class UPnPService;

class Device_Service
{
public:
    // A service sServiceId of pDevice (made only by Device_Basic::GetDevice_Service): no
    // description, no variables or actions, no subscription, no restore point.
    Device_Service(Device_Basic* pDevice, const char* sServiceId);

    // Destroys the variables (not their watchers) and the device actions.
    ~Device_Service();

    Device_Service(const Device_Service&) = delete;
    Device_Service& operator=(const Device_Service&) = delete;

    // The variable named sName; with bCreate a missing one is made (described by the engine's
    // service description, if any) and appended. Null otherwise.
    Device_Variable* GetDevice_Variable(const char* sName, bool bCreate);

    // The device action named sName; with bCreate and a description a missing one is made with the
    // description's action of that name (may be null). Null otherwise.
    Device_Action* GetDevice_Action(const char* sName, bool bCreate);

    // Records whether a UPnP control point subscribed to the service (logged when it changes).
    void m_bHasSubscriptions_set(bool bHasSubscriptions);

    // Links the service and its variables to the engine's description of the service id, creates
    // the variables the description gives a default value, and stores their short codes.
    void MatchupUpnpServices();

    // Remembers how the switch or dimmer is now (SwitchPower1 and Dimming1 only); false when the
    // service is another one or neither level is known. Takes "Variable".
    bool CreateRestorePoint();

    // Returns the device to the restore point through the action router and drops the point;
    // false when there was none. Takes "Variable", released around the action.
    bool GotoRestorePoint();

    // Drops the restore point; the device's temporary-setting flag follows its services. Takes
    // "Variable".
    void ResetRestorePoint();

    std::string m_sServiceId;                   // also the service's name in the device's list
    UPnPService* m_pUPnPService = nullptr;      // description, null until matched; not owned
    ImplService* m_pImplService = nullptr;      // the implementation's records, null until matched; not owned
    hxc m_hxc_Device_Variable;                  // Device_Variable by name; owned
    hxc m_hxc_Device_Action;                    // Device_Action by name; owned
    Device_Basic* m_pDevice_Basic;              // the owning device
    bool m_bHasSubscriptions = false;
    std::optional<std::string> m_sRestorePoint; // the level to return to, none when none
};
}  // namespace HX

#endif
