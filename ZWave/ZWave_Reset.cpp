// HX::ZWave: the reset of the whole network to factory state and the backup of the module's memory.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "Engine/VariableHold.h"
#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Jobs/ZWJob_BackupDongle.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// The module's memory is wiped in blocks of this size up to this offset.
const int kZeroBlock = 60;
const int kZeroEnd = 16383;
const int kZeroAttempts = 3;

// A home id given in hexadecimal ("C0FFEE01", also "0xC0FFEE01"): 1 to 8 digits and nothing else.
// 0 and 0xFFFFFFFF are no ids a network can have. False for anything else.
bool ParseHomeID(const char* sText, uint32_t& iHomeID)
{
    if (!sText)
        return false;
    const char* p = sText;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    const size_t iDigits = strlen(p);
    if (iDigits == 0 || iDigits > 8)
        return false;
    for (const char* q = p; *q; ++q)
        if (!isxdigit(static_cast<unsigned char>(*q)))
            return false;
    iHomeID = uint32_t(strtoul(p, nullptr, 16));
    return iHomeID != 0 && iHomeID != 0xFFFFFFFF;
}
}  // namespace

void ZWave::HandleActionRequest_ResetNetwork(UPnPActionWrapper* pWrapper)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!pWrapper || !h)
        return;
    const char* sMode = pWrapper->m_Variable_Find("ResetMode", false);
    const char* sHomeID = pWrapper->m_Variable_Find("HomeID", false);
    const bool bZeroMemory = pWrapper->m_Variable_int_Find("ZeroMemory", 0) == 1;

    // The nodes that keep the controller in their groups learn that it is gone; the reset follows
    // the last of these notifications, whatever became of it.
    const char* sTargets =
        m_pDevice_Hubrix && m_pDevice_Hubrix->m_pDevice_Basic
            ? m_pDevice_Hubrix->m_pDevice_Basic->GetVariable(kZWaveDevice, "AssociationSet", true)
            : "";
    std::vector<std::string> vectItems;
    StringUtils::Tokenize(sTargets ? sTargets : "", ",", vectItems);
    std::vector<ZWJob_SendData*> vectJobs;
    for (const std::string& sItem : vectItems)
    {
        const int iNode = atoi(sItem.c_str());
        ZWaveNode* pNode = iNode > 0 && iNode <= 232 ? h->m_mapZWaveNode_ByID_Find(uint8_t(iNode)) : nullptr;
        if (!pNode)
            continue;
        auto* pCommand = new ZWaveCommand(COMMAND_CLASS_DEVICE_RESET_LOCALLY, DEVICE_RESET_LOCALLY_NOTIFICATION,
                                          "rest_net", nullptr, 0, ZWaveCommand::ppc_None, false);
        auto* pJob = new ZWJob_SendData(pNode, pCommand, h, "rest_net", "", ZWJob_SendData::sm_Ack, 0, 0, nullptr);
        pJob->m_cPriority_set(ZWAVE_PRIORITY_IMMEDIATE);
        vectJobs.push_back(pJob);
    }
    if (vectJobs.empty())
    {
        DoResetNetwork(sMode, sHomeID, bZeroMemory);
        return;
    }
    vectJobs.back()->m_pZWaveCommand->m_pZWaveNode_JobCallBack_set(
        new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_ResetNetwork, bZeroMemory ? 1 : 0, 0,
                                  sMode ? sMode : "", sHomeID ? sHomeID : "", ""));
    for (ZWJob_SendData* pJob : vectJobs)
        h->AddJob(pJob);
}

void ZWave::DoResetNetwork(const char* sMode, const char* sHomeID, bool bZeroMemory)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h)
        return;
    h->SetVariable(kZWaveNetwork, "LastDongleBackup", "");
    if (m_pJobHandler)
        m_pJobHandler->m_bReloadCriticalOnly_set(true);
    h->AbortAllJobs();

    // The id goes into the module's memory as it is: only a valid one is written.
    uint32_t iHomeID = 0;
    if (sHomeID && *sHomeID && !ParseHomeID(sHomeID, iHomeID))
    {
        pLog->Write(1, "ZWave::DoResetNetwork ignoring the invalid home id %s", sHomeID);
        iHomeID = 0;
    }

    // The mode travels as text through a finished job, where an absent mode became empty: both
    // mean the default SIS set-up.
    const bool bNoMode = !sMode || !*sMode;
    std::list<ZWaveFrame*> listFrames;
    if (!m_b500Series && !h->m_bUse45)
    {
        if (bNoMode || strcmp(sMode, "SIS") == 0)
        {
            listFrames.push_back(new ZW_EnableSUC(h, "reset_sis1", 1, 1));
            listFrames.push_back(new ZW_SetSUCNodeID(h, "reset_sis2", 1, 1, 1, 0));
        }
        else if (strcmp(sMode, "SUC") == 0)
        {
            listFrames.push_back(new ZW_EnableSUC(h, "reset_suc1", 1, 0));
            listFrames.push_back(new ZW_SetSUCNodeID(h, "reset_suc2", 1, 1, 0, 0));
        }
    }

    h->SuspendProcessing(5);

    if (bZeroMemory)
    {
        static const uint8_t acZeros[kZeroBlock] = {};
        int iFailures = 0;
        for (int iOffset = 0; iOffset < kZeroEnd;)
        {
            ZW_MemoryPutBuffer frame(h, "zeromem", uint16_t(iOffset), kZeroBlock, acZeros);
            if (h->m_pZWaveSerial && h->m_pZWaveSerial->Send(&frame) == ZWaveSerial::sr_OK)
            {
                iOffset += kZeroBlock;
                iFailures = 0;
                continue;
            }
            if (++iFailures >= kZeroAttempts)
            {
                // A module that refuses one block three times will not take the rest: the reset
                // goes on without wiping.
                pLog->Write(1, "ZWave::DoResetNetwork Cannot zero out memory");
                break;
            }
            h->ClockSleep(500);
        }
    }

    if (m_b500Series && (h->m_iHomeID < 0xC0000000 || h->m_iHomeID == 0xFFFFFFFF))
    {
        pLog->Write(1, "ZWave::DoResetNetwork setting 500 series to random range");
        KolderLock lockJobs(&h->m_ThreadMutex, __FILE__, __LINE__);
        std::unique_ptr<KolderLock> pLockVariable = HX::LockVariable(m_pJobHandler, __FILE__, __LINE__);
        CommandRunner::RunProgram({"vrek", "-h", "0xFFFFFFFF"}, true, 60000);
        h->ClockSleep(3000);
    }

    ZW_Set_Default reset(h, "reset");
    if (!h->m_pZWaveSerial || h->m_pZWaveSerial->Send(&reset) != ZWaveSerial::sr_OK)
        pLog->Write(1, "ZWave::DoResetNetwork Cannot do reset");

    if (iHomeID)
        h->ChangeHouseID(iHomeID);

    if (!listFrames.empty())
    {
        auto* pJob = new ZWJob_GenericSendFrame(nullptr, &listFrames, nullptr, false, false, true, h, "CMD_Reset",
                                                "RESET", nullptr);
        pJob->m_cPriority_set(ZWAVE_PRIORITY_IMMEDIATE);
        const std::string sJob = pJob->ToString();
        const int iJobID = pJob->m_iJobID;
        h->AddJob(pJob);
        pLog->Write(35, "ZWave::CMD_Reset (QuitAfterThisJob) %s parm %s home id: 0x%x job %d", sJob.c_str(),
                    sMode ? sMode : "(null)", iHomeID, iJobID);
    }

    h->QuitAfterThisJob(true, true, "zwave cmd_reset");
    h->ResumeProcessing();
}

void ZWave::HandleActionRequest_Backup(UPnPActionWrapper* pWrapper)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!pWrapper || !h)
        return;
    const bool bRestore = pWrapper->m_Variable_int_Find("Restore", 0) == 1;
    auto* pJob = new ZWJob_BackupDongle(h, "Backup dongle", bRestore, false);
    pJob->m_cPriority_set(ZWAVE_PRIORITY_IMMEDIATE);
    // The id is read before the queue owns the job: its thread may end and free it at once.
    pWrapper->m_iJobID = pJob->m_iJobID;
    h->AddJob(pJob);
    h->PostAlarm(0, ZWAVE_ALARM_DEVICE_STATUS, nullptr, false);
}
}  // namespace HX
