// HX::UPnPDevice: a device found by UPnP discovery on the network or on a peer controller.
//
// Only what the engine's lookups use is declared so far.
#ifndef HUBRIX_DEVICES_UPNPDEVICE_H
#define HUBRIX_DEVICES_UPNPDEVICE_H

#include <string>

namespace HX
{
class Device_Basic;

class UPnPDevice
{
public:
    UPnPDevice() = default;
    virtual ~UPnPDevice();

    UPnPDevice(const UPnPDevice&) = delete;
    UPnPDevice& operator=(const UPnPDevice&) = delete;

    // The device's IP address: its own, else its parent's, else its model device's; null when
    // none is known.
    const char* m_szIp_get();

    std::string m_sUDN;                       // the device's UDN
    bool m_bRegistered = false;               // a peer controller accepted this controller as master
    Device_Basic* m_pDevice_Basic = nullptr;  // the model device that stands for it; not owned
};
}  // namespace HX

#endif
