#include "ZWave/Link/ZW_Transport.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "LoggerWrapper.h"
#include "ZWave/Link/ZWaveLinkHost.h"
#include "ZWave/Link/ZWaveCommand.h"

namespace HX
{
std::atomic<uint8_t> ZW_Send_Data::g_cNextCallbackID{1};

namespace
{
// The room a serial payload has for a multicast frame (count, nodes, L, command, options, id).
const unsigned int kMulticastRoom = 64;

// Logs an incoming frame whose own length byte claims more than arrived, and says it is unusable.
void LogLengthBeyondPayload(const char* sClass, uint8_t cFunctionID, unsigned int iClaimed, unsigned int iReceived)
{
    LoggerWrapper::GetInstance()->Write(2, "%s function 0x%x claims %u bytes, only %u received: dropped", sClass,
                                        cFunctionID, iClaimed, iReceived);
}

ZWaveNode* FindNode(ZWaveLinkHost* pHost, uint8_t cNodeID)
{
    return pHost ? pHost->LinkFindNode(cNodeID) : nullptr;
}

// The address of pNode as the host gives it; all zero without a node or a host.
ZWaveNodeAddress AddressOf(ZWaveLinkHost* pHost, ZWaveNode* pNode)
{
    return pHost && pNode ? pHost->LinkAddressOf(pNode) : ZWaveNodeAddress();
}

// The function id of a Send Data for one node in the form the host speaks now.
uint8_t SendDataFunction(ZWaveLinkHost* pHost)
{
    switch (pHost ? pHost->LinkSendForm() : ZWaveSendForm::Plain)
    {
        case ZWaveSendForm::Routed: return FUNC_ID_ZW_SEND_DATA_ROUTED;
        case ZWaveSendForm::Bridge: return FUNC_ID_ZW_SEND_DATA_BRIDGE;
        case ZWaveSendForm::Plain: break;
    }
    return FUNC_ID_ZW_SEND_DATA;
}
}  // namespace

ZW_Send_Data::ZW_Send_Data(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode,
                           ZWaveCommand* pZWaveCommand, uint8_t cTxOptions, const uint8_t* pRoute,
                           bool bWaitForCallback, bool bOwnsCommand, const char* sMulticastNodeList)
    // A multicast has a function of its own; otherwise the form (plain, routed or bridge) is the
    // host's choice when the frame is made. Either way the frame declares it once here.
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0,
                 sMulticastNodeList ? uint8_t(FUNC_ID_ZW_SEND_DATA_MULTI) : SendDataFunction(pHost)),
      m_bWaitForCallback(bWaitForCallback),
      m_bOwnsCommand(bOwnsCommand),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID)),
      m_cTxOptions(cTxOptions),
      m_sMulticastNodeList(sMulticastNodeList ? strdup(sMulticastNodeList) : nullptr),
      m_pZWaveCommand(pZWaveCommand)
{
    m_pZWaveNode = pNode;
    const int iNodeID = AddressOf(pHost, pNode).cNodeID;
    if (pRoute)
    {
        LoggerWrapper::GetInstance()->Write(22, "ZW_Send_Data node %d USING ROUTE %d.%d.%d.%d", iNodeID, pRoute[0],
                                            pRoute[1], pRoute[2], pRoute[3]);
        memcpy(m_cRoute, pRoute, 4);
    }
    else
    {
        LoggerWrapper::GetInstance()->Write(22, "ZW_Send_Data node %d NO ROUTE %p", iNodeID, static_cast<void*>(nullptr));
        m_cRoute[0] = 0;
    }
}

ZW_Send_Data::ZW_Send_Data(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, uint8_t cFunctionID,
                           const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, cFunctionID)
{
    if (!pData)
        return;
    if (cType == ZWAVE_TYPE_RESPONSE && iDataLen == 1)
    {
        m_cReturnValue = pData[0];
        m_bValid = true;
    }
    else if (cType == ZWAVE_TYPE_REQUEST && iDataLen >= 2)
    {
        m_cCallbackID = pData[0];
        m_cTxStatus = pData[1];
        m_bValid = true;
    }
}

ZW_Send_Data::~ZW_Send_Data()
{
    if (m_bOwnsCommand)
        delete m_pZWaveCommand;
    free(m_sMulticastNodeList);
}

void ZW_Send_Data::BuildData()
{
    SetData(nullptr, 0);
    if (!m_pZWaveCommand)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZW_Send_Data::BuildData %s has no command", m_sName);
        return;
    }

    // A command for an endpoint travels inside the root's Multi Channel (or Multi Instance)
    // encapsulation; an S0-encapsulated command was already wrapped before it was encrypted.
    if (!CommandFits())
    {
        LoggerWrapper::GetInstance()->Write(1, "ZW_Send_Data::BuildData %s command does not fit: not built", m_sName);
        return;
    }
    std::unique_ptr<ZWaveCommand> pWrapped;
    ZWaveCommand* pCommand = m_pZWaveCommand;
    if (NeedsEndpointWrap())
    {
        const ZWaveNodeAddress address = AddressOf(m_pHost, m_pZWaveNode);
        pWrapped.reset(new ZWaveCommand(m_pZWaveCommand, address.cEndpoint, address.bMultiChannel));
        pCommand = pWrapped.get();
    }

    // The command bytes: at most 2 + 65 + 2 (CRC-16 header and checksum).
    uint8_t acCommand[ZWaveCommand::kMaxParameters + 8];
    unsigned int iL = 0;
    if (pCommand->m_iRespondAs == 1)
    {
        acCommand[iL++] = COMMAND_CLASS_CRC_16_ENCAP;
        acCommand[iL++] = CRC_16_ENCAP;
        acCommand[iL++] = pCommand->m_cCommandClass;
        acCommand[iL++] = pCommand->m_cCommand;
        memcpy(acCommand + iL, pCommand->m_cData, pCommand->m_cLength);
        iL += pCommand->m_cLength;
        const uint16_t iCrc = ZW_CheckCrc16(ZW_CRC16_INITIAL, acCommand, iL);
        acCommand[iL++] = uint8_t(iCrc >> 8);
        acCommand[iL++] = uint8_t(iCrc & 0xFF);
    }
    else
    {
        if (pCommand->m_iRespondAs == 2)
            pCommand->ConvertToMultiCommand();
        acCommand[iL++] = pCommand->m_cCommandClass;
        acCommand[iL++] = pCommand->m_cCommand;
        memcpy(acCommand + iL, pCommand->m_cData, pCommand->m_cLength);
        iL += pCommand->m_cLength;
    }

    const uint8_t cNodeID = AddressOf(m_pHost, m_pZWaveNode).cNodeID;
    std::vector<uint8_t> vectPayload;
    if (m_sMulticastNodeList)
    {
        // The nodes that fit in front of L, the command, the options and the callback id.
        const unsigned int iNodeRoom = kMulticastRoom > iL + 4 ? kMulticastRoom - (iL + 4) : 0;
        std::vector<uint8_t> vectNodes;
        std::string sLeftOut;
        auto Add = [&](unsigned long iNode) {
            if (vectNodes.size() < iNodeRoom)
                vectNodes.push_back(uint8_t(iNode));
            else
                sLeftOut += (sLeftOut.empty() ? "" : ",") + std::to_string(iNode);
        };
        if (m_pZWaveNode)
            Add(cNodeID);
        std::string sList = m_sMulticastNodeList;
        size_t iStart = 0;
        while (iStart <= sList.size())
        {
            size_t iComma = sList.find(',', iStart);
            if (iComma == std::string::npos)
                iComma = sList.size();
            const unsigned long iNode = strtoul(sList.substr(iStart, iComma - iStart).c_str(), nullptr, 10);
            if (iNode && iNode <= 255)
                Add(iNode);
            iStart = iComma + 1;
        }
        if (!sLeftOut.empty())
            LoggerWrapper::GetInstance()->Write(1, "ZW_Send_Data::BuildData %s multicast does not fit; left out nodes %s",
                                                m_sName, sLeftOut.c_str());
        if (iL + 4 > kMulticastRoom)
        {
            LoggerWrapper::GetInstance()->Write(1, "ZW_Send_Data::BuildData %s command of %u bytes does not fit", m_sName, iL);
            return;
        }
        vectPayload.push_back(uint8_t(vectNodes.size()));
        vectPayload.insert(vectPayload.end(), vectNodes.begin(), vectNodes.end());
        vectPayload.push_back(uint8_t(iL));
        vectPayload.insert(vectPayload.end(), acCommand, acCommand + iL);
        vectPayload.push_back(m_cTxOptions);
        vectPayload.push_back(m_cCallbackID);
    }
    else if (m_cFunctionID == FUNC_ID_ZW_SEND_DATA_ROUTED)
    {
        uint8_t acRoute[4] = {0, 0, 0, 0};
        if (m_cRoute[0] == 0xFF)
            m_cTxOptions = uint8_t((m_cTxOptions | TRANSMIT_OPTION_NO_ROUTE) & ~TRANSMIT_OPTION_AUTO_ROUTE);
        else if (m_cRoute[0] != 0)
        {
            m_cTxOptions = uint8_t(m_cTxOptions & ~(TRANSMIT_OPTION_NO_ROUTE | TRANSMIT_OPTION_AUTO_ROUTE));
            memcpy(acRoute, m_cRoute, 4);
        }
        vectPayload.push_back(cNodeID);
        vectPayload.push_back(uint8_t(iL));
        vectPayload.insert(vectPayload.end(), acCommand, acCommand + iL);
        vectPayload.push_back(m_cTxOptions);
        vectPayload.insert(vectPayload.end(), acRoute, acRoute + 4);
        vectPayload.push_back(m_cCallbackID);
    }
    else if (m_cFunctionID == FUNC_ID_ZW_SEND_DATA_BRIDGE)
    {
        LoggerWrapper::GetInstance()->Write(999, "ZW_SEND_DATA USING BRIDGE MODE");
        vectPayload.push_back(m_pHost ? m_pHost->LinkOwnNodeID() : 0);
        vectPayload.push_back(cNodeID);
        vectPayload.push_back(uint8_t(iL));
        vectPayload.insert(vectPayload.end(), acCommand, acCommand + iL);
        vectPayload.push_back(m_cTxOptions);
        vectPayload.push_back(m_cCallbackID);
    }
    else
    {
        vectPayload.push_back(cNodeID);
        vectPayload.push_back(uint8_t(iL));
        vectPayload.insert(vectPayload.end(), acCommand, acCommand + iL);
        vectPayload.push_back(m_cTxOptions);
        vectPayload.push_back(m_cCallbackID);
    }
    SetData(vectPayload.data(), (unsigned int)vectPayload.size());
}

bool ZW_Send_Data::NeedsEndpointWrap()
{
    return m_pZWaveCommand && AddressOf(m_pHost, m_pZWaveNode).cEndpoint &&
           !(m_pZWaveCommand->m_cCommandClass == COMMAND_CLASS_SECURITY &&
             m_pZWaveCommand->m_cCommand == SECURITY_MESSAGE_ENCAPSULATION);
}

bool ZW_Send_Data::CommandFits()
{
    if (!m_pZWaveCommand || m_pZWaveCommand->m_bTooLong)
        return false;
    if (!NeedsEndpointWrap())
        return true;
    // The Multi Channel header is endpoint, class and command plus the source endpoint.
    const int iHeader = AddressOf(m_pHost, m_pZWaveNode).bMultiChannel ? 4 : 3;
    return iHeader + m_pZWaveCommand->m_cLength <= ZWaveCommand::kMaxParameters;
}

bool ZW_Send_Data::Refused()
{
    auto* pRes = dynamic_cast<ZW_Send_Data*>(m_pRes);
    return pRes && pRes->m_bValid && pRes->m_cType == ZWAVE_TYPE_RESPONSE && pRes->m_cReturnValue == 0;
}

int ZW_Send_Data::ExpectedReply()
{
    // A refused request gets no callback: its response is the last reply it can have.
    if (m_bWaitForCallback && !Refused())
        return REPLY_ACK_RESPONSE_CALLBACK;
    return REPLY_ACK_RESPONSE;
}

int ZW_Send_Data::NumRetriesForAck()
{
    // A repeated Nonce Get would make the node hand out a second nonce and void the first.
    if (m_pZWaveCommand && m_pZWaveCommand->m_cCommandClass == COMMAND_CLASS_SECURITY &&
        m_pZWaveCommand->m_cCommand == SECURITY_NONCE_GET)
        return 0;
    return 3;
}

bool ZW_Send_Data::IsZW_Send_Data(ZWaveFrame* pFrame)
{
    if (!pFrame)
        return false;
    const uint8_t c = pFrame->GetFunctionID();
    return c == FUNC_ID_ZW_SEND_DATA || c == FUNC_ID_ZW_SEND_DATA_MULTI || c == FUNC_ID_ZW_SEND_DATA_ROUTED ||
           c == FUNC_ID_ZW_SEND_DATA_BRIDGE;
}

ZW_Send_Data_Abort::ZW_Send_Data_Abort(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_SEND_DATA_ABORT, REPLY_ACK)
{
}

int ZW_Send_Data_Abort::NumRetriesForAck()
{
    return 0;
}

ZW_ApplicationCommandHandler::ZW_ApplicationCommandHandler(ZWaveLinkHost* pHost, const char* sName,
                                                           uint8_t cType, uint8_t cFunctionID, const uint8_t* pData,
                                                           unsigned int iDataLen)
    // The bridge form (0xA8) is laid out differently but means the same: the layers above know one
    // command handler, so the frame declares the plain function id.
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_APPLICATION_COMMAND_HANDLER, REPLY_INCOMING_ONLY)
{
    if (cType != ZWAVE_TYPE_REQUEST || !pData || iDataLen < 3)
        return;
    // The bridge form carries the receiving virtual node before the source.
    const unsigned int iFirst = cFunctionID == FUNC_ID_APPLICATION_COMMAND_HANDLER_BRIDGE ? 1 : 0;
    if (iDataLen < iFirst + 3)
        return;
    m_cStatus = pData[0];
    m_cSourceNodeID = pData[iFirst + 1];
    const unsigned int iL = pData[iFirst + 2];
    const unsigned int iCommandAt = iFirst + 3;
    if (iL < 2)
        return;
    if (iCommandAt + iL > iDataLen)
    {
        LogLengthBeyondPayload("ZW_ApplicationCommandHandler::ZW_ApplicationCommandHandler", cFunctionID,
                               iCommandAt + iL, iDataLen);
        return;
    }
    m_cCommandClass = pData[iCommandAt];
    m_cCommand = pData[iCommandAt + 1];
    m_cParamsLen = uint8_t(iL - 2);
    if (m_cParamsLen)
    {
        m_pParams = new uint8_t[m_cParamsLen];
        memcpy(m_pParams, pData + iCommandAt + 2, m_cParamsLen);
    }
    m_pZWaveNode = FindNode(pHost, m_cSourceNodeID);
    m_bValid = true;
}

ZW_ApplicationCommandHandler::ZW_ApplicationCommandHandler(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_APPLICATION_COMMAND_HANDLER, REPLY_INCOMING_ONLY)
{
}

ZW_ApplicationCommandHandler::~ZW_ApplicationCommandHandler()
{
    delete[] m_pParams;
}

ZW_ApplicationUpdate::ZW_ApplicationUpdate(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                           const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_APPLICATION_UPDATE, REPLY_INCOMING_ONLY)
{
    if (cType != ZWAVE_TYPE_REQUEST || !pData || iDataLen < 1)
        return;
    if (iDataLen < 3)
    {
        // A module that failed to get a node's information may say only that (status 0x81, the
        // node id at most): it still ends the request that waits for it.
        if (pData[0] != UPDATE_STATE_NODE_INFO_REQ_FAILED)
        {
            LogLengthBeyondPayload("ZW_ApplicationUpdate::ZW_ApplicationUpdate", FUNC_ID_ZW_APPLICATION_UPDATE, 3, iDataLen);
            return;
        }
        m_cStatus = pData[0];
        m_pZWaveNode = iDataLen > 1 ? FindNode(pHost, pData[1]) : nullptr;
        m_bValid = true;
        return;
    }
    const unsigned int iL = pData[2];
    // The three device classes and the command classes must all lie inside the payload.
    const unsigned int iNeeded = iL == 0 ? 3 : (iL < 3 ? 6 : 3 + iL);
    if (iNeeded > iDataLen)
    {
        LogLengthBeyondPayload("ZW_ApplicationUpdate::ZW_ApplicationUpdate", FUNC_ID_ZW_APPLICATION_UPDATE, iNeeded, iDataLen);
        return;
    }
    m_cStatus = pData[0];
    m_cInfoLen = uint8_t(iL);
    if (iL > 0)
    {
        m_cBasic = pData[3];
        m_cGeneric = pData[4];
        m_cSpecific = pData[5];
        if (iL > 3)
            m_vectCommandClasses.assign(pData + 6, pData + 3 + iL);
    }
    m_pZWaveNode = FindNode(pHost, pData[1]);
    m_bValid = true;
}

uint16_t ZW_CheckCrc16(uint16_t iCrc, const uint8_t* pData, unsigned int iLength)
{
    for (unsigned int i = 0; pData && i < iLength; i++)
    {
        for (int iBit = 7; iBit >= 0; iBit--)
        {
            const bool bIn = (pData[i] >> iBit) & 1;
            const bool bTop = (iCrc & 0x8000) != 0;
            iCrc = uint16_t(iCrc << 1);
            if (bIn != bTop)
                iCrc ^= 0x1021;
        }
    }
    return iCrc;
}
}  // namespace HX
