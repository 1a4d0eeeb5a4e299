#include "ZWave/Link/ZWaveCommand.h"

#include <string.h>

#include "LoggerWrapper.h"

namespace HX
{
ZWaveCommand::ZWaveCommand(uint8_t cCommandClass, uint8_t cCommand, const char* sName, const uint8_t* pData,
                           uint8_t iLength, enumPurgePriorCommand ePurgePriorCommand, bool bRequeueOnFailure)
    : m_cCommandClass(cCommandClass),
      m_cCommand(cCommand),
      m_ePurgePriorCommand(ePurgePriorCommand),
      m_bRequeueOnFailure(bRequeueOnFailure),
      m_sName(sName ? sName : "")
{
    // The parameter room is fixed; a longer command would be written past it.
    if (iLength > kMaxParameters)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveCommand::ZWaveCommand %s 0x%x/0x%x: %d parameter bytes, room for %d",
                                            m_sName.c_str(), cCommandClass, cCommand, iLength, kMaxParameters);
        m_bTooLong = true;
        return;
    }
    if (pData && iLength)
    {
        memcpy(m_cData, pData, iLength);
        m_cLength = iLength;
    }
}

ZWaveCommand::ZWaveCommand(ZWaveCommand* pZWaveCommand, uint8_t cEndpoint, bool bMultiChannel)
    : m_cCommandClass(0x60),
      m_ePurgePriorCommand(pZWaveCommand->m_ePurgePriorCommand),
      m_bRequeueOnFailure(pZWaveCommand->m_bRequeueOnFailure),
      m_sName(pZWaveCommand->m_sName)
{
    uint8_t cHeader[4];
    int iHeader = 0;
    if (bMultiChannel)
    {
        m_cCommand = 0x0D;
        cHeader[iHeader++] = 0;  // source endpoint: the controller's root
    }
    else
        m_cCommand = 0x06;
    cHeader[iHeader++] = cEndpoint;
    cHeader[iHeader++] = pZWaveCommand->m_cCommandClass;
    cHeader[iHeader++] = pZWaveCommand->m_cCommand;
    const int iInner = pZWaveCommand->m_cLength;
    // A command cut to fit would reach the endpoint as a different command: the wrap is refused
    // and the copy marked, so that no frame carries it.
    if (pZWaveCommand->m_bTooLong || iHeader + iInner > kMaxParameters)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveCommand::ZWaveCommand endpoint %d: %d parameter bytes do not fit",
                                            cEndpoint, iInner);
        m_bTooLong = true;
        return;
    }
    memcpy(m_cData, cHeader, iHeader);
    memcpy(m_cData + iHeader, pZWaveCommand->m_cData, iInner);
    m_cLength = uint8_t(iHeader + iInner);
}

void ZWaveCommand::ConvertToMultiCommand()
{
    if (m_cCommandClass == COMMAND_CLASS_MULTI_CMD && m_cCommand == MULTI_CMD_ENCAP)
        return;
    // Four header bytes go in front of the parameters.
    if (m_cLength + 4 > kMaxParameters)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveCommand::ConvertToMultiCommand overflow %d", m_cLength);
        return;
    }
    memmove(m_cData + 4, m_cData, m_cLength);
    m_cData[0] = 1;
    m_cData[1] = uint8_t(m_cLength + 2);
    m_cData[2] = m_cCommandClass;
    m_cData[3] = m_cCommand;
    m_cLength = uint8_t(m_cLength + 4);
    m_cCommandClass = 0x8F;
    m_cCommand = 0x01;
}

bool ZWaveCommand::AppendMultiCommand(ZWaveCommand* pOther)
{
    if (!pOther || pOther->m_bTooLong)
        return false;
    ConvertToMultiCommand();
    // A command too long to convert stayed as it was: it cannot take another one.
    if (m_cCommandClass != COMMAND_CLASS_MULTI_CMD || m_cCommand != MULTI_CMD_ENCAP)
        return false;
    // 60 plus the entry's 3 header bytes keeps the whole within 63 of the 65 parameter bytes.
    if (m_cLength + pOther->m_cLength > 60)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveCommand::AppendMultiCommand overflow %d %d", m_cLength,
                                            pOther->m_cLength);
        return false;
    }
    m_cData[0]++;
    m_cData[m_cLength++] = uint8_t(pOther->m_cLength + 2);
    m_cData[m_cLength++] = pOther->m_cCommandClass;
    m_cData[m_cLength++] = pOther->m_cCommand;
    memcpy(m_cData + m_cLength, pOther->m_cData, pOther->m_cLength);
    m_cLength = uint8_t(m_cLength + pOther->m_cLength);
    delete pOther;
    return true;
}
}  // namespace HX
