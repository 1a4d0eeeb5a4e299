#include "Insteon/InsteonFrame.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>

#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonNumbers.h"
#include "LoggerWrapper.h"

namespace HX
{
namespace
{
// Frames are made on the receive thread and on job and action threads at once.
std::atomic<int> g_iNextFrameID{0};

int Id24(const unsigned char* p) { return (int(p[0]) << 16) | (int(p[1]) << 8) | int(p[2]); }
}  // namespace

InsteonFrame::InsteonFrame(InsteonJobHandler* pHandler, const char* sName, const unsigned char* pData,
                           unsigned int iLength, unsigned char cCommand, char cAckByte)
    : m_iFrameID(g_iNextFrameID++),
      m_szName(strdup(sName ? sName : "")),
      m_cCommand(cCommand),
      m_cAckByte(cAckByte),
      m_pInsteonJobHandler(pHandler)
{
    if (pData)
        SetData(pData, iLength);
}

InsteonFrame::~InsteonFrame()
{
    free(m_szName);
    delete[] m_pData;
    delete m_pRes;
}

void InsteonFrame::SetData(const unsigned char* pData, unsigned int iLength)
{
    delete[] m_pData;
    m_pData = nullptr;
    m_iDataLength = 0;
    if (!pData || iLength == 0)
        return;
    m_pData = new unsigned char[iLength];
    memcpy(m_pData, pData, iLength);
    m_iDataLength = iLength;
}

InsteonFrame* InsteonFrame::GetInsteonFrame(InsteonJobHandler* pHandler, unsigned char cCommand,
                                            const unsigned char* pPayload, unsigned int iLength, char cAckByte)
{
    if (!pPayload)
        iLength = 0;
    switch (cCommand)
    {
        case IM_STANDARD_MESSAGE:
        case IM_EXTENDED_MESSAGE:
            return new IN_IncomingMessage(pHandler, "gwf_u", pPayload, iLength, cAckByte);
        case IM_X10_RECEIVED:
            return new IN_IncomingX10Message(pHandler, "gwf_u", pPayload, iLength, cAckByte);
        case IM_ALL_LINK_RECORD:
            return new IN_AllLinkRecordResponse(pHandler, "gwf_u", pPayload, iLength, cAckByte);
        case IM_GET_VERSION:
            return new IN_Version(pHandler, "gwf_u", pPayload, iLength, cAckByte);
        case IM_SEND_MESSAGE:
            return new IN_Send_Data(pHandler, "gwf_u", pPayload, iLength, cAckByte);
        default:
            return new InsteonFrame(pHandler, "gwf_u", pPayload, iLength, cCommand, cAckByte);
    }
}

IN_Version::IN_Version(InsteonJobHandler* pHandler, const char* sName)
    : InsteonFrame(pHandler, sName, nullptr, 0, IM_GET_VERSION, 0)
{
}

IN_Version::IN_Version(InsteonJobHandler* pHandler, const char* sName, const unsigned char* pPayload,
                       unsigned int iLength, char cAckByte)
    : InsteonFrame(pHandler, sName, nullptr, 0, 0, cAckByte)
{
    if (!pPayload || iLength != 6)
        return;
    m_iID = Id24(pPayload);
    m_cDevCat = pPayload[3];
    m_cSubCat = pPayload[4];
    m_cFirmware = pPayload[5];
    m_bGoodData = true;
}

IN_IncomingMessage::IN_IncomingMessage(InsteonJobHandler* pHandler, const char* sName, const unsigned char* pPayload,
                                       unsigned int iLength, char cAckByte)
    : InsteonFrame(pHandler, sName, nullptr, 0, 0, cAckByte)
{
    if (!pPayload || iLength < 9)
        return;
    memcpy(m_cTo, pPayload + 3, 3);
    m_cFlags = pPayload[6];
    m_cCmd1 = pPayload[7];
    m_cCmd2 = pPayload[8];
    // The user data is kept even from an id without a node: the message stays an extended one
    // (0x51) for whoever takes it, a waiting job or a link being made.
    if (iLength == 23)
    {
        m_pExtendedData = new unsigned char[14];
        memcpy(m_pExtendedData, pPayload + 9, 14);
    }
    if (!pHandler)
        return;
    // The handler owns its roster and the lock that guards it: the frame only asks.
    m_pInsteonNode = pHandler->m_mapInsteonNode_ByID_Find(Id24(pPayload));
    if (m_pInsteonNode && (iLength == 9 || iLength == 23))
        m_bGoodData = true;
}

IN_IncomingMessage::~IN_IncomingMessage() { delete[] m_pExtendedData; }

IN_IncomingX10Message::IN_IncomingX10Message(InsteonJobHandler* pHandler, const char* sName,
                                             const unsigned char* pPayload, unsigned int iLength, char cAckByte)
    : InsteonFrame(pHandler, sName, nullptr, 0, 0, cAckByte)
{
    if (!pPayload || iLength != 2)
        return;
    m_cRawX10 = pPayload[0];
    m_cX10Flag = pPayload[1];
    m_bGoodData = true;
}

IN_AllLinkRecordResponse::IN_AllLinkRecordResponse(InsteonJobHandler* pHandler, const char* sName,
                                                   const unsigned char* pPayload, unsigned int iLength, char cAckByte)
    : InsteonFrame(pHandler, sName, nullptr, 0, 0, cAckByte)
{
    if (!pPayload || iLength != 8)
        return;
    m_cFlags = pPayload[0];
    m_cGroup = pPayload[1];
    m_iID = Id24(pPayload + 2);
    memcpy(m_cData, pPayload + 5, 3);
    m_bGoodData = true;
}

IN_Send_Data::IN_Send_Data(InsteonJobHandler* pHandler, const char* sName, InsteonNode* pNode,
                           InsteonCommand* pCommand, bool bOwnsCommand)
    : InsteonFrame(pHandler, sName, nullptr, 0, IM_SEND_MESSAGE, 0), m_bOwnsCommand(bOwnsCommand), m_pInsteonCommand(pCommand)
{
    m_pInsteonNode = pNode;
}

IN_Send_Data::IN_Send_Data(InsteonJobHandler* pHandler, const char* sName, const unsigned char*, unsigned int,
                           char cAckByte)
    : InsteonFrame(pHandler, sName, nullptr, 0, 0, cAckByte)
{
}

IN_Send_Data::~IN_Send_Data()
{
    if (m_bOwnsCommand)
        delete m_pInsteonCommand;
}

void IN_Send_Data::BuildData()
{
    unsigned char buf[20] = {};
    unsigned int iLength = 0;
    if (m_pInsteonNode)
    {
        int iId = m_pInsteonNode->m_iNodeID;
        buf[0] = static_cast<unsigned char>((iId >> 16) & 0xFF);
        buf[1] = static_cast<unsigned char>((iId >> 8) & 0xFF);
        buf[2] = static_cast<unsigned char>(iId & 0xFF);
    }
    bool bExtended = m_pInsteonCommand && m_pInsteonCommand->m_bExtended;
    buf[3] = bExtended ? IN_FLAGS_EXTENDED_MAX_HOPS : IN_FLAGS_STANDARD_MAX_HOPS;
    if (m_pInsteonCommand)
    {
        buf[4] = m_pInsteonCommand->m_cCmd1;
        buf[5] = m_pInsteonCommand->m_cCmd2;
    }
    iLength = 6;
    if (bExtended)
    {
        memcpy(buf + 6, m_pInsteonCommand->m_cExtendedData, 14);
        iLength = 20;
    }
    SetData(buf, iLength);
}

InsteonNode_JobCallBack::InsteonNode_JobCallBack(CallBackType eType, int iValue1, int iValue2, std::string sServiceId,
                                                 std::string sVariable, std::string sValue)
    : m_eCallBackType(eType),
      m_iValue1(iValue1),
      m_iValue2(iValue2),
      m_sServiceId(std::move(sServiceId)),
      m_sVariable(std::move(sVariable)),
      m_sValue(std::move(sValue))
{
}

InsteonNode_JobCallBack::~InsteonNode_JobCallBack()
{
    // Iteratively, so a long chain cannot exhaust the stack.
    InsteonNode_JobCallBack* p = m_pNext;
    m_pNext = nullptr;
    while (p)
    {
        InsteonNode_JobCallBack* pNext = p->m_pNext;
        p->m_pNext = nullptr;
        delete p;
        p = pNext;
    }
}

InsteonCommand::InsteonCommand(unsigned char cCmd1, unsigned char cCmd2, std::string sDescription,
                               const unsigned char* pExtendedData, enumPurgePriorCommand ePurge, bool bQueueOnFailure)
    : m_cCmd1(cCmd1),
      m_cCmd2(cCmd2),
      m_ePurgePriorCommand(ePurge),
      m_bQueueOnFailure(bQueueOnFailure),
      m_sDescription(std::move(sDescription))
{
    if (pExtendedData)
    {
        memcpy(m_cExtendedData, pExtendedData, 14);
        m_bExtended = true;
    }
}

InsteonCommand::~InsteonCommand()
{
    LoggerWrapper::GetInstance()->Write(26, "InsteonCommand::~InsteonCommand %p/%p", static_cast<void*>(this),
                                        static_cast<void*>(m_pInsteonNode_JobCallBack));
    delete m_pInsteonNode_JobCallBack;
}

void InsteonCommand::m_pInsteonNode_JobCallBack_set(InsteonNode_JobCallBack* pCallBack)
{
    if (pCallBack != m_pInsteonNode_JobCallBack)
        delete m_pInsteonNode_JobCallBack;
    m_pInsteonNode_JobCallBack = pCallBack;
}
}  // namespace HX
