// The network manager's route lists: the route file, and the search that turns the measured links
// into each node's four cheapest routes to the controller.
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Manager/ZWaveRouteList.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kRouteFile[] = "/etc/vesk/route.data";
// Routes kept per node, and links followed per list.
constexpr int kMaxRoutes = 4;

void FreeLists(ZWaveRouteList** ppLists, int iCount)
{
    if (!ppLists)
        return;
    for (int i = 0; i < iCount; ++i)
        delete ppLists[i];
    delete[] ppLists;
}

}  // namespace

void ZWaveJobHandler::m_pZWaveRouteList_set(ZWaveRouteList** ppLists, int iCount)
{
    // A list without owner could never be written or searched: it is not installed.
    int iKept = 0;
    for (int i = 0; ppLists && i < iCount; ++i)
    {
        if (ppLists[i] && ppLists[i]->m_pZWaveNode)
            ppLists[iKept++] = ppLists[i];
        else
            delete ppLists[i];
    }
    auto pLock = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    FreeLists(m_pZWaveRouteList, m_iZWaveRouteList);
    if (iKept == 0)
    {
        delete[] ppLists;
        ppLists = nullptr;
    }
    m_pZWaveRouteList = ppLists;
    m_iZWaveRouteList = iKept;
}

ZWaveRouteList* ZWaveJobHandler::FindRouteList(ZWaveNode* pNode)
{
    for (int i = 0; pNode && i < m_iZWaveRouteList; ++i)
        if (m_pZWaveRouteList[i]->m_pZWaveNode == pNode)
            return m_pZWaveRouteList[i];
    return nullptr;
}

void ZWaveJobHandler::SerializeRouteData()
{
    auto pLock = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    // Laid out in memory first and written through a temporary file: a write cut short by a power
    // loss must not leave a file that reads as other routes.
    std::string sData(1, char(uint8_t(m_iZWaveRouteList > 255 ? 255 : m_iZWaveRouteList)));
    for (int i = 0; i < m_iZWaveRouteList && i < 255; ++i)
    {
        ZWaveRouteList* pList = m_pZWaveRouteList[i];
        pList->Sort();
        sData += char(pList->m_pZWaveNode->m_cNodeID);
        sData += char(pList->m_cLinkCount_get());
        for (const auto& pLink : pList->m_vectLinks)
        {
            sData += char(pLink->m_pZWaveNode ? pLink->m_pZWaveNode->m_cNodeID : 0);
            sData += char(pLink->m_cCost);
        }
    }
    if (!FileUtils::WriteBufferIntoFile(kRouteFile, sData.data(), unsigned(sData.size())))
        LoggerWrapper::GetInstance()->Write(1, "ZWaveJobHandler::SerializeRouteData fail");
}

void ZWaveJobHandler::LoadRouteData()
{
    auto pLock = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    uint32_t iSize = 0;
    std::unique_ptr<char, decltype(&free)> pData(FileUtils::ReadFileIntoBuffer(kRouteFile, iSize), &free);
    // The file is input like any other: every count is checked against the bytes left, and the
    // whole file is read before the lists are replaced.
    const auto* p = reinterpret_cast<const uint8_t*>(pData.get());
    size_t iPos = 0;
    auto Take = [&](size_t n) { return pData && iPos + n <= iSize; };
    std::vector<std::unique_ptr<ZWaveRouteList>> vectLists;
    bool bGood = Take(1);
    const int iLists = bGood ? p[iPos++] : 0;
    for (int i = 0; bGood && i < iLists; ++i)
    {
        if (!(bGood = Take(2)))
            break;
        const uint8_t cOwner = p[iPos], cLinks = p[iPos + 1];
        iPos += 2;
        ZWaveNode* pOwner = cOwner ? m_mapZWaveNode_ByID_Find(cOwner) : nullptr;
        if (!(bGood = pOwner && Take(2 * size_t(cLinks))))
            break;
        std::unique_ptr<ZWaveRouteList> pList(new ZWaveRouteList(pOwner));
        for (int j = 0; j < cLinks; ++j, iPos += 2)
        {
            const uint8_t cNeighbor = p[iPos], cCost = p[iPos + 1];
            ZWaveNode* pNeighbor = cNeighbor ? m_mapZWaveNode_ByID_Find(cNeighbor) : nullptr;
            // A link to a node that left the network is not a link to the controller.
            if (cNeighbor && !pNeighbor)
                continue;
            pList->AddLink(pNeighbor, cCost);
        }
        vectLists.push_back(std::move(pList));
    }
    if (!bGood || iPos != iSize)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveJobHandler::LoadRouteData fail");
        return;
    }
    ZWaveRouteList** ppLists = vectLists.empty() ? nullptr : new ZWaveRouteList*[vectLists.size()];
    for (size_t i = 0; i < vectLists.size(); ++i)
        ppLists[i] = vectLists[i].release();
    m_pZWaveRouteList_set(ppLists, int(vectLists.size()));
}

int ZWaveJobHandler::AppendToRouteInfoList(RouteInfo* pRoutes, uint8_t* pRoute, int iLength, int iCost, int iMax,
                                           int& iFound, int& iWorst)
{
    int iSlot = iFound;
    if (iFound < iMax)
        ++iFound;
    else
    {
        iSlot = 0;
        for (int i = 1; i < iFound; ++i)
            if (pRoutes[i].m_iCost > pRoutes[iSlot].m_iCost)
                iSlot = i;
    }
    for (int i = 0; i < 4; ++i)
        pRoutes[iSlot].m_cRoute[i] = i < iLength ? pRoute[i] : 0;
    pRoutes[iSlot].m_iCost = iCost;
    iWorst = -1;
    for (int i = 0; i < iFound; ++i)
        if (pRoutes[i].m_iCost > iWorst)
            iWorst = pRoutes[i].m_iCost;
    return iWorst;
}

void ZWaveJobHandler::RecurseRouteCalculation(ZWaveRouteList* pList, RouteInfo* pRoutes, uint8_t cSource,
                                              uint8_t* pRoute, int iMax, int iCost, int iDepth, int& iFound,
                                              int& iWorst)
{
    // At most three repeaters: a route buffer of depth 4 is never extended.
    if (!pList || iDepth > 3)
        return;
    // Only the cheapest links of each list (sorted) are followed.
    for (int i = 0; i < iMax && i < int(pList->m_vectLinks.size()); ++i)
    {
        const ZWaveRouteLink* pLink = pList->m_vectLinks[i].get();
        const int iSum = iCost + pLink->m_cCost;
        if (iFound == iMax && iWorst != -1 && iSum >= iWorst)
            continue;
        if (!pLink->m_pZWaveNode)
        {
            AppendToRouteInfoList(pRoutes, pRoute, iDepth, iSum, iMax, iFound, iWorst);
            continue;
        }
        const uint8_t cNeighbor = pLink->m_pZWaveNode->m_cNodeID;
        bool bSeen = cNeighbor == cSource;
        for (int j = 0; j < iDepth && !bSeen; ++j)
            bSeen = pRoute[j] == cNeighbor;
        ZWaveRouteList* pNext = bSeen ? nullptr : FindRouteList(pLink->m_pZWaveNode);
        if (!pNext)
            continue;
        pRoute[iDepth] = cNeighbor;
        RecurseRouteCalculation(pNext, pRoutes, cSource, pRoute, iMax, iSum, iDepth + 1, iFound, iWorst);
    }
}

void ZWaveJobHandler::RecalculateAllRoutes()
{
    auto pLock = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    auto* pLog = LoggerWrapper::GetInstance();
    // The search follows the cheapest links first, which only a sorted list gives.
    for (int i = 0; i < m_iZWaveRouteList; ++i)
        m_pZWaveRouteList[i]->Sort();
    for (int i = 0; i < m_iZWaveRouteList; ++i)
    {
        ZWaveRouteList* pList = m_pZWaveRouteList[i];
        ZWaveNode* pNode = pList->m_pZWaveNode;
        RouteInfo routes[kMaxRoutes] = {};
        uint8_t acRoute[4] = {};
        int iFound = 0, iWorst = -1;
        RecurseRouteCalculation(pList, routes, pNode->m_cNodeID, acRoute, kMaxRoutes, 0, 0, iFound, iWorst);
        pLog->Write(1, "ZZZZZ node %d found %d worst %d", pNode->m_cNodeID, iFound, iWorst);
        for (int j = 0; j < iFound; ++j)
            pLog->Write(1, "ZZZZZ route #%d node %d->%d.%d.%d.%d->gw score %d", j, pNode->m_cNodeID,
                        routes[j].m_cRoute[0], routes[j].m_cRoute[1], routes[j].m_cRoute[2], routes[j].m_cRoute[3],
                        routes[j].m_iCost);

        // Cheapest first (the first of equal costs); each item from the controller towards the node.
        std::string sText;
        for (int n = 0; n < iFound; ++n)
        {
            int iBest = -1;
            for (int j = 0; j < iFound; ++j)
                if (routes[j].m_iCost >= 0 && (iBest < 0 || routes[j].m_iCost < routes[iBest].m_iCost))
                    iBest = j;
            if (iBest < 0)
                break;
            if (!sText.empty())
                sText += ",";
            int iLast = 3;
            while (iLast >= 0 && routes[iBest].m_cRoute[iLast] == 0)
                --iLast;
            if (iLast < 0)
                sText += "0";
            for (int k = iLast; k >= 0; --k)
                sText += std::to_string(routes[iBest].m_cRoute[k]) + (k ? "." : "");
            sText += "-" + std::to_string(routes[iBest].m_iCost);
            routes[iBest].m_iCost = -1;
        }
        pNode->SetVariable(kZWaveDevice, "AutoRoute", sText.c_str());
        pNode->SetVariable(kZWaveDevice, "AllRoutesFailed", "0");
        pLog->Write(1, "ZZZZZ route node %d=%s", pNode->m_cNodeID, sText.c_str());
        if (!ZWaveNode::ManualRouteRules(pNode->GetVariable(kZWaveDevice, "ManualRoute", false)))
        {
            pNode->m_cRoutePosition = pNode->UpdateManualRoute(sText.c_str());
            // A route of the previous search that this one no longer finds is not used any more.
            if (pNode->m_cRoutePosition == 0)
                pNode->m_cManualRoute[0] = 0;
        }
    }
}
}  // namespace HX
