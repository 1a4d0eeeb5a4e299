// The heal's route search (stage 4): rounds of route tests of growing length, each route built
// from the best routes found so far, and the hand-over of the results to the network manager as
// its route lists.
#include "ZWave/Jobs/ZWJob_HealNetwork.h"

#include <string.h>

#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Manager/ZWaveRouteList.h"

namespace HX
{
namespace
{
bool Visited(const uint8_t* pVisited, uint8_t cNodeID)
{
    for (int i = 0; i < 5 && pVisited[i]; ++i)
        if (pVisited[i] == cNodeID)
            return true;
    return false;
}

void AppendVisited(uint8_t* pVisited, uint8_t cNodeID)
{
    // The list holds four ids and its terminating 0.
    for (int i = 0; i < 4; ++i)
        if (pVisited[i] == 0)
        {
            pVisited[i] = cNodeID;
            pVisited[i + 1] = 0;
            return;
        }
}

bool Passed(const EdgeNodeTestCase* pCase)
{
    return pCase->m_iAttempts > 0 && !pCase->m_bFailed;
}
}  // namespace

EdgeNodeTestCase* EdgeNodeResults::GetBestRouteEdge(uint8_t* pRoute, uint8_t* pVisited)
{
    const uint8_t cSelf = m_pZWaveNode->m_cNodeID;
    EdgeNodeTestCase* pBest = nullptr;
    for (const auto& pCase : m_vectTestCases)
    {
        if (!pCase || !Passed(pCase.get()))
            continue;
        const uint8_t cVia = pCase->m_pVia ? pCase->m_pVia->m_pZWaveNode->m_cNodeID : cSelf;
        if (Visited(pVisited, cVia))
            continue;
        if (!pBest || pCase->m_iScore < pBest->m_iScore)
            pBest = pCase.get();
    }
    if (pBest && pBest->m_pVia)
    {
        AppendVisited(pVisited, cSelf);
        pBest->m_pVia->GetBestRouteEdge(pRoute, pVisited);
    }
    ZWJob_HealNetwork::AppendToRoute(pRoute, cSelf);
    return pBest;
}

bool ZWJob_HealNetwork::AppendToRoute(uint8_t* pRoute, uint8_t cNodeID)
{
    for (int i = 0; i < 4; ++i)
        if (pRoute[i] == 0 || pRoute[i] == 255)
        {
            pRoute[i] = cNodeID;
            pRoute[i + 1] = 0;
            return true;
        }
    return false;
}

bool ZWJob_HealNetwork::RouteAlreadyTested(std::set<std::array<uint8_t, 5>>& setTested, const uint8_t* pRoute,
                                           uint8_t cNodeID)
{
    const std::array<uint8_t, 5> entry = {cNodeID, pRoute[0], pRoute[1], pRoute[2], pRoute[3]};
    if (setTested.insert(entry).second)
        return false;
    LoggerWrapper::GetInstance()->Write(22, "RouteAlreadyTested  XXX1 already 1->%d.%d.%d.%d->%d", pRoute[0],
                                        pRoute[1], pRoute[2], pRoute[3], cNodeID);
    return true;
}

int ZWJob_HealNetwork::AddTestCases(EdgeNodeResults* pResults)
{
    if (m_iRouteRound == 0)
    {
        pResults->m_vectTestCases.emplace_back(new EdgeNodeTestCase(pResults, nullptr));
        return 1;
    }
    int iAdded = 0;
    ZWaveNode* pNode = pResults->m_pZWaveNode;
    for (const auto& entry : m_pZWaveJobHandler->m_mapZWaveNode_ByID)
    {
        ZWaveNode* pVia = entry.second;
        if (!pVia || pVia == pNode || entry.first == m_pZWaveJobHandler->m_cNodeID)
            continue;
        auto it = m_hxcEdgeNodeResults.find(entry.first);
        if (it == m_hxcEdgeNodeResults.end() || !it->second->m_bRouteFound)
            continue;
        if (!pNode->ValidEdgeNode(pVia, m_bLimitNeighbors))
        {
            LoggerWrapper::GetInstance()->Write(22, "AddTestCases XXXX5 will not test node %d via %d",
                                                pNode->m_cNodeID, entry.first);
            continue;
        }
        LoggerWrapper::GetInstance()->Write(22, "AddTestCases XXXX5 will test node %d via %d", pNode->m_cNodeID,
                                            entry.first);
        pResults->m_vectTestCases.emplace_back(new EdgeNodeTestCase(pResults, it->second.get()));
        ++iAdded;
    }
    return iAdded;
}

void ZWJob_HealNetwork::CalculateRoutes()
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (m_bRoutesCalculated)
    {
        MoveToNextStage("Calculate Routes Done");
        return;
    }
    pLog->Write(22, "ZWJob_HealNetwork::CalculateRoutes XXX1 # of hops %d", m_iRouteRound);
    if (!m_bRoutesStarted)
    {
        m_bRoutesStarted = true;
        m_pTestedRoutes.reset(new std::set<std::array<uint8_t, 5>>());
        m_bRouteTested = false;
        m_bNewRouteNode = true;
    }
    int iTested = 0, iCases = 0;
    while (true)
    {
        if (m_itNode == m_mapZWaveNode.end())
        {
            if (m_iRouteRound > 4 || !m_bRouteTested)
                break;
            ++m_iRouteRound;
            m_bRouteTested = false;
            m_itNode = m_mapZWaveNode.begin();
            m_bNewRouteNode = true;
            continue;
        }
        ZWaveNode* pNode = m_itNode->second;
        const uint8_t cNode = m_itNode->first;
        if (!pNode->m_bNotListening)
        {
            auto& pResults = m_hxcEdgeNodeResults[cNode];
            pLog->Write(22, "ZWJob_HealNetwork::CalculateRoutes XXX2 node %d # of hops %d get tc %d", cNode,
                        m_iRouteRound, pResults ? int(pResults->m_vectTestCases.size()) : 0);
            if (!pResults)
                pResults.reset(new EdgeNodeResults(pNode));
            if (m_bNewRouteNode)
            {
                m_bNewRouteNode = false;
                const int iAdded = AddTestCases(pResults.get());
                pLog->Write(22, "ZWJob_HealNetwork::CalculateRoutes XXX2 node %d  got tc %d", cNode, iAdded);
            }
            auto& vectCases = pResults->m_vectTestCases;
            for (size_t i = 0; i < vectCases.size();)
            {
                EdgeNodeTestCase* pCase = vectCases[i].get();
                if (pCase->m_iAttempts > 0 || pCase->m_bFailed)
                {
                    ++i;
                    continue;
                }
                uint8_t acRoute[5] = {255, 0, 0, 0, 0};
                uint8_t acVisited[5] = {cNode, 0, 0, 0, 0};
                if (pCase->m_pVia)
                    pCase->m_pVia->GetBestRouteEdge(acRoute, acVisited);
                if (RouteAlreadyTested(*m_pTestedRoutes, acRoute, cNode))
                {
                    pLog->Write(22,
                                "ZWJob_HealNetwork::CalculateRoutes XXXZ # of hops %d route 1->%d.%d.%d.%d->%d edge "
                                "node %d duplicate",
                                m_iRouteRound, acRoute[0], acRoute[1], acRoute[2], acRoute[3], cNode,
                                pCase->m_pVia ? pCase->m_pVia->m_pZWaveNode->m_cNodeID : 0);
                    vectCases.erase(vectCases.begin() + long(i));
                    continue;
                }
                m_bRouteTested = true;
                int iTotal = 0, iMax = 0, iSuccesses = 0, iAttempts = 0, iWasted = 0, iScore = 0;
                {
                    UnlockedForLink unlocked(m_pRunLock);
                    m_fnProfileRoute(acRoute, pNode, 10, iTotal, iMax, iSuccesses, iAttempts, iWasted, iScore);
                }
                pCase->m_iAttempts = iAttempts;
                pCase->m_iSuccesses = iSuccesses;
                pCase->m_iScore = iScore;
                const bool bFailed =
                    iAttempts >= 2 && (iSuccesses == 0 || (iAttempts >= 5 && iSuccesses < 2));
                // A test that made no attempt (the link went away) passed nothing either.
                if (bFailed || iAttempts == 0 || iSuccesses == 0)
                {
                    pCase->m_bFailed = true;
                    if (pCase->m_iAttempts == 0)
                        pCase->m_iAttempts = 1;
                }
                else
                {
                    pCase->m_iLatencyAvg = iTotal / iSuccesses;
                    pCase->m_iLatencyMax = iMax;
                    pResults->m_bRouteFound = true;
                }
                pLog->Write(22,
                            "ZWJob_HealNetwork::CalculateRoutes XXX2 # of hops %d route 1->%d.%d.%d.%d->%d found %d "
                            "node %d edge %d success %d of %d, latency avg %d max %d wasted %d score %d",
                            m_iRouteRound, acRoute[0], acRoute[1], acRoute[2], acRoute[3], cNode,
                            int(!pCase->m_bFailed), cNode, pCase->m_pVia ? pCase->m_pVia->m_pZWaveNode->m_cNodeID : 0,
                            iSuccesses, iAttempts, pCase->m_iLatencyAvg, pCase->m_iLatencyMax, iWasted, iScore);
                m_pCurrentNode = pNode;
                m_eJobStatus_set(JOBSTATUS_WAITING);
                return;
            }
            int iGood = 0, iDone = 0;
            for (const auto& pCase : vectCases)
                if (pCase->m_iAttempts > 0)
                {
                    ++iDone;
                    iGood += Passed(pCase.get());
                }
            iTested += iDone;
            iCases += int(vectCases.size());
            pLog->Write(10, "ZWJob_HealNetwork::CalculateRoutes node %d took %dms to process %d cases %d succeeded",
                        cNode, 0, iDone, iGood);
            m_sNotesInternal_set("Node " + std::to_string(cNode) + " " + std::to_string(iGood) +
                                     " good routes out of " + std::to_string(iDone),
                                 JOBSTATUS_RUNNING);
        }
        ++m_itNode;
        m_bNewRouteNode = true;
    }

    pLog->Write(22, "ZWJob_HealNetwork::CalculateRoutes XXX6 tested %d test cases %d mr %d", iTested, iCases,
                int(m_pZWaveJobHandler->m_bUseMR));
    ParseCalculateRouteResults();
    m_pTestedRoutes.reset();
    if (m_bManualRouteOnly)
    {
        DumpResult(true);
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        if (NetworkHost* pEngine = m_pZWaveJobHandler->m_pZWave ? m_pZWaveJobHandler->m_pZWave->m_pJobHandler : nullptr)
            pEngine->Reload("manual route update", false);
        return;
    }
    m_bRoutesCalculated = true;
}

void ZWJob_HealNetwork::ParseCalculateRouteResults()
{
    auto* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    std::vector<ZWaveRouteList*> vectLists;
    for (const auto& entry : h->m_mapZWaveNode_ByID)
    {
        const uint8_t cNode = entry.first;
        if (!entry.second || cNode == h->m_cNodeID)
            continue;
        auto it = m_hxcEdgeNodeResults.find(cNode);
        if (it == m_hxcEdgeNodeResults.end())
        {
            pLog->Write(22, "ZWJob_HealNetwork::ParseCalculateRouteResults XXX6 results node %d no routes", cNode);
            continue;
        }
        EdgeNodeResults* pResults = it->second.get();
        if (!pResults->m_bRouteFound)
        {
            pLog->Write(22, "ZWJob_HealNetwork::ParseCalculateRouteResults XXX6 results node %d all routes failed ",
                        cNode);
            continue;
        }
        // The best case per edge node (0: direct).
        std::map<uint8_t, EdgeNodeTestCase*> mapBest;
        for (const auto& pCase : pResults->m_vectTestCases)
        {
            if (!Passed(pCase.get()))
                continue;
            const uint8_t cEdge = pCase->m_pVia ? pCase->m_pVia->m_pZWaveNode->m_cNodeID : 0;
            auto itBest = mapBest.find(cEdge);
            if (itBest == mapBest.end() || pCase->m_iScore < itBest->second->m_iScore)
                mapBest[cEdge] = pCase.get();
        }
        std::string sProfile;
        std::unique_ptr<ZWaveRouteList> pList(new ZWaveRouteList(entry.second));
        for (const auto& best : mapBest)
        {
            EdgeNodeTestCase* pCase = best.second;
            uint8_t acRoute[5] = {0, 0, 0, 0, 0};
            uint8_t acVisited[5] = {cNode, 0, 0, 0, 0};
            if (pCase->m_pVia)
                pCase->m_pVia->GetBestRouteEdge(acRoute, acVisited);
            int iHops = 0;
            while (iHops < 4 && acRoute[iHops])
                ++iHops;
            sProfile += "Edge node: " + std::to_string(best.first) + " score: " + std::to_string(pCase->m_iScore) +
                        " route: " + std::to_string(h->m_cNodeID) + "->" + std::to_string(acRoute[0]) + "." +
                        std::to_string(acRoute[1]) + "." + std::to_string(acRoute[2]) + "." +
                        std::to_string(acRoute[3]) + "->" + std::to_string(cNode) + " num hops: " +
                        std::to_string(iHops) + " Latency avg: " + std::to_string(pCase->m_iLatencyAvg) +
                        " max: " + std::to_string(pCase->m_iLatencyMax) + " success " +
                        std::to_string(pCase->m_iSuccesses) + " of " + std::to_string(pCase->m_iAttempts) + "\n";
            // The route lists carry costs of one byte; the heal's scores are capped to fit.
            pList->AddLink(pCase->m_pVia ? pCase->m_pVia->m_pZWaveNode : nullptr,
                           uint8_t(pCase->m_iScore > 254 ? 254 : (pCase->m_iScore < 0 ? 0 : pCase->m_iScore)));
        }
        m_mapEdgeNodeProfile[cNode] = sProfile;
        pLog->Write(22, "ZWJob_HealNetwork::ParseCalculateRouteResults node %d is:\n%s", cNode, sProfile.c_str());
        if (pList->m_cLinkCount_get())
            vectLists.push_back(pList.release());
    }
    if (!vectLists.empty())
    {
        auto** ppLists = new ZWaveRouteList*[vectLists.size()];
        for (size_t i = 0; i < vectLists.size(); ++i)
            ppLists[i] = vectLists[i];
        h->m_pZWaveRouteList_set(ppLists, int(vectLists.size()));
    }
    h->SerializeRouteData();
    h->RecalculateAllRoutes();

    if (m_bConfigure && !m_bManualRouteOnly)
        return;
    for (const auto& entry : h->m_mapZWaveNode_ByID)
    {
        ZWaveNode* pNode = entry.second;
        if (!pNode || entry.first == h->m_cNodeID || pNode->m_bNotListening || (m_pZWaveNode && pNode != m_pZWaveNode))
            continue;
        auto* pJob = new ZWJob_GetNodeDetails(h, ZWJob_GetNodeDetails::cmd_NodeInfo, pNode,
                                              "gnd_heal_arr " + std::to_string(entry.first), false);
        pJob->m_cPriority_set((unsigned char)(m_cPriority - 1));
        h->AddJob(pJob);
    }
}
}  // namespace HX
