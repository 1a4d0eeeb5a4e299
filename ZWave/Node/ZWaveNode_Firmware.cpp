// The node's firmware: its version read on demand over the link, the firmware offers of its
// device (FirmwareUpgrade) matched against that version, and the node's record of its update
// job with the wait for a sleeping node.
#include <ctype.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Jobs/ZWJob_UpdateFirmware.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// How long one Version Get waits for its report.
const int kVersionReportWaitMs = 2000;

// An offer names its image by an http or https URL without blanks or control characters.
bool UsableURL(const std::string& sURL)
{
    if (sURL.compare(0, 7, "http://") != 0 && sURL.compare(0, 8, "https://") != 0)
        return false;
    for (unsigned char c : sURL)
        if (c <= ' ' || c == 0x7F)
            return false;
    return true;
}

bool UsableMD5(const std::string& sMD5)
{
    if (sMD5.size() != 32)
        return false;
    for (unsigned char c : sMD5)
        if (!isxdigit(c))
            return false;
    return true;
}

void AddDeviceMessage(ZWaveNode* pNode, const char* sText, int iTimeout)
{
    Device_Basic* pDevice = pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pDevice)
        return;
    const char* sTag = System_Message::InternTag("System Failure");
    pDevice->AddMessage(new System_Message(nsJobHandler::Job::JOBSTATUS_FAILED, sText, iTimeout, sTag), nullptr);
}
}  // namespace

int ZWaveNode::GetVersionInfo(int iAttempt, const char* sName)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = m_iDevice_Num_get();
    if (iAttempt != 0)
    {
        pLog->Write(2, "ZWaveNode::GetVersionInfo node %d device %d Retry %d", m_cNodeID, iDevice, iAttempt);
        if (iAttempt > 2)
            return 0;
    }
    if (!m_mapCommandClasses_Supported(COMMAND_CLASS_VERSION) || m_cLibraryType != 0)
    {
        pLog->Write(1, "ZWaveNode::GetVersionInfo node %d device %d doesn't support Command class version", m_cNodeID,
                    iDevice);
        return 0;
    }
    ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
    if (!pLink)
        return 0;
    auto* pCommand =
        new ZWaveCommand(COMMAND_CLASS_VERSION, VERSION_GET, "", nullptr, 0, ZWaveCommand::ppc_None, false);
    std::unique_ptr<ZW_Send_Data> pFrame(new ZW_Send_Data(m_pZWaveJobHandler, sName ? sName : "", this, pCommand,
                                                          TRANSMIT_OPTIONS_ACK_AUTO_ROUTE,
                                                          m_cManualRoute[0] ? m_cManualRoute : nullptr, true, true));
    int iResult;
    {
        // In place before the request goes out; withdrawn on every path by the record's end.
        GetFramePending pending(pLink, 0, m_cNodeID, COMMAND_CLASS_VERSION, VERSION_REPORT, false);
        pLink->InterceptFrame(&pending);
        iResult = pLink->Send(pFrame.get());
        if (iResult == ZWaveSerial::sr_OK)
        {
            std::unique_ptr<ZWaveFrame> pGot(pLink->GetFrame(&pending, kVersionReportWaitMs));
            auto* pReport = dynamic_cast<ZW_ApplicationCommandHandler*>(pGot.get());
            // Only a report of this node with the five version bytes counts as an answer.
            const int iFrom = pReport && pReport->m_pZWaveNode ? pReport->m_pZWaveNode->m_cNodeID
                                                               : (pReport ? pReport->m_cSourceNodeID : 0);
            if (pReport && iFrom == m_cNodeID && pReport->m_pParams && pReport->m_cParamsLen >= 5)
            {
                HandlePollUpdate_Version_Report(pReport);
                pLog->Write(24, "ZWaveNode::GetVersionInfo node %d device %d VERSION_GET %d/%d", m_cNodeID, iDevice,
                            int(pReport->m_cParamsLen), int(pReport->m_pParams[0]));
                SetVariable(kZWaveDevice, "VersionInfo", GetVersionAsString().c_str(), false);
                return 1;
            }
            pLog->Write(2, "ZWaveNode::GetVersionInfo node %d device %d no VERSION_GET", m_cNodeID, iDevice);
        }
        else
            pLog->Write(1, "ZWaveNode::GetVersionInfo node %d device %d VERSION_GET failed %d", m_cNodeID, iDevice,
                        iResult);
    }
    pFrame.reset();
    delete m_pZWaveJobHandler->SendDataAbort();
    return GetVersionInfo(iAttempt + 1, sName);
}

bool ZWaveNode::UpgradeFirmware(bool bForce)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = m_iDevice_Num_get();
    {
        std::lock_guard<std::mutex> guard(m_UpgradeMutex);
        if (m_pZWJob_UpdateFirmware && m_pZWJob_UpdateFirmware->m_bActive)
        {
            pLog->Write(2, "ZWaveNode::UpgradeFirmware node %d device %d UpdateJob already running %s", m_cNodeID,
                        iDevice, m_pZWJob_UpdateFirmware->Description().c_str());
            return false;
        }
    }
    const char* sVersionInfo = GetVariable(kZWaveDevice, "VersionInfo", false);
    const bool bKnown = sVersionInfo && *sVersionInfo;
    if (!GetVersionInfo(0, "verinfo_get") && !bKnown)
    {
        pLog->Write(1, "ZWaveNode::UpgradeFirmware node %d device %d couldn't get the Version Information", m_cNodeID,
                    iDevice);
        return false;
    }
    const char* sOffers = GetVariable(kZWaveDevice, "FirmwareUpgrade", false);
    if (!sOffers || !*sOffers)
        return false;
    const char* sFirmwareInfo = GetVariable(kZWaveDevice, "FirmwareInfo", false);
    const std::string sFirmware = sFirmwareInfo ? sFirmwareInfo : "";
    const std::string sVersion = StringUtils::Format("%d.%d", m_cApplicationVersion, m_cApplicationSubVersion);
    for (const std::string& sOffer : StringUtils::Split(sOffers, "|", false))
    {
        std::vector<std::string> vectFields = StringUtils::Split(sOffer, ";", false);
        vectFields.resize(5);
        bool bMatch = false;
        for (const std::string& sEntry : StringUtils::Split(vectFields[0], ",", false))
            bMatch = bMatch || sEntry == sVersion;
        // An offer without a firmware text names no firmware: it must not match every node whose
        // firmware information is not known.
        if (!bMatch && (vectFields[1].empty() || vectFields[1] != sFirmware))
            continue;
        const std::string& sURL = vectFields[2];
        const std::string& sMD5 = vectFields[3];
        // The offers come from a variable that clients write: only a well-formed one is acted on.
        if (!UsableURL(sURL) || !UsableMD5(sMD5))
        {
            pLog->Write(1, "ZWaveNode::UpgradeFirmware node %d device %d skipping a malformed offer", m_cNodeID,
                        iDevice);
            continue;
        }
        pLog->Write(35,
                    "ZWaveNode::UpgradeFirmware node %d device %d needs firmware. AppVersion %s FirmwareVersion %s, url "
                    "%s, Md5 %s, auto %s",
                    m_cNodeID, iDevice, vectFields[0].c_str(), vectFields[1].c_str(), sURL.c_str(), sMD5.c_str(),
                    vectFields[4].c_str());
        if (vectFields[4] != "1" && !bForce)
        {
            SetVariable(kZWaveDevice, "PendingUpgrade", sURL.c_str(), false);
            AddDeviceMessage(this, "GET_LANG(node_needs_firmware,This devices needs to be upgraded)", 86400);
            return false;
        }
        if (!m_pZWaveJobHandler)
            return false;
        RetireUpgradeJob();
        auto* pJob = new ZWJob_UpdateFirmware(this, m_pZWaveJobHandler, "firmwupg", sURL, sMD5);
        {
            std::lock_guard<std::mutex> guard(m_UpgradeMutex);
            m_pZWJob_UpdateFirmware = pJob;
            if (m_bNotListening)
                m_bWaitingForUpgrade = true;
        }
        if (m_bNotListening)
            AddDeviceMessage(this,
                             "GET_LANG(node_needs_firmware,This devices needs to be upgraded). "
                             "GET_LANG(waiting_for_wakeup_to_upgrade_device,Waiting for wakeup to upgrade device)",
                             3600);
        m_pZWaveJobHandler->AddJob(pJob, false, false);
        return true;
    }
    m_bWaitingForUpgrade_set(false, nullptr);
    return false;
}

void ZWaveNode::RetireUpgradeJob()
{
    // Under the manager's mutex the job cannot be purged (and freed) between the look and the
    // abort; the manager deletes the aborted job, and the node no longer points to it.
    std::unique_ptr<KolderLock> pManagerLock = ZWJob_Base::LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    ZWJob_UpdateFirmware* pEarlier;
    {
        std::lock_guard<std::mutex> guard(m_UpgradeMutex);
        pEarlier = m_pZWJob_UpdateFirmware;
        m_pZWJob_UpdateFirmware = nullptr;
    }
    if (pEarlier && !pEarlier->IsDone())
        pEarlier->Abort(false);
}

void ZWaveNode::m_bWaitingForUpgrade_set(bool bWaiting, ZWJob_UpdateFirmware* pZWJob_UpdateFirmware)
{
    std::unique_ptr<KolderLock> pManagerLock =
        ZWJob_Base::LockManager(bWaiting ? nullptr : m_pZWaveJobHandler, __FILE__, __LINE__);
    ZWJob_UpdateFirmware* pAbort = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_UpgradeMutex);
        if (bWaiting)
        {
            if (pZWJob_UpdateFirmware)
                m_pZWJob_UpdateFirmware = pZWJob_UpdateFirmware;
        }
        else
        {
            if (m_pZWJob_UpdateFirmware && m_pZWJob_UpdateFirmware->m_bActive)
                pAbort = m_pZWJob_UpdateFirmware;
            m_pZWJob_UpdateFirmware = nullptr;
        }
        m_bWaitingForUpgrade = bWaiting;
    }
    if (pAbort)
        pAbort->Abort(false);
}

void ZWaveNode::ReleaseUpgradeJob(ZWJob_UpdateFirmware* pZWJob_UpdateFirmware)
{
    std::lock_guard<std::mutex> guard(m_UpgradeMutex);
    if (m_pZWJob_UpdateFirmware != pZWJob_UpdateFirmware)
        return;
    m_pZWJob_UpdateFirmware = nullptr;
    m_bWaitingForUpgrade = false;
}

ZWJob_UpdateFirmware* ZWaveNode::UpgradeJobToWake()
{
    std::lock_guard<std::mutex> guard(m_UpgradeMutex);
    return m_bWaitingForUpgrade ? m_pZWJob_UpdateFirmware : nullptr;
}

bool ZWaveNode::HasUpgradeJob()
{
    std::lock_guard<std::mutex> guard(m_UpgradeMutex);
    return m_pZWJob_UpdateFirmware != nullptr;
}
}  // namespace HX
