// The node's command-class map: what the node supports, from its node information frames, the
// Security Commands Supported report and the stored Capabilities text; and the two per-device
// filters read from lists in its variables.
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kSystemFailure[] = "System Failure";

// A hexadecimal number of a stored list, its low 8 bits.
uint8_t HexByte(const std::string& s)
{
    return uint8_t(StringUtils::htoi(s));
}
}  // namespace

CommandClassInfo* ZWaveNode::m_mapCommandClasses_Find(uint8_t cCommandClass)
{
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    auto it = m_mapCommandClasses.find(cCommandClass);
    return it == m_mapCommandClasses.end() ? nullptr : it->second;
}

int ZWaveNode::ClassVersion(uint8_t cCommandClass, int iDefault)
{
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    auto it = m_mapCommandClasses.find(cCommandClass);
    return it == m_mapCommandClasses.end() ? iDefault : int(int8_t(it->second->m_cVersion));
}

int ZWaveNode::m_mapCommandClasses_Supported(uint8_t cCommandClass)
{
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    auto it = m_mapCommandClasses.find(cCommandClass);
    return it == m_mapCommandClasses.end() ? 0 : int(it->second->m_eSupport);
}

CommandClassInfo* ZWaveNode::m_mapCommandClasses_Add(uint8_t cCommandClass, enumCommandClass_Support eSupport,
                                                     bool* pbChanged)
{
    if (cCommandClass == COMMAND_CLASS_SECURITY)
    {
        if (pbChanged)
            *pbChanged = true;
        // The keys are confirmed before "Variable" is taken: loading them may talk to the module.
        bool bRefused = GetVariable_int(kZWaveDevice, "SecurityFailed", 0) != 0;
        if (!bRefused)
        {
            ZWaveSerial* pZWaveSerial = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
            bRefused = !pZWaveSerial || !pZWaveSerial->ConfirmSecurity(false);
        }
        if (bRefused)
        {
            if (m_pDevice_Hubrix)
            {
                const std::string sText = "Z-Wave device " + std::to_string(m_iDevice_Num_get()) +
                                          " ERROR: Failed to setup security. Please exclude this device from your "
                                          "system, and then include again.";
                m_pDevice_Hubrix->m_pDevice_Basic->AddMessage(
                    new System_Message(2, sText.c_str(), 86400, kSystemFailure), nullptr);
            }
            LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::m_mapCommandClasses_Add skipping security for node %d",
                                                m_cNodeID);
            return nullptr;
        }
        if (m_eSecureInclusion == SecureInclusion_NoKey)
            LoggerWrapper::GetInstance()->Write(
                35, "ZWaveNode::m_mapCommandClasses_Add node %d has no network key: not secure", m_cNodeID);
        else
        {
            LoggerWrapper::GetInstance()->Write(
                35, "ZWaveNode::m_mapCommandClasses_Add setting m_bIsSecure=true for node %d", m_cNodeID);
            m_bIsSecure = true;
        }
    }

    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    auto it = m_mapCommandClasses.find(cCommandClass);
    if (it != m_mapCommandClasses.end())
    {
        // Named plainly and under security: the node takes both.
        CommandClassInfo* pInfo = it->second;
        if (pInfo->m_eSupport != CommandClass_Both && pInfo->m_eSupport != CommandClass_NotSupported &&
            pInfo->m_eSupport != eSupport)
        {
            pInfo->m_eSupport = CommandClass_Both;
            if (pbChanged)
                *pbChanged = true;
        }
        return pInfo;
    }
    CommandClassInfo* pInfo = new CommandClassInfo(cCommandClass, eSupport);
    m_mapCommandClasses[cCommandClass] = pInfo;
    if (pbChanged)
        *pbChanged = true;
    return pInfo;
}

void ZWaveNode::m_mapCommandClasses_clear()
{
    std::unique_ptr<KolderLock> pLock = LockVariable("ZWave/ZWaveNode", __LINE__);
    for (auto& entry : m_mapCommandClasses)
        delete entry.second;
    m_mapCommandClasses.clear();
}

std::string ZWaveNode::GetNodeInfoAsString()
{
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    std::string s;
    for (const auto& entry : m_mapCommandClasses)
    {
        s += StringUtils::Format("%x", entry.first);
        if (entry.second->m_eSupport == CommandClass_SecureOnly)
            s += "S";
        else if (entry.second->m_eSupport == CommandClass_Both)
            s += "B";
        s += ",";
    }
    return s;
}

bool ZWaveNode::HandleApplicationUpdate(ZW_ApplicationUpdate* pZW_ApplicationUpdate, bool bExpected)
{
    if (!pZW_ApplicationUpdate)
        return true;
    const time_t tNow = KolderClock::Now();
    if (!bExpected)
    {
        LoggerWrapper::GetInstance()->Write(24,
                                            "ZWaveNode::HandleApplicationUpdate node %d status 0x%x  not expected, "
                                            "polling instead config %d last attempt %d",
                                            m_cNodeID, pZW_ApplicationUpdate->m_cStatus, m_eConfigured_get(),
                                            int(tNow - m_tLastConfigAttempt));
        if (m_pZWaveJobHandler && m_cNodeID == m_pZWaveJobHandler->m_cNodeID)
            return true;
        if (!m_pDevice_Hubrix)
            return true;
        // A device made after the user data was loaded is still being set up by its inclusion.
        NetworkHost* pEngine = Engine();
        if (pEngine && pEngine->m_pUserData_get() && m_iDevice_Num_get() > pEngine->m_pUserData_get()->m_iDevice_Num_Max)
            return true;
        if (m_eConfigured_get() != 1 && NodeIsBeingConfigured())
        {
            LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandleApplicationUpdate node %d being configured",
                                                m_cNodeID);
            return true;
        }
        if (m_eConfigured_get() != 1 && (tNow - m_tLastConfigAttempt > 1800 ||
                                         (m_iManufacturer == MAKER_DANFOSS &&
                                          m_pDevice_Hubrix->m_pDevice_Basic->m_iCategory_Num == CATEGORY_THERMOSTAT)))
        {
            m_tLastConfigAttempt = tNow;
            ConfigureNode(false, true, false, false, false);
        }
        if (m_iManufacturer_get() == MAKER_LEVITON || m_bHail)
            return true;
        if (m_pZWaveJobHandler)
        {
            auto* pPoll =
                new ZWJob_PollNode(this, m_pZWaveJobHandler, "pollnode_hau #" + std::to_string(m_cNodeID), false);
            pPoll->m_cPriority_set(ZWAVE_PRIORITY_POLL_TRIGGERED);
            m_pZWaveJobHandler->AddJob(pPoll);
            // A dimmer may report its new level late: read it again 5 s later.
            if (strcmp(GetClassName(), "ZWaveDimmableLight") == 0)
            {
                auto* pDelayed = new ZWJob_PollNode(this, m_pZWaveJobHandler,
                                                    "pollnode_hau_del #" + std::to_string(m_cNodeID), false);
                pDelayed->m_cPriority_set(ZWAVE_PRIORITY_POLL_TRIGGERED);
                pDelayed->m_tNextRunAttempt_set(long(tNow + 5));
                m_pZWaveJobHandler->AddJob(pDelayed);
            }
        }
    }

    m_cLastNodeInfoStatus = pZW_ApplicationUpdate->m_cStatus;
    if (pZW_ApplicationUpdate->m_cBasic != m_cBasic || pZW_ApplicationUpdate->m_cGeneric != m_cGeneric ||
        pZW_ApplicationUpdate->m_cSpecific != m_cSpecific)
    {
        ClearNodeSpecificData();
        LoggerWrapper::GetInstance()->Write(
            1, "ZWaveNode::HandleApplicationUpdate node %d generic %d basic %d specific %d, but update said %d/%d/%d",
            m_cNodeID, m_cGeneric, m_cBasic, m_cSpecific, pZW_ApplicationUpdate->m_cGeneric,
            pZW_ApplicationUpdate->m_cBasic, pZW_ApplicationUpdate->m_cSpecific);
    }

    // The classes behind the mark are those the node controls, not those it supports.
    bool bChanged = false;
    for (uint8_t cClass : pZW_ApplicationUpdate->m_vectCommandClasses)
    {
        if (cClass == COMMAND_CLASS_MARK)
            break;
        if (cClass)
            m_mapCommandClasses_Add(cClass, CommandClass_Plain, &bChanged);
    }
    const std::string sNodeInfo = GetNodeInfoAsString();
    LoggerWrapper::GetInstance()->Write(
        24,
        "ZWaveNode::HandleApplicationUpdate node %d status 0x%x generic 0x%x basic 0x%x "
        "specific 0x%x command classes %s configured %d",
        m_cNodeID, pZW_ApplicationUpdate->m_cStatus, pZW_ApplicationUpdate->m_cGeneric, pZW_ApplicationUpdate->m_cBasic,
        pZW_ApplicationUpdate->m_cSpecific, sNodeInfo.c_str(), m_eConfigured_get());
    SetVariable(kZWaveDevice, "NodeInfo", sNodeInfo.c_str());
    if (bChanged)
        SaveDataInDatabase(0, false);
    return true;
}

bool ZWaveNode::UpdateCommandClasses(const char* sCapabilities)
{
    const std::string s = sCapabilities ? sCapabilities : "";
    const size_t iBar = s.find('|');
    const std::string sProtocol = s.substr(0, iBar);
    std::string sClasses;
    if (iBar != std::string::npos)
    {
        const size_t iEnd = s.find('|', iBar + 1);
        sClasses = s.substr(iBar + 1, iEnd == std::string::npos ? std::string::npos : iEnd - iBar - 1);
    }
    if (sProtocol.empty() || sClasses.empty())
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::UpdateCommandClasses node %d empty -%s- -%s-", m_cNodeID,
                                            sProtocol.c_str(), sClasses.c_str());
        return true;
    }

    const std::vector<std::string> vectProtocol = StringUtils::Split(sProtocol, ",");
    auto item = [&](size_t i)
    { return i < vectProtocol.size() ? uint8_t(StringUtils::BoundedInt(vectProtocol[i].c_str())) : 0; };
    const uint8_t cBasic = item(3), cGeneric = item(4), cSpecific = item(5);
    if (cBasic != m_cBasic || cGeneric != m_cGeneric || cSpecific != m_cSpecific)
    {
        ClearNodeSpecificData();
        LoggerWrapper::GetInstance()->Write(
            2, "ZWaveNode::UpdateCommandClasses node %d generic %d basic %d specific %d, but now is %d/%d/%d",
            m_cNodeID, m_cGeneric, m_cBasic, m_cSpecific, cGeneric, cBasic, cSpecific);
        return false;
    }

    for (const std::string& sToken : StringUtils::Split(sClasses, ",", true))
    {
        // Stored texts can be set by clients: a class outside 1..255 is not a class.
        const int iClass = StringUtils::BoundedInt(sToken.c_str());
        if (iClass <= 0 || iClass > 255)
            continue;
        const enumCommandClass_Support eSupport = sToken.find('S') != std::string::npos   ? CommandClass_SecureOnly
                                                  : sToken.find('B') != std::string::npos ? CommandClass_Both
                                                                                          : CommandClass_Plain;
        CommandClassInfo* pInfo = m_mapCommandClasses_Add(uint8_t(iClass), eSupport, nullptr);
        const size_t iColon = sToken.find(':');
        if (pInfo && iColon != std::string::npos && iColon + 1 < sToken.size())
            pInfo->m_cVersion = uint8_t(StringUtils::BoundedInt(sToken.c_str() + iColon + 1));
    }
    if (m_mapCommandClasses.empty())
        LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::UpdateCommandClasses node %d no commands in -%s- -%s-",
                                            m_cNodeID, sProtocol.c_str(), sClasses.c_str());
    return true;
}

bool ZWaveNode::CheckIgnoreCommandClasses(uint8_t cCommandClass, uint8_t cCommand)
{
    const char* sIgnore = GetVariable(kZWaveDevice, "IgnoreCommandClass", false);
    if (!sIgnore || !*sIgnore)
        return false;
    for (const std::string& sItem : StringUtils::Split(sIgnore, ";", true))
    {
        // "class-commands", optionally followed by "-class-commands" pairs of the same item.
        const std::vector<std::string> vectParts = StringUtils::Split(sItem, "-");
        for (size_t i = 0; i < vectParts.size(); i += 2)
        {
            if (HexByte(vectParts[i]) != cCommandClass || i + 1 >= vectParts.size())
                break;
            if (vectParts[i + 1] == "*")
                return true;
            for (const std::string& sCommand : StringUtils::Split(vectParts[i + 1], ",", true))
                if (HexByte(sCommand) == cCommand)
                    return true;
        }
    }
    return false;
}

bool ZWaveNode::IsValidSensorType(const char* sSupportedMRTypes, int cType, uint8_t cCommandClass)
{
    if (!sSupportedMRTypes || !*sSupportedMRTypes)
        return true;
    for (const std::string& sItem : StringUtils::Split(sSupportedMRTypes, ";", true))
    {
        const size_t iDash = sItem.find('-');
        if (HexByte(sItem.substr(0, iDash)) != cCommandClass || iDash == std::string::npos)
            continue;
        for (const std::string& sType : StringUtils::Split(sItem.substr(iDash + 1), ",", true))
            if (HexByte(sType) == uint8_t(cType))
                return true;
    }
    LoggerWrapper::GetInstance()->Write(
        1, "ZWaveNode::IsValidSensorType type %d in cc %04x not supported, only supporting: %s", cType, cCommandClass,
        sSupportedMRTypes);
    return false;
}
}  // namespace HX
