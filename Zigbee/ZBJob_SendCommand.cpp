#include "Zigbee/ZBJob_SendCommand.h"

#include "NotBuilt.h"
#include "Zigbee/ZigbeeCommand.h"

namespace HX
{
namespace
{
std::string KeyOf(const std::string& sKey, ZigbeeCommand* pCommand)
{
    if (!sKey.empty())
        return sKey;
    return pCommand ? pCommand->m_sName : std::string();
}
}  // namespace

ZBJob_SendCommand::ZBJob_SendCommand(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                                     Device_Basic* pDevice, ZigbeeCommand* pCommand, unsigned short iTimeout,
                                     unsigned int iMaxRetries)
    : ZBJob_Base(pHandler, sName, KeyOf(sKey, pCommand), pDevice),
      m_pZigbeeCommand(pCommand),
      m_iTimeout(iTimeout),
      m_iMaxRetries(iMaxRetries)
{
    m_cFrameFlags = 0;
}

ZBJob_SendCommand::~ZBJob_SendCommand() { delete m_pZigbeeCommand; }

void ZBJob_SendCommand::Run()
{
    HX_NOT_BUILT("ZBJob_SendCommand::Run");
    JobFailed();
}

bool ZBJob_SendCommand::receiveFrame(ZigbeeFrame* pFrame)
{
    HX_NOT_BUILT("ZBJob_SendCommand::receiveFrame");
    return false;
}
}  // namespace HX
