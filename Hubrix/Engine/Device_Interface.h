// HX::Device_Interface: the Lua side of a top-level described device.
//
// Only what the engine's alarm 5 calls is declared so far.
#ifndef HUBRIX_ENGINE_DEVICE_INTERFACE_H
#define HUBRIX_ENGINE_DEVICE_INTERFACE_H

namespace HX
{
class Device_Interface
{
public:
    virtual ~Device_Interface() = default;

    // Starts the device's Lua (engine alarm 5, 5 s after its interface was made); true on success.
    bool StartLua();
};
}  // namespace HX

#endif
