// HX::ZigbeeZDOHandler: the ZDO request builders and the decoder of one received ZDO message.
// Every message frame owns one; ZigbeeFrame::ParseZDOFrame fills it.
#ifndef ZIGBEE_ZIGBEEZDOHANDLER_H
#define ZIGBEE_ZIGBEEZDOHANDLER_H

#include <stdint.h>

#include <vector>

namespace HX
{
class Zigbee;
class ZigbeeCommand;
class ZigbeeFrame;
class ZigbeeNode;

class ZigbeeZDOHandler
{
public:
    ZigbeeZDOHandler() = default;
    ZigbeeZDOHandler(const ZigbeeZDOHandler&) = delete;
    ZigbeeZDOHandler& operator=(const ZigbeeZDOHandler&) = delete;

    // The request builders: each gives a new command that the caller owns, null without a node.
    static ZigbeeCommand* SendIEEEAddressRequest(uint16_t iAddress);
    static ZigbeeCommand* SendPowerDescriptorRequest(ZigbeeNode* pNode);
    static ZigbeeCommand* SendSimpleDescriptorRequest(ZigbeeNode* pNode, uint8_t cEndpoint);
    static ZigbeeCommand* SendActiveEndpointsRequest(ZigbeeNode* pNode);
    // Binds the node's cluster on its HA endpoint to endpoint 1 of the coordinator.
    static ZigbeeCommand* SendBindRequest(ZigbeeNode* pNode, Zigbee* pZigbee, uint16_t iCluster);
    // Management Leave; cOptions 0x40 asks the device to remove its children, 0x80 to rejoin.
    static ZigbeeCommand* SendLeaveRequest(uint8_t eui[8], uint16_t iAddress, uint8_t cOptions);
    static ZigbeeCommand* SendLeaveRequest(ZigbeeNode* pNode, uint8_t cOptions);

    // Decodes the frame's payload into the fields below: 1 when decoded, 0 when it is no ZDO
    // message, not handled or too short.
    int HandleZDOMessage(ZigbeeFrame* pFrame);

    uint8_t m_cTransactionSequence = 0;
    uint16_t m_iSenderAddr = 0;
    uint16_t m_iCluster = 0;
    uint8_t m_cStatus = 0;
    uint8_t m_IEEEAddr[8] = {0};
    uint16_t m_iNwkAddr = 0;
    int m_iLogicalType = 2;
    bool m_bComplexDescriptorAvailable = false;
    bool m_bUserDescriptorAvailable = false;
    uint8_t m_cApsFlags = 0;
    uint8_t m_cFrequencyBand = 0;
    uint8_t m_cMacCapabilityFlags = 0;
    uint16_t m_iManufacturerCode = 0;
    uint8_t m_cMaximumBufferSize = 0;
    uint16_t m_iMaximumIncomingTransferSize = 0;
    uint16_t m_iServerMask = 0;
    uint16_t m_iMaximumOutgoingTransferSize = 0;
    uint8_t m_cDescriptorCapability = 0;
    uint8_t m_cEndpoint = 0;
    uint16_t m_iProfileId = 0;
    uint16_t m_iDeviceId = 0;
    uint8_t m_cDeviceVersion = 0;
    std::vector<uint16_t> m_vInClusters;
    std::vector<uint16_t> m_vOutClusters;
    uint8_t m_cCurrentPowerMode = 0;
    uint8_t m_cAvailablePowerSources = 0;
    int m_iPowerSourceCode = 0;
    int m_iPowerLevelCode = 0;
    std::vector<uint8_t> m_vActiveEndpoints;
    uint8_t m_cCapability = 0;
};
}  // namespace HX

#endif
