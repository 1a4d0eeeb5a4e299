// HX::UPnPDevice: a device found by UPnP discovery on the network or on a peer controller.
//
// The user data remembers discovered devices in its "upnp_devices" list; a device registered
// there keeps its element of that list as its JSON node.
#ifndef HUBRIX_DEVICES_UPNPDEVICE_H
#define HUBRIX_DEVICES_UPNPDEVICE_H

#include <time.h>

#include <string>

struct json_object;
struct s_UpnpDiscovery;
typedef struct s_UpnpDiscovery UpnpDiscovery;

namespace HX
{
class Device_Basic;
class JobHandler_Hubrix;

class UPnPDevice
{
public:
    UPnPDevice() = default;

    // Copies the texts (each may be null, taken as empty); discovery date and both device
    // numbers 0, no JSON node. The engine and the local device (may be null) are not owned.
    UPnPDevice(JobHandler_Hubrix* pJobHandler_Hubrix, const char* sUDN, const char* sDeviceType, const char* sURL,
               const char* sIP, const char* sFriendlyName, Device_Basic* pDevice_Basic);

    // Releases the reference held on the JSON node.
    virtual ~UPnPDevice();

    UPnPDevice(const UPnPDevice&) = delete;
    UPnPDevice& operator=(const UPnPDevice&) = delete;

    // The device's IP address: its own, else its parent's (up the parents) when that is not
    // empty, else its model device's; null when there is no model device. The text stays valid
    // until the device or its model device changes its address.
    const char* m_szIp_get();

    // Takes what an advertisement or search answer says: device type, description URL and the
    // sender's IPv4 address, each stored (and written into the JSON node) only when it changed,
    // then the discovery date. A new type or address also goes to the model device (the type only
    // when that device has none). The caller holds the engine's job mutex; "Variable" is taken
    // around the node and the model device.
    void Update(const UpnpDiscovery* pDiscovery);
    // Null is ignored; a different name is stored and written into the node as "name".
    void m_szName_set(const char* sName);
    // Null and empty texts are ignored; a different type is stored, written as "device_type" and
    // given to a model device that has no type yet.
    void m_szDeviceType_set(const char* sDeviceType);
    // Its URLBase, else the nearest parent's; null when none has one.
    const char* m_szUrlBase_get();

    // Makes pJson (may be null) the device's node, holding a reference of its own on it, so that
    // the node outlives its removal from the document while the device points at it.
    void m_pJson_set(json_object* pJson);

    std::string m_sUDN;                       // the device's UDN
    std::string m_sDeviceType;                // its UPnP device type
    std::string m_sURL;                       // its description URL
    std::string m_sIP;                        // its address
    std::string m_sFriendlyName;              // its friendly name
    time_t m_tDiscoveryDate = 0;              // when discovery last saw it; 0 for never
    int m_iDevice_Num = 0;                    // the local device made for it; 0 for none
    int m_iDevice_Num_Topmost = 0;            // that device's topmost ancestor; 0 for none
    bool m_bRegistered = false;               // a peer controller accepted this controller as master
    int m_iPeerDataVersion = 0;               // a peer controller's last DataVersion seen; 0 at first
    int m_iPeerLoadTime = 0;                  // a peer controller's last LoadTime seen; 0 at first
    Device_Basic* m_pDevice_Basic = nullptr;  // the model device that stands for it; not owned
    JobHandler_Hubrix* m_pJobHandler_Hubrix = nullptr;  // not owned
    json_object* m_pJson = nullptr;           // its "upnp_devices" element; one reference held
    std::string m_sUrlBase;                   // URLBase of its description, set once; "" for none
    std::string m_sMAC;                       // MAC of its IP in the ARP cache; "" when unknown
    UPnPDevice* m_pUPnPDevice_Parent = nullptr;  // the device whose description embeds it; not owned
    bool m_bPnpTried = false;                 // a plug-and-play match was tried in this run

private:
    // Writes sKey = sValue (a text) into the JSON node when there is one.
    void WriteNode(const char* sKey, const std::string& sValue);

    std::string m_sIpInherited;               // the model device's address last handed out
};
}  // namespace HX

#endif
