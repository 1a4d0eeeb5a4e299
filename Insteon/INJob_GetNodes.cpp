#include "Insteon/INJob_GetNodes.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Engine/NetworkHost.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonSerial.h"
#include "Insteon/InsteonNumbers.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"

namespace HX
{
INJob_GetNodes::INJob_GetNodes(InsteonJobHandler* pHandler, const std::string& sName)
    : INJob_Base(pHandler, sName, "GETNODES", nullptr)
{
    LoggerWrapper::GetInstance()->Write(10, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(), int(m_cPriority),
                                        int(INSTEON_PRIORITY_MODEM));
    m_cPriority_set(INSTEON_PRIORITY_MODEM);
}

int INJob_GetNodes::Request(unsigned char cCommand, const char* sName, char* pcAck, InsteonFrame** ppRecord)
{
    *pcAck = 0;
    *ppRecord = nullptr;
    InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr;
    if (!pLink)
        return InsteonSerial::sr_NoResponse;
    GetInFramePending pending(IM_ALL_LINK_RECORD, 0, 0, 0, false);
    pLink->InterceptFrame(&pending);
    InsteonFrame frame(m_pInsteonJobHandler, sName, nullptr, 0, cCommand, 0);
    int iResult = pLink->Send(&frame);
    if (iResult != InsteonSerial::sr_OK)
        return iResult;
    *pcAck = frame.m_pRes ? frame.m_pRes->m_cAckByte : 0;
    if (*pcAck == InsteonSerial::m_cAck)
        *ppRecord = pLink->GetFrame(&pending, kRecordWaitMs);
    return iResult;
}

void INJob_GetNodes::NoEcho(const char* sWhat, int iResult, const char* sReason)
{
    LoggerWrapper::GetInstance()->Write(1, "INJob_GetNodes::Run %s %s %d", ToString().c_str(), sWhat, iResult);
    NetworkHost* pHost = m_pInsteonJobHandler ? m_pInsteonJobHandler->Host() : nullptr;
    if (m_pInsteonJobHandler && !m_pInsteonJobHandler->IsQuitting() && pHost && !pHost->m_bQuit_get())
    {
        // Only this network's port: a hiccup here must not send the other networks searching.
        m_pInsteonJobHandler->ClearComPort();
        pHost->Reload(sReason, false);
    }
    m_eJobStatus_set(JOBSTATUS_ABORTED);
}

void INJob_GetNodes::DropRecords()
{
    auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
    m_pInsteonJobHandler->m_hxc_IN_AllLinkRecordResponse_Clear();
}

void INJob_GetNodes::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    char cAck = 0;
    InsteonFrame* pRaw = nullptr;
    int iResult = Request(IM_GET_FIRST_ALL_LINK, "getstart", &cAck, &pRaw);
    if (iResult == InsteonSerial::sr_OK && cAck == InsteonSerial::m_cNak)
    {
        // One NAK may be a modem still busy; only a second one means an empty database.
        pLog->Write(26, "INJob_GetNodes::Run %s NAK to getstart, asking again", ToString().c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(kNakRetryMs));
        iResult = Request(IM_GET_FIRST_ALL_LINK, "getstart", &cAck, &pRaw);
    }
    if (iResult != InsteonSerial::sr_OK)
    {
        NoEcho("failed to start", iResult, "Insteon GetNodes1");
        return;
    }
    std::unique_ptr<InsteonFrame> pRecord(pRaw);
    std::vector<std::unique_ptr<IN_AllLinkRecordResponse>> listRecords;
    bool bComplete = cAck == InsteonSerial::m_cNak;
    while (!bComplete)
    {
        auto* pResponse = dynamic_cast<IN_AllLinkRecordResponse*>(pRecord.get());
        if (!pResponse)
            break;  // echoed with ACK, but no record came: the walk is cut short
        pRecord.release();
        listRecords.emplace_back(pResponse);
        if (m_eJobStatus == JOBSTATUS_ABORTED || (m_pInsteonJobHandler && m_pInsteonJobHandler->m_bQuit))
            return;
        iResult = Request(IM_GET_NEXT_ALL_LINK, "getnextt", &cAck, &pRaw);
        pRecord.reset(pRaw);
        if (iResult != InsteonSerial::sr_OK)
        {
            DropRecords();
            NoEcho("failed to get next", iResult, "Insteon GetNodes2");
            return;
        }
        bComplete = cAck == InsteonSerial::m_cNak;
    }
    if (!bComplete)
    {
        // A walk that did not end with the modem's NAK is not the whole database: rebuilding the
        // roster (and the child devices) from it would delete devices that are still linked, and
        // a link looked up in it would be written again when it lies beyond the cut.
        pLog->Write(1, "INJob_GetNodes::Run %s record %d did not come; nodes and devices kept", ToString().c_str(),
                    int(listRecords.size()) + 1);
        DropRecords();
        m_sNotes_set("Link database read incomplete");
        m_eJobStatus_set(JOBSTATUS_FAILED);
        if (!m_pInsteonJobHandler->IsQuitting())
            m_pInsteonJobHandler->GetNodesFailed();
        return;
    }
    {
        auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
        m_pInsteonJobHandler->m_hxc_IN_AllLinkRecordResponse_Clear();
        m_pInsteonJobHandler->m_listIN_AllLinkRecordResponse = std::move(listRecords);
        m_pInsteonJobHandler->m_bALDBComplete = true;
    }
    pLog->Write(26, "INJob_GetNodes::Run %s read %d records", ToString().c_str(),
                int(m_pInsteonJobHandler->m_listIN_AllLinkRecordResponse.size()));
    m_pInsteonJobHandler->GetNodesSucceeded();
    m_pInsteonJobHandler->UpdateNodes();
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
}
}  // namespace HX
