// The heal's stress test (stage 7): cycles of four small test steps per listening node, one
// sub-job at a time, and the health score of 0 to 5 the report makes from their records.
#include "ZWave/Jobs/ZWJob_HealNetwork.h"

#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
double Seconds(const timespec& ts)
{
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Whether the node's Basic Get is not polled ("X" first in PollCommands).
bool NoBasicGet(ZWaveNode* pNode)
{
    const char* s = pNode->GetVariable(kZWaveDevice, "PollCommands", false);
    return s && s[0] == 'X';
}

bool SecurelyIncluded(ZWaveNode* pNode)
{
    return pNode->m_bIsSecure && pNode->m_mapCommandClasses.count(0x98) != 0;
}

// A point for one kind: the plain limits, or the wider ones of a securely included node.
int Point(const HealStressFigures& f, double dMax, double dAvg, double dSecureMax, double dSecureAvg, bool bSecure)
{
    if (f.m_iSuccess > 0 && f.m_dMax < dMax && f.m_dAvg < dAvg && f.Percent() >= 90)
        return 1;
    if (bSecure && f.m_iSuccess > 0 && f.m_dMax < dSecureMax && f.m_dAvg < dSecureAvg && f.Percent() >= 90)
        return 1;
    return 0;
}
}  // namespace

HealStressScore HealStressScore::Compute(const std::list<HealNetworkStressTest*>& listRecords, bool bSecure,
                                         bool bNoBasicGet)
{
    HealStressScore score;
    for (const HealNetworkStressTest* p : listRecords)
    {
        if (!p || p->m_iStep < 0 || p->m_iStep > 3)
            continue;
        HealStressFigures& f = score.m_aFigures[p->m_iStep];
        ++f.m_iTotal;
        if (!p->m_bSuccess)
            continue;
        ++f.m_iSuccess;
        const double d = Seconds(p->m_tsDuration);
        f.m_dSum += d;
        if (d > f.m_dMax)
            f.m_dMax = d;
    }
    for (HealStressFigures& f : score.m_aFigures)
        f.m_dAvg = f.m_iSuccess ? f.m_dSum / f.m_iSuccess : 0;

    int iPoints = 0, iS = 0, iF = 0;
    const HealStressFigures& nop = score.m_aFigures[0];
    if (nop.m_iTotal)
        iPoints += Point(nop, 1.0, 0.8, 2.0, 1.5, bSecure);
    for (int k : {1, 3})
    {
        const HealStressFigures& f = score.m_aFigures[k];
        if (!f.m_iTotal)
            continue;
        if (k == 1 && bNoBasicGet)
            // Not polled with Basic Get: its place is taken by the NOP figures, in whole ms.
            iPoints += Point(nop, 1.0, 0.8, 2.0, 1.6, bSecure);
        else
            iPoints += Point(f, 2.0, 1.0, 4.0, 2.0, bSecure);
    }
    for (int k = 0; k < 4; ++k)
    {
        if (k == 1 && bNoBasicGet)
            continue;
        iS += score.m_aFigures[k].m_iSuccess;
        iF += score.m_aFigures[k].m_iTotal - score.m_aFigures[k].m_iSuccess;
    }
    int iBonus = 0;
    if (iS + iF > 0)
    {
        if (iS == 0)
            iBonus = 0;
        else if (iF == 0)
            iBonus = 2;
        else
            iBonus = iS >= 0.9 * (iS + iF) ? 1 : 0;
        if (iPoints + iBonus == 0 && iS > 0 && iS >= 0.5 * (iS + iF))
            iBonus = 1;
    }
    score.m_iSuccesses = iS;
    score.m_iFailures = iF;
    score.m_iPoints = iPoints;
    score.m_iBonus = iBonus;
    score.m_iScore = iPoints + iBonus;
    return score;
}

HealStressScore HealStressScore::ForNode(ZWaveNode* pNode, const std::list<HealNetworkStressTest*>& listRecords)
{
    return Compute(listRecords, pNode && SecurelyIncluded(pNode), pNode && NoBasicGet(pNode));
}

void ZWJob_HealNetwork::RecordStressStep()
{
    ZWJob_Base* pJob = m_pZWJob_Base_Current;
    ZWaveNode* pNode = nullptr;
    if (auto* pSend = dynamic_cast<ZWJob_SendData*>(pJob))
        pNode = pSend->m_pZWaveNode;
    else if (dynamic_cast<ZWJob_GetNodeDetails*>(pJob))
        pNode = m_itNode != m_mapZWaveNode.end() ? m_itNode->second : nullptr;
    if (!pNode)
        return;
    auto* pRecord = new HealNetworkStressTest();
    pRecord->m_iStep = m_iStressStep;
    pRecord->m_iJobID = pJob->m_iJobID;
    // A step whose sub-job has not ended by now counts as failed.
    pRecord->m_bSuccess = pJob->m_eJobStatus == JOBSTATUS_SUCCESSFUL;
    if (pRecord->m_bSuccess && pJob->m_tsStarted.tv_sec > 1 && pJob->m_tsDone.tv_sec > 0)
    {
        long lSec = long(pJob->m_tsDone.tv_sec - pJob->m_tsStarted.tv_sec);
        long lNsec = pJob->m_tsDone.tv_nsec - pJob->m_tsStarted.tv_nsec;
        if (lNsec < 0)
        {
            lNsec += 1000000000L;
            --lSec;
        }
        pRecord->m_tsDuration = {lSec, lNsec};
    }
    m_mapHealNetworkStressTest[pNode].push_back(pRecord);
}

void ZWJob_HealNetwork::StressTest()
{
    if (m_iStressCycles == 0)
    {
        MoveToNextStage("No stress test");
        return;
    }
    const time_t tNow = KolderClock::Now();
    if (m_pZWJob_Base_Current)
    {
        RecordStressStep();
        ++m_iStressStep;
    }
    else if (m_tStressStart == 0)
    {
        m_tStressStart = tNow;
        // The first node is the first listening one.
        while (m_itNode != m_mapZWaveNode.end() && m_itNode->second->m_bNotListening)
            ++m_itNode;
    }
    while (true)
    {
        if (m_iStressStep > 3)
        {
            if (++m_iStressCycle >= m_iStressCycles)
            {
                m_iStressCycle = 0;
                if (m_itNode != m_mapZWaveNode.end())
                    ++m_itNode;
                while (m_itNode != m_mapZWaveNode.end() && m_itNode->second->m_bNotListening)
                    ++m_itNode;
            }
            m_iStressStep = 0;
        }
        if (m_itNode == m_mapZWaveNode.end())
        {
            m_pZWJob_Base_Current_assign(nullptr);
            MoveToNextStage("Stress test Done");
            return;
        }
        ZWaveNode* pNode = m_itNode->second;
        const std::string sID = std::to_string(m_itNode->first);
        if (m_iStressStep == 1 && NoBasicGet(pNode))
            m_iStressStep = 2;
        if (m_iStressStep == 2 && !SecurelyIncluded(pNode))
        {
            m_pZWJob_Base_Current_assign(nullptr);
            ++m_iStressStep;
            continue;
        }
        if (m_iStressStep == 3)
        {
            // Probe only: no return routes go out, and the answer is measured, not applied.
            auto* pJob = new ZWJob_GetNodeDetails(m_pZWaveJobHandler, ZWJob_GetNodeDetails::cmd_NodeInfo, pNode,
                                                  "gnd_heal_stress " + sID, true);
            m_pZWJob_Base_Current_assign(pJob);
            StartNewJob("Node Details heal " + sID);
            m_pZWaveJobHandler->AddJob(pJob);
            break;
        }
        static const struct
        {
            const char* sName;
            uint8_t cClass, cCommand, cReplyClass, cReplyCommand;
        } kSteps[] = {{"heal_noptest ", COMMAND_CLASS_NO_OPERATION, NO_OPERATION_PING, 0, 0},
                      {"heal_basic_get ", COMMAND_CLASS_BASIC, BASIC_GET, COMMAND_CLASS_BASIC, BASIC_REPORT},
                      {"heal_secure_commands ", COMMAND_CLASS_SECURITY, SECURITY_COMMANDS_SUPPORTED_GET,
                       COMMAND_CLASS_SECURITY, SECURITY_COMMANDS_SUPPORTED_REPORT}};
        const auto& step = kSteps[m_iStressStep];
        auto* pJob = new ZWJob_SendData(pNode,
                                        new ZWaveCommand(step.cClass, step.cCommand, "", nullptr, 0,
                                                         ZWaveCommand::ppc_None, false),
                                        m_pZWaveJobHandler, step.sName + sID, "", ZWJob_SendData::sm_Ack,
                                        step.cReplyClass, step.cReplyCommand, nullptr);
        pJob->m_iMaxRetries = 0;
        m_pZWJob_Base_Current_assign(pJob);
        m_pZWaveJobHandler->AddJob(pJob);
        break;
    }
    m_tNextRunAttempt_set(long(tNow + 2));
    StartNewJob("");
}
}  // namespace HX
