// HX::ZBJob_RemoveNode: asks a node to leave the network and removes its device.
//
// Declared so far: what the job handler's loops and alarms create; the job's work is still to
// come, and until then such a job ends as failed when it runs.
#ifndef ZIGBEE_ZBJOB_REMOVENODE_H
#define ZIGBEE_ZBJOB_REMOVENODE_H

#include <stdint.h>

#include <string>

#include "Zigbee/ZBJob_Base.h"

namespace HX
{
class ZigbeeNode;

class ZBJob_RemoveNode : public ZBJob_Base
{
public:
    ZBJob_RemoveNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                     const unsigned char* pEui64, unsigned short iShortAddr, unsigned char cOption,
                     unsigned int iTimeout);

    void Run() override;
    std::string GetType() override { return "ZBJob_RemoveNode"; }
};
}  // namespace HX

#endif
