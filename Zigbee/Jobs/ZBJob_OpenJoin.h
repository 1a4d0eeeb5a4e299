// HX::ZBJob_OpenJoin: pairs new Zigbee devices. It opens the network for joining for the pair time,
// queues each device that joins (ZigbeeDiscoQueue, one entry per EUI-64, ten at most), and attends
// them one at a time: makes the node and its device and hands it to a configuration job
// ("zb_add_config"). Its progress goes to the engine's pairing status, the job notes, a system
// message tagged "ZigBee" and the LED. While it waits no other Zigbee job runs, and before it runs
// the queued poll, rediscovery and configuration jobs are aborted.
//
// A device that joins again while it is a child of the network (a rejoin after a power loss) keeps
// its device, name, room and scenes: its node takes the new short address and is configured
// without being forced.
#ifndef ZIGBEE_ZBJOB_OPENJOIN_H
#define ZIGBEE_ZBJOB_OPENJOIN_H

#include <stdint.h>
#include <time.h>

#include <memory>
#include <string>

#include "Zigbee/Jobs/ZBJob_Base.h"

namespace HX
{
class ZigbeeDiscoQueue;
class ZigbeeNode;

class ZBJob_OpenJoin : public ZBJob_Base
{
public:
    enum DiscoState
    {
        DisoStateEnablingPairing = 0,
        DiscoStateNoDevice = 1,
        DiscoStateConfiguring = 2,
        DiscoStateDeviceAdded = 3,
    };

    // cPairTime: seconds joining stays open, 255 without limit. Reports pairing status 1.
    ZBJob_OpenJoin(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, Device_Basic* pDevice,
                   uint8_t cPairTime, int iType, bool bMultiple, int iExpectedPnpDevice, bool bReloadAfterPairing);
    ~ZBJob_OpenJoin() override;

    // Aborts the queued poll, rediscovery and configuration jobs; always true.
    bool ReadyToRun() override;
    void Run() override;
    // Join reports: a joined device is queued, a device that left is deleted. Other frames are
    // not taken, nor joins while the window is closed.
    bool receiveFrame(ZigbeeFrame* pFrame) override;
    // Closes joining and ends the job as aborted.
    bool Abort(bool bRequeue) override;
    // Pairing status and LED for the final states, then the base.
    void m_eJobStatus_set(JobStatus eStatus) override;
    std::string GetType() override { return "ZBJob_OpenJoin"; }
    std::string MessageTag() override { return "ZigBee"; }

    // Closes joining when bCloseJoin; leaves the blocking list; unless bLeaveRunning, ends the job
    // (Successful unless aborted or done). Always true.
    bool Cancel(bool bCloseJoin, bool bLeaveRunning);
    // The end of a pairing: Successful, joining closed, the engine reload asked when devices were
    // added and the action asked for it.
    void JobFinish();
    // A device that left: the child of the network with this MAC (not queued here) is reset and
    // deleted. Its number in iDevice_Num (-1 when none); true when one was found.
    bool DeleteDeviceIfFound(const uint8_t* pEui64, int& iDevice_Num);

    uint8_t m_cPairTime;
    bool m_bAutoStop;             // the job ends when the time is up
    int m_eDiscoState = DisoStateEnablingPairing;
    std::unique_ptr<ZigbeeDiscoQueue> m_pZigbeeDiscoQueue;
    int m_iConfigJobId = 0;       // the configuration job of the device attended, 0 none
    ZigbeeNode* m_pZigbeeNode = nullptr;  // the node attended (the table's)
    time_t m_tPairingStart = 0;
    time_t m_tLastDevice = 0;
    int m_iDevicesPaired = 0;
    int m_iType;
    bool m_bMultiple;
    int m_iExpectedPnpDevice;     // kit device number the user chose, 0 none
    bool m_bExpectedPaired = false;
    bool m_bReloadAfterPairing;

private:
    void PairingStatus(int iStatus, int iDevice, int iDeviceStatus, int iPK, int iAdded);
    // The child of the network device with this EUI-64 as MAC, or null.
    Device_Basic* ChildByMac(const uint8_t* pEui64);
    bool WindowOpen(time_t tNow);
};
}  // namespace HX

#endif
