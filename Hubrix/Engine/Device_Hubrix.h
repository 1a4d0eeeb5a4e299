// HX::Device_Hubrix: the run-time side of a device that has description and implementation files.
//
// Only the link to its model device is declared so far (read for log lines about the device
// that owns a Lua interface).
#ifndef HUBRIX_ENGINE_DEVICE_HUBRIX_H
#define HUBRIX_ENGINE_DEVICE_HUBRIX_H

namespace HX
{
class Device_Basic;

class Device_Hubrix
{
public:
    Device_Basic* m_pDevice_Basic = nullptr;  // the model device; not owned
};
}  // namespace HX

#endif
