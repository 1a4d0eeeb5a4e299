// HX::ForeignQueloSlaveDevice: the mirror record of a device that belongs to a peer controller.
//
// Holds the peer's view of the device (tooltip texts, display, status) for the device's status
// answer. Owned by the peer's HX::ForeignQuelo.
#ifndef HUBRIX_DEVICES_FOREIGNQUELOSLAVEDEVICE_H
#define HUBRIX_DEVICES_FOREIGNQUELOSLAVEDEVICE_H

#include <optional>
#include <string>

namespace HX
{
class Device_Basic;
class ForeignQuelo;

class ForeignQueloSlaveDevice
{
public:
    ForeignQueloSlaveDevice() = default;

    // Stores the record in the device's back reference (when the device is not null). Neither
    // argument is owned. The destructor leaves the device alone: at shutdown the devices go first.
    ForeignQueloSlaveDevice(Device_Basic* pDevice_Basic, ForeignQuelo* pForeignQuelo);

    ForeignQueloSlaveDevice(const ForeignQueloSlaveDevice&) = delete;
    ForeignQueloSlaveDevice& operator=(const ForeignQueloSlaveDevice&) = delete;

    std::optional<std::string> m_sTag1;    // tooltip texts; none until the peer sends them
    std::optional<std::string> m_sTag2;
    int m_iDisplay = 0;
    int m_iDataVersion = 0;                // the peer's variables version at the last update
    int m_iStatus = -1;                    // device state number as the peer reports it
    Device_Basic* m_pDevice_Basic = nullptr;  // the local device
    ForeignQuelo* m_pForeignQuelo = nullptr;  // the peer controller
};
}  // namespace HX

#endif
