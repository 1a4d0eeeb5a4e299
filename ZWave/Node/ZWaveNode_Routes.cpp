// A node's routes and neighbours: the current explicit route chosen from the route texts and the
// move to the next one when it fails, the neighbour list, the neighbour-update and return-route
// upkeep, the Assign Return Route commands, the edge-node test of the heal and the poll history.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// The item of sText that starts at iStart: up to the next "," or the end.
std::string ItemAt(const std::string& sText, size_t iStart)
{
    const size_t iEnd = sText.find(',', iStart);
    return sText.substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart);
}

// "t,n" of LastNnu and LastArr; 0 and 0 for what is absent.
void TimeAndCount(const char* s, time_t& t, int& n)
{
    t = 0;
    n = 0;
    if (!s || !*s)
        return;
    t = time_t(atoll(s));
    if (const char* pComma = strchr(s, ','))
        n = atoi(pComma + 1);
}
}  // namespace

bool ZWaveNode::ManualRouteRules(const char* sManualRoute)
{
    return sManualRoute && isdigit(static_cast<unsigned char>(sManualRoute[0])) && !strchr(sManualRoute, 'x');
}

bool ZWaveNode::ParseRouteItem(const std::string& sItem, uint8_t acRoute[4], int& iRepeaters)
{
    iRepeaters = 0;
    memset(acRoute, 0, 4);
    if (sItem.find('x') != std::string::npos)
        return false;
    // The repeaters come before the cost, which is not needed here.
    const std::string sHops = sItem.substr(0, sItem.find('-'));
    if (sHops == "0")
        return true;
    size_t i = 0;
    while (true)
    {
        // An id is 1 to 232, written without a leading zero.
        if (iRepeaters == 4 || i >= sHops.size() || sHops[i] < '1' || sHops[i] > '9')
            return false;
        int iID = 0;
        while (i < sHops.size() && isdigit(static_cast<unsigned char>(sHops[i])) && iID <= 232)
            iID = iID * 10 + (sHops[i++] - '0');
        if (iID > 232)
            return false;
        acRoute[iRepeaters++] = uint8_t(iID);
        if (i == sHops.size())
            return true;
        if (sHops[i++] != '.')
            return false;
    }
}

int ZWaveNode::UpdateManualRoute(const char* sRoute)
{
    LoggerWrapper::GetInstance()->Write(22, "UpdateManualRoute XXX1 node %d route %s", m_cNodeID,
                                        sRoute ? sRoute : "(null)");
    if (!sRoute)
        return 0;
    const std::string sText = sRoute;
    size_t iStart = 0;
    while (iStart <= sText.size())
    {
        const std::string sItem = ItemAt(sText, iStart);
        if (sItem.empty())
            return 0;
        uint8_t acRoute[4];
        int iRepeaters = 0;
        // A failed item is passed over, and so is one that names no route.
        if (ParseRouteItem(sItem, acRoute, iRepeaters))
        {
            if (iRepeaters == 0)
            {
                m_cManualRoute[0] = 0xFF;
                m_cManualRoute[1] = m_cManualRoute[2] = m_cManualRoute[3] = 0;
                LoggerWrapper::GetInstance()->Write(22, "UpdateManualRoute XXX2 direct %s", sRoute);
            }
            else
            {
                memcpy(m_cManualRoute, acRoute, 4);
                LoggerWrapper::GetInstance()->Write(22, "UpdateManualRoute XXX2 %d.%d.%d.%d from %s", acRoute[0],
                                                    acRoute[1], acRoute[2], acRoute[3], sRoute);
            }
            return int(iStart) + 1;
        }
        iStart += sItem.size() + 1;
    }
    return 0;
}

void ZWaveNode::CurrentRouteFailed(int iStatus)
{
    if (m_cManualRoute[0] == 0)
        return;
    LoggerWrapper::GetInstance()->Write(
        1, "ZWaveNode::CurrentRouteFailed node %d device %d position %d route %d.%d.%d.%d hop %d (from %d)", m_cNodeID,
        m_iDevice_Num_get(), m_cRoutePosition, m_cManualRoute[0], m_cManualRoute[1], m_cManualRoute[2],
        m_cManualRoute[3], iStatus >= 5 && iStatus <= 9 ? iStatus - 5 : -1, iStatus);
    if (m_cRoutePosition == 0)
        return;

    // The item at the position in AutoRoute, whichever text the position came from. A position
    // that is not the start of an item there (the text changed) marks nothing, but the route in
    // use has failed all the same.
    std::string sAutoRoute = StringUtils::Text(GetVariable(kZWaveDevice, "AutoRoute", false));
    const size_t iStart = size_t(abs(m_cRoutePosition) - 1);
    if (iStart < sAutoRoute.size() && (iStart == 0 || sAutoRoute[iStart - 1] == ','))
    {
        const std::string sItem = ItemAt(sAutoRoute, iStart);
        if (sItem.find('x') != std::string::npos)
            return;
        sAutoRoute.insert(iStart + sItem.size(), sItem.find('-') != std::string::npos ? "x" : "-x");
        SetVariable(kZWaveDevice, "AutoRoute", sAutoRoute.c_str());
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->SetVariable(kZWaveNetwork, "LastRouteFailure",
                                            std::to_string(KolderClock::Now()).c_str());
    }

    const std::string sManualRoute = StringUtils::Text(GetVariable(kZWaveDevice, "ManualRoute", false));
    LoggerWrapper::GetInstance()->Write(22, "CurrentRouteFailed XXX1 %s", sManualRoute.c_str());
    if (!ManualRouteRules(sManualRoute.c_str()))
    {
        LoggerWrapper::GetInstance()->Write(22, "CurrentRouteFailed XXX3 %s", sAutoRoute.c_str());
        m_cRoutePosition = 0;
        if (!sAutoRoute.empty() && isdigit(static_cast<unsigned char>(sAutoRoute[0])))
        {
            LoggerWrapper::GetInstance()->Write(22, "CurrentRouteFailed XXX4");
            m_cRoutePosition = UpdateManualRoute(sAutoRoute.c_str());
        }
    }
    else
    {
        LoggerWrapper::GetInstance()->Write(22, "CurrentRouteFailed XXX2");
        m_cRoutePosition = -UpdateManualRoute(sManualRoute.c_str());
    }
    if (m_cRoutePosition == 0)
    {
        m_cManualRoute[0] = 0;
        SetVariable(kZWaveDevice, "AllRoutesFailed", "1");
    }
    LoggerWrapper::GetInstance()->Write(22, "XXXX CurrentRouteFailed node %d m_cRoutePosition %d route %d.%d.%d.%d",
                                        m_cNodeID, m_cRoutePosition, m_cManualRoute[0], m_cManualRoute[1],
                                        m_cManualRoute[2], m_cManualRoute[3]);
}

bool ZWaveNode::HandleRoutingUpdate(ZW_GetRoutingInfo* pZW_GetRoutingInfo)
{
    if (!pZW_GetRoutingInfo)
        return false;
    auto pLock = LockVariable(__FILE__, __LINE__);
    if (m_pDevice_Hubrix)
        SetVariable(kZWaveDevice, "LastRouteUpdate", std::to_string(KolderClock::Now()).c_str());
    m_listNeighbors.clear();
    for (int i = 0; i < 232 && m_pZWaveJobHandler; ++i)
        if (pZW_GetRoutingInfo->m_abNeighbor[i])
            if (ZWaveNode* pNode = m_pZWaveJobHandler->m_mapZWaveNode_ByID_Find(uint8_t(i + 1)))
                m_listNeighbors.push_back(pNode);
    if (m_pDevice_Hubrix)
    {
        const std::string sNeighbors = GetNeighborsAsString();
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandleRoutingUpdate node %d device %d can see %s",
                                            m_cNodeID, m_iDevice_Num_get(), sNeighbors.c_str());
        SetVariable(kZWaveDevice, "Neighbors", sNeighbors.c_str());
    }
    return true;
}

void ZWaveNode::UpdateNeighbors(const char* sNeighbors)
{
    auto pLock = LockVariable(__FILE__, __LINE__);
    for (const std::string& sItem : StringUtils::Split(StringUtils::Text(sNeighbors), ","))
    {
        const int iID = atoi(sItem.c_str());
        if (iID >= 1 && iID <= 232 && m_pZWaveJobHandler)
            if (ZWaveNode* pNode = m_pZWaveJobHandler->m_mapZWaveNode_ByID_Find(uint8_t(iID)))
                m_listNeighbors.push_back(pNode);
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::UpdateNeighbors node %d can see %s size %d", m_cNodeID,
                                        StringUtils::Text(sNeighbors).c_str(), int(m_listNeighbors.size()));
}

bool ZWaveNode::CheckARR_NNU(int iDelay)
{
    if (!m_pZWaveJobHandler)
        return false;
    const time_t tNow = KolderClock::Now();
    time_t tNnu = 0, tArr = 0;
    int iNnu = 0, iArr = 0;
    const char* sLastNnu = GetVariable(kZWaveDevice, "LastNnu", false);
    TimeAndCount(sLastNnu, tNnu, iNnu);
    TimeAndCount(GetVariable(kZWaveDevice, "LastArr", false), tArr, iArr);

    const bool bNnuDue = !sLastNnu || !*sLastNnu || (iNnu <= 3 && tNow - tNnu >= 3601) || tNow - tNnu > 86400;
    const bool bArrDue = (iArr < 4 && tNow - tArr > 3600) || tNow - tArr > 86400;
    ZWaveFrame* pFrame = nullptr;
    std::string sJobName;
    if (bNnuDue && tArr >= tNnu)
    {
        pFrame = new ZW_RequestNodeNeighborUpdate(m_pZWaveJobHandler, "nnu", this);
        sJobName = "update nnu " + std::to_string(m_cNodeID);
    }
    else if (bArrDue)
    {
        pFrame = new ZW_AssignReturnRoute(m_pZWaveJobHandler, "update arr", this, m_pZWaveJobHandler->m_cNodeID);
        sJobName = "update arr " + std::to_string(m_cNodeID);
    }
    else
        return false;

    auto* pJob = new ZWJob_GenericSendFrame(pFrame, nullptr, nullptr, false, false, true, m_pZWaveJobHandler,
                                            sJobName, "",
                                            m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr);
    pJob->m_cPriority = ZWAVE_PRIORITY_ROUTE_UPDATE;
    if (iDelay)
        pJob->m_tNextRunAttempt = tNow + iDelay;
    m_pZWaveJobHandler->AddJob(pJob);
    if (bNnuDue && tArr >= tNnu)
        SetVariable(kZWaveDevice, "LastNnu", (std::to_string(tNow) + "," + std::to_string(iNnu + 1)).c_str());
    else
        SetVariable(kZWaveDevice, "LastArr", (std::to_string(tNow) + "," + std::to_string(iArr + 1)).c_str());
    return true;
}

bool ZWaveNode::AddAssignReturnRoutes(std::list<ZWaveFrame*>* pListFrames)
{
    if (!m_pZWaveJobHandler || !m_pZWaveJobHandler->m_bUseMR)
        return false;
    int iCount = 0;
    const std::string sManualRoute = StringUtils::Text(GetVariable(kZWaveDevice, "ManualRoute", false));
    if (!sManualRoute.empty() && isdigit(static_cast<unsigned char>(sManualRoute[0])))
        iCount = AddAssignReturnRoutes(sManualRoute.c_str(), 0, pListFrames);
    const std::string sAutoRoute = StringUtils::Text(GetVariable(kZWaveDevice, "AutoRoute", false));
    if (!sAutoRoute.empty() && isdigit(static_cast<unsigned char>(sAutoRoute[0])))
        iCount += AddAssignReturnRoutes(sAutoRoute.c_str(), iCount, pListFrames);
    LoggerWrapper::GetInstance()->Write(22, "AddAssignReturnRoutes node %d = %d", m_cNodeID, iCount);
    return iCount > 0;
}

int ZWaveNode::AddAssignReturnRoutes(const char* sRoutes, int iFirst, std::list<ZWaveFrame*>* pListFrames)
{
    if (!sRoutes || !pListFrames || !m_pZWaveJobHandler)
        return 0;
    const std::string sText = sRoutes;
    const uint8_t cController = m_pZWaveJobHandler->m_cNodeID;
    int iCount = 0;
    size_t iStart = 0;
    // A node keeps four return routes, numbered 0 to 3.
    while (iStart <= sText.size() && iFirst + iCount <= 3)
    {
        const std::string sItem = ItemAt(sText, iStart);
        iStart += sItem.size() + 1;
        if (sItem.empty())
            break;
        uint8_t acRoute[4];
        int iRepeaters = 0;
        // A failed item, or one that names no route, gets no return route.
        if (!ParseRouteItem(sItem, acRoute, iRepeaters))
            continue;
        const int iRoute = iFirst + iCount;
        uint8_t acParams[6] = {cController, uint8_t(iRoute * 16 + iRepeaters)};
        if (iRepeaters == 0)
            LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::AddAssignReturnRoutes node %d using direct for route #%d",
                                                m_cNodeID, iRoute);
        else
        {
            // The node reaches the controller through the repeaters in the other direction.
            for (int i = 0; i < iRepeaters; ++i)
                acParams[2 + i] = acRoute[iRepeaters - 1 - i];
            LoggerWrapper::GetInstance()->Write(
                24,
                "ZWaveNode::AddAssignReturnRoutes node %d using %s for route #%d as %d.%d.%d.%d from %d.%d.%d.%d byte: %d",
                m_cNodeID, sItem.c_str(), iRoute, acParams[2], acParams[3], acParams[4], acParams[5], acRoute[0],
                acRoute[1], acRoute[2], acRoute[3], iRepeaters);
        }
        auto* pCommand = new ZWaveCommand(COMMAND_CLASS_ZWAVE_PROTOCOL, ZWAVE_PROTOCOL_ASSIGN_RETURN_ROUTE, "arr",
                                          acParams, uint8_t(2 + iRepeaters), ZWaveCommand::ppc_None, false);
        pListFrames->push_back(new ZW_Send_Data(m_pZWaveJobHandler, "marr", this, pCommand,
                                                TRANSMIT_OPTIONS_ACK_AUTO_ROUTE,
                                                m_cManualRoute[0] ? m_cManualRoute : nullptr, true, true));
        ++iCount;
    }
    return iCount;
}

bool ZWaveNode::ValidEdgeNode(ZWaveNode* pCandidate, bool bMustBeNeighbor)
{
    if (!pCandidate)
        return false;
    auto* pLog = LoggerWrapper::GetInstance();
    if (!(pCandidate->m_cCapability & 0x40))
    {
        pLog->Write(22, "node %d ValidEdgeNode %d is not rs %d", m_cNodeID, pCandidate->m_cNodeID,
                    pCandidate->m_cCapability);
        return false;
    }
    if (!(pCandidate->m_cCapability & 0x80))
    {
        pLog->Write(22, "node %d ValidEdgeNode %d is not list %d", m_cNodeID, pCandidate->m_cNodeID,
                    pCandidate->m_cCapability);
        return false;
    }
    // A frequently listening node is woken by a beam, which the node before it must send.
    if ((m_cSecurity & 0x60) && !(pCandidate->m_cSecurity & 0x10))
    {
        pLog->Write(22, "node %d ValidEdgeNode %d is not beaming", m_cNodeID, pCandidate->m_cNodeID);
        return false;
    }
    if (bMustBeNeighbor)
    {
        auto pLock = LockVariable(__FILE__, __LINE__);
        if (!m_listNeighbors.empty())
        {
            bool bFound = false;
            for (ZWaveNode* pNode : m_listNeighbors)
                bFound = bFound || pNode == pCandidate;
            if (!bFound)
                return false;
        }
    }
    return true;
}

void ZWaveNode::GetNodePollHistory(int* piAnswered, int* piTxFailed, int* piNoReply)
{
    int aiCount[4] = {};
    for (uint8_t cOutcome : m_cPollHistory)
        if (cOutcome >= 1 && cOutcome <= 3)
            ++aiCount[cOutcome];
    if (piAnswered)
        *piAnswered = aiCount[1];
    if (piTxFailed)
        *piTxFailed = aiCount[2];
    if (piNoReply)
        *piNoReply = aiCount[3];
}
}  // namespace HX
