// HX::Device_Variable: one state variable of a device's service.
//
// Only what the engine's alarm 48 reads is declared so far: the device it belongs to.
#ifndef HUBRIX_DEVICES_DEVICE_VARIABLE_H
#define HUBRIX_DEVICES_DEVICE_VARIABLE_H

namespace HX
{
class Device_Basic;

class Device_Variable
{
public:
    Device_Basic* m_pDevice_Basic = nullptr;  // the device of the variable's service; not owned
};
}  // namespace HX

#endif
