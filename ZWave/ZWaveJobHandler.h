// HX::ZWaveJobHandler: the ZWave network's job handler.
//
// Only what the engine's start-up uses is declared so far.
#ifndef ZWAVE_ZWAVEJOBHANDLER_H
#define ZWAVE_ZWAVEJOBHANDLER_H

#include <cstdint>
#include <map>

#include "JobHandler.h"

namespace HX
{
class ZWaveNode;

class ZWaveJobHandler : public nsJobHandler::JobHandler
{
public:
    // The network's LED: (1, 0) at the end of start-up, (0, 0) at reload.
    void SetBlinking(char cOn, char c2);

    // Empties the network device's "ComPort" unless "LockComPort" is set.
    void ClearComPort();

    // The node with that id, looked up under the engine's "Variable"; null when there is none.
    ZWaveNode* m_mapZWaveNode_ByID_Find(uint8_t cNodeID);

    // Every node of the network by node id, the controller's own node included; guarded by
    // "Variable".
    std::map<uint8_t, ZWaveNode*> m_mapZWaveNode_ByID;
};
}  // namespace HX

#endif
