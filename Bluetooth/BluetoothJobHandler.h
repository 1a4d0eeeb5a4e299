// HX::BluetoothJobHandler: the Bluetooth network's job handler: its jobs run one at a time, by
// priority, on the handler's thread. It keeps the network status, reads the network's timing
// settings, drives the poll, configuration and battery loops and the LED through alarms, and holds
// the Bluetooth device types of the kit-device table.
#ifndef BLUETOOTH_BLUETOOTHJOBHANDLER_H
#define BLUETOOTH_BLUETOOTHJOBHANDLER_H

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AlarmEvent.h"
#include "JobHandler.h"

namespace HX
{
class Bluetooth;
class BluetoothCustomDeviceType;
class BluetoothNode;
class NetworkHost;

// The network status, shown in the network device's NetStatusID and NetStatusText.
enum BluetoothStatus
{
    BluetoothStatus_OK = 0,
    BluetoothStatus_Configuring = 1,
    BluetoothStatus_Starting = 2,
    BluetoothStatus_Resetting = 3,
    BluetoothStatus_Failure = 4,
    BluetoothStatus_NoDongle = 5,
    BluetoothStatus_PleaseWait = 6,
};

class BluetoothJobHandler : public nsJobHandler::JobHandler, public AlarmEvent
{
public:
    enum
    {
        ALARM_POLL_LOOP = 400,
        ALARM_CHECK_BATTERY = 402,
        ALARM_CONFIG_LOOP = 404,
        ALARM_LED_RESTORE = 405,
        ALARM_SCENE_ACTIVE = 66,  // a scene's active state changed; logged only
    };

    // Jobs inline on the handler's thread, sorted by priority; status 2 (starting).
    explicit BluetoothJobHandler(Bluetooth* pBluetooth);
    ~BluetoothJobHandler() override;

    // The thread: kit types, status OK, settings, the device table, the loops' first alarms, then
    // the job loop.
    void Run() override;
    void AlarmCallback(int iType, void* pData) override;
    // Status 6 (please wait), then the base's quit mode.
    void QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason) override;

    // Stores the status and shows it on the network device and in the start-up task.
    void m_eBluetoothStatus_set(BluetoothStatus eStatus);
    static std::string m_eBluetoothStatus_string(int iStatus);
    std::string m_eBluetoothStatus_string() { return m_eBluetoothStatus_string(m_eBluetoothStatus); }

    // A variable of the network device.
    void SetVariable(const char* sServiceId, const char* sVariable, const char* sValue);
    // For nodes without a device: nothing is stored, nothing is found.
    void SetVariable_tmp(BluetoothNode* pNode, const char* sServiceId, const char* sVariable, const char* sValue) {}
    const char* GetVariable_tmp(BluetoothNode* pNode, const char* sServiceId, const char* sVariable, bool bEmpty)
    {
        return bEmpty ? "" : nullptr;
    }

    // The network's LED: state 0, 1, 'E', 'F', 'S' or 'X'; with iSeconds > 0 the state cRestore
    // (the current one for -1) comes back after that long.
    void SetBlinking(char cState, long iSeconds, char cRestore);

    void ServicePollLoop();
    void ServiceConfigLoop();
    void CheckBatteryDevices();

    // The Bluetooth rows of the kit-device table and their default variables.
    void ParseCustomDeviceType();
    void ParseCustomDeviceVariables();

    // The device type of the kit-device table that matches; null when none does. Later rows win.
    BluetoothCustomDeviceType* FindCustomDeviceType(const std::string& sManufacturer, const std::string& sModel,
                                                    const std::set<std::string>& setServices);

    Bluetooth* m_pBluetooth;                                      // not owned
    NetworkHost* m_pHost;                                         // the engine's face, the network's; not owned
    BluetoothStatus m_eBluetoothStatus = BluetoothStatus_Starting;
    // The device types in file order; filled once by Run, read without a lock afterwards.
    std::vector<std::unique_ptr<BluetoothCustomDeviceType>> m_vectBluetoothCustomDeviceType;
    int m_iPollDelayInitial = 20;
    int m_iPollMinDelay = 60;
    int m_iPollFrequency = 60;
    int m_iConfigInitialDelay = 10;
    int m_iConfigFreq = 120;
    int m_iConfigMinDelay = 120;
    bool m_bPollingEnabled = true;
    int m_iBLEScanTimeout = 10;
    int m_iCheckBatteryInitialDelay = 300;
    char m_cBlinking = 0;

private:
    // Posts one of the loop alarms after iSeconds.
    void PostAlarm(int iType, int iSeconds, void* pData, bool bFlag1);
    // A job of either type is queued (under the job mutex).
    bool ScanOrConfigQueued();
    // fnVisit for each node of the network device's children, in child order, under "Variable"
    // (which keeps the nodes alive); the warnings name sLoop.
    void ChildNodes(const char* sLoop, const char* sNoNode, const std::function<void(BluetoothNode*)>& fnVisit);
    // A node a loop chose, with its address and the line that announces its job.
    struct DueNode
    {
        BluetoothNode* m_pNode;
        std::string m_sAddress;
        std::string m_sLine;
    };
    // Under the job mutex: a configuration job named sName for each chosen node that the device
    // table still holds.
    void QueueConfigJobs(const std::vector<DueNode>& vectDue, const char* sName, bool bPoll);
};
}  // namespace HX

#endif
