// HX::Zigbee: the one object that stands for the controller's Zigbee network.
//
// Only what the engine's start-up and teardown use is declared so far.
#ifndef ZIGBEE_ZIGBEE_H
#define ZIGBEE_ZIGBEE_H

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

private:
    Zigbee(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix);
    ~Zigbee();
};
}  // namespace HX

#endif
