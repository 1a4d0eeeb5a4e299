#include "ZWave/ZW_Transport.h"

#include <stdlib.h>

#include "NotBuilt.h"
#include "ZWave/ZWaveCommand.h"

namespace HX
{
std::atomic<uint8_t> ZW_Send_Data::g_cNextCallbackID{1};

ZW_Send_Data::ZW_Send_Data(ZWaveJobHandler* pZWaveJobHandler, const char* sName, ZWaveNode* pNode,
                           ZWaveCommand* pZWaveCommand, uint8_t cTxOptions, const uint8_t* pRoute,
                           bool bWaitForCallback, bool bOwnsCommand)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x13)
{
    HX_NOT_BUILT("ZW_Send_Data::ZW_Send_Data");
}

ZW_Send_Data::ZW_Send_Data(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType, uint8_t cFunctionID,
                           const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, cFunctionID)
{
    HX_NOT_BUILT("ZW_Send_Data::ZW_Send_Data");
}

ZW_Send_Data::~ZW_Send_Data()
{
    if (m_bOwnsCommand)
        delete m_pZWaveCommand;
    free(m_sMulticastNodeList);
}

void ZW_Send_Data::BuildData()
{
    HX_NOT_BUILT("ZW_Send_Data::BuildData");
}

uint8_t ZW_Send_Data::GetFunctionID()
{
    HX_NOT_BUILT("ZW_Send_Data::GetFunctionID");
    return m_cFunctionID;
}

int ZW_Send_Data::ExpectedReply()
{
    HX_NOT_BUILT("ZW_Send_Data::ExpectedReply");
    return 0;
}

int ZW_Send_Data::NumRetriesForAck()
{
    HX_NOT_BUILT("ZW_Send_Data::NumRetriesForAck");
    return 3;
}

bool ZW_Send_Data::IsZW_Send_Data(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZW_Send_Data::IsZW_Send_Data");
    return false;
}

ZW_Send_Data_Abort::ZW_Send_Data_Abort(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x16)
{
    HX_NOT_BUILT("ZW_Send_Data_Abort::ZW_Send_Data_Abort");
}

uint8_t ZW_Send_Data_Abort::GetFunctionID()
{
    HX_NOT_BUILT("ZW_Send_Data_Abort::GetFunctionID");
    return m_cFunctionID;
}

int ZW_Send_Data_Abort::ExpectedReply()
{
    HX_NOT_BUILT("ZW_Send_Data_Abort::ExpectedReply");
    return 0;
}

int ZW_Send_Data_Abort::NumRetriesForAck()
{
    HX_NOT_BUILT("ZW_Send_Data_Abort::NumRetriesForAck");
    return 3;
}

ZW_ApplicationCommandHandler::ZW_ApplicationCommandHandler(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                           uint8_t cType, uint8_t cFunctionID, const uint8_t* pData,
                                                           unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, cFunctionID)
{
    HX_NOT_BUILT("ZW_ApplicationCommandHandler::ZW_ApplicationCommandHandler");
}

ZW_ApplicationCommandHandler::ZW_ApplicationCommandHandler(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x04)
{
    HX_NOT_BUILT("ZW_ApplicationCommandHandler::ZW_ApplicationCommandHandler");
}

ZW_ApplicationCommandHandler::~ZW_ApplicationCommandHandler()
{
    delete[] m_pParams;
}

uint8_t ZW_ApplicationCommandHandler::GetFunctionID()
{
    HX_NOT_BUILT("ZW_ApplicationCommandHandler::GetFunctionID");
    return m_cFunctionID;
}

int ZW_ApplicationCommandHandler::ExpectedReply()
{
    HX_NOT_BUILT("ZW_ApplicationCommandHandler::ExpectedReply");
    return 0;
}

ZW_ApplicationUpdate::ZW_ApplicationUpdate(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                           const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x49)
{
    HX_NOT_BUILT("ZW_ApplicationUpdate::ZW_ApplicationUpdate");
}

uint8_t ZW_ApplicationUpdate::GetFunctionID()
{
    HX_NOT_BUILT("ZW_ApplicationUpdate::GetFunctionID");
    return m_cFunctionID;
}

int ZW_ApplicationUpdate::ExpectedReply()
{
    HX_NOT_BUILT("ZW_ApplicationUpdate::ExpectedReply");
    return 0;
}

uint16_t ZW_CheckCrc16(uint16_t iCrc, const uint8_t* pData, unsigned int iLength)
{
    HX_NOT_BUILT("ZW_CheckCrc16");
    return iCrc;
}
}  // namespace HX
