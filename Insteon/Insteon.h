// Insteon/: the Insteon network over a serial power-line modem: the modem's link, its jobs and the
// nodes; the engine reaches it through this class alone.
//
// HX::Insteon: the Insteon network device, the top-most parent of every Insteon device.
//
// It owns the network's job handler, starts it with the modem's initialise and link-database
// jobs, and takes every action on the network device or a device below it.
#ifndef INSTEON_INSTEON_H
#define INSTEON_INSTEON_H

#include "Engine/Network.h"

namespace nsJobHandler
{
class JobHandler;
}

namespace HX
{
class Device_Basic;
class Device_Hubrix;
class Event;
class Scene_Entry;
class UPnPActionWrapper;
class InsteonJobHandler;
class NetworkHost;

class Insteon : public Network
{
public:
    // The network object for the Insteon network device pDevice_Hubrix (not owned) of the engine pHost.
    Insteon(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix);
    ~Insteon() override;

    Insteon(const Insteon&) = delete;
    Insteon& operator=(const Insteon&) = delete;

    // Starts the Insteon job handler and waits for the modem; true when none is present or it
    // came up, false otherwise.
    bool Start() override;

    // Stops the Insteon stack on engine reload.
    void Reload() override;
    // Deletes this object (the job handler goes with it).
    void Shutdown() override;
    // Takes the action of the network device or of any device below it.
    bool RouteAction(const NetworkAction& action) override;
    // True for the network device and every device below it.
    bool OwnsDevice(Device_Basic* pDevice) const override;
    // An Insteon device with a node: the modem drops its link; the engine deletes the device
    // whether the modem agreed or not (false).
    bool RemoveDevice(Device_Basic* pDevice, bool& bResult) override;
    // The modem has no indicator: nothing.
    void ShowRunning(bool bRunning) override;

    // Forgets the remembered serial port, locked or not (a reset of every port).
    void ForgetComPort();

    // Carries out a device action on the Insteon device pDevice_Hubrix; the outcome is in pWrapper.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Scene_Entry* pScene_Entry);
    // The network service's actions: AddNodes, RemoveNodes, StopAddRemoveNodes, SendData,
    // ResetNetwork.
    void HandleActionRequest(UPnPActionWrapper* pWrapper);
    // With an "ID" a modem link for it; without one an add/remove job; every earlier add/remove
    // job is aborted.
    void HandleActionRequest_AddNodes(UPnPActionWrapper* pWrapper, bool bAdd, bool bStop);
    // A command to a node, a raw modem command, or ("R...") a message injected as received.
    void HandleActionRequest_SendData(UPnPActionWrapper* pWrapper);
    // Resets the modem; the engine reloads once the job ran.
    void HandleActionRequest_ResetNetwork(UPnPActionWrapper* pWrapper);

    bool EngineQuitting();

    // ---- What the engine's requests ask of the Insteon network ----
    // Reads again the link database of the engine's device iDevice_Num when it is an Insteon
    // device; nothing otherwise. Asks the device's own node, which may be had without the
    // network object. Waits on the device for seconds: the caller holds no lock.
    static void ReadDeviceLinks(NetworkHost* pHost, int iDevice_Num);

    NetworkHost* m_pHost;               // the engine; not owned
    Device_Hubrix* m_pDevice_Hubrix;    // the network device; not owned
    InsteonJobHandler* m_pInsteonJobHandler = nullptr;  // the network's jobs; owned; null until Start

    // ---- what the engine asks of the Insteon network beyond the door (Insteon_EngineQueries.cpp) ----

    // The network's job handler as a job handler, for job lookups and Lua's job watches; null
    // until Start. A job found in it is valid only while the caller holds its m_ThreadMutex.
    nsJobHandler::JobHandler* Jobs() const;
};
}  // namespace HX

#endif
