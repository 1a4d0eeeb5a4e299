// The network's two small lists: senders it does not know (to be rediscovered) and devices asked to
// leave that have not confirmed it (to be asked again when they next speak). Both survive restarts
// in variables of the network device.
#include <stdlib.h>

#include <iterator>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/VariableHold.h"
#include "KolderClock.h"
#include "AlarmManager.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
namespace
{
const char kUnknownDevices[] = "UnknownDevices";
const char kPendingRemoveDevices[] = "PendingRemoveDevices";

// A number of the text as a whole, in base iBase; false for an empty or partly numeric text.
bool WholeNumber(const std::string& s, int iBase, long long& iOut)
{
    if (s.empty() || s.size() > 20)
        return false;
    char* pEnd = nullptr;
    iOut = strtoll(s.c_str(), &pEnd, iBase);
    return pEnd && *pEnd == 0;
}

bool ShortAddress(const std::string& s, uint16_t& iOut)
{
    long long i = 0;
    if (s.size() > 4 || !WholeNumber(s, 16, i) || i < 0)
        return false;
    iOut = uint16_t(i);
    return true;
}

char* Hex4(uint16_t i, char (&buf)[8])
{
    snprintf(buf, sizeof(buf), "%04x", i);
    return buf;
}
}  // namespace

// ---- unknown nodes ----

void Zigbee::LoadUnknownNodes()
{
    Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    const char* sValue = pNetwork ? pNetwork->GetVariable(kZigbeeDevice, kUnknownDevices, false) : nullptr;
    const std::string sText = sValue ? sValue : "";
    VariableHold hold(m_pHost);
    m_mUnknownShortAddressMap.clear();
    if (!sValue)
        return;
    for (const std::string& sEntry : StringUtils::Split(sText, ",", true))
    {
        std::vector<std::string> parts = StringUtils::Split(sEntry, "-", false);
        uint16_t iShort = 0;
        long long tTime = 0, iFails = 0;
        if (parts.size() != 3 || !ShortAddress(parts[0], iShort) || !WholeNumber(parts[1], 10, tTime) ||
            !WholeNumber(parts[2], 10, iFails) || iFails < 0 || iFails > 1000000)
        {
            Log()->Write(2, "Zigbee::LoadUnknownNodes skipping entry '%s'", sEntry.c_str());
            continue;
        }
        UnknownNodeStruct& entry = m_mUnknownShortAddressMap[iShort];
        entry = UnknownNodeStruct();
        entry.m_tTime = time_t(tTime);
        entry.m_iFailCount = int(iFails);
    }
}

void Zigbee::SaveUnknownNodes()
{
    std::string sText;
    {
        VariableHold hold(m_pHost);
        char buf[8];
        for (const auto& entry : m_mUnknownShortAddressMap)
        {
            Log()->Write(3, "Zigbee::SaveUnknownNodes saving node 0x%04x (t: %d f: %d)", entry.first,
                         int(entry.second.m_tTime), entry.second.m_iFailCount);
            if (!sText.empty())
                sText += ",";
            sText += std::string(Hex4(entry.first, buf)) + "-" + std::to_string((long long)entry.second.m_tTime) + "-" +
                     std::to_string(entry.second.m_iFailCount);
        }
    }
    if (Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr)
        pNetwork->SetVariable(kZigbeeDevice, kUnknownDevices, sText.c_str());
}

void Zigbee::ClearUnkownNodes()
{
    VariableHold hold(m_pHost);
    m_mUnknownShortAddressMap.clear();
    if (Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr)
        pNetwork->SetVariable(kZigbeeDevice, kUnknownDevices, "");
}

bool Zigbee::IsUnknownNode(uint16_t iShortAddr, UnknownNodeStruct& entry)
{
    VariableHold hold(m_pHost);
    auto it = m_mUnknownShortAddressMap.find(iShortAddr);
    if (it == m_mUnknownShortAddressMap.end())
        return false;
    entry = it->second;
    return true;
}

bool Zigbee::AddUnknownNode(uint16_t iShortAddr, time_t tTime, bool bSave)
{
    VariableHold hold(m_pHost);
    auto it = m_mUnknownShortAddressMap.find(iShortAddr);
    const bool bNew = it == m_mUnknownShortAddressMap.end();
    Log()->Write(3, "Zigbee::AddUnknownNode node 0x%04x. size %d exist %d", iShortAddr,
                 int(m_mUnknownShortAddressMap.size()), int(!bNew));
    if (!bNew)
        it->second.m_tTime = tTime;
    else
    {
        // A flood of made-up senders must not grow the list without end: the one heard from
        // longest ago goes.
        if (m_mUnknownShortAddressMap.size() >= kMaxUnknownNodes)
        {
            auto oldest = m_mUnknownShortAddressMap.begin();
            for (auto i = m_mUnknownShortAddressMap.begin(); i != m_mUnknownShortAddressMap.end(); ++i)
                if (i->second.m_tTime < oldest->second.m_tTime)
                    oldest = i;
            Log()->Write(2, "Zigbee::AddUnknownNode list full, dropping node 0x%04x", oldest->first);
            m_mUnknownShortAddressMap.erase(oldest);
        }
        UnknownNodeStruct entry;
        entry.m_tTime = tTime;
        m_mUnknownShortAddressMap[iShortAddr] = entry;
    }
    if (bSave)
        SaveUnknownNodes();
    return bNew;
}

bool Zigbee::EditUnknownNode(uint16_t iShortAddr, time_t tTime, bool bSave)
{
    VariableHold hold(m_pHost);
    auto it = m_mUnknownShortAddressMap.find(iShortAddr);
    if (it == m_mUnknownShortAddressMap.end())
        return false;
    it->second.m_tTime = tTime;
    Log()->Write(3, "Zigbee::EditUnknownNode node 0x%04x. size %d updated time %d", iShortAddr,
                 int(m_mUnknownShortAddressMap.size()), int(tTime));
    if (bSave)
        SaveUnknownNodes();
    return true;
}

bool Zigbee::EditUnknownNode(uint16_t iShortAddr, bool bProcessing)
{
    VariableHold hold(m_pHost);
    auto it = m_mUnknownShortAddressMap.find(iShortAddr);
    if (it == m_mUnknownShortAddressMap.end())
        return false;
    it->second.m_bProcessing = bProcessing;
    Log()->Write(3, "Zigbee::EditUnknownNode node 0x%04x. size %d updated procesing %d", iShortAddr,
                 int(m_mUnknownShortAddressMap.size()), int(bProcessing));
    return true;
}

int Zigbee::IncrementUnknownNodeFail(uint16_t iShortAddr, bool bSave)
{
    VariableHold hold(m_pHost);
    auto it = m_mUnknownShortAddressMap.find(iShortAddr);
    if (it == m_mUnknownShortAddressMap.end())
        return -1;
    const int iFails = ++it->second.m_iFailCount;
    Log()->Write(3, "Zigbee::EditUnknownNode node 0x%04x. size %d incremented %d", iShortAddr,
                 int(m_mUnknownShortAddressMap.size()), iFails);
    if (bSave)
        SaveUnknownNodes();
    return iFails;
}

bool Zigbee::RemoveUnknownNode(uint16_t iShortAddr, bool bSave)
{
    VariableHold hold(m_pHost);
    if (m_mUnknownShortAddressMap.erase(iShortAddr) == 0)
        return false;
    if (bSave)
        SaveUnknownNodes();
    return true;
}

void Zigbee::ProcessUnknownNode(uint16_t iShortAddr, const unsigned char* pEui64)
{
    std::string sEui64;
    uint16_t iListedShort = iShortAddr;
    bool bListed;
    if (pEui64)
    {
        sEui64 = eui64ToHexString(pEui64);
        bListed = IsWaitingForRemove(sEui64, iListedShort);
    }
    else
        bListed = IsWaitingForRemove(iShortAddr, sEui64);
    if (bListed)
    {
        Log()->Write(10, "Zigbee::ProcessUnknownNode Sender 0x%04x not found but pending for remove", iShortAddr);
        if (m_pZigbeeJobHandler)
            m_pZigbeeJobHandler->PostAlarm(0, ZigbeeJobHandler::ALARM_REMOVE_NODE,
                                           new ZigbeeJobHandler::RemoveNodeRecord{sEui64, iListedShort}, true);
        return;
    }
    const time_t tNow = KolderClock::Now();
    bool bAsk = false;
    {
        VariableHold hold(m_pHost);
        if (!EditUnknownNode(iShortAddr, tNow, true))
        {
            AddUnknownNode(iShortAddr, tNow, false);
            Log()->Write(10, "Zigbee::ProcessUnknownNode Sender 0x%04x not found", iShortAddr);
        }
        // One rediscovery at a time per sender, and not again within the rediscovery interval:
        // a sender repeating itself must not fill the job queue.
        UnknownNodeStruct& entry = m_mUnknownShortAddressMap[iShortAddr];
        const int iInterval = m_pZigbeeJobHandler ? m_pZigbeeJobHandler->m_iRediscoverFreq : 120;
        if (!entry.m_bProcessing && (entry.m_tLastTry == 0 || tNow - entry.m_tLastTry >= iInterval))
        {
            entry.m_tLastTry = tNow;
            bAsk = true;
        }
    }
    if (bAsk && m_pZigbeeJobHandler)
        m_pZigbeeJobHandler->PostAlarm(0, ZigbeeJobHandler::ALARM_UNKNOWN_NODE, new uint16_t(iShortAddr), true);
}

// ---- pending-remove nodes ----

void Zigbee::LoadPendingForRemoveNodes()
{
    Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    const char* sValue = pNetwork ? pNetwork->GetVariable(kZigbeeDevice, kPendingRemoveDevices, false) : nullptr;
    const std::string sText = sValue ? sValue : "";
    VariableHold hold(m_pHost);
    m_mPendingRemove.clear();
    if (!sValue)
        return;
    for (const std::string& sEntry : StringUtils::Split(sText, ",", true))
    {
        std::vector<std::string> parts = StringUtils::Split(sEntry, "-", false);
        uint16_t iShort = 0;
        if (parts.size() != 2 || parts[0].empty() || parts[0].size() > 16 || !ShortAddress(parts[1], iShort))
        {
            Log()->Write(2, "Zigbee::LoadPendingForRemoveNodes skipping entry '%s'", sEntry.c_str());
            continue;
        }
        m_mPendingRemove[parts[0]] = iShort;
        Log()->Write(3, "Zigbee::LoadPendingNodesForRemove node %s, 0x%04x pending for remove", parts[0].c_str(),
                     iShort);
    }
}

void Zigbee::SavePendingForRemoveNodes()
{
    std::string sText;
    {
        VariableHold hold(m_pHost);
        char buf[8];
        for (const auto& entry : m_mPendingRemove)
        {
            if (!sText.empty())
                sText += ",";
            sText += entry.first + "-" + Hex4(entry.second, buf);
        }
    }
    if (Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr)
        pNetwork->SetVariable(kZigbeeDevice, kPendingRemoveDevices, sText.c_str());
}

void Zigbee::ClearPendingForRemoveNodes()
{
    VariableHold hold(m_pHost);
    m_mPendingRemove.clear();
    if (Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr)
        pNetwork->SetVariable(kZigbeeDevice, kPendingRemoveDevices, "");
}

bool Zigbee::AddNodeWaitingForRemove(uint16_t iShortAddr, const std::string& sEui64, bool bSave)
{
    VariableHold hold(m_pHost);
    const bool bNew = m_mPendingRemove.count(sEui64) == 0;
    Log()->Write(3, "Zigbee::AddNodeWaitingForRemove node %s, 0x%04x. size %d exist %d", sEui64.c_str(), iShortAddr,
                 int(m_mPendingRemove.size()), int(!bNew));
    m_mPendingRemove[sEui64] = iShortAddr;
    if (bSave)
        SavePendingForRemoveNodes();
    return bNew;
}

bool Zigbee::RemoveNodeWaitingForRemove(const std::string& sEui64, bool bSave)
{
    VariableHold hold(m_pHost);
    if (m_mPendingRemove.erase(sEui64) == 0)
        return false;
    if (bSave)
        SavePendingForRemoveNodes();
    return true;
}

bool Zigbee::IsWaitingForRemove(const std::string& sEui64, uint16_t& iShortAddr)
{
    VariableHold hold(m_pHost);
    auto it = m_mPendingRemove.find(sEui64);
    iShortAddr = it == m_mPendingRemove.end() ? 0 : it->second;
    return it != m_mPendingRemove.end();
}

bool Zigbee::IsWaitingForRemove(uint16_t iShortAddr, std::string& sEui64)
{
    VariableHold hold(m_pHost);
    for (const auto& entry : m_mPendingRemove)
        if (entry.second == iShortAddr)
        {
            sEui64 = entry.first;
            return true;
        }
    sEui64.clear();
    return false;
}
}  // namespace HX
