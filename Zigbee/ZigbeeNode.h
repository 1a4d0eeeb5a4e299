// HX::ZigbeeNode: a node of the Zigbee network, bound to its device's HX::Device_Hubrix.
//
// Declared so far: the identity that commands address (short address, EUI-64, HA endpoint), the
// frame entry, the removal used by a purging device deletion and the address text form.
#ifndef ZIGBEE_ZIGBEENODE_H
#define ZIGBEE_ZIGBEENODE_H

#include <stdint.h>

#include <time.h>

#include <map>
#include <string>

namespace HX
{
class Device_Hubrix;
class ZBJob_ConfigNode;
class ZBJob_PollNode;
class ZigbeeCommand;
class ZigbeeFrame;

class ZigbeeNode
{
public:
    virtual ~ZigbeeNode() = default;

    // Handles a frame from the node; pCommand is the sent command it answers (null when none).
    // pCluster, when given, receives the frame's cluster; pAttributes, when given, whether each
    // attribute was applied. True when the frame was handled.
    virtual bool HandleMessage(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand, uint16_t* pCluster,
                               std::map<uint16_t, bool>* pAttributes);

    // Queues a leave request for the node; the Zigbee stack removes the device afterwards.
    // True when the removal was taken over.
    virtual bool RemoveFromNetwork();

    // The text form of an EUI-64 (byte 0 the least significant): 16 lower-case hexadecimal
    // digits, byte 7 first; "" for a null pointer.
    static std::string eui64ToHexString(const unsigned char* pEui64);
    // The inverse: pOut's 8 bytes are zeroed, then filled from the text's end two characters at a
    // time (byte 0 first; with bTextOrder byte 7 first). Only the last 16 characters count; a pair
    // is read as hexadecimal up to its first character that is not a hexadecimal digit.
    static void stringToEui64(const std::string& sText, unsigned char* pOut, bool bTextOrder);

    // Whether the poll loop may poll the node.
    bool m_bEnablePolling_get();
    // A configuration job works on the node.
    bool IsBeingConfigured();
    // The node's device is marked as not responding.
    bool m_bLastContactFailed_get();
    // Marks the node's device as (not) responding; a battery node only with bForce.
    void m_bLastContactFailed_set(bool bFailed, const char* sReason, bool bForce);

    unsigned char m_eui64[8] = {0};  // IEEE address, byte 0 the least significant
    uint16_t m_iShortAddr = 0;       // network (short) address
    uint8_t m_cHaEndpoint = 0;       // Home Automation endpoint
    Device_Hubrix* m_pDeviceHubrix = nullptr;  // the node's device, null for none; not owned
    int m_eConfigured = 0;           // the device's configured state (1 configured, 0 not, ...)
    time_t m_tLastPolled = 0;        // last successful poll
    int m_iPollFreq = 60;            // poll period in seconds, -1 for the network's default
    bool m_bEnablePolling = true;
    bool m_bBatteryPowered = false;  // not polled, not configured by the loops
    time_t m_tLastConfigAttempt = 0;  // end of the last configuration job
    ZBJob_ConfigNode* m_pZBJob_ConfigNode = nullptr;  // set and cleared by that job
    ZBJob_PollNode* m_pZBJob_PollNode = nullptr;      // set and cleared by that job
};
}  // namespace HX

#endif
