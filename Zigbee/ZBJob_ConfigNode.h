// HX::ZBJob_ConfigNode: configures one node (binding and reporting).
//
// Declared so far: what the job handler's loops and alarms create; the job's work is still to
// come, and until then such a job ends as failed when it runs.
#ifndef ZIGBEE_ZBJOB_CONFIGNODE_H
#define ZIGBEE_ZBJOB_CONFIGNODE_H

#include <stdint.h>

#include <string>

#include "Zigbee/ZBJob_Base.h"

namespace HX
{
class ZigbeeNode;

class ZBJob_ConfigNode : public ZBJob_Base
{
public:
    ZBJob_ConfigNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                     ZigbeeNode* pNode, bool bQuitAfterDone, bool bForced);

    void Run() override;
    std::string GetType() override { return "ZBJob_ConfigNode"; }
};
}  // namespace HX

#endif
