// HX::Child_Device: one child that a parent's owner describes to HX::Child_Devices.
#ifndef HUBRIX_DEVICES_CHILD_DEVICE_H
#define HUBRIX_DEVICES_CHILD_DEVICE_H

#include <string>
#include <utility>
#include <vector>

#include "Devices/Child_Variable.h"

namespace HX
{
class Device_Basic;

class Child_Device
{
public:
    Child_Device() = default;
    Child_Device(const Child_Device&) = delete;
    Child_Device& operator=(const Child_Device&) = delete;

    // Adds a variable value set on the device once it is kept or made, in the order added.
    void AddVariable(const std::string& sServiceId, const std::string& sVariable, const std::string& sValue)
    {
        m_vectChild_Variable.emplace_back(sServiceId, sVariable, sValue);
    }

    bool m_bProcessed = false;   // a matching existing device was kept
    bool m_bEmbedded = false;    // shown as part of its parent
    bool m_bInvisible = false;   // never shown to users
    std::string m_sParentID;     // id of the described child it hangs under; empty: the collector's parent
    std::string m_sID;           // altid, unique among its parent's children
    std::string m_sDescription;  // the name to give it
    std::string m_sFourth;       // a room name; kept, read by nothing
    std::string m_sDeviceType;
    std::string m_sDeviceFile;   // D_*.xml
    std::string m_sJsonFile;     // D_*.json
    std::string m_sImplFile;     // I_*.xml
    std::string m_sParameters;   // a variables string applied to the device
    std::vector<Child_Variable> m_vectChild_Variable;
    int m_iRoom_Num = 0;         // 0, or the room of the device a re-created one replaces
    int m_iPnp = 0;
    Device_Basic* m_pDevice_Basic = nullptr;  // kept or made during the synchronisation; not owned
};
}  // namespace HX

#endif
