// Bluetooth/: the Bluetooth LE network: the GATT object model, one handler per service profile,
// the peripherals and the network's jobs over the GATT layer; the engine reaches it through this
// class alone.
//
// HX::Bluetooth: the one object that stands for the controller's Bluetooth LE network.
//
// It chooses and reads the HCI adapter, runs the thread of the GLib main loop on which every GATT
// callback of the network is dispatched, owns the job handler and the device table, and offers
// the class-wide helpers for addresses, UUIDs and advertising data.
#ifndef BLUETOOTH_BLUETOOTH_H
#define BLUETOOTH_BLUETOOTH_H

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <glib.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Engine/Network.h"
#include "hxc.h"

struct mg_connection;
struct mg_request_info;
struct json_object;
class KolderLock;

namespace HX
{
class Device_Basic;
class Device_Hubrix;
class Event;
class Scene_Entry;
class UPnPActionWrapper;
class NetworkHost;
class BluetoothJobHandler;
class BluetoothDeviceTable;

class Bluetooth : public Network
{
public:
    Bluetooth(const Bluetooth&) = delete;
    Bluetooth& operator=(const Bluetooth&) = delete;

    // The singleton for the network device pDevice_Hubrix (not owned); an earlier instance is
    // destroyed first.
    static Bluetooth* createInstance(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix);

    // Deletes the singleton (engine teardown); harmless when there is none.
    static void deleteInstance();

    // The engine's "Variable" held until the result goes; null when pBluetooth or its engine is
    // missing (objects of a unit test).
    static std::unique_ptr<KolderLock> LockVariable(Bluetooth* pBluetooth);
    // The Device_Basic of the network device; null when pBluetooth or its device is missing.
    static Device_Basic* NetworkDevice(Bluetooth* pBluetooth);

    // Bluetooth's protocol number in the kit files and the pairing status.
    static constexpr int kProtocolBluetooth = 5;

    // Opens the adapter, starts the loop thread and then the job handler's thread; true on success.
    bool Start() override;
    // Chooses the adapter (HCIPort, else the first one up) and publishes its address.
    bool InitDongle();
    // The adapter's information record; false when it cannot be read.
    static bool GetDevInfo(int iDevice, struct hci_dev_info& info);

    // Entry of the loop thread (pBluetooth is the object).
    static void* MainTread(void* pBluetooth);
    // Runs the main loop until it is quit, then releases it.
    void ThreadLoop();
    // Quits a running loop and waits for it to end; false when it was not running.
    bool StopThread();
    // Ends the loop and asks the job handler to quit; returns once the loop has ended.
    void Stop(const char* sReason);
    // Engine reload or shutdown: status resetting, loop ended, jobs aborted, job thread stopped.
    void Reload() override;
    // Engine stop: deletes the singleton (this object).
    void Shutdown() override;
    // Takes the action of the network device or of any device below it.
    bool RouteAction(const NetworkAction& action) override;
    // True for the network device and every device below it.
    bool OwnsDevice(Device_Basic* pDevice) const override;
    // A Bluetooth device with a node: the node is asked to leave, and the device goes once it has.
    bool RemoveDevice(Device_Basic* pDevice, bool& bResult) override;
    // The adapter's LED: steady while the engine runs, off when it reloads.
    void ShowRunning(bool bRunning) override;
    // The scene iScene_Num became active or inactive: posted to the job handler on the engine's
    // alarm thread. False when there is no job handler or no engine alarm manager.
    bool ShowSceneActive(int iScene_Num);

    // Carries out an action of the network device or of one of its children; the outcome (error
    // code and text, job id) is in pWrapper. While the network is not ready (status 2 and above),
    // and for a child without a node, the action is refused with -116.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                             Scene_Entry* pScene_Entry);
    // The network device's own actions (Scan, Add, ScanResults, Command); other actions are
    // accepted without effect. A refused action leaves no job and no node behind.
    void HandleActionRequest(UPnPActionWrapper* pWrapper);
    // The last scan's results as a JSON array of {"address", "name"} in ascending address order;
    // the caller owns it (null when it could not be made).
    json_object* GetScanResults();

    // The request "ble_scan_result" (the engine's request-handler form; see HX::NetworkHost::SetRequestAnswer).
    int REQ_ScanResult(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                       int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                       const mg_request_info* pRequest);

    // ---- Class-wide helpers (no state) ----

    // The local name (AD types 0x08/0x09) of advertising data into sName (at most iNameSize bytes,
    // not terminated); "(unknown)" when a structure runs past iLength; untouched when none.
    static void eir_parse_name(const uint8_t* pData, size_t iLength, char* sName, size_t iNameSize);
    // The Flags byte of advertising data: 0 found, -2 none, -22 null argument.
    static int ReadFlags(uint8_t* pFlags, const uint8_t* pData, uint8_t iSize);
    static bool IsValidAddress(const char* sAddress);
    // True for a UUID text; sCanonical gets its canonical form when it can be written.
    static bool IsValidUUID(const char* sUUID, std::string& sCanonical);

    static Bluetooth* m_pBluetoothInstance;  // the one object, null when there is none

    // Set only by the loop thread while its loop runs, so that Start sees a loop that never ran.
    std::atomic<bool> m_bLoopRunning{false};
    GMainLoop* m_pMainLoop = nullptr;                 // released by the loop thread when it ends
    NetworkHost* m_pHost;                             // the engine's face; not owned
    BluetoothJobHandler* m_pBluetoothJobHandler;      // owned
    int m_iHCIDevice = -1;
    std::string m_sHCIDevice;
    std::string m_sBLEAddress;
    bdaddr_t m_bdAddress{};
    Device_Hubrix* m_pDevice_Hubrix;                  // the network device; not owned
    BluetoothDeviceTable* m_pBluetoothDeviceTable;    // owned

private:
    Bluetooth(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix);
    ~Bluetooth() override;

    std::mutex m_mutexMainLoop;  // guards m_pMainLoop against its release by the loop thread
};
}  // namespace HX

#endif
