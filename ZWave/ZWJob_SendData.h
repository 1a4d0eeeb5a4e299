// HX::ZWJob_SendData: sends one command to one node (or a multicast list) and follows its callback; owns the command.
#ifndef ZWAVE_ZWJOB_SENDDATA_H
#define ZWAVE_ZWJOB_SENDDATA_H

#include <stdint.h>

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveCommand;
class ZWaveFrame;
class ZWaveNode;

class ZWJob_SendData : public ZWJob_Base
{
public:
    // How the command goes out: 2 acknowledged with automatic routing (3 is taken as 2).
    enum enumSendMethod
    {
        sm_Unacknowledged = 1,
        sm_Acknowledged = 2,
        sm_AcknowledgedRouted = 3
    };

    ZWJob_SendData(ZWaveNode* pNode, ZWaveCommand* pZWaveCommand, ZWaveJobHandler* pZWaveJobHandler,
                   const std::string& sName, const std::string& sType, int eSendMethod, uint8_t cReplyClass,
                   uint8_t cReplyCommand, ZWaveFrame* pRequest);
    ~ZWJob_SendData() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_SendData"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    virtual void ReturnMessageNotReceived();

    ZWaveNode* m_pZWaveNode = nullptr;        // not owned
    ZWaveCommand* m_pZWaveCommand = nullptr;  // owned
    uint8_t m_cMaxRetries = 5;                // failed attempts allowed; 0 a single try
    bool m_bNonceCollision = false;
    bool m_bSendStarted = false;              // Run has begun sending its frame
    std::string m_sExtraNodes;                // ExtraNodes of the action
};
}  // namespace HX

#endif
