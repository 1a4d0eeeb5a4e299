#include "ZWave/Jobs/ZWJob_StressNode.h"

#include <memory>
#include <string>

#include "Devices/System_Message.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"

namespace HX
{
namespace
{
const int kFramesPerSeries = 10;
const int kPollReplyWaitMs = 5000;
}  // namespace

ZWJob_StressNode::ZWJob_StressNode(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, ZWaveNode* pNode)
    : ZWJob_Base(pZWaveJobHandler, sName, "STRESS", pZWaveJobHandler ? pZWaveJobHandler->NetworkDevice() : nullptr),
      m_pZWaveNode(pNode)
{
}

ZWJob_StressNode::~ZWJob_StressNode() {}

std::string ZWJob_StressNode::SeriesLine(const char* sWhat, int iSent, int iOk, long iSeconds)
{
    const long iAverage = iSent > 0 ? iSeconds * 1000 / iSent : 0;
    return "Sent " + std::to_string(iSent) + " " + sWhat + ", " + std::to_string(iOk) + " were ok, average " +
           std::to_string(iAverage) + "ms\n";
}

void ZWJob_StressNode::m_sNotesInternal_set(std::string sText, nsJobHandler::Job::JobStatus eStatus)
{
    m_sNotes_set(sText);
    NetworkHost* pEngine = m_pZWaveNode ? m_pZWaveNode->Engine() : nullptr;
    if (!pEngine)
        return;
    const char* sTag = System_Message::InternTag("Download");
    pEngine->AddMessage(new System_Message(eStatus, sText.c_str(), 60, sTag), sTag);
}

void ZWJob_StressNode::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    ZWaveSerial* pLink = h ? h->m_pZWaveSerial : nullptr;
    if (!m_pZWaveNode || !pLink)
    {
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    const int iNode = m_pZWaveNode->m_cNodeID;
    const uint8_t* pRoute = m_pZWaveNode->m_cManualRoute[0] ? m_pZWaveNode->m_cManualRoute : nullptr;
    std::string sText = "Starting stress test of node " + std::to_string(iNode) + "\n";
    m_sNotesInternal_set(sText, JOBSTATUS_RUNNING);

    // One frame of a ping series: true when the node acknowledged it.
    auto Ping = [&](const char* sLabel, uint8_t cOptions, int iIteration)
    {
        auto* pCommand = new ZWaveCommand(COMMAND_CLASS_NO_OPERATION, NO_OPERATION_PING, "", nullptr, 0,
                                          ZWaveCommand::ppc_None, false);
        std::unique_ptr<ZW_Send_Data> pFrame(new ZW_Send_Data(h, sLabel, m_pZWaveNode, pCommand, cOptions, pRoute, true, true));
        const int iResult = pLink->Send(pFrame.get());
        auto* pCallback = dynamic_cast<ZW_Send_Data*>(pFrame->m_pReq);
        if (iResult == ZWaveSerial::sr_OK && pCallback && pCallback->m_cTxStatus == 0)
            return true;
        if (iResult == ZWaveSerial::sr_OK && pCallback)
            pLog->Write(24, "ZWJob_StressNode::Run %s node %d iteration %d returned %d", sLabel, iNode, iIteration,
                        int(pCallback->m_cTxStatus));
        else
            pLog->Write(24, "ZWJob_StressNode::Run %s node %d iteration %d failed", sLabel, iNode, iIteration);
        return false;
    };
    auto PingSeries = [&](const char* sLabel, uint8_t cOptions, const char* sWhat) {
        const time_t tStart = KolderClock::Now();
        int iSent = 0, iOk = 0;
        for (int i = 0; i < kFramesPerSeries && !h->m_bQuit; ++i, ++iSent)
            iOk += Ping(sLabel, cOptions, i) ? 1 : 0;
        sText += SeriesLine(sWhat, iSent, iOk, long(KolderClock::Now() - tStart));
        m_sNotesInternal_set(sText, JOBSTATUS_RUNNING);
    };
    PingSeries("st_non_op_nr", TRANSMIT_OPTION_ACK | TRANSMIT_OPTION_NO_ROUTE, "direct pings");
    PingSeries("st_non_op_ar", TRANSMIT_OPTIONS_ACK_AUTO_ROUTE, "pings");

    const time_t tStart = KolderClock::Now();
    int iSent = 0, iOk = 0;
    for (int i = 0; i < kFramesPerSeries && !h->m_bQuit; ++i, ++iSent)
    {
        auto* pCommand =
            new ZWaveCommand(COMMAND_CLASS_BASIC, BASIC_GET, "", nullptr, 0, ZWaveCommand::ppc_None, false);
        std::unique_ptr<ZW_Send_Data> pFrame(new ZW_Send_Data(h, "st_bg", m_pZWaveNode, pCommand,
                                                              TRANSMIT_OPTIONS_ACK_AUTO_ROUTE, pRoute, true, true));
        // In place before the poll goes out; withdrawn on every path by the record's end. Taken
        // reports do not reach the node's handlers.
        GetFramePending pending(pLink, 0, uint8_t(iNode), COMMAND_CLASS_BASIC, BASIC_REPORT, false);
        pLink->InterceptFrame(&pending);
        if (pLink->Send(pFrame.get()) == ZWaveSerial::sr_OK)
        {
            std::unique_ptr<ZWaveFrame> pGot(pLink->GetFrame(&pending, kPollReplyWaitMs));
            auto* pReport = dynamic_cast<ZW_ApplicationCommandHandler*>(pGot.get());
            if (pReport && pReport->m_cCommandClass == COMMAND_CLASS_BASIC && pReport->m_cCommand == BASIC_REPORT)
                ++iOk;
            else
                pLog->Write(24, "ZWJob_StressNode::Run st_bg node %d iteration %d failed to get reply", iNode, i);
        }
        else
            pLog->Write(24, "ZWJob_StressNode::Run st_bg node %d iteration %d failed to send", iNode, i);
    }
    sText += SeriesLine("polls", iSent, iOk, long(KolderClock::Now() - tStart));
    m_sNotesInternal_set(sText, JOBSTATUS_RUNNING);
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
}

bool ZWJob_StressNode::LoseNode(ZWaveNode* pNode)
{
    return Forget(m_pZWaveNode, pNode);
}
}  // namespace HX
