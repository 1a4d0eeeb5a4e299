// HX::ZWaveJobHandler: the ZWave network's job handler.
//
// Only what the engine's start-up uses is declared so far.
#ifndef ZWAVE_ZWAVEJOBHANDLER_H
#define ZWAVE_ZWAVEJOBHANDLER_H

#include "JobHandler.h"

namespace HX
{
class ZWaveJobHandler : public nsJobHandler::JobHandler
{
public:
    // The network's LED: (1, 0) at the end of start-up, (0, 0) at reload.
    void SetBlinking(char cOn, char c2);

    // Empties the network device's "ComPort" unless "LockComPort" is set.
    void ClearComPort();
};
}  // namespace HX

#endif
