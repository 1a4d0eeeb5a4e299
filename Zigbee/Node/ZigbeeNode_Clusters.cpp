// HX::ZigbeeNode's cluster lists: six collections, each mirrored whole into one ZigbeeDevice1
// variable whenever it changes and read back at start.
//
// Texts (hexadecimal lower-case, keys ascending, an empty collection an empty text):
//   EndpointList "01,08"; SupportedClusters "0000,0006,0402";
//   ConfiguredClusters / ConfigClusters / BindClusters "0006=1,0008=0";
//   ReportAttrib "0006:0000=0;0402:0000=1,0001=1" (a cluster without attributes is its id alone).
// The texts come from the user data, which anyone may have edited: an entry whose key is not
// hexadecimal, or whose value part is missing or not a number, is skipped with a warning and the
// rest is kept.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Engine/VariableHold.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
namespace
{

// A key of at most iDigits hexadecimal digits.
bool ReadHex(const std::string& s, size_t iDigits, unsigned& iOut)
{
    if (s.empty() || s.size() > iDigits || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    iOut = (unsigned)strtoul(s.c_str(), nullptr, 16);
    return true;
}

// A value: a decimal integer, true exactly when it is 1.
bool ReadFlag(const std::string& s, bool& bOut)
{
    const size_t iStart = !s.empty() && s[0] == '-' ? 1 : 0;
    if (s.size() <= iStart || s.size() > 9 || s.find_first_not_of("0123456789", iStart) != std::string::npos)
        return false;
    bOut = atoi(s.c_str()) == 1;
    return true;
}

// One "key=value" entry of a map text.
bool ReadEntry(const std::string& sEntry, unsigned& iKey, bool& bValue)
{
    const size_t iEq = sEntry.find('=');
    return iEq != std::string::npos && ReadHex(sEntry.substr(0, iEq), 4, iKey) &&
           ReadFlag(sEntry.substr(iEq + 1), bValue);
}

std::string MapText(const std::map<uint16_t, bool>& m)
{
    std::string s;
    char sEntry[16];
    for (const auto& e : m)
    {
        snprintf(sEntry, sizeof(sEntry), "%04x=%d", e.first, int(e.second));
        s += (s.empty() ? "" : ",") + std::string(sEntry);
    }
    return s;
}
}  // namespace

void ZigbeeNode::WriteMap(const char* sVariable, const std::map<uint16_t, bool>& m)
{
    SetVariable(kZigbeeDevice, sVariable, MapText(m).c_str());
}

void ZigbeeNode::LoadMap(const char* sVariable, const char* sWho, std::map<uint16_t, bool>& m)
{
    m.clear();
    const char* sText = GetVariable(kZigbeeDevice, sVariable, false);
    if (!sText)
    {
        Log()->Write(2, "ZigbeeNode::%s 0x%04x (%d) no %s", sWho, m_iShortAddr, m_iDeviceNum_get(), sVariable);
        return;
    }
    Log()->Write(27, "ZigbeeNode::%s 0x%04x (%d) %s", sWho, m_iShortAddr, m_iDeviceNum_get(), sText);
    for (const std::string& sEntry : StringUtils::Split(sText, ",", true))
    {
        unsigned iKey = 0;
        bool bValue = false;
        if (ReadEntry(sEntry, iKey, bValue))
            m[(uint16_t)iKey] = bValue;
        else
            Log()->Write(2, "ZigbeeNode::%s 0x%04x (%d) skipping %s entry '%s'", sWho, m_iShortAddr,
                         m_iDeviceNum_get(), sVariable, sEntry.c_str());
    }
}

void ZigbeeNode::SupportedClustersChange()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    Log()->Write(27, "ZigbeeNode::SupportedClusterChange 0x%04x (%d)", m_iShortAddr, m_iDeviceNum_get());
    std::string s;
    for (uint16_t iCluster : m_setSupportedClusters)
    {
        Log()->Write(27, "ZigbeeNode::SupportedClusterChange 0x%04x (%d) cluster %04x", m_iShortAddr,
                     m_iDeviceNum_get(), iCluster);
        s += (s.empty() ? "" : ",") + shortIntToHexString(iCluster);
    }
    SetVariable(kZigbeeDevice, "SupportedClusters", s.c_str());
}

void ZigbeeNode::BindClustersChange()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    WriteMap("BindClusters", m_mBindClusters);
}

void ZigbeeNode::ReportConfiguredClustersChange()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    WriteMap("ConfigClusters", m_mReportConfiguredClusters);
}

void ZigbeeNode::ConfiguredClustersChange()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    WriteMap("ConfiguredClusters", m_mConfiguredClusters);
}

void ZigbeeNode::ReportAttrChange()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    std::string s;
    for (const auto& cluster : m_mReportAttributes)
    {
        std::string sCluster = shortIntToHexString(cluster.first);
        const std::string sAttributes = MapText(cluster.second);
        if (!sAttributes.empty())
            sCluster += ":" + sAttributes;
        s += (s.empty() ? "" : ";") + sCluster;
    }
    SetVariable(kZigbeeDevice, "ReportAttrib", s.c_str());
}

void ZigbeeNode::SaveEndpointList()
{
    std::string s;
    for (uint8_t c : m_vEndpoints)
        s += (s.empty() ? "" : ",") + charToHexString(c);
    SetVariable(kZigbeeDevice, "EndpointList", s.c_str());
}

void ZigbeeNode::LoadSupportedClusters()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    m_setSupportedClusters.clear();
    ClearZigbeeClusters();
    const char* sText = GetVariable(kZigbeeDevice, "SupportedClusters", false);
    if (!sText)
    {
        Log()->Write(2, "ZigbeeNode::LoadSupportedClusters 0x%04x (%d) no SupportedClusters", m_iShortAddr,
                     m_iDeviceNum_get());
        return;
    }
    Log()->Write(27, "ZigbeeNode::LoadSupportedClusters 0x%04x (%d) %s", m_iShortAddr, m_iDeviceNum_get(), sText);
    for (const std::string& sEntry : StringUtils::Split(sText, ",", true))
    {
        unsigned iCluster = 0;
        if (!ReadHex(sEntry, 4, iCluster))
        {
            Log()->Write(2, "ZigbeeNode::LoadSupportedClusters 0x%04x (%d) skipping SupportedClusters entry '%s'",
                         m_iShortAddr, m_iDeviceNum_get(), sEntry.c_str());
            continue;
        }
        m_setSupportedClusters.insert((uint16_t)iCluster);
        if (!m_mZigbeeClusters.count((uint16_t)iCluster))
            if (ZigbeeCluster* pCluster = ZigbeeKnownClusters::GetKnownCluster((uint16_t)iCluster, this))
                m_mZigbeeClusters[(uint16_t)iCluster] = pCluster;
    }
}

void ZigbeeNode::LoadBindClusters()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    LoadMap("BindClusters", "LoadBindClusters", m_mBindClusters);
}

void ZigbeeNode::LoadReportConfiguredClusters()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    LoadMap("ConfigClusters", "LoadReportConfiguredClusters", m_mReportConfiguredClusters);
}

void ZigbeeNode::LoadConfiguredClusters()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    LoadMap("ConfiguredClusters", "LoadConfiguredClusters", m_mConfiguredClusters);
}

void ZigbeeNode::LoadReportAttributes()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    m_mReportAttributes.clear();
    const char* sText = GetVariable(kZigbeeDevice, "ReportAttrib", false);
    if (!sText)
    {
        Log()->Write(2, "ZigbeeNode::LoadReportAttributes 0x%04x (%d) no ReportAttrib", m_iShortAddr,
                     m_iDeviceNum_get());
        return;
    }
    Log()->Write(27, "ZigbeeNode::LoadReportAttributes 0x%04x (%d) %s", m_iShortAddr, m_iDeviceNum_get(), sText);
    for (const std::string& sEntry : StringUtils::Split(sText, ";", true))
    {
        const size_t iColon = sEntry.find(':');
        unsigned iCluster = 0;
        if (!ReadHex(sEntry.substr(0, iColon), 4, iCluster))
        {
            Log()->Write(2, "ZigbeeNode::LoadReportAttributes 0x%04x (%d) skipping ReportAttrib entry '%s'",
                         m_iShortAddr, m_iDeviceNum_get(), sEntry.c_str());
            continue;
        }
        std::map<uint16_t, bool>& attributes = m_mReportAttributes[(uint16_t)iCluster];
        attributes.clear();
        if (iColon == std::string::npos)
            continue;
        for (const std::string& sAttribute : StringUtils::Split(sEntry.substr(iColon + 1), ",", true))
        {
            unsigned iAttribute = 0;
            bool bValue = false;
            if (ReadEntry(sAttribute, iAttribute, bValue))
                attributes[(uint16_t)iAttribute] = bValue;
            else
                Log()->Write(2, "ZigbeeNode::LoadReportAttributes 0x%04x (%d) skipping ReportAttrib entry '%s'",
                             m_iShortAddr, m_iDeviceNum_get(), sAttribute.c_str());
        }
    }
}

void ZigbeeNode::LoadEndpointList()
{
    m_vEndpoints.clear();
    const char* sText = GetVariable(kZigbeeDevice, "EndpointList", false);
    if (!sText)
    {
        Log()->Write(2, "ZigbeeNode::LoadEndpointList 0x%04x (%d) no EndpointList", m_iShortAddr, m_iDeviceNum_get());
        return;
    }
    Log()->Write(27, "ZigbeeNode::LoadEndpointList 0x%04x (%d) %s", m_iShortAddr, m_iDeviceNum_get(), sText);
    for (const std::string& sEntry : StringUtils::Split(sText, ",", true))
    {
        unsigned iEndpoint = 0;
        if (ReadHex(sEntry, 2, iEndpoint))
            m_vEndpoints.push_back((uint8_t)iEndpoint);
        else
            Log()->Write(2, "ZigbeeNode::LoadEndpointList 0x%04x (%d) skipping EndpointList entry '%s'", m_iShortAddr,
                         m_iDeviceNum_get(), sEntry.c_str());
    }
}

void ZigbeeNode::ClearConfiguredClusters()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    m_mConfiguredClusters.clear();
    ConfiguredClustersChange();
}

void ZigbeeNode::ClearBindClusters()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    m_mBindClusters.clear();
    BindClustersChange();
}

void ZigbeeNode::ClearReportConfiguredClusters()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    m_mReportConfiguredClusters.clear();
    ReportConfiguredClustersChange();
}

void ZigbeeNode::ClearReportAttributes()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    m_mReportAttributes.clear();
    ReportAttrChange();
}

void ZigbeeNode::ClearSupportedClusters()
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    m_setSupportedClusters.clear();
    ClearZigbeeClusters();
    SupportedClustersChange();
}

void ZigbeeNode::ClearZigbeeClusters()
{
    for (auto& e : m_mZigbeeClusters)
        delete e.second;
    m_mZigbeeClusters.clear();
}

bool ZigbeeNode::IsClusterSupported(unsigned short iCluster)
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    return m_setSupportedClusters.count(iCluster) != 0;
}

namespace
{
bool Marked(const std::map<uint16_t, bool>& m, unsigned short iCluster)
{
    auto it = m.find(iCluster);
    return it != m.end() && it->second;
}
}  // namespace

bool ZigbeeNode::IsClusterBind(unsigned short iCluster)
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    return Marked(m_mBindClusters, iCluster);
}

bool ZigbeeNode::IsClusterReportConfigured(unsigned short iCluster)
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    return Marked(m_mReportConfiguredClusters, iCluster);
}

bool ZigbeeNode::IsClusterConfigured(unsigned short iCluster)
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    return Marked(m_mConfiguredClusters, iCluster);
}

bool ZigbeeNode::SetClusterConfigured(unsigned short iCluster, bool bDone)
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    const bool bHad = m_mConfiguredClusters.count(iCluster) != 0;
    m_mConfiguredClusters[iCluster] = bDone;
    return bHad;
}

void ZigbeeNode::m_vSupportedClusterList_get(std::vector<unsigned short>& out)
{
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    out.assign(m_setSupportedClusters.begin(), m_setSupportedClusters.end());
}

ZigbeeCluster* ZigbeeNode::GetKnownCluster(unsigned short iCluster)
{
    auto it = m_mZigbeeClusters.find(iCluster);
    return it == m_mZigbeeClusters.end() ? nullptr : it->second;
}

std::list<ZigbeeCommand*> ZigbeeNode::listZigbeeCommand_get()
{
    std::list<ZigbeeCommand*> commands;
    std::vector<unsigned short> clusters;
    m_vSupportedClusterList_get(clusters);
    for (unsigned short iCluster : clusters)
    {
        ZigbeeCluster* pCluster = GetKnownCluster(iCluster);
        if (!pCluster)
        {
            Log()->Write(27, "ZigbeeNode::listZigbeeCommand_get 0x%04x (%d) unknown cluster %04x", m_iShortAddr,
                         m_iDeviceNum_get(), iCluster);
            continue;
        }
        int iIndex = 0;
        while (ZigbeeCommand* pCommand = pCluster->GetPollCommand(iIndex))
        {
            commands.push_back(pCommand);
            iIndex++;
        }
        Log()->Write(27, "ZigbeeNode::listZigbeeCommand_get 0x%04x (%d) cluster %04x, index=%d no command",
                     m_iShortAddr, m_iDeviceNum_get(), iCluster, iIndex + 1);
    }
    return commands;
}
}  // namespace HX
