// HX::Network: the one door through which the engine knows a device network (Z-Wave, Insteon,
// Zigbee, Bluetooth LE, infrared, cameras).
//
// The engine starts each network, routes every device action to the networks in start order until
// one takes it, shows the controller's indicator through them, asks them to let a device go when
// it is deleted, and reloads and stops them; it never reaches a network's inner layers. What only
// one network offers the engine stays a method of that network's top class.
#ifndef HUBRIX_ENGINE_NETWORK_H
#define HUBRIX_ENGINE_NETWORK_H

namespace HX
{
class Device_Basic;
class Device_Hubrix;
class Event;
class Scene_Entry;
class UPnPActionWrapper;

// One device action as the router hands it to the networks. Nothing here is owned.
struct NetworkAction
{
    Device_Hubrix* m_pDevice_Hubrix = nullptr;  // the target's engine companion (for a network
                                                // service addressed to the controller: the network device's)
    Device_Basic* m_pDevice = nullptr;          // the target device (m_pDevice_Hubrix's)
    UPnPActionWrapper* m_pWrapper = nullptr;    // the request; the taker writes the outcome and job id here
    Event* m_pEvent = nullptr;                  // the event that runs the action, or null
    Scene_Entry* m_pScene_Entry = nullptr;      // the scene entry that runs the action, or null
    const char* m_sServiceId = "";              // as the action rules left them
    const char* m_sAction = "";
};

class Network
{
public:
    Network() = default;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Brings the network up and waits for its hardware; true when it runs or no hardware is
    // present, false when it cannot be brought up (the engine then marks the network device failed).
    virtual bool Start() = 0;
    // The engine reloads: the network ends its threads and jobs; its devices stay as they are.
    virtual void Reload() = 0;
    // The engine stops: the network ends for good and frees itself; the caller forgets its pointer.
    virtual void Shutdown() = 0;

    // Carries out the action when its target is one of the network's own; true when it took the
    // action (the outcome is in the wrapper), false to leave it to the next network.
    virtual bool RouteAction(const NetworkAction& action) = 0;
    // True when pDevice (may be null) is the network's own: its network device or a device below it.
    virtual bool OwnsDevice(Device_Basic* pDevice) const = 0;
    // pDevice (the network's own or not) is being deleted: the network asks its node to leave.
    // True when the network removes the device itself once the node has gone, bResult telling
    // whether the leave could be asked; false when the engine deletes the device now.
    virtual bool RemoveDevice(Device_Basic* pDevice, bool& bResult) = 0;
    // Shows on the controller's indicator whether the engine runs (true once the start-up is done,
    // false when it reloads); a network without an indicator does nothing.
    virtual void ShowRunning(bool bRunning) = 0;

protected:
    // Freed through Shutdown or by its owner's own type, never through this door.
    virtual ~Network() = default;

    // True when the top-most parent of pDevice (itself when it has none) is the device of
    // pNetworkDevice; false when either is null.
    static bool IsUnder(Device_Basic* pDevice, const Device_Hubrix* pNetworkDevice);
};

// The networks that run, in start order; a small value made for one loop over them.
class NetworkList
{
public:
    // Appends p when it is not null.
    void Add(Network* p)
    {
        if (p && m_iCount < kMaxNetworks)
            m_apNetworks[m_iCount++] = p;
    }
    Network* const* begin() const { return m_apNetworks; }
    Network* const* end() const { return m_apNetworks + m_iCount; }

private:
    // Z-Wave, Insteon, Zigbee, Bluetooth, infrared, cameras.
    static constexpr int kMaxNetworks = 6;
    Network* m_apNetworks[kMaxNetworks] = {};
    int m_iCount = 0;
};
}  // namespace HX

#endif
