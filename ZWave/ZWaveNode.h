// HX::ZWaveNode: a node of the Z-Wave network, bound to its device's HX::Device_Hubrix.
//
// Only the removal used by a purging device deletion is declared so far.
#ifndef ZWAVE_ZWAVENODE_H
#define ZWAVE_ZWAVENODE_H

namespace HX
{
class Device_Hubrix;
class UPnPActionWrapper;

class ZWaveNode
{
public:
    virtual ~ZWaveNode() = default;

    // HaDevice1 "Remove" (pAction may be null on a purge): queues the node's removal from the
    // network, which then removes the device; true when the removal was taken over.
    virtual bool ReceivedMessage_Remove(UPnPActionWrapper* pAction);

    // Non-zero only for a sub-node made for one sensor of another node; such devices stay out of
    // the failed-device count, their node's own device speaks for them.
    unsigned char m_cSensorType = 0;

    // Set for a node that neither listens nor is frequently listening: its missed polls say
    // nothing about whether it is there.
    bool m_bIgnorePollFailures = false;

    // The node's id on the network.
    virtual int NodeID();
    // True when the node talks with S0 security.
    virtual bool IsSecure();
    // True when the node supports the command class iCommandClass.
    virtual bool SupportsCommandClass(int iCommandClass);

    // The engine device bound to the node; null for a node without device. Not owned.
    Device_Hubrix* m_pDevice_Hubrix = nullptr;
    // The basic device class of the node's protocol information.
    unsigned char m_cBasic = 0;

    // The Manufacturer Specific ids: the node's own when not 0, else those of the node it belongs
    // to, up to the root; 0 when no node on the way knows it.
    int m_iManufacturer_get();
    int m_iProductType_get();
    int m_iProduct_get();
};
}  // namespace HX

#endif
