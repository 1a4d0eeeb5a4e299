// HX::ZBJob_SendCommand: carries one command to its node: sends it, waits (blocking the other
// Zigbee jobs) for its acknowledgement and answer, sends it again after a time-out or an error
// answer, and on a good answer runs the command's end-of-job actions through the node.
#ifndef ZIGBEE_ZBJOB_SENDCOMMAND_H
#define ZIGBEE_ZBJOB_SENDCOMMAND_H

#include <stdint.h>
#include <time.h>

#include <string>

#include "Zigbee/Jobs/ZBJob_Base.h"

namespace HX
{
class ZigbeeCommand;

class ZBJob_SendCommand : public ZBJob_Base
{
public:
    // Takes pCommand over. An empty sKey becomes the command's name. iTimeout: seconds allowed for
    // the outcome of one sending; iMaxRetries: sendings after the first.
    ZBJob_SendCommand(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, Device_Basic* pDevice,
                      ZigbeeCommand* pCommand, unsigned short iTimeout, unsigned int iMaxRetries);
    ~ZBJob_SendCommand() override;

    void Run() override;
    bool receiveFrame(ZigbeeFrame* pFrame) override;

    ZigbeeCommand* m_pZigbeeCommand;  // owned
    bool m_bWaitAck = false;
    bool m_bWaitMsg = false;
    bool m_bSent = false;
    uint16_t m_iTimeout;
    uint32_t m_iMaxRetries;
    int m_iRetries = 0;
    time_t m_tTimeSent = 0;
    bool m_bCallbackFailed = false;  // an end-of-job action of this sending refused to run
};
}  // namespace HX

#endif
