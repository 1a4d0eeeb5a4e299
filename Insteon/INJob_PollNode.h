// HX::INJob_PollNode: asks one node for its current state. Declared for the poll loop, which
// queues it; its work comes with the node model.
#ifndef INSTEON_INJOB_POLLNODE_H
#define INSTEON_INJOB_POLLNODE_H

#include <string>

#include "Insteon/INJob_Base.h"

namespace HX
{
class InsteonNode;

class INJob_PollNode : public INJob_Base
{
public:
    INJob_PollNode(InsteonNode* pNode, InsteonJobHandler* pHandler, const std::string& sName, bool bRegularPoll);

    void Run() override;
    std::string GetType() override { return "INJob_PollNode"; }

    InsteonNode* m_pInsteonNode;  // not owned
};
}  // namespace HX

#endif
