#include "ZWave/Jobs/ZWJob_TestNode.h"

#include <memory>
#include <string>

#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{

ZWJob_TestNode::ZWJob_TestNode(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, uint8_t cTestNodeID,
                               uint8_t cPowerLevel, int iFrameCount)
    : ZWJob_Base(pZWaveJobHandler, sName, "TESTNODE", pZWaveJobHandler ? pZWaveJobHandler->NetworkDevice() : nullptr),
      m_iCount(iFrameCount),
      m_cPowerLevel(cPowerLevel),
      m_cTestNodeID(cTestNodeID)
{
    if (pZWaveJobHandler && cTestNodeID != 0)
        m_pZWaveNode = pZWaveJobHandler->m_mapZWaveNode_ByID_Find(cTestNodeID);
    if (!m_pZWaveNode)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWJob_TestNode::Run bad node");
        if (pZWaveJobHandler)
            pZWaveJobHandler->SetVariable(kZWaveNetwork, "TestNode", (std::to_string(cTestNodeID) + ",0x00").c_str());
        m_eJobStatus_set(JOBSTATUS_FAILED);
    }
}

ZWJob_TestNode::~ZWJob_TestNode() {}

void ZWJob_TestNode::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    ZWaveSerial* pLink = h ? h->m_pZWaveSerial : nullptr;
    const std::string sID = std::to_string(m_cTestNodeID);
    if (!m_pZWaveNode || !pLink)
    {
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    {
        ZW_PowerLevelSet set(h, "test_node_set", m_cPowerLevel);
        if (pLink->Send(&set) != ZWaveSerial::sr_OK)
        {
            pLog->Write(1, "ZWJob_TestNode::Run failed initial set");
            h->SetVariable(kZWaveNetwork, "TestNode", (sID + ",0x00").c_str());
            m_eJobStatus_set(JOBSTATUS_FAILED);
            return;
        }
    }
    const uint64_t tStart = KolderClock::Milliseconds();
    ZWaveCommand command(COMMAND_CLASS_NO_OPERATION, NO_OPERATION_PING, "", nullptr, 0, ZWaveCommand::ppc_None, false);
    int iOk = 0, iFailed = 0;
    for (int i = 0; i < m_iCount; ++i)
    {
        ZW_Send_Data frame(h, "tn_tr", m_pZWaveNode, &command, TRANSMIT_OPTION_ACK, nullptr, true, false);
        const int iResult = pLink->Send(&frame);
        auto* pCallback = dynamic_cast<ZW_Send_Data*>(frame.m_pReq);
        if (iResult == ZWaveSerial::sr_OK && pCallback && pCallback->m_cTxStatus == 0)
            ++iOk;
        else
            ++iFailed;
    }
    const uint64_t tEnd = KolderClock::Milliseconds();
    ZW_PowerLevelSet rest(h, "test_node_rest", 0);
    const int iRestore = pLink->Send(&rest);
    pLog->Write(2, "ZWJob_TestNode::Run node %d success: %d fail: %d result: %d time: %d", int(m_cTestNodeID), iOk,
                iFailed, iRestore, int(tEnd - tStart));
    // The finished test: status 1 when at least one frame was acknowledged, and the count.
    h->SetVariable(kZWaveNetwork, "TestNode", (sID + "," + (iOk > 0 ? "1" : "0") + "," + std::to_string(iOk)).c_str());
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    JobDone();
}

bool ZWJob_TestNode::LoseNode(ZWaveNode* pNode)
{
    return Forget(m_pZWaveNode, pNode);
}
}  // namespace HX
