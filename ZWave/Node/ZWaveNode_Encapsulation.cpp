// Unwrapping the encapsulations a node's command may arrive in: CRC-16 and Multi Command give new
// commands that go through the manager again (marked so that the answer is wrapped the same way);
// Multi Instance and Multi Channel are unwrapped in place and handed to the endpoint's node.
//
// Every length comes from the radio: each is checked against the parameters received before a byte
// is read or copied.
#include <string.h>

#include <string>

#include "IOUtils.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"

namespace HX
{
namespace
{
// A new command of pNode, as if received with cStatus, carrying the class, command and iLength
// parameters from pParams; iRespondAs tells how the answer must be wrapped.
ZW_ApplicationCommandHandler* Unwrapped(ZWaveNode* pNode, const char* sName, ZW_ApplicationCommandHandler* pOuter,
                                        uint8_t cClass, uint8_t cCommand, const uint8_t* pParams, unsigned int iLength,
                                        int iRespondAs)
{
    const uint8_t cStatus = pOuter->m_cStatus;
    auto* pCommand = new ZW_ApplicationCommandHandler(pNode->m_pZWaveJobHandler, sName);
    pCommand->m_cStatus = cStatus;
    pCommand->m_pZWaveNode = pNode;
    pCommand->m_cSourceNodeID = pNode->m_cNodeID;
    pCommand->m_cCommandClass = cClass;
    pCommand->m_cCommand = cCommand;
    pCommand->m_cParamsLen = uint8_t(iLength);
    if (iLength)
    {
        pCommand->m_pParams = new uint8_t[iLength];
        memcpy(pCommand->m_pParams, pParams, iLength);
    }
    pCommand->m_bValid = true;
    pCommand->m_iRespondAs = iRespondAs;
    // What arrived inside S0, or as a poll's answer, stays so: the dispatcher judges its security
    // and the handlers its poll flag.
    pCommand->m_bSecure = pOuter->m_bSecure;
    pCommand->m_bPollReply = pOuter->m_bPollReply;
    return pCommand;
}

// Hands a new command on, or drops it when the node has no manager.
void Reinject(ZWaveNode* pNode, ZW_ApplicationCommandHandler* pCommand)
{
    if (pNode->m_pZWaveJobHandler)
        pNode->m_pZWaveJobHandler->ReceivedFrame(pCommand);
    else
        delete pCommand;
}

// Drops the first iCount parameters of a received command in place.
void DropLeadingParams(ZW_ApplicationCommandHandler* pCommand, unsigned int iCount)
{
    const unsigned int iRest = pCommand->m_cParamsLen - iCount;
    if (iRest)
        memmove(pCommand->m_pParams, pCommand->m_pParams + iCount, iRest);
    pCommand->m_cParamsLen = uint8_t(iRest);
}

int DeviceNum(ZWaveNode* pNode)
{
    return pNode && pNode->m_pDevice_Hubrix ? pNode->m_iDevice_Num_get() : -1;
}
}  // namespace

bool ZWaveNode::HandlePollUpdate_CRC16Encap(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const unsigned int iLength = pCommand->m_cParamsLen;
    if (iLength < 4 || !pCommand->m_pParams)
        return true;
    // The checksum runs over the class and command bytes too; over the whole command, checksum
    // included, it is 0 exactly when right.
    const uint8_t header[2] = {COMMAND_CLASS_CRC_16_ENCAP, CRC_16_ENCAP};
    const uint16_t iCrc = ZW_CheckCrc16(ZW_CheckCrc16(ZW_CRC16_INITIAL, header, 2), pCommand->m_pParams, iLength);
    // Logged masked: a CRC-16 wrap may carry a user code.
    const std::string sData = CommandLogText(COMMAND_CLASS_CRC_16_ENCAP, CRC_16_ENCAP, pCommand->m_pParams, iLength);
    if (iCrc != 0)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_CRC16Encap bad crc node %d device %d data %s", m_cNodeID,
                    m_iDevice_Num_get(), sData.c_str());
        return true;
    }
    Reinject(this, Unwrapped(this, "crc16", pCommand, pCommand->m_pParams[0], pCommand->m_pParams[1],
                             pCommand->m_pParams + 2, iLength - 4, 1));
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_CRC16Encap node %d device %d data %s", m_cNodeID, m_iDevice_Num_get(),
                sData.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_MultiCmd(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const uint8_t* pStart = pCommand->m_pParams;
    const unsigned int iLength = pCommand->m_cParamsLen;
    if (!pStart || iLength < 1)
        return true;
    const uint8_t* pEnd = pStart + iLength;
    const int iCount = pStart[0];
    const uint8_t* p = pStart + 1;
    for (int i = 0; i < iCount; ++i)
    {
        if (pEnd - p < 3)
        {
            pLog->Write(1, "ZWaveNode::HandlePollUpdate_MultiCmd malformed-1 numcmd %d ptr %p end %p cmd %p len %d",
                        iCount, static_cast<const void*>(p), static_cast<const void*>(pEnd),
                        static_cast<const void*>(pStart), int(iLength));
            return true;
        }
        const unsigned int iEmbedded = p[0];
        const uint8_t cClass = p[1];
        const uint8_t cCommand = p[2];
        p += 3;
        // An embedded command needs at least its class and command.
        if (iEmbedded < 2 || (unsigned int)(pEnd - p) < iEmbedded - 2)
        {
            pLog->Write(1, "ZWaveNode::HandlePollUpdate_MultiCmd malformed-2 numcmd %d ptr %p end %p cmd %p len %d",
                        iCount, static_cast<const void*>(p), static_cast<const void*>(pEnd),
                        static_cast<const void*>(pStart), int(iLength));
            return true;
        }
        Reinject(this, Unwrapped(this, "multi_cmd", pCommand, cClass, cCommand, p, iEmbedded - 2, 2));
        p += iEmbedded - 2;
    }
    return true;
}

bool ZWaveNode::HandlePollUpdate_Multi_Instance_Cmd(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (pCommand->m_cParamsLen < 3 || !pCommand->m_pParams)
        return true;
    const int iInstance = pCommand->m_pParams[0];
    pCommand->m_cCommandClass = pCommand->m_pParams[1];
    pCommand->m_cCommand = pCommand->m_pParams[2];
    DropLeadingParams(pCommand, 3);
    auto it = m_mapChildren.find("e" + std::to_string(iInstance));
    if (it == m_mapChildren.end())
    {
        pLog->Write(1, "ZWaveNode::HandlePollUpdate_Multi_Instance_Cmd node %d cannot find embedded inst %d", m_cNodeID,
                    iInstance);
        return true;
    }
    if (!it->second)
    {
        pLog->Write(1, "ZWaveNode::HandlePollUpdate_Multi_Instance_Cmd null in node %d", m_cNodeID);
        return false;
    }
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Multi_Instance_Cmd node %d device %d passing poll update to embedded inst %d",
                m_cNodeID, m_iDevice_Num_get(), DeviceNum(it->second));
    return it->second->HandlePollUpdate(pCommand, pbHandled);
}

bool ZWaveNode::HandlePollUpdate_Multi_Channel_Cmd(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (pCommand->m_cParamsLen < 4 || !pCommand->m_pParams)
        return true;
    const int iSource = pCommand->m_pParams[0];
    const int iDestination = pCommand->m_pParams[1];
    pCommand->m_cCommandClass = pCommand->m_pParams[2];
    pCommand->m_cCommand = pCommand->m_pParams[3];
    DropLeadingParams(pCommand, 4);
    if ((pCommand->m_cCommandClass == COMMAND_CLASS_SENSOR_MULTILEVEL &&
         pCommand->m_cCommand == SENSOR_MULTILEVEL_SUPPORTED_SENSOR_REPORT) ||
        (pCommand->m_cCommandClass == COMMAND_CLASS_SENSOR_BINARY &&
         pCommand->m_cCommand == SENSOR_BINARY_SUPPORTED_SENSOR_REPORT))
        HandlePollUpdate_Multi_Channel_SensorSupported(pCommand, uint8_t(iSource));

    ZWaveNode* pTarget = nullptr;
    auto it = m_mapChildren.find("e" + std::to_string(iSource));
    if (it == m_mapChildren.end())
        it = m_mapChildren.find("e" + std::to_string(iDestination));
    if (it != m_mapChildren.end())
    {
        if (!it->second)
        {
            pLog->Write(1, "ZWaveNode::HandlePollUpdate_Multi_Channel_Cmd null in node %d", m_cNodeID);
            return false;
        }
        pTarget = it->second;
    }
    else if (iDestination == m_cEndpoint)
        pTarget = this;
    else
    {
        pLog->Write(1, "ZWaveNode::HandlePollUpdate_Multi_Channel_Cmd node %d cannot find embedded %d/%d", m_cNodeID,
                    iSource, iDestination);
        return true;
    }
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Multi_Channel_Cmd node %d device %d passing poll update to embedded %d",
                m_cNodeID, m_iDevice_Num_get(), DeviceNum(pTarget));
    return pTarget->HandlePollUpdate(pCommand, pbHandled);
}
}  // namespace HX
