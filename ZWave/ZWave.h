// ZWave/: the Z-Wave network, from the serial link to the controller module up to the nodes, their
// command classes and the network's jobs; the engine reaches it through this class alone.
//
// HX::ZWave: the Z-Wave network device, the top-most parent of every Z-Wave device.
//
// It starts the network manager, carries out the actions of the network device and of every
// Z-Wave device, and keeps the network's reset, backup and heal schedule. Its member functions are
// spread over source files named after what they do.
#ifndef ZWAVE_ZWAVE_H
#define ZWAVE_ZWAVE_H

#include <stdint.h>

#include <string>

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
class NetworkHost;
class ZWaveJobHandler;

class ZWave : public Network
{
public:
    // The network object for the Z-Wave network device pDevice_Hubrix (not owned).
    ZWave(NetworkHost* pJobHandler, Device_Hubrix* pDevice_Hubrix);
    ~ZWave() override;

    ZWave(const ZWave&) = delete;
    ZWave& operator=(const ZWave&) = delete;

    // Starts the network manager's thread and waits for the module; true when the module is up
    // or none is present, false when it cannot be brought up.
    bool Start() override;

    // Stops the network manager on engine reload.
    void Reload() override;
    // Deletes this object (the manager goes with it).
    void Shutdown() override;
    // Takes the action of the network device or of any device below it (a job's callback number
    // given with the action goes to the job it queued).
    bool RouteAction(const NetworkAction& action) override;
    // True for the network device and every device below it.
    bool OwnsDevice(Device_Basic* pDevice) const override;
    // A Z-Wave device with a node: the node is asked to leave, and the device goes once it has.
    bool RemoveDevice(Device_Basic* pDevice, bool& bResult) override;
    // The module's LED: steady while the engine runs, off when it reloads.
    void ShowRunning(bool bRunning) override;

    // Forgets the remembered serial port unless the network device locks it.
    void ClearComPort();
    // The scene iScene_Num became active or inactive: the manager updates the scene controllers'
    // indicators on its own alarm thread (nothing while the manager is not made).
    void ShowSceneActive(int iScene_Num);

    // The controller's add (true) or remove button was pressed for iSeconds (engine alarms 28,
    // 29 and 37): a short press starts an inclusion or exclusion, a long add press stops the engine.
    void ZWaveButtonPressed(bool bAdd, int iSeconds);

    // The network's status, 1 to 7, as the status request reports it.
    int NetworkStatus();
    // Carries out a device action on the Z-Wave device pDevice_Hubrix; the outcome and the queued
    // job's id are in pWrapper.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                             Scene_Entry* pScene_Entry);
    // Gives the network job iJobID the callback number iCallback: its end posts a job notification
    // that carries the number.
    void SetJobCallback(int iJobID, int iCallback);

    // The nightly round over the nodes (engine alarm 41 at 02:00 local time).
    void NightlyMaintenance();

    // Records the outcome of a start.
    void StartupSuccess(bool bOK);
    // The firmware this module should run: 1 when it runs it or no preference applies, 0 when an
    // upgrade is wanted.
    int PreferredFirmware(int& iMinor, int& iMajor, std::string& sText);
    // The network device's own actions.
    void HandleActionRequest(UPnPActionWrapper* pWrapper);
    // Ends every queued configuration and heal job.
    void AbortHealConfigJobs();
    void HandleActionRequest_ResetNetwork(UPnPActionWrapper* pWrapper);
    // The reset itself; sMode and sHomeID may be null.
    void DoResetNetwork(const char* sMode, const char* sHomeID, bool bZeroMemory);
    void HandleActionRequest_Backup(UPnPActionWrapper* pWrapper);
    // Arms the next scheduled heal.
    void CheckAutoHeal();
    void HandleActionRequest_ScheduleHeal(UPnPActionWrapper* pWrapper);

    NetworkHost* m_pJobHandler;              // the engine; not owned
    ZWaveJobHandler* m_pZWaveJobHandler;     // the network manager; null until Start; owned
    Device_Hubrix* m_pDevice_Hubrix;         // the network device; not owned
    bool m_bInitialized = false;             // the initialisation job has read the module
    bool m_bDongleTest = false;              // a factory test of the module is running
    bool m_b500Series = false;               // hardware model code 34 to 37; fixed at construction
    uint8_t m_cPowerLevel = 0;               // radio power level last set at a node's request

    // The network device's actions, one handler each (the answer's error or job id in pWrapper).
    void HandleActionRequest_AddNodes(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_RemoveNodes(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_ReconfigureAllNodes(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_PollAllNodes(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_Download(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_Heal(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_UpdateNeighbors(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_UpdateNetwork(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_SendData(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_SimulateIncoming(UPnPActionWrapper* pWrapper);
    void HandleActionRequest_PutByte(UPnPActionWrapper* pWrapper);

    // ---- what the engine asks of the Z-Wave network beyond the door (ZWave_EngineQueries.cpp) ----
    // The engine reads the manager and the nodes only through these, so that their headers stay
    // the network's own. A device "has a node" when its companion points at a Z-Wave node.

    // True once Start has made the network manager.
    bool HasManager() const { return m_pZWaveJobHandler != nullptr; }
    // The network manager as a job handler, for job lookups and Lua's job watches; null until
    // Start. A job found in it is valid only while the caller holds its m_ThreadMutex.
    nsJobHandler::JobHandler* Jobs() const;
    // True when pDevice has a node made for one sensor of another node (it stays out of the
    // failed-device count: its node's own device speaks for it).
    static bool IsSensorSubNode(const Device_Basic* pDevice);
    // True when pDevice has a node that neither listens nor listens frequently, whose missed
    // polls say nothing of its health.
    static bool NodeNotListening(const Device_Basic* pDevice);
    // Which switch class a node answers to for a command that several nodes share.
    enum class SharedSwitch
    {
        None,
        Binary,
        Multilevel
    };
    // True when pDevice has a node not using S0, which a shared switch command can reach (logged
    // at level 999); then iNodeID is its id and eSwitch its class, Binary before Multilevel.
    // False, leaving both alone, for any other device.
    static bool SharedSwitchNode(const Device_Basic* pDevice, int& iNodeID, SharedSwitch& eSwitch);
    // What node cNodeID reported of itself, for fixing up old installations.
    struct NodeIdentity
    {
        bool bKnown = false;              // the manager knows the node; the rest is 0 otherwise
        Device_Basic* pDevice = nullptr;  // its device; null when it has none
        int iBasic = 0;                   // basic device class
        int iManufacturer = 0;
        int iProductType = 0;
        int iProduct = 0;
    };
    // The count of nodes the manager knows, the controller's own included (0 before Start), and
    // in identity what node cNodeID reported. Takes "Variable" for the lookup only.
    int NodeCountAndIdentity(uint8_t cNodeID, NodeIdentity& identity);

private:
    // The parts of Start that end it: the module's factory test and the repair of a lost home id.
    void DongleTest();
    void RepairHomeID();
    // AddNodes (bAdd) and RemoveNodes share their road.
    void AddRemoveNodes(UPnPActionWrapper* pWrapper, bool bAdd);
    // Hands a frame given as the bytes of a serial frame (start, length, type, function, payload)
    // to the manager as if the module had sent it; false when it holds no function id.
    bool SimulateFrame(const uint8_t* pBytes, unsigned int iLength);
};
}  // namespace HX

#endif
