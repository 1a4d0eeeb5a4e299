// HX::Child_Devices: a collector of a parent device's child devices. A plug-in or a device network
// lists the children it has now; Synchronize then creates, updates and deletes the parent's
// children to match.
#ifndef HUBRIX_DEVICES_CHILD_DEVICES_H
#define HUBRIX_DEVICES_CHILD_DEVICES_H

#include <set>

#include "hxc.h"

namespace HX
{
class Child_Device;
class Device_Basic;
class JobHandler_Hubrix;

class Child_Devices
{
public:
    // An empty collector for the children of pParent (not owned; both must outlive it).
    Child_Devices(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pParent);
    // Frees the collected descriptions.
    virtual ~Child_Devices();

    Child_Devices(const Child_Devices&) = delete;
    Child_Devices& operator=(const Child_Devices&) = delete;

    // Adds one child description (every text may be null: kept empty) and returns it, owned by the
    // collector, so the caller can add variables to it.
    Child_Device* AddChild(const char* sParentID, const char* sID, const char* sDescription, const char* sFourth,
                           const char* sDeviceType, const char* sDeviceFile, const char* sJsonFile,
                           const char* sImplFile, const char* sParameters, int iPnp, bool bEmbedded, bool bInvisible);

    // Makes the parent's children match the collected list; true when anything changed, and then,
    // with bReload, writes the user data and reloads the engine. Takes "Variable" (released before
    // the write and the reload).
    bool Synchronize(bool bReload);

    // Keeps, re-creates or creates the device of pChild (under pParent's device, or the collector's
    // parent when pParent is null), then the descriptions that hang under it. Counts what it
    // created and removed, sets bChanged for a kept device whose files changed, and returns the
    // device (null when none could be made). The caller holds "Variable".
    Device_Basic* ProcessChildDevice(Child_Device* pParent, Child_Device* pChild, int& iCreated, int& iRemoved,
                                     bool& bChanged);

    JobHandler_Hubrix* m_pJobHandler_Hubrix;  // not owned
    Device_Basic* m_pDevice_Basic_Parent;     // not owned
    hxc m_hxc_Child_Device;                   // Child_Device*, in the order added; owned

private:
    // The descriptions already walked in this synchronisation: a list whose parent ids loop is
    // walked once.
    std::set<Child_Device*> m_setWalked;
};
}  // namespace HX

#endif
