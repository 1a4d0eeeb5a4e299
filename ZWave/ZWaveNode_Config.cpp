#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{
int ZWaveNode::config_GetManufacturer(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                      std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    HX_NOT_BUILT("ZWaveNode::config_GetManufacturer");
    return 0;
}

int ZWaveNode::config_SetSpecialAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                      std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    HX_NOT_BUILT("ZWaveNode::config_SetSpecialAssoc");
    return 0;
}

int ZWaveNode::config_SetUserAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                   int& iStep, bool bFailed)
{
    HX_NOT_BUILT("ZWaveNode::config_SetUserAssoc");
    return 0;
}

int ZWaveNode::config_PurgeAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                 int& iStep, bool bFailed)
{
    HX_NOT_BUILT("ZWaveNode::config_PurgeAssoc");
    return 0;
}

}  // namespace HX
