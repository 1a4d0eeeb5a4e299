// HX::Device_Hubrix: the run-time side of a device that has description and implementation files.
//
// Only what the job framework, the engine's start-up and the device deletion use is declared so
// far: the link to its model device, made both ways by the constructor, and the device's nodes.
#ifndef HUBRIX_ENGINE_DEVICE_HUBRIX_H
#define HUBRIX_ENGINE_DEVICE_HUBRIX_H

#include <string>

namespace HX
{
class BluetoothNode;
class Device_Basic;
class Device_Interface;
class InsteonNode;
class IOPort;
class ZigbeeNode;
class ZWaveNode;

class Device_Hubrix
{
public:
    // The companion of pDevice_Basic (not owned); the device's companion pointer is set to it.
    explicit Device_Hubrix(Device_Basic* pDevice_Basic);
    virtual ~Device_Hubrix();

    Device_Hubrix(const Device_Hubrix&) = delete;
    Device_Hubrix& operator=(const Device_Hubrix&) = delete;

    Device_Basic* m_pDevice_Basic = nullptr;  // the model device; not owned
    std::string m_sUDN;                       // the device's UDN, "" when it has none
    Device_Interface* m_pDevice_Interface = nullptr;  // Lua side of a top-level device, or null
    IOPort* m_pIOPort = nullptr;                      // the device's port, or null; not owned yet

    // The device's node on each device network; null until that network binds a node to the
    // device. Not owned: each network keeps its own nodes.
    ZWaveNode* m_pZWaveNode = nullptr;
    InsteonNode* m_pInsteonNode = nullptr;
    ZigbeeNode* m_pZigbeeNode = nullptr;
    BluetoothNode* m_pBluetoothNode = nullptr;
};
}  // namespace HX

#endif
