// HX::ZBJob_PollNode: polls one node's attributes.
//
// Declared so far: what the job handler's loops and alarms create; the job's work is still to
// come, and until then such a job ends as failed when it runs.
#ifndef ZIGBEE_ZBJOB_POLLNODE_H
#define ZIGBEE_ZBJOB_POLLNODE_H

#include <stdint.h>

#include <string>

#include "Zigbee/ZBJob_Base.h"

namespace HX
{
class ZigbeeNode;

class ZBJob_PollNode : public ZBJob_Base
{
public:
    ZBJob_PollNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, ZigbeeNode* pNode);

    void Run() override;
    std::string GetType() override { return "ZBJob_PollNode"; }
};
}  // namespace HX

#endif
