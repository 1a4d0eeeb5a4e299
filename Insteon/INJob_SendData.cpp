#include "Insteon/INJob_SendData.h"

#include "Insteon/InsteonFrame.h"
#include "NotBuilt.h"

namespace HX
{
namespace
{
std::string KeyOf(const std::string& sKey, InsteonCommand* pCommand)
{
    if (!sKey.empty())
        return sKey;
    return pCommand ? pCommand->m_sDescription : std::string();
}
}  // namespace

INJob_SendData::INJob_SendData(InsteonNode* pNode, InsteonCommand* pCommand, InsteonJobHandler* pHandler,
                               std::string sName, std::string sKey, MessageType eType, unsigned char cExpectedCmd1,
                               unsigned char cExpectedCmd2)
    : INJob_Base(pHandler, sName, KeyOf(sKey, pCommand), nullptr),
      m_pInsteonCommand(pCommand),
      m_pInsteonNode(pNode),
      m_cExpectedCmd1(cExpectedCmd1),
      m_cExpectedCmd2(cExpectedCmd2),
      m_eMessageType(eType)
{
    m_cPriority_set(35);
}

INJob_SendData::~INJob_SendData() { delete m_pInsteonCommand; }

void INJob_SendData::Run()
{
    HX_NOT_BUILT("INJob_SendData::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}
}  // namespace HX
