#include "ZWave/Node/ZWaveNode.h"

#include "ZWave/Link/ZWaveCommand.h"

namespace HX
{

std::string ZWaveNode::GetNeighborsAsString()
{
    std::string s;
    for (ZWaveNode* pNode : m_listNeighbors)
        if (pNode)
            s += std::to_string(pNode->m_cNodeID) + ",";
    return s;
}
}  // namespace HX
