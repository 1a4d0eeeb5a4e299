#include "ZWave/Jobs/ZWJob_GetNodes.h"

#include <list>
#include <memory>

#include "Engine/NetworkHost.h"
#include "UserData/UserData.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Link/ZWaveSerial.h"

namespace HX
{
namespace
{
// Switches the module's receiver on or off; the outcome does not matter to the enumeration.
void SetReceiver(ZWaveJobHandler* h, bool bOn)
{
    if (!h->m_pZWaveSerial)
        return;
    ZW_SetRFReceiveMode frame(h, bOn ? "recv_true" : "recv_false", bOn ? 1 : 0);
    h->m_pZWaveSerial->Send(&frame);
}

void DeleteFrames(std::list<ZWaveFrame*>& listFrames)
{
    for (ZWaveFrame* pFrame : listFrames)
        delete pFrame;
    listFrames.clear();
}
}  // namespace

ZWJob_GetNodes::ZWJob_GetNodes(ZWaveJobHandler* pZWaveJobHandler, ZW_Get_Init_Data* pZW_Get_Init_Data,
                               const std::string& sName)
    : ZWJob_Base(pZWaveJobHandler, sName, "", NetworkDeviceOf(pZWaveJobHandler))
{
    if (pZW_Get_Init_Data)
        for (int i = 0; i < 232; i++)
            m_cNodePresent[i] = pZW_Get_Init_Data->m_abNodePresent[i] ? 1 : 0;
    LoggerWrapper::GetInstance()->Write(10, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(),
                                        int(m_cPriority), int(ZWAVE_PRIORITY_CONTROLLER));
    m_cPriority_set(ZWAVE_PRIORITY_CONTROLLER);
}

ZWJob_GetNodes::~ZWJob_GetNodes() {}

void ZWJob_GetNodes::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    pLog->Write(24, "ZWJob_GetNodes::JobDone %s", ToString().c_str());
    if (!h)
    {
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    const bool bKR740 = h->m_b500Series;
    if (bKR740)
        SetReceiver(h, false);

    std::list<ZWaveFrame*> listFrames;
    for (int iNode = 1; iNode <= 232; iNode++)
    {
        if (!m_cNodePresent[iNode - 1])
            continue;
        auto* pFrame = new ZW_Get_Node_Protocol_Info(h, "gn_npi", uint8_t(iNode));
        listFrames.push_back(pFrame);
        int iResult = h->m_pZWaveSerial ? h->m_pZWaveSerial->Send(pFrame) : int(ZWaveSerial::sr_NotSent);
        std::string sReason;
        auto* pInfo = dynamic_cast<ZW_Get_Node_Protocol_Info*>(pFrame->m_pRes);
        if (iResult == ZWaveSerial::sr_OK && !pFrame->IsSuccess(sReason))
        {
            pLog->Write(1, "ZWJob_GetNodes::JobDone node %d refused answer: %s", iNode, sReason.c_str());
            iResult = ZWaveSerial::sr_NoResponse;
        }
        if (iResult == ZWaveSerial::sr_OK && pInfo)
        {
            // The answer does not name its node: the node table needs the id asked for.
            pInfo->m_cNodeIDAsked = uint8_t(iNode);
            pLog->Write(24, "ZWJob_GetNodes::JobDone node %d generic 0x%x basic 0x%x specific 0x%x", iNode,
                        pInfo->m_cGeneric, pInfo->m_cBasic, pInfo->m_cSpecific);
            continue;
        }
        if (bKR740)
            SetReceiver(h, true);
        pLog->Write(1, "ZWJob_GetNodes::JobDone Failed to get node info for %d = %d", iNode, iResult);
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        NetworkHost* pEngine = h->Engine();
        // An aborted send is a stop or a port that ended (which asks for its own reload), not a
        // module that failed on this port: the port is kept.
        if (iResult != ZWaveSerial::sr_Aborted && !h->IsQuitting() && pEngine && !pEngine->Jobs()->IsQuitting())
        {
            const int iModel = pEngine->m_pUserData_get() ? pEngine->m_pUserData_get()->m_iModel : 0;
            if (iModel < 30 || iModel > 59)
                pEngine->ResetAllPorts();
            pEngine->Reload("ZWave GetNodes2", false);
        }
        DeleteFrames(listFrames);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    if (bKR740)
        SetReceiver(h, true);
    pLog->Write(24, "ZWJob_GetNodes::JobDone %s status %d", ToString().c_str(), int(m_eJobStatus));

    // An abort that came while the job ran: the list is not applied and nothing reloads.
    if (m_eJobStatus == JOBSTATUS_ABORTED || m_bQuit)
    {
        DeleteFrames(listFrames);
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        return;
    }
    // The node table takes the answers (the frames' responses); the job keeps the requests.
    std::list<ZWaveFrame*> listAnswers;
    for (ZWaveFrame* pFrame : listFrames)
        if (pFrame->m_pRes)
            listAnswers.push_back(pFrame->m_pRes);
    const bool bOK = h->UpdateNodes(&listAnswers);
    DeleteFrames(listFrames);
    if (!bOK)
    {
        pLog->Write(1, "ZWJob_GetNodes::JobDone %s UpdateNodes failed", ToString().c_str());
        h->m_eZWaveStatus_set(ZWaveJobHandler::ZWaveStatus_Failure);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
}

bool ZWJob_GetNodes::ReceivedFrame(ZWaveFrame* pFrame)
{
    return false;
}

}  // namespace HX
