// HX::Zigbee: the one object that stands for the controller's Zigbee network.
//
// Only what the engine's start-up and teardown use, and the message entry points of the radio
// link, are declared so far.
#ifndef ZIGBEE_ZIGBEE_H
#define ZIGBEE_ZIGBEE_H

#include <stdint.h>

#include <string>

namespace HX
{
class Device_Hubrix;
class Event;
class Scene_Entry;
class UPnPActionWrapper;
class JobHandler_Hubrix;
class ZigbeeJobHandler;

class Zigbee
{
public:
    Zigbee(const Zigbee&) = delete;
    Zigbee& operator=(const Zigbee&) = delete;

    // The singleton for the network device pDevice_Hubrix (not owned); an earlier instance is
    // destroyed first.
    static Zigbee* createInstance(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix);

    // Deletes the singleton (engine teardown); harmless when there is none.
    static void deleteInstance();

    // The singleton, or null.
    static Zigbee* getInstance() { return pZigbee; }

    // Sends one message through the radio library under the job handler's mutex and logs it;
    // returns the library's status (0: accepted, its APS sequence written to pSeqBuf[0]).
    static int sendMessage(uint16_t iDestination, uint16_t iProfileId, uint16_t iClusterId, uint8_t cSrcEndpoint,
                           uint8_t cDstEndpoint, uint8_t cTag, uint8_t* pSeqBuf, uint8_t cLength, uint8_t* pPayload);
    // The radio library's reports (installed as EmberWrapper's handlers): each becomes a frame that
    // goes to the job handler's receiveFrame and is destroyed when that returns.
    static void receiveMessage(uint16_t iProfileId, uint16_t iClusterId, uint8_t cSrcEndpoint, uint8_t cDstEndpoint,
                               uint16_t iExtra1, uint16_t iExtra2, uint8_t cSequence, uint16_t iSender,
                               uint16_t iLength, uint8_t* pPayload);
    static void receiveAck(uint8_t cStatus, uint16_t iDestination, uint16_t iProfileId, uint16_t iClusterId,
                           uint8_t cSrcEndpoint, uint8_t cDstEndpoint, uint8_t cTag, uint8_t cSequence,
                           uint16_t iLength, uint8_t* pPayload);
    static void receiveJoin(uint16_t iShortAddr, uint8_t* pEui64, uint16_t iParent, uint8_t cStatus,
                            uint8_t cDecision);
    // The hex text of a payload: " xx" for each byte, "" for none.
    static std::string ZigbeeMsg2String(int iLength, const unsigned char* pData);

    // Opens the radio and starts the network's threads; true on success.
    bool Start();

    // Stops the job handler on engine reload.
    void Reload();
    // Carries out a device action on the Zigbee device pDevice_Hubrix; the outcome is in pWrapper.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                             Scene_Entry* pScene_Entry);

    static Zigbee* pZigbee;              // the one object, null when there is none

    Device_Hubrix* m_pDevice_Hubrix;       // the network device; not owned
    JobHandler_Hubrix* m_pJobHandler_Hubrix;  // the engine; not owned
    ZigbeeJobHandler* m_pZigbeeJobHandler;     // owned
    uint8_t m_CoordinatorMac[8] = {0};         // the coordinator's EUI-64, byte 0 the least significant

private:
    Zigbee(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix);
    ~Zigbee();
};
}  // namespace HX

#endif
