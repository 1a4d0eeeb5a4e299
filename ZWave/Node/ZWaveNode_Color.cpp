// The Color1 actions of a node: argument forms, the channel text, the merge with the device's
// current colour and channel priorities, the Switch Color Set, and the Switch Color reports.
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// A channel value: the whole text must be a number (hexadecimal when bHex); anything else, and
// anything outside 0-255, is 255. An empty text is 0.
uint8_t ChannelValue(const std::string& s, bool bHex)
{
    if (s.empty())
        return 0;
    errno = 0;
    char* pEnd = nullptr;
    const long iValue = strtol(s.c_str(), &pEnd, bHex ? 16 : 10);
    if (errno || *pEnd || iValue < 0 || iValue > 255)
        return 255;
    return uint8_t(iValue);
}

bool IsHexText(const std::string& s, size_t iLength)
{
    if (s.size() != iLength)
        return false;
    for (char c : s)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Item i of a comma list, "" when the list is shorter.
std::string Item(const std::vector<std::string>& vect, size_t i)
{
    return i < vect.size() ? vect[i] : std::string();
}
}  // namespace

uint8_t ZWaveNode::GetColorComponentID(char cLetter)
{
    static const char kLetters[] = "WDRGBACPI";
    for (int i = 0; kLetters[i]; ++i)
        if (kLetters[i] == cLetter)
            return uint8_t(i);
    return 255;
}

char ZWaveNode::GetColorCode(uint8_t cComponentID)
{
    static const char kLetters[] = "WDRGBACPI";
    return cComponentID < sizeof(kLetters) - 1 ? kLetters[cComponentID] : '\0';
}

std::string ZWaveNode::ColorFlagToString(uint16_t iMask)
{
    std::string s;
    for (uint8_t i = 0; i <= 8; ++i)
        if (iMask & (1u << i))
        {
            if (!s.empty())
                s += ',';
            s += GetColorCode(i);
        }
    return s;
}

bool ZWaveNode::SendColorCommands(const std::map<uint8_t, uint8_t>& mapChannels, NodeCommandList& listNodeCommand,
                                  std::string& sJobName, ZWaveCommand** ppCommand, ZWaveNode_JobCallBack** ppCallback)
{
    // A count byte and two bytes per component must fit the command's parameters.
    if (mapChannels.empty() || mapChannels.size() > size_t(ZWaveCommand::kMaxParameters - 1) / 2)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::SendColorCommands node %d dev %d %d components: nothing sent",
                                            m_cNodeID, m_iDevice_Num_get(), int(mapChannels.size()));
        return false;
    }
    uint8_t acData[ZWaveCommand::kMaxParameters] = {};
    uint8_t cLength = 0;
    acData[cLength++] = uint8_t(mapChannels.size());
    std::string sText;
    for (const auto& entry : mapChannels)
    {
        acData[cLength++] = entry.first;
        acData[cLength++] = entry.second;
        sText += (sText.empty() ? "" : ",") + std::to_string(entry.first) + "=" + std::to_string(entry.second);
    }
    sJobName = "SetColor";
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SendColorCommands node %d dev %d %s", m_cNodeID,
                                        m_iDevice_Num_get(), sText.c_str());
    SetVariable(kColor, "TargetColor", sText.c_str());
    if (ppCommand)
        *ppCommand = new ZWaveCommand(COMMAND_CLASS_SWITCH_COLOR, SWITCH_COLOR_SET, "SetColor", acData, cLength,
                                      ZWaveCommand::ppc_SameCommand, false);
    if (ppCallback)
        *ppCallback = new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UpdateVariableState, 0, 0, kColor,
                                                "CurrentColor", sText);
    return true;
}

bool ZWaveNode::HandlePollUpdate_ColorSupported_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 2, "ZWaveNode::HandlePollUpdate_ColorSupported_Report", false, "too short"))
        return false;
    const uint16_t iMask = uint16_t(pCommand->m_pParams[0] | pCommand->m_pParams[1] << 8);
    const std::string sOld = GetVariable(kColor, "SupportedColors", true);
    const std::string sNew = ColorFlagToString(iMask);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_ColorSupported_Report node %d device %d now is %s was %s",
                                        m_cNodeID, m_iDevice_Num_get(), sNew.c_str(), sOld.c_str());
    SetVariable(kColor, "SupportedColors", sNew.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Color_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (!pCommand || !pCommand->m_pParams || pCommand->m_cParamsLen < 2 || pCommand->m_pParams[0] > 8)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_Color_Report node %d device %d too short or bad component",
                                            m_cNodeID, m_iDevice_Num_get());
        return false;
    }
    const int iComponent = pCommand->m_pParams[0];
    const std::string sValue = std::to_string(int(pCommand->m_pParams[1]));
    const std::string sOld = GetVariable(kColor, "CurrentColor", true);
    // Only the reported component's value changes; every other item, parsed or not, stays as it
    // is and where it is, and a component without an item gets none.
    std::string sNew;
    bool bFirst = true;
    for (const std::string& sItem : StringUtils::Split(sOld, ","))
    {
        std::string sOut = sItem;
        const size_t iEqual = sItem.find('=');
        if (iEqual != std::string::npos && iEqual > 0 && iEqual <= 3 &&
            sItem.find_first_not_of("0123456789") == iEqual && atoi(sItem.c_str()) == iComponent)
            sOut = sItem.substr(0, iEqual + 1) + sValue;
        sNew += (bFirst ? "" : ",") + sOut;
        bFirst = false;
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Color_Report node %d device %d now is %s was %s",
                                        m_cNodeID, m_iDevice_Num_get(), sNew.c_str(), sOld.c_str());
    SetVariable(kColor, "CurrentColor", sNew.c_str());
    return true;
}

std::map<uint8_t, uint8_t> ZWaveNode::GetColorValues(std::map<uint8_t, uint8_t> mapNewChannels)
{
    std::map<uint8_t, uint8_t> mapMerged;
    for (const std::string& sLetter : StringUtils::Split(GetVariable(kColor, "SupportedColors", true), ",", true))
        if (!sLetter.empty() && GetColorComponentID(sLetter[0]) != 255)
            mapMerged[GetColorComponentID(sLetter[0])] = 0;

    for (const std::string& sItem : StringUtils::Split(GetVariable(kColor, "CurrentColor", true), ",", true))
    {
        const size_t iEqual = sItem.find('=');
        if (iEqual == std::string::npos)
            continue;
        const int iChannel = StringUtils::BoundedInt(sItem.substr(0, iEqual).c_str(), -1, 256);
        auto it = iChannel >= 0 && iChannel <= 255 ? mapMerged.find(uint8_t(iChannel)) : mapMerged.end();
        if (it == mapMerged.end())
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::GetColorValues node %d dev %d Actual Values. Channel %d is not supported",
                                                m_cNodeID, m_iDevice_Num_get(), iChannel);
            continue;
        }
        it->second = uint8_t(StringUtils::BoundedInt(sItem.substr(iEqual + 1).c_str(), 0, 255));
    }

    // Each channel's higher channels: those of every earlier priority group.
    std::map<uint8_t, std::set<uint8_t>> mapHigher;
    std::set<uint8_t> setAccepted;
    for (const std::string& sGroup : StringUtils::Split(GetVariable(kColor, "ColorChannelPriorities", true), ">", true))
    {
        std::set<uint8_t> setGroup;
        for (const std::string& sChannel : StringUtils::Split(sGroup, ",", true))
        {
            const int iChannel = StringUtils::BoundedInt(sChannel.c_str(), -1, 256);
            if (iChannel < 0 || iChannel > 255 || !mapMerged.count(uint8_t(iChannel)))
            {
                LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::GetColorValues node %d dev %d Priorities. Channel %d not supported",
                                                    m_cNodeID, m_iDevice_Num_get(), iChannel);
                continue;
            }
            if (setAccepted.count(uint8_t(iChannel)))
            {
                LoggerWrapper::GetInstance()->Write(
                    2, "ZWaveNode::GetColorValues node %d dev %d Priorities malformed, channel %d is already in a higher priority",
                    m_cNodeID, m_iDevice_Num_get(), iChannel);
                continue;
            }
            mapHigher[uint8_t(iChannel)] = setAccepted;
            setGroup.insert(uint8_t(iChannel));
        }
        setAccepted.insert(setGroup.begin(), setGroup.end());
    }

    // The walk runs over a snapshot of the ids, so dropping one never disturbs it.
    std::vector<uint8_t> vectIds;
    for (const auto& entry : mapNewChannels)
        vectIds.push_back(entry.first);
    for (uint8_t cChannel : vectIds)
    {
        auto itNew = mapNewChannels.find(cChannel);
        if (itNew == mapNewChannels.end())
            continue;
        auto itMerged = mapMerged.find(cChannel);
        if (itMerged == mapMerged.end())
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::GetColorValues node %d dev %d New Values. Channel %d not supported",
                                                m_cNodeID, m_iDevice_Num_get(), int(cChannel));
            mapNewChannels.erase(itNew);
            continue;
        }
        const uint8_t cValue = itNew->second;
        itMerged->second = cValue;
        auto itHigher = mapHigher.find(cChannel);
        if (cValue == 0 || itHigher == mapHigher.end() || itHigher->second.empty())
            continue;
        int iOverride = -1;
        for (uint8_t cHigher : itHigher->second)  // ascending: the lowest-numbered one wins
        {
            auto it = mapNewChannels.find(cHigher);
            if (it != mapNewChannels.end() && it->second != 0)
            {
                iOverride = cHigher;
                break;
            }
        }
        if (iOverride >= 0)
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::GetColorValues node %d dev %d The value in channel %d will be overriden by channel %d",
                                                m_cNodeID, m_iDevice_Num_get(), int(cChannel), iOverride);
            mapNewChannels.erase(cChannel);
        }
        else
            for (uint8_t cHigher : itHigher->second)
                mapMerged[cHigher] = 0;
    }
    return mapMerged;
}

bool ZWaveNode::ProcessColorRequest(const std::string& sText, NodeCommandList& listNodeCommand, std::string& sJobName,
                                    ZWaveCommand** ppCommand, ZWaveNode_JobCallBack** ppCallback)
{
    std::map<uint8_t, uint8_t> mapNew;
    for (const std::string& sItem : StringUtils::Split(sText, ",", true))
    {
        const uint8_t cChannel = GetColorComponentID(sItem[0]);
        const bool bHex = sItem.size() > 1 && sItem[1] == 'x';
        const uint8_t cValue = ChannelValue(sItem.substr(bHex ? 2 : 1), bHex);
        mapNew[cChannel] = cValue;  // the last item of a channel wins
        LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ProcessColorRequest node %d dev %d Channel %d=%d", m_cNodeID,
                                            m_iDevice_Num_get(), int(cChannel), int(cValue));
    }
    return SendColorCommands(GetColorValues(mapNew), listNodeCommand, sJobName, ppCommand, ppCallback);
}

namespace
{
// Runs the channel text through the node and puts the command, with its end-of-job action, on the
// list.
bool QueueColor(ZWaveNode* pNode, const std::string& sText, NodeCommandList& listNodeCommand)
{
    std::string sJobName;
    ZWaveCommand* pCommand = nullptr;
    ZWaveNode_JobCallBack* pCallback = nullptr;
    if (!pNode->ProcessColorRequest(sText, listNodeCommand, sJobName, &pCommand, &pCallback) || !pCommand)
    {
        delete pCallback;
        return false;
    }
    ZWaveActionArgs::Queue(listNodeCommand, pNode, pCommand, pCallback);
    ZWaveNode::ActionJobText() = sJobName;
    return true;
}
}  // namespace

bool ZWaveNode::ReceivedMessage_SetTarget_Color(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sValue = pAction ? pAction->m_Variable_Find("newColorTarget", false) : nullptr;
    if (!sValue || !*sValue)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_SetTarget_Color node %d dev %d no value", m_cNodeID,
                                            m_iDevice_Num_get());
        return false;
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage_SetTarget_Color node %d dev %d color %s", m_cNodeID,
                                        m_iDevice_Num_get(), sValue);
    return QueueColor(this, sValue, listNodeCommand);
}

bool ZWaveNode::ReceivedMessage_SetTarget_ColorRGB(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sValue = pAction ? pAction->m_Variable_Find("newColorRGBTarget", false) : nullptr;
    if (!sValue || !*sValue)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_SetTarget_ColorRGB node %d dev %d no value", m_cNodeID,
                                            m_iDevice_Num_get());
        return false;
    }
    const std::string s(sValue);
    std::string sText;
    if (s.find(',') == std::string::npos)
    {
        if (!IsHexText(s, 6))
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_SetTarget_ColorRGB node %d dev %d Hex value size wrong",
                                                m_cNodeID, m_iDevice_Num_get());
            return false;
        }
        sText = "Rx" + s.substr(0, 2) + ",Gx" + s.substr(2, 2) + ",Bx" + s.substr(4, 2);
    }
    else
    {
        const std::vector<std::string> vect = StringUtils::Split(s, ",");
        sText = "R" + Item(vect, 0) + ",G" + Item(vect, 1) + ",B" + Item(vect, 2);
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage_SetTarget_ColorRGB node %d dev %d color %s", m_cNodeID,
                                        m_iDevice_Num_get(), sText.c_str());
    return QueueColor(this, sText, listNodeCommand);
}

bool ZWaveNode::ReceivedMessage_SetTarget_ColorTemperature(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sValue = pAction ? pAction->m_Variable_Find("newColorTempTarget", false) : nullptr;
    if (!sValue || !*sValue)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_SetTarget_ColorTemperature node %d dev %d No value",
                                            m_cNodeID, m_iDevice_Num_get());
        return false;
    }
    const std::string s(sValue);
    std::string sText;
    if (s.find(',') == std::string::npos)
    {
        if (!IsHexText(s, 4))
        {
            LoggerWrapper::GetInstance()->Write(
                2, "ZWaveNode::ReceivedMessage_SetTarget_ColorTemperature node %d dev %d Hex value size wrong", m_cNodeID,
                m_iDevice_Num_get());
            return false;
        }
        sText = "Wx" + s.substr(0, 2) + ",Dx" + s.substr(2, 2);
    }
    else
    {
        // The decimal form names cold white first, the hexadecimal form warm white.
        const std::vector<std::string> vect = StringUtils::Split(s, ",");
        sText = "D" + Item(vect, 0) + ",W" + Item(vect, 1);
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage_SetTarget_ColorTemperature node %d dev %d color %s",
                                        m_cNodeID, m_iDevice_Num_get(), sText.c_str());
    return QueueColor(this, sText, listNodeCommand);
}
}  // namespace HX
