#include "Insteon/INJob_Initialize.h"

#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNumbers.h"
#include "LoggerWrapper.h"

namespace HX
{
INJob_Initialize::INJob_Initialize(InsteonJobHandler* pHandler, std::string sName)
    : INJob_GenericSendFrame(nullptr, nullptr, nullptr, false, false, false, pHandler, sName, "INIT", nullptr),
      m_pIN_Version(new IN_Version(pHandler, "in_v"))
{
    m_listInsteonFrame.push_back(m_pIN_Version);
    m_itCurrentFrame = m_listInsteonFrame.begin();
    LoggerWrapper::GetInstance()->Write(10, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(), int(m_cPriority),
                                        int(INSTEON_PRIORITY_MODEM));
    m_cPriority_set(INSTEON_PRIORITY_MODEM);
}

void INJob_Initialize::JobDone()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    IN_Version* pEcho = dynamic_cast<IN_Version*>(m_pIN_Version->m_pRes);
    if (!pEcho)
    {
        pLog->Write(1, "INJob_Initialize::JobDone failed");
        return;
    }
    if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->m_iDongleId = pEcho->m_iID;
    pLog->Write(26, "INJob_Initialize::JobDone id: 0x%x category 0x%x sub 0x%x version 0x%x", pEcho->m_iID,
                pEcho->m_cDevCat, pEcho->m_cSubCat, pEcho->m_cFirmware);
}
}  // namespace HX
