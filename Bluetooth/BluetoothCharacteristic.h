// HX::BluetoothCharacteristic: one characteristic of a GATT service, with its handles.
//
// Only what the node's model and persistence use is built so far; values, descriptors and
// notifications follow.
#ifndef BLUETOOTH_BLUETOOTHCHARACTERISTIC_H
#define BLUETOOTH_BLUETOOTHCHARACTERISTIC_H

#include <time.h>

#include <string>

namespace HX
{
class BluetoothNode;
class BluetoothService;

class BluetoothCharacteristic
{
public:
    // Stores the handles and the service (and its node); poll flags and last-value time cleared.
    BluetoothCharacteristic(BluetoothService* pService, const std::string& sUUID, unsigned short iHandle,
                            unsigned char iProperties, unsigned short iValueHandle, unsigned short iEndHandle);
    BluetoothCharacteristic(const BluetoothCharacteristic&) = delete;
    BluetoothCharacteristic& operator=(const BluetoothCharacteristic&) = delete;

    BluetoothService* m_pService;  // not owned
    BluetoothNode* m_pNode;        // not owned
    std::string m_sUUID;
    unsigned short m_iHandle;       // the declaration
    unsigned char m_iProperties;
    unsigned short m_iValueHandle;
    unsigned short m_iEndHandle;    // 0 until it is learned
    bool m_bPoll = false;
    bool m_bNotificationFed = false;
    time_t m_tLastRead = 0;
};
}  // namespace HX

#endif
