// HX::ZigbeeJobHandler: the Zigbee network's job handler.
//
// Only what the engine's start-up uses is declared so far.
#ifndef ZIGBEE_ZIGBEEJOBHANDLER_H
#define ZIGBEE_ZIGBEEJOBHANDLER_H

#include "JobHandler.h"

namespace HX
{
class JobHandler_Hubrix;
class ZigbeeFrame;

class ZigbeeJobHandler : public nsJobHandler::JobHandler
{
public:
    explicit ZigbeeJobHandler(JobHandler_Hubrix* pJobHandler_Hubrix) : nsJobHandler::JobHandler(pJobHandler_Hubrix) {}

    // The network's LED: (1, 0, 255) at the end of start-up, (0, 0, 255) at reload.
    void SetBlinking(char cOn, long l2, char c3);

    // Offers a frame from the radio to the waiting jobs, then to the network's generic handling.
    // The frame lives only during the call.
    void receiveFrame(ZigbeeFrame* pFrame);
};
}  // namespace HX

#endif
