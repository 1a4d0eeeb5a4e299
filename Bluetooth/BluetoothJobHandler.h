// HX::BluetoothJobHandler: the Bluetooth network's job handler: its jobs run one at a time, by
// priority, on the handler's thread, and it keeps the network status.
//
// Only what the network object and the engine's start-up use is declared so far.
#ifndef BLUETOOTH_BLUETOOTHJOBHANDLER_H
#define BLUETOOTH_BLUETOOTHJOBHANDLER_H

#include <set>
#include <string>

#include "JobHandler.h"

namespace HX
{
class Bluetooth;
class BluetoothCustomDeviceType;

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

class BluetoothJobHandler : public nsJobHandler::JobHandler
{
public:
    // Jobs inline on the handler's thread, sorted by priority; status 2 (starting).
    explicit BluetoothJobHandler(Bluetooth* pBluetooth);

    // Stores the status and shows it on the network device.
    void m_eBluetoothStatus_set(BluetoothStatus eStatus);

    // The network's LED: (1, 0, 255) at the end of start-up, (0, 0, 255) at reload.
    void SetBlinking(char cOn, long l2, char c3);

    // The device type of the kit-device table that matches; null when none does.
    BluetoothCustomDeviceType* FindCustomDeviceType(const std::string& sManufacturer, const std::string& sModel,
                                                    const std::set<std::string>& setServices);

    Bluetooth* m_pBluetooth;                                      // not owned
    BluetoothStatus m_eBluetoothStatus = BluetoothStatus_Starting;
};
}  // namespace HX

#endif
