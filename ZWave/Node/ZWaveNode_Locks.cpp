// A lock node's user codes: the PinCodes text of its table, the User Code Set of a code, the
// lookups over the table and the RenamePin action. PINs are secrets: no log line carries one, and
// the stored text holds them only scrambled (UserCodeInfo::EncryptPin).
#include <string>

#include "Devices/UPnPActionWrapper.h"
#include "Devices/DeviceNumbers.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Devices/ActionRequest.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// The digits a User Code Set carries at most.
const size_t kMaxPinDigits = 18;
}  // namespace

std::string ZWaveNode::GetUserCodes()
{
    if (m_mapUserCodeInfo.empty())
        return std::string();
    const bool bKeep = GetVariable_int(kDoorLock, "KeepPinCodes", 0) == 1;
    std::string s = "<VERSION=3>" + std::to_string(m_iUserCodeSequence) + "\t";
    for (const auto& entry : m_mapUserCodeInfo)
    {
        const UserCodeInfo* pCode = entry.second;
        if (!pCode)
        {
            s += std::to_string(entry.first) + ",0;\t";
            continue;
        }
        const bool bShowPin = pCode->m_eCodeActive == UserCodeInfo::CodeActive_AwaitingWindow || bKeep;
        s += std::to_string(entry.first) + "," + std::to_string(int(pCode->m_eCodeActive)) + "," + pCode->m_sAdded +
             "," + pCode->m_sLastUsed + "," + (bShowPin ? UserCodeInfo::EncryptPin(pCode->m_sPin) : "****") + "," +
             pCode->m_sName + ";";
        for (const auto& window : pCode->m_mapUserCodeTimeRestriction)
        {
            const UserCodeTimeRestriction* pWindow = window.second;
            if (!pWindow)
                continue;
            const std::string sHead = std::to_string(window.first) + "," + std::to_string(pWindow->m_cScheduleSlot) + ",";
            if (pWindow->IsWeekly())
                s += sHead + (pWindow->m_eTypeOfRestriction == UserCodeTimeRestriction::tor_WeekDay ? "w," : "d,") +
                     pWindow->m_sDaysOfWeek + "," + std::to_string(pWindow->m_cStartHour) + "," +
                     std::to_string(pWindow->m_cStartMinute) + "," + std::to_string(pWindow->m_cStopHour) + "," +
                     std::to_string(pWindow->m_cStopMinute) + ";";
            else if (pWindow->m_eTypeOfRestriction == UserCodeTimeRestriction::tor_YearDay)
                s += sHead + "t," + std::to_string(long(pWindow->m_tStart)) + "," + std::to_string(long(pWindow->m_tStop)) +
                     ";";
        }
        s += "\t";
    }
    return s;
}

int ZWaveNode::ReceivedMessage_SetDoorLockPin_GetAvailableCode()
{
    for (const auto& entry : m_mapUserCodeInfo)
        if (!entry.second)
            return entry.first;
    return 0;
}

UserCodeInfo* ZWaveNode::FindUserCodeByPin(const std::string& sPin)
{
    for (const auto& entry : m_mapUserCodeInfo)
        if (entry.second && entry.second->m_sPin == sPin)
            return entry.second;
    return nullptr;
}

bool ZWaveNode::ReceivedMessage_SetDoorLockPin_CreateCommand(UserCodeInfo* pUserCodeInfo,
                                                             NodeCommandList& listNodeCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pUserCodeInfo)
        return false;
    const std::string& sPin = pUserCodeInfo->m_sPin;
    for (char c : sPin)
        if (c < '0' || c > '9')
        {
            pLog->Write(1, "ZWaveNode::ReceivedMessage_SetDoorLockPin_CreateCommand node %d non-numeric pin %s",
                        m_cNodeID, "***");
            return false;
        }
    if (sPin.size() > kMaxPinDigits)
    {
        pLog->Write(1, "ZWaveNode::ReceivedMessage_SetDoorLockPin_CreateCommand node %d pin of %d digits, at most %d",
                    m_cNodeID, int(sPin.size()), int(kMaxPinDigits));
        return false;
    }
    // Older keypads of maker 0x003B take the digits' values.
    const bool bValues = m_iManufacturer == MAKER_IR_SECURITY && m_cApplicationVersion < 42;
    uint8_t data[2 + kMaxPinDigits] = {pUserCodeInfo->m_cUserID, USER_ID_STATUS_OCCUPIED};
    for (size_t i = 0; i < sPin.size(); ++i)
        data[2 + i] = uint8_t(bValues ? sPin[i] - '0' : sPin[i]);
    ActionJobText() = "Set user code " + std::to_string(pUserCodeInfo->m_cUserID);
    pLog->Write(24, "ZWaveNode::ReceivedMessage_SetDoorLockPin_CreateCommand node %d set user %s code %d to pin size %d",
                m_cNodeID, pUserCodeInfo->m_sName.c_str(), pUserCodeInfo->m_cUserID, int(sPin.size()));
    auto* pCommand = new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_SET, "PINSET", data, uint8_t(2 + sPin.size()),
                                      ZWaveCommand::ppc_None, m_bNotListening);
    ZWaveActionArgs::Queue(listNodeCommand, this, pCommand,
                           new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UserCode, pUserCodeInfo->m_cUserID, 0,
                                                     sPin, "", ""));
    return true;
}

bool ZWaveNode::ReceivedMessage_RenamePin(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
    const char* sUser = pAction ? pAction->m_Variable_Find("UserCode", false) : nullptr;
    const int iUser = ZWaveActionArgs::Int(pAction, "UserCode", -1);
    UserCodeInfo* pCode = nullptr;
    if (iUser >= 1 && iUser <= 255)
    {
        auto it = m_mapUserCodeInfo.find(uint8_t(iUser));
        pCode = it == m_mapUserCodeInfo.end() ? nullptr : it->second;
    }
    if (!pCode)
    {
        pLog->Write(1, "ZWaveNode::ReceivedMessage_RenamePin node %d invalid user %s", m_cNodeID, sUser ? sUser : "");
        if (pAction)
            ActionRequest::SetError(pAction->m_pUpnp_Action_Request, ACTION_REFUSED, "ERROR: Invalid user code");
        return false;
    }
    const char* sName = pAction ? pAction->m_Variable_Find("UserCodeName", true) : "";
    for (const char* p = sName; *p; ++p)
        if (!(*p == ' ' || (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
        {
            pLog->Write(1, "ZWaveNode::ReceivedMessage_RenamePin node %d invalid name %s for user %s", m_cNodeID, sName,
                        sUser ? sUser : "");
            if (pAction)
                ActionRequest::SetError(pAction->m_pUpnp_Action_Request, ACTION_REFUSED,
                                        "Please create a unique User Code, using letters and numbers.");
            return false;
        }
    pCode->m_sName = sName;
    SaveDataInDatabase(0, false);
    return true;
}
}  // namespace HX
