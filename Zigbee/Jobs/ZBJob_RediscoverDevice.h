// HX::ZBJob_RediscoverDevice: asks a sender the network does not know for its EUI-64 (ZDO
// IEEE_addr_req) and, when that sender answers, makes its node and device and queues a forced
// configuration job that reloads the engine once it succeeds. Failures are counted on the
// unknown-node entry; an address failing 10 times and silent for 12 hours is forgotten.
#ifndef ZIGBEE_ZBJOB_REDISCOVERDEVICE_H
#define ZIGBEE_ZBJOB_REDISCOVERDEVICE_H

#include <stdint.h>
#include <time.h>

#include <string>

#include "Zigbee/Jobs/ZBJob_Base.h"
#include "Zigbee/Messages/ZigbeeZDOHandler.h"

namespace HX
{
class ZigbeeCommand;
class ZigbeeNode;

class ZBJob_RediscoverDevice : public ZBJob_Base
{
public:
    // Priority ZIGBEE_PRIORITY_REDISCOVER; marks the address as being processed.
    ZBJob_RediscoverDevice(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                           unsigned short iShortAddr, unsigned int iTimeout);
    ~ZBJob_RediscoverDevice() override;
    ZBJob_RediscoverDevice(const ZBJob_RediscoverDevice&) = delete;
    ZBJob_RediscoverDevice& operator=(const ZBJob_RediscoverDevice&) = delete;

    // Registers the job as the handler's running rediscovery; always true.
    bool ReadyToRun() override;
    void Run() override;
    // The request's delivery report and the IEEE_addr_rsp of the address asked, sent by that
    // address (any other sender is ignored).
    bool receiveFrame(ZigbeeFrame* pFrame) override;
    bool Abort(bool bRequeue) override;
    void UnsetPointers();
    // The address leaves the unknown list.
    void JobDone() override;
    // One more failure on the unknown entry; dropped after 10 and 12 hours without contact.
    void JobFailed() override;
    std::string GetType() override { return "ZBJob_RediscoverDevice"; }

    static constexpr int kMaxFails = 10;
    static constexpr int kForgetSeconds = 43200;

    unsigned short m_iShortAddr;
    unsigned char m_eui64[8] = {0};
    bool m_bInFlight = false;
    bool m_bAnswerReceived = false;
    bool m_bAcknowledged = false;
    time_t m_tTimeSent = 0;
    int m_iStage = 0;
    int m_iTimeout;
    ZigbeeCommand* m_pZigbeeCommand = nullptr;  // owned
    ZigbeeZDOHandler m_ZigbeeZDOHandler;

private:
    void WakeUp();
};
}  // namespace HX

#endif
