// HX::Zigbee's side of the radio link: sending through EmberWrapper, and the three handlers that
// turn the library's reports into frames for the job handler.
#include <stdio.h>

#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Messages/EmberWrapper.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "StringUtils.h"

namespace HX
{
int Zigbee::sendMessage(uint16_t iDestination, uint16_t iProfileId, uint16_t iClusterId, uint8_t cSrcEndpoint,
                        uint8_t cDstEndpoint, uint8_t cTag, uint8_t* pSeqBuf, uint8_t cLength, uint8_t* pPayload)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(70, "Zigbee::sendMessage starting sendMessage");
    Zigbee* pZigbee = getInstance();
    // Every call into the library is made under the job handler's mutex; without a network object
    // there is no one to hold it, and nothing to send for.
    if (!pZigbee || !pZigbee->m_pZigbeeJobHandler)
    {
        pLog->Write(1, "Zigbee::sendMessage No Zigbee");
        return 0xFF;
    }
    int iStatus;
    {
        KolderLock lock(&pZigbee->m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        iStatus = EmberWrapper::Instance()->SendMessage(iDestination, iProfileId, iClusterId, cSrcEndpoint,
                                                        cDstEndpoint, cTag, pSeqBuf, cLength, pPayload);
    }
    pLog->Write(71, "Out %s to: 0x%04x prof 0x%04x cluster 0x%04x SrcEndp 0x%02x DstEndp 0x%02x",
                ZigbeeMsg2String(cLength, pPayload).c_str(), iDestination, iProfileId, iClusterId, cSrcEndpoint,
                cDstEndpoint);
    return iStatus;
}

namespace
{
// Hands a frame to the network object's job handler, or logs that there is none; sWho is the
// entry point, which both lines begin with.
void Dispatch(ZigbeeFrame& frame, const char* sWho)
{
    Zigbee* pZigbee = Zigbee::getInstance();
    if (pZigbee && pZigbee->m_pZigbeeJobHandler)
        pZigbee->m_pZigbeeJobHandler->receiveFrame(&frame);
    else
        LoggerWrapper::GetInstance()->Write(1, "%s No Zigbee", sWho);
    LoggerWrapper::GetInstance()->Write(35, "%s done", sWho);
}
}  // namespace

void Zigbee::receiveMessage(uint16_t iProfileId, uint16_t iClusterId, uint8_t cSrcEndpoint, uint8_t cDstEndpoint,
                            uint16_t iExtra1, uint16_t iExtra2, uint8_t cSequence, uint16_t iSender, uint16_t iLength,
                            uint8_t* pPayload)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(72, "In msg %s l %d frm 0x%04x prof 0x%04x clstr 0x%04x srcEndp 0x%02x dstEndp 0x%02x",
                ZigbeeMsg2String(iLength, pPayload).c_str(), iLength, iSender, iProfileId, iClusterId, cSrcEndpoint,
                cDstEndpoint);
    ZigbeeFrame frame(ZIGBEE_FRAME_MESSAGE, iSender, iProfileId, iClusterId, cSrcEndpoint, cDstEndpoint, iExtra1,
                      iExtra2, cSequence, 0, 0, iLength, pPayload);
    Dispatch(frame, "Zigbee::receiveMessage");
}

void Zigbee::receiveAck(uint8_t cStatus, uint16_t iDestination, uint16_t iProfileId, uint16_t iClusterId,
                        uint8_t cSrcEndpoint, uint8_t cDstEndpoint, uint8_t cTag, uint8_t cSequence, uint16_t iLength,
                        uint8_t* pPayload)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(72, "In ack %s l %d prof %04x clstr %04x from 0x%04x status 0x%02x tag %02x seq %02x, srcEndp %02x dstEndp %02x",
                ZigbeeMsg2String(iLength, pPayload).c_str(), iLength, iProfileId, iClusterId, iDestination, cStatus,
                cTag, cSequence, cSrcEndpoint, cDstEndpoint);
    ZigbeeFrame frame(ZIGBEE_FRAME_ACK, iDestination, iProfileId, iClusterId, cSrcEndpoint, cDstEndpoint, 0, 0,
                      cSequence, cTag, cStatus, iLength, pPayload);
    Dispatch(frame, "Zigbee::receiveAck");
}

void Zigbee::receiveJoin(uint16_t iShortAddr, uint8_t* pEui64, uint16_t iParent, uint8_t cStatus, uint8_t cDecision)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(72, "In joinFrom 0x%04x (0x%s) Decision 0x%02x Status 0x%02x  Parent 0x%04x", iShortAddr,
                eui64ToHexString(pEui64).c_str(), cDecision, cStatus, iParent);
    ZigbeeFrame frame(iShortAddr, pEui64, iParent, cStatus, cDecision);
    Dispatch(frame, "Zigbee::receiveJoin");
}
}  // namespace HX
