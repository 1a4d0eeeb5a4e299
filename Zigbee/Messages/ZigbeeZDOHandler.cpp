#include "Zigbee/Messages/ZigbeeZDOHandler.h"

#include <string.h>

#include "LoggerWrapper.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{
void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)(v & 0xFF);
    p[1] = (uint8_t)(v >> 8);
}

ZigbeeCommand* NoNode(const char* sWho)
{
    LoggerWrapper::GetInstance()->Write(1, "ZigbeeZDOHandler::%s no node", sWho);
    return nullptr;
}
// A request about the node itself: its address, and an endpoint when one is given.
ZigbeeCommand* AddressOfInterestRequest(ZigbeeNode* pNode, uint16_t iCluster, const char* sWho,
                                        const uint8_t* pEndpoint = nullptr)
{
    if (!pNode)
        return NoNode(sWho);
    uint8_t payload[3];
    PutU16(payload, pNode->m_iShortAddr);
    if (pEndpoint)
        payload[2] = *pEndpoint;
    return new ZigbeeCommand(pNode, iCluster, payload, pEndpoint ? 3 : 2);
}
}  // namespace

ZigbeeCommand* ZigbeeZDOHandler::SendIEEEAddressRequest(uint16_t iAddress)
{
    uint8_t payload[3];
    PutU16(payload, iAddress);
    payload[2] = ZDO_IEEE_REQUEST_SINGLE_DEVICE;
    return new ZigbeeCommand(iAddress, ZDO_IEEE_ADDRESS_REQUEST, payload, sizeof(payload));
}

ZigbeeCommand* ZigbeeZDOHandler::SendPowerDescriptorRequest(ZigbeeNode* pNode)
{
    return AddressOfInterestRequest(pNode, ZDO_POWER_DESCRIPTOR_REQUEST, "SendPowerDescriptorRequest");
}

ZigbeeCommand* ZigbeeZDOHandler::SendSimpleDescriptorRequest(ZigbeeNode* pNode, uint8_t cEndpoint)
{
    return AddressOfInterestRequest(pNode, ZDO_SIMPLE_DESCRIPTOR_REQUEST, "SendSimpleDescriptorRequest", &cEndpoint);
}

ZigbeeCommand* ZigbeeZDOHandler::SendActiveEndpointsRequest(ZigbeeNode* pNode)
{
    return AddressOfInterestRequest(pNode, ZDO_ACTIVE_ENDPOINTS_REQUEST, "SendActiveEndpointsRequest");
}

ZigbeeCommand* ZigbeeZDOHandler::SendBindRequest(ZigbeeNode* pNode, Zigbee* pZigbee, uint16_t iCluster)
{
    if (!pNode)
        return NoNode("SendBindRequest");
    if (!pZigbee)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZigbeeZDOHandler::SendBindRequest no Zigbee");
        return nullptr;
    }
    uint8_t payload[21];
    memcpy(payload, pNode->m_eui64, 8);
    payload[8] = pNode->m_cHaEndpoint;
    PutU16(payload + 9, iCluster);
    payload[11] = ZDO_BIND_ADDRESS_MODE_IEEE;
    memcpy(payload + 12, pZigbee->m_CoordinatorMac, 8);
    payload[20] = ZB_ENDPOINT_COORDINATOR;
    return new ZigbeeCommand(pNode, ZDO_BIND_REQUEST, payload, sizeof(payload));
}

ZigbeeCommand* ZigbeeZDOHandler::SendLeaveRequest(uint8_t eui[8], uint16_t iAddress, uint8_t cOptions)
{
    uint8_t payload[9] = {0};
    if (eui)
        memcpy(payload, eui, 8);
    payload[8] = cOptions;
    return new ZigbeeCommand(iAddress, ZDO_MGMT_LEAVE_REQUEST, payload, sizeof(payload));
}

ZigbeeCommand* ZigbeeZDOHandler::SendLeaveRequest(ZigbeeNode* pNode, uint8_t cOptions)
{
    if (!pNode)
        return NoNode("SendLeaveRequest");
    uint8_t payload[9];
    memcpy(payload, pNode->m_eui64, 8);
    payload[8] = cOptions;
    return new ZigbeeCommand(pNode, ZDO_MGMT_LEAVE_REQUEST, payload, sizeof(payload));
}

int ZigbeeZDOHandler::HandleZDOMessage(ZigbeeFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pFrame)
        return 0;
    if (pFrame->m_iProfileId != ZB_PROFILE_ZDO)
    {
        pLog->Write(27, "ZigbeeZDOHandler::HandleZDOMessage not ZDO profilde 0x%04x", pFrame->m_iProfileId);
        return 0;
    }
    m_iCluster = pFrame->m_iClusterId;
    m_iSenderAddr = pFrame->m_iShortAddr;
    const unsigned char* p = pFrame->m_pPayload;
    const int n = p ? pFrame->m_iLength : 0;

    // Every field is read only after the length has been checked for it.
    auto WrongSize = [&](int iLevel) {
        pLog->Write(iLevel, "ZigbeeZDOHandler::HandleZDOMessage wrong size %d cluster 0x%04x", n, m_iCluster);
        return 0;
    };
    auto U16 = [p](int i) { return (uint16_t)(p[i] | (p[i + 1] << 8)); };
    // Sequence, status and the address of interest, the head of most answers.
    auto Head = [&](int iNeed) {
        if (n < iNeed)
            return false;
        m_cTransactionSequence = p[0];
        m_cStatus = p[1];
        m_iNwkAddr = U16(2);
        return true;
    };

    switch (m_iCluster)
    {
    case ZDO_IEEE_ADDRESS_RESPONSE:  // IEEE address response
        if (n < 12)
            return WrongSize(1);
        m_cTransactionSequence = p[0];
        m_cStatus = p[1];
        memcpy(m_IEEEAddr, p + 2, 8);
        m_iNwkAddr = U16(10);
        pLog->Write(27, "ZigbeeZDOHandler::HandleZDOMessage cluster 0x%04x IEEE address of 0x%04x: %s", m_iCluster,
                    m_iSenderAddr, eui64ToHexString(m_IEEEAddr).c_str());
        return 1;
    case ZDO_NODE_DESCRIPTOR_RESPONSE:  // node descriptor response: sequence, status, address, 13-byte descriptor
        if (!Head(4))
            return WrongSize(1);
        if (m_cStatus == ZDO_STATUS_SUCCESS)
        {
            if (n < 17)
                return WrongSize(1);
            const unsigned char* d = p + 4;
            m_iLogicalType = d[0] & 0x07;
            m_bComplexDescriptorAvailable = (d[0] & 0x08) != 0;
            m_bUserDescriptorAvailable = (d[0] & 0x10) != 0;
            m_cApsFlags = d[1] & 0x07;
            m_cFrequencyBand = d[1] & 0xF8;
            m_cMacCapabilityFlags = d[2];
            m_iManufacturerCode = (uint16_t)(d[3] | (d[4] << 8));
            m_cMaximumBufferSize = d[5];
            m_iMaximumIncomingTransferSize = (uint16_t)(d[6] | (d[7] << 8));
            m_iServerMask = (uint16_t)(d[8] | (d[9] << 8));
            m_iMaximumOutgoingTransferSize = (uint16_t)(d[10] | (d[11] << 8));
            m_cDescriptorCapability = d[12];
        }
        break;
    case ZDO_POWER_DESCRIPTOR_RESPONSE:  // power descriptor response
        if (!Head(4))
            return WrongSize(1);
        if (m_cStatus == ZDO_STATUS_SUCCESS)
        {
            if (n < 6)
                return WrongSize(1);
            m_cCurrentPowerMode = p[4] & 0x0F;
            m_cAvailablePowerSources = p[4] >> 4;
            const int iSource = p[5] & 0x0F, iLevel = p[5] >> 4;
            m_iPowerSourceCode = (iSource & ZDO_POWER_SOURCE_MAINS)                  ? 0
                                 : (iSource & ZDO_POWER_SOURCE_RECHARGEABLE_BATTERY) ? 1
                                 : (iSource & ZDO_POWER_SOURCE_DISPOSABLE_BATTERY)   ? 2
                                                                                     : 3;
            m_iPowerLevelCode = iLevel == ZDO_POWER_LEVEL_100_PERCENT  ? 0
                                : iLevel == ZDO_POWER_LEVEL_66_PERCENT ? 1
                                : iLevel == ZDO_POWER_LEVEL_33_PERCENT ? 2
                                : iLevel == ZDO_POWER_LEVEL_CRITICAL   ? 3
                                                                       : 4;
        }
        break;
    case ZDO_SIMPLE_DESCRIPTOR_RESPONSE:  // simple descriptor response
        if (!Head(5))
            return WrongSize(1);
        // A device may send its descriptor with an error status too (its length byte says so);
        // the node still learns the endpoint from it.
        if (m_cStatus == ZDO_STATUS_SUCCESS || p[4] != 0)
        {
            if (n < 13)
                return WrongSize(1);
            m_cEndpoint = p[5];
            m_iProfileId = U16(6);
            m_iDeviceId = U16(8);
            m_cDeviceVersion = p[10];
            const int iIn = p[11];
            m_vInClusters.clear();
            m_vOutClusters.clear();
            if (2 * iIn + 12 >= n)
                return WrongSize(1);
            for (int i = 0; i < iIn; i++)
                m_vInClusters.push_back(U16(12 + 2 * i));
            const int iOut = p[12 + 2 * iIn];
            if (2 * iIn + 2 * iOut + 12 >= n)
                return WrongSize(1);
            for (int i = 0; i < iOut; i++)
                m_vOutClusters.push_back(U16(13 + 2 * iIn + 2 * i));
        }
        break;
    case ZDO_ACTIVE_ENDPOINTS_RESPONSE:  // active endpoints response
        if (n < 4)
            return WrongSize(2);
        if (!Head(5))
            return WrongSize(1);
        {
            const int iCount = p[4];
            if (iCount + 4 >= n)
                return WrongSize(1);
            m_vActiveEndpoints.assign(p + 5, p + 5 + iCount);
        }
        break;
    case ZDO_BIND_RESPONSE:        // bind response
    case ZDO_MGMT_LEAVE_RESPONSE:  // management leave response
        if (n < 2)
            return WrongSize(1);
        m_cTransactionSequence = p[0];
        m_cStatus = p[1];
        break;
    case ZDO_DEVICE_ANNOUNCE:  // device announcement: sequence, address, IEEE address, capability
        if (n < 12)
            return WrongSize(1);
        m_cTransactionSequence = p[0];
        m_iNwkAddr = U16(1);
        memcpy(m_IEEEAddr, p + 3, 8);
        m_cCapability = p[11];
        break;
    default:
        pLog->Write(2, "ZigbeeZDOHandler::HandleZDOMessage cluster 0x%04x NOT HANDLED", m_iCluster);
        return 0;
    }
    pLog->Write(27, "ZigbeeZDOHandler::HandleZDOMessage cluster 0x%04x from 0x%04x status 0x%02x", m_iCluster,
                m_iSenderAddr, m_cStatus);
    return 1;
}
}  // namespace HX
