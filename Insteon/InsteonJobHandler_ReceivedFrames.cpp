// The handler's received frames, X10 and polling: what the modem sends goes to the waiting jobs,
// then to the node or the X10 handling; the poll loop keeps the devices' states fresh.
#include "Insteon/InsteonJobHandler.h"

#include <memory>
#include <string>

#include "AlarmManager.h"
#include "IOUtils.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "Insteon/INJob_Base.h"
#include "Insteon/INJob_PollNode.h"
#include "Insteon/INJob_SendData.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonNumbers.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace HX
{
void InsteonJobHandler::ReceivedFrame(InsteonFrame* pFrame)
{
    if (!pFrame)
        return;
    AlarmManager* pManager = m_pAlarmManager_get();
    if (m_bQuit)
    {
        // Nobody will handle it: the handler owns it, so it goes now.
        delete pFrame;
        return;
    }
    if (!pManager)
        DoReceivedFrame(pFrame);  // no engine (a bare handler): at once, on the caller's thread
    else if (pManager->AddRelativeAlarm(0, this, ALARM_RECEIVED_FRAME, pFrame, false, false) < 0)
        delete pFrame;  // the engine's alarms have stopped: nobody will handle it
}

void InsteonJobHandler::DoReceivedFrame(InsteonFrame* pFrame)
{
    if (!pFrame)
        return;
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    // The node was looked up when the frame arrived; the roster may have been rebuilt since.
    if (pFrame->m_pInsteonNode)
        pFrame->m_pInsteonNode = CurrentNode(pFrame->m_pInsteonNode);
    unsigned char cCommand = pFrame->GetCommandID();
    pLog->Write(26, "InsteonJobHandler::DoReceivedFrame m_iFrameID %d %s node %s command 0x%x data %s", pFrame->m_iFrameID,
                pFrame->m_szName, pFrame->m_pInsteonNode ? StringUtils::itoh(pFrame->m_pInsteonNode->m_iNodeID).c_str() : "",
                cCommand, pFrame->m_pData ? IOUtils::FormatHexAsciiBuffer(pFrame->m_pData, pFrame->m_iDataLength, "").c_str() : "");
    bool bTaken = false;
    std::list<nsJobHandler::Job*> listJob = m_listJob;
    for (nsJobHandler::Job* pJob : listJob)
    {
        if (pJob->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_WAITING)
            continue;
        INJob_Base* pInsteonJob = dynamic_cast<INJob_Base*>(pJob);
        if (!pInsteonJob)
            continue;
        pLog->Write(26, "InsteonJobHandler::DoReceivedFrame m_iFrameID %d passing to %s", pFrame->m_iFrameID,
                    pJob->ToString().c_str());
        if (pInsteonJob->ReceivedFrame(pFrame))
        {
            bTaken = true;
            break;
        }
    }
    if (!bTaken)
    {
        lock.Release();
        if ((cCommand == IM_STANDARD_MESSAGE || cCommand == IM_EXTENDED_MESSAGE) && pFrame->m_pInsteonNode)
            pFrame->m_pInsteonNode->HandlePollUpdate(pFrame);
        else if (cCommand == IM_X10_RECEIVED)
        {
            if (IN_IncomingX10Message* pX10 = dynamic_cast<IN_IncomingX10Message*>(pFrame))
                ReceivedX10Message(pX10);
        }
        pLog->Write(26, "InsteonJobHandler::DoReceivedFrame m_iFrameID %d done %d", pFrame->m_iFrameID,
                    int(pFrame->m_bDeleteAfterUse));
    }
    if (pFrame->m_bDeleteAfterUse)
        delete pFrame;
}

void InsteonJobHandler::ReceivedX10Message(IN_IncomingX10Message* pMessage)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    unsigned iHouse = pMessage->m_cRawX10 >> 4;
    unsigned iCode = pMessage->m_cRawX10 & 0x0F;
    if (!pMessage->m_bGoodData || iHouse >= 16 || iCode >= 16)
    {
        pLog->Write(1, "InsteonJobHandler::ReceivedX10Message bad message 0x%x flag 0x%x", pMessage->m_cRawX10,
                    pMessage->m_cX10Flag);
        return;
    }
    char cHouse = cX10HouseCode[iHouse];
    int iValue = cX10UnitCode[iCode];
    unsigned iSlot = unsigned(cHouse - 'A');
    if (iSlot >= sizeof(m_cX10Unit))
        return;
    if (pMessage->m_cX10Flag == 0)
    {
        pLog->Write(26, "InsteonJobHandler::ReceivedX10Message unit %c%d", cHouse, iValue);
        m_cX10Unit[iSlot] = static_cast<unsigned char>(iValue);
        return;
    }
    std::string sCode = std::string("Code=\"") + cHouse + std::to_string(int(m_cX10Unit[iSlot])) + "\" Command=\"" +
                        std::to_string(iValue) + "\"";
    SetVariable(kInsteonNetwork, "sl_X10Code", sCode.c_str());
    pLog->Write(26, "InsteonJobHandler::ReceivedX10Message %c%d sent message %d", cHouse, int(m_cX10Unit[iSlot]), iValue);
}

void InsteonJobHandler::ServicePollLoop()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_bPollingEnabled || m_bQuit)
        return;
    AlarmManager* pManager = m_pAlarmManager_get();
    auto rearm = [&](int iSeconds) {
        if (pManager)
            pManager->AddRelativeAlarm(iSeconds, this, ALARM_POLL_LOOP, nullptr, true, false);
    };
    bool bDetails = ContainsJobType("INJob_GetNodeDetails");
    bool bPoll = ContainsJobType("INJob_PollNode");
    bool bConfig = ContainsJobType("INJob_ConfigureNode");
    bool bAdd = ContainsJobType("INJob_AddRemoveNodes");
    if (bDetails || bPoll || bConfig || bAdd)
    {
        std::string sJobs;
        {
            KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
            for (nsJobHandler::Job* pJob : m_listJob)
                sJobs += pJob->ToString() + "  /  ";
        }
        pLog->Write(26, "InsteonJobHandler::ServicePollLoop INJob_GetNodeDetails=%d || INJob_PollNode running=%d jobs=%s config %d add %d",
                    int(bDetails), int(bPoll), sJobs.c_str(), int(bConfig), int(bAdd));
        rearm(m_iPollDelayInitial);
        return;
    }
    time_t tNow = KolderClock::Now();
    if (tNow < m_tLastFrameSent + m_iPollDelayDeadTime)
    {
        pLog->Write(26, "InsteonJobHandler::ServicePollLoop last polled at %d now %d", int(m_tLastFrameSent), int(tNow));
        rearm(m_iPollDelayDeadTime);
        return;
    }
    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    VariableHold lockVariable(Host());
    InsteonNode* pCandidate = nullptr;
    for (auto& entry : m_mapInsteonNode)
    {
        InsteonNode* pNode = entry.second;
        if (!pNode || pNode->m_iNodeID == m_iDongleId)
            continue;
        if (pNode->m_bPollBypass || pNode->m_iPollFrequency == 0)
        {
            pLog->Write(26, "InsteonJobHandler::ServicePollLoop not polling %d bypass %d freq %d", pNode->m_iNodeID,
                        int(pNode->m_bPollBypass), pNode->m_iPollFrequency);
            continue;
        }
        if (pCandidate && !(pNode->m_tLastPolled_get() < pCandidate->m_tLastPolled_get()))
        {
            pLog->Write(26, "InsteonJobHandler::ServicePollLoop not polling %d because %d is older", pNode->m_iNodeID,
                        pCandidate->m_iNodeID);
            continue;
        }
        int iFrequency = pNode->m_iPollFrequency == -1 ? m_iPollFrequency : pNode->m_iPollFrequency;
        time_t tLast = pNode->m_tLastPolled_get();
        if (tLast == 0 || tNow - tLast > iFrequency)
            pCandidate = pNode;
        else
            pLog->Write(26, "InsteonJobHandler::ServicePollLoop not polling %d m_tLastPolled_get %d PollTime %d",
                        pNode->m_iNodeID, int(tNow - tLast), iFrequency);
    }
    if (pCandidate)
    {
        pLog->Write(26, "InsteonJobHandler::ServicePollLoop polling %d", pCandidate->m_iNodeID);
        auto* pJob = new INJob_PollNode(pCandidate, this, "pollnode #" + std::to_string(pCandidate->m_iNodeID), true);
        if (!AddJob(pJob))
            delete pJob;
    }
    rearm(m_iPollMinDelay);
}

void InsteonJobHandler::PurgeSendData(InsteonCommand* pCommand, InsteonNode* pNode, INJob_SendData* pNewJob)
{
    if (!pCommand || pCommand->m_ePurgePriorCommand != InsteonCommand::ppc_Purge)
        return;
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    std::list<nsJobHandler::Job*> listJob = m_listJob;
    for (nsJobHandler::Job* pJob : listJob)
    {
        if (pJob == pNewJob || pJob->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_QUEUED ||
            pJob->GetType() != "INJob_SendData")
            continue;
        INJob_SendData* pSend = dynamic_cast<INJob_SendData*>(pJob);
        if (!pSend || pSend->m_pInsteonNode != pNode || !pSend->m_pInsteonCommand ||
            pSend->m_pInsteonCommand->m_cCmd1 != pCommand->m_cCmd1 || pSend->m_pInsteonCommand->m_cCmd2 != pCommand->m_cCmd2)
            continue;
        LoggerWrapper::GetInstance()->Write(26, "InsteonJobHandler::PurgeSendData aborting %s", pJob->ToString().c_str());
        pJob->m_sNotes_set("Superceded by job#" + std::to_string(pNewJob ? pNewJob->m_iJobID : 0));
        pJob->Abort(false);
    }
}
}  // namespace HX
