// HX::Device_Interface: the Lua side of a top-level device that has one.
//
// Only what the device model reads is declared so far: whether the device's Lua failed to load
// and whether it reports a communication failure.
#ifndef HUBRIX_ENGINE_DEVICE_INTERFACE_H
#define HUBRIX_ENGINE_DEVICE_INTERFACE_H

namespace HX
{
class Device_Interface
{
public:
    Device_Interface() = default;

    Device_Interface(const Device_Interface&) = delete;
    Device_Interface& operator=(const Device_Interface&) = delete;

    bool m_bFailedToLoad = false;  // loading the device's Lua implementation failed
    bool m_bCommFailure = false;   // the Lua side reports a communication failure
};
}  // namespace HX

#endif
