// A Zigbee node for tests: an address and an HA endpoint, and the answers handed to it recorded
// (the frame's cluster, ZCL command and ZDO decode, copied while the frame lives).
#ifndef ZIGBEE_TESTS_ZIGBEETESTNODE_H
#define ZIGBEE_TESTS_ZIGBEETESTNODE_H

#include <vector>

#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/Node/ZigbeeNode.h"

namespace hxtest
{
class ZigbeeTestNode : public HX::ZigbeeNode
{
public:
    struct Handled
    {
        uint16_t iCluster;
        uint8_t cZCLCommand;
        size_t iRecords;
        uint16_t iNwkAddr;
        uint8_t cStatus, cEndpoint, cPowerMode, cPowerSources;
        int iPowerSource, iPowerLevel;
        uint16_t iProfile, iDevice;
        std::vector<uint16_t> in, out;
        std::vector<uint8_t> endpoints;
    };

    ZigbeeTestNode(uint16_t iShortAddr, uint8_t cHaEndpoint)
    {
        m_iShortAddr = iShortAddr;
        m_cHaEndpoint = cHaEndpoint;
    }

    bool HandleMessage(HX::ZigbeeFrame* pFrame, HX::ZigbeeCommand*, uint16_t*, std::map<uint16_t, bool>*) override
    {
        const HX::ZigbeeZDOHandler& z = pFrame->m_ZigbeeZDOHandler;
        m_vHandled.push_back({pFrame->m_iClusterId, pFrame->m_cZCLCommand, pFrame->m_vZCLAttrStatus.size(),
                              z.m_iNwkAddr, z.m_cStatus, z.m_cEndpoint, z.m_cCurrentPowerMode,
                              z.m_cAvailablePowerSources, z.m_iPowerSourceCode, z.m_iPowerLevelCode, z.m_iProfileId,
                              z.m_iDeviceId, z.m_vInClusters, z.m_vOutClusters, z.m_vActiveEndpoints});
        return m_bVerdict;
    }

    bool m_bVerdict = true;
    std::vector<Handled> m_vHandled;
};
}  // namespace hxtest

#endif
