// HX::Bluetooth: the one object that stands for the controller's Bluetooth network.
//
// Only what the engine's start-up and teardown use is declared so far.
#ifndef BLUETOOTH_BLUETOOTH_H
#define BLUETOOTH_BLUETOOTH_H

#include <string>

#include "hxc.h"

struct mg_connection;
struct mg_request_info;

namespace HX
{
class Device_Hubrix;
class Event;
class Scene_Entry;
class UPnPActionWrapper;
class JobHandler_Hubrix;
class BluetoothJobHandler;

class Bluetooth
{
public:
    Bluetooth(const Bluetooth&) = delete;
    Bluetooth& operator=(const Bluetooth&) = delete;

    // The singleton for the network device pDevice_Hubrix (not owned); an earlier instance is
    // destroyed first.
    static Bluetooth* createInstance(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix);

    // Deletes the singleton (engine teardown); harmless when there is none.
    static void deleteInstance();

    // Opens the radio and starts the network's threads; true on success.
    bool Start();

    // Stops the job handler on engine reload.
    void Reload();

    // Carries out a device action on the Bluetooth device pDevice_Hubrix; the outcome is in pWrapper.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                             Scene_Entry* pScene_Entry);

    // The request "ble_scan_result" (the engine's request-handler form; see HX::JobHandler_Hubrix).
    int REQ_ScanResult(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                       int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                       const mg_request_info* pRequest);

    static Bluetooth* m_pBluetoothInstance;              // the one object, null when there is none

    Device_Hubrix* m_pDevice_Hubrix;       // the network device; not owned
    JobHandler_Hubrix* m_pJobHandler_Hubrix;  // the engine; not owned
    BluetoothJobHandler* m_pBluetoothJobHandler;     // owned

private:
    Bluetooth(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix);
    ~Bluetooth();
};
}  // namespace HX

#endif
