// The heal's repair report: the report file under /tmp with its six sections and its copy in the
// log folder, the per-node messages and variables (Health, HealthDate, NeighborsInverse), the
// store script, and the summary and per-node requests to the heal report endpoint.
#include "ZWave/Jobs/ZWJob_HealNetwork.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "WriteAll.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZellConfig.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kLogFolder[] = "/tmp/log/vesk/";
const char kStoreScript[] = "/usr/bin/repair-store.sh";
const int kMessageSeconds = 90;
// A report or copy whose name is taken gets "_1", "_2", ... up to this.
const int kMaxSuffix = 100;

std::string NameOf(ZWaveNode* pNode)
{
    Device_Basic* pDevice = ZWaveNode::DeviceOf(pNode);
    return pDevice ? pDevice->m_sDescription : std::string();
}

// Creates sStem + sExtension (a fixed path) as a new file, never through a file or link already
// there: a name that is taken gets "_1", "_2", ... before the extension. Returns the descriptor
// (-1 on failure) and the fixed path chosen.
int CreateNew(const std::string& sStem, const std::string& sExtension, std::string& sChosen)
{
    for (int i = 0; i <= kMaxSuffix; ++i)
    {
        sChosen = sStem + (i ? "_" + std::to_string(i) : std::string()) + sExtension;
        const int fd = open(KolderRoot::Path(sChosen).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The nodes of a map keyed by node object, in node-id order (the report reads the same every time).
template <class T>
std::vector<std::pair<ZWaveNode*, const T*>> ByNodeID(const std::map<ZWaveNode*, T>& map)
{
    std::vector<std::pair<ZWaveNode*, const T*>> vect;
    for (const auto& entry : map)
        if (entry.first)
            vect.emplace_back(entry.first, &entry.second);
    std::sort(vect.begin(), vect.end(), [](const auto& a, const auto& b) { return a.first->m_cNodeID < b.first->m_cNodeID; });
    return vect;
}

// The node ids of a neighbour text ("2,3,"): whole decimal numbers only.
std::vector<int> NeighborIDs(const std::string& sNeighbors)
{
    std::vector<int> vect;
    for (const std::string& sToken : StringUtils::Split(sNeighbors, ",", true))
    {
        if (sToken.empty() || sToken.size() > 3 || sToken.find_first_not_of("0123456789") != std::string::npos)
            continue;
        vect.push_back(atoi(sToken.c_str()));
    }
    return vect;
}

// The heal id of an "OK:<id>" answer; 0 for any other answer or an id that does not fit an int.
int HealIDOf(const std::string& sAnswer)
{
    if (sAnswer.compare(0, 3, "OK:") != 0)
        return 0;
    const std::string sDigits = sAnswer.substr(3, sAnswer.find_first_not_of("0123456789", 3) - 3);
    if (sDigits.empty() || sDigits.size() > 10)
        return 0;
    const long long ll = atoll(sDigits.c_str());
    return ll <= INT_MAX ? int(ll) : 0;
}

int Ms(double dSeconds)
{
    return int(dSeconds * 1000);
}
}  // namespace

void ZWJob_HealNetwork::DumpResult(bool bSuccess)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler);
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    if (m_bManualRouteOnly)
    {
        if (pUserData)
            pUserData->ResyncDevices(5);
        FileUtils::DelFile(ZWaveJobHandler::kHealInProgress);
    }

    const std::string sNow = StringUtils::AsciiTime(0);
    std::string sStem = "/tmp/RepairReport " + sNow;
    std::replace(sStem.begin(), sStem.end(), ' ', '_');
    std::replace(sStem.begin(), sStem.end(), ':', '_');
    std::string sReport;
    const int fd = CreateNew(sStem, "", sReport);
    if (fd < 0)
    {
        pLog->Write(1, "ZWJob_HealNetwork::DumpResult %s can't open %s", ToString().c_str(), sStem.c_str());
        return;
    }
    pLog->Write(24, "ZWJob_HealNetwork::DumpResult %s to %s", ToString().c_str(), sReport.c_str());
    if (!m_bManualRouteOnly)
        LogJob();

    const int iSuccessful = int(nsJobHandler::Job::JOBSTATUS_SUCCESSFUL);
    const int iFailed = int(nsJobHandler::Job::JOBSTATUS_FAILED);
    std::string sText = StringUtils::Format(
        "%s report for HealNetwork.  Successful: %s Updated net: %s  mr_only:%d Job ID: %s\n\n", sNow.c_str(),
        bSuccess ? "Y" : "N", m_bNetworkUpdated ? "Y" : "N", int(m_bManualRouteOnly), ToString().c_str());

    sText += "\n\n=======NEIGHBOR NODE UPDATES=======\n";
    for (const auto& entry : m_mapZWaveNode)
    {
        ZWaveNode* pNode = entry.second;
        if (!pNode)
            continue;
        int iFailures = 0, iInARow = 0;
        const int iUpdates = SuccessfulNeighborNodeUpdates(pNode, &iFailures, &iInARow);
        const auto itWakeups = m_mapWakeups.find(pNode);
        const std::string sLine = StringUtils::Format(
            "Node %d Device %d %s neighbor nodes updated %d times (incomplete %d in a row %d), woke up %d times "
            "configured: %s\n",
            int(entry.first), pNode->m_iDevice_Num_get(), NameOf(pNode).c_str(), iUpdates, iFailures, iInARow,
            itWakeups == m_mapWakeups.end() ? 0 : itWakeups->second, pNode->m_eConfigured_get() == 1 ? "YES" : "NO");
        sText += sLine;
        Message(iUpdates ? iSuccessful : iFailed, sLine, kMessageSeconds, HealTag(), pNode->m_iDevice_Num_get());
    }

    sText += "\n\n=======STRESS TEST RESULT=======\n";
    static const char* const kKinds[4] = {"NOP", "Basic_Get", "Secure", "Get Node Info "};
    for (const auto& entry : ByNodeID(m_mapHealNetworkStressTest))
    {
        ZWaveNode* pNode = entry.first;
        if (entry.second->empty())
            continue;
        const int iDevice = pNode->m_iDevice_Num_get();
        sText += StringUtils::Format("Node %d Device %d %s\n", int(pNode->m_cNodeID), iDevice, NameOf(pNode).c_str());
        for (const char* sVariable : {"PollOk", "PollTxFail", "PollNoReply"})
            pNode->SetVariable(kZWaveDevice, sVariable, "");
        const HealStressScore score = HealStressScore::ForNode(pNode, *entry.second);
        for (int k = 0; k < 4; ++k)
        {
            const HealStressFigures& f = score.m_aFigures[k];
            if (!f.m_iTotal)
                continue;
            const std::string sLine = StringUtils::Format(
                "  Test: %s Sent %d test frames and %d succeeded (%d%%) with average of %lf seconds and maximum of "
                "%lf seconds\n",
                kKinds[k], f.m_iTotal, f.m_iSuccess, f.Percent(), f.m_dAvg, f.m_dMax);
            sText += sLine;
            Message(f.m_iSuccess == 0 || f.m_iSuccess < f.m_iTotal ? iFailed : iSuccessful, sLine, kMessageSeconds,
                    HealTag(), iDevice, false);
        }
        pLog->Write(24, "ZWJob_HealNetwork::DumpResult node %d health succ %d fail %d = %d+%d", int(pNode->m_cNodeID),
                    score.m_iSuccesses, score.m_iFailures, score.m_iPoints, score.m_iBonus);
        if (score.m_iSuccesses + score.m_iFailures != 0)
            sText += StringUtils::Format("  --HEALTH SCORE: %d--\n", score.m_iScore);
        if (!ZWaveNode::DeviceOf(pNode))
            continue;
        pNode->SetVariable(kZWaveDevice, "Health", std::to_string(score.m_iScore).c_str());
        pNode->SetVariable(kZWaveDevice, "HealthDate", std::to_string(long(KolderClock::Now())).c_str());
        if (m_bManualRouteOnly)
            continue;
        const auto itRouting = m_mapHealNetworkRoutingInfo.find(pNode);
        const HealStressFigures* a = score.m_aFigures;
        LogDevice(pNode, itRouting == m_mapHealNetworkRoutingInfo.end() ? "" : itRouting->second.m_sNeighbors,
                  a[0].m_iTotal, a[0].m_iSuccess, Ms(a[0].m_dAvg), Ms(a[0].m_dMax), a[1].m_iTotal, a[1].m_iSuccess,
                  Ms(a[1].m_dAvg), Ms(a[1].m_dMax), a[2].m_iTotal, a[2].m_iSuccess, Ms(a[2].m_dAvg), Ms(a[2].m_dMax),
                  0, 0, 0, 0, a[3].m_iTotal, a[3].m_iSuccess, Ms(a[3].m_dAvg), Ms(a[3].m_dMax), score.m_iScore);
    }

    sText += "\n\n=======NEIGHBOR NODE RESULT=======\n";
    // Every node some neighbour list names, with the nodes whose lists name it.
    std::map<int, std::vector<ZWaveNode*>> mapSeenBy;
    for (const auto& entry : ByNodeID(m_mapHealNetworkRoutingInfo))
    {
        ZWaveNode* pNode = entry.first;
        const HealNetworkRoutingInfo& info = *entry.second;
        const std::string sLine =
            StringUtils::Format("Node %d Device %d %s took %d.%d seconds to report neighbors: %s\n",
                                int(pNode->m_cNodeID), pNode->m_iDevice_Num_get(), NameOf(pNode).c_str(),
                                int(info.m_tsTime.tv_sec), int(info.m_tsTime.tv_nsec), info.m_sNeighbors.c_str());
        sText += sLine;
        Message(info.m_sNeighbors.empty() ? iFailed : iSuccessful, sLine, kMessageSeconds, HealTag(),
                pNode->m_iDevice_Num_get(), false);
        for (int iID : NeighborIDs(info.m_sNeighbors))
            if (iID != 0 && m_pZWaveJobHandler && m_pZWaveJobHandler->m_mapZWaveNode_ByID.count(uint8_t(iID)))
                mapSeenBy[iID].push_back(pNode);
    }
    sText += "\nInversely:\n";
    for (const auto& entry : mapSeenBy)
    {
        ZWaveNode* pNode = m_pZWaveJobHandler->m_mapZWaveNode_ByID[uint8_t(entry.first)];
        std::string sIDs, sDevices;
        for (ZWaveNode* pLister : entry.second)
        {
            sIDs += std::to_string(int(pLister->m_cNodeID)) + ",";
            if (pLister->m_iDevice_Num_get() != 0)
                sDevices += std::to_string(pLister->m_iDevice_Num_get()) + ",";
        }
        sText += StringUtils::Format("Node %d Device %d %s is seen by: %s\n", entry.first,
                                     pNode ? pNode->m_iDevice_Num_get() : 0, NameOf(pNode).c_str(), sIDs.c_str());
        if (pNode)
            pNode->SetVariable(kZWaveDevice, "NeighborsInverse", sDevices.c_str());
    }

    sText += "\n\n=======EDGE NODE PROFILE=======\n\n";
    for (const auto& entry : m_mapEdgeNodeProfile)
        sText += StringUtils::Format("\nNode: %d\n", int(entry.first)) + entry.second;

    sText += "\n\n=======DETAILED LOG=======\n";
    for (const auto& entry : m_mapHealNetworkStage)
    {
        const HealNetworkStage& stage = entry.second;
        sText += StringUtils::Format("--Stage #%d started: %s completed: %s successful: %s\n", entry.first,
                                     StringUtils::AsciiTime(long(stage.m_tStarted)).c_str(),
                                     StringUtils::AsciiTime(long(stage.m_tCompleted)).c_str(),
                                     stage.m_bSuccessful ? "Y" : "N");
        for (const auto& message : stage.m_listMessages)
            sText += "---" + StringUtils::AsciiTime(long(message.first)) + " " + message.second + "\n";
    }
    const bool bWritten = WriteAll(fd, sText.data(), sText.size());
    close(fd);
    if (!bWritten)
        pLog->Write(1, "ZWJob_HealNetwork::DumpResult %s writing %s failed", ToString().c_str(), sReport.c_str());

    // The copy in the log folder, made the same way as the report.
    std::string sCopy;
    const std::string sName = sReport.substr(sReport.rfind('/') + 1);
    FileUtils::MakeDir(kLogFolder);
    const int fdCopy = CreateNew(kLogFolder + sName, ".log", sCopy);
    const bool bCopied = fdCopy >= 0 && WriteAll(fdCopy, sText.data(), sText.size());
    if (fdCopy >= 0)
        close(fdCopy);
    const CommandRunner::Result result = CommandRunner::RunProgram({kStoreScript});
    pLog->Write(24, "ZWJob_HealNetwork::DumpResult done %s copy to %s=%d result %d", sReport.c_str(), sCopy.c_str(),
                int(bCopied), result.iExitCode);

    SetNetworkVariable("LastHeal", std::to_string(long(KolderClock::Now())).c_str());
    if (pUserData)
    {
        pUserData->DataIsDirty("Heal", true);
        pUserData->ResyncDevices(5);
    }
    FileUtils::DelFile(ZWaveJobHandler::kHealInProgress);
}

int ZWJob_HealNetwork::AskReportEndpoint(const std::string& sPathAndQuery, std::string& sAnswer)
{
    sAnswer.clear();
    const std::string sPath = sPathAndQuery.substr(0, sPathAndQuery.find('?'));
    // The settings file takes "//" for the start of a comment, so the setting holds the base URL
    // without its scheme ("host[:port][/path]"); the endpoint is always reached over https.
    const std::string sSetting = ZellConfig("/etc/vesk/vesk.conf").m_mapParameters_Find("HealReportURL");
    std::string sBase = "https://" + sSetting;
    if (sSetting.empty() || sSetting.compare(0, 5, "http:") == 0 || sSetting.compare(0, 6, "https:") == 0 ||
        sSetting.find_first_of("?#@ \t") != std::string::npos || sSetting[0] == '/')
    {
        LoggerWrapper::GetInstance()->Write(
            2, "ZWJob_HealNetwork::AskReportEndpoint no HealReportURL (host[:port][/path]): %s not sent", sPath.c_str());
        return -1;
    }
    if (sBase.back() != '/')
        sBase += "/";
    unsigned int iSize = 0;
    char* pAnswer = nullptr;
    {
        // The request may wait its whole time-out: the manager's other work goes on meanwhile.
        UnlockedForLink unlocked(m_pRunLock);
        pAnswer = FileUtils::ReadURL(sBase + sPathAndQuery, iSize, true);
    }
    if (!pAnswer)
        return 0;
    sAnswer.assign(pAnswer, iSize);
    free(pAnswer);
    return 1;
}

void ZWJob_HealNetwork::LogJob()
{
    NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler);
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    const ZW_Version* pVersion = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pVersionReply : nullptr;
    const std::string sQuery = StringUtils::Format(
        "add_heal.php?PK_AccessPoint=%d&Job=%d&DateTime=%s&FirmwareVersion=%s&ZWaveVersion=%s&TO3066=%d",
        pEngine ? pEngine->m_iPK_AccessPoint_get() : 0, m_iJobID,
        StringUtils::URLEncode(StringUtils::SQLDateTime(long(m_tsCreated.tv_sec))).c_str(),
        StringUtils::URLEncode(pUserData ? pUserData->m_sBuildVersion : "").c_str(),
        StringUtils::URLEncode(StringUtils::Format("%d.%d%s", pVersion ? pVersion->m_iMajorVersion : 0,
                                                   pVersion ? pVersion->m_iMinorVersion : 0,
                                                   m_pZWaveJobHandler && m_pZWaveJobHandler->m_bUseMR ? "m" : ""))
            .c_str(),
        int(m_cTO3066));
    std::string sAnswer;
    const int iAsked = AskReportEndpoint(sQuery, sAnswer);
    if (iAsked < 0)
        return;
    if (iAsked == 0)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWJob_HealNetwork::LogJob failed");
        return;
    }
    m_iHealID = HealIDOf(sAnswer);
    LoggerWrapper::GetInstance()->Write(2, "ZWJob_HealNetwork::LogJob %d/%s", m_iHealID, sAnswer.c_str());
}

void ZWJob_HealNetwork::LogDevice(ZWaveNode* pNode, std::string sNeighbors, int iNopTotal, int iNopSuccess,
                                  int iNopAverage, int iNopMax, int iGetTotal, int iGetSuccess, int iGetAverage,
                                  int iGetMax, int iSecureTotal, int iSecureSuccess, int iSecureAverage,
                                  int iSecureMax, int iWakeupTotal, int iWakeupSuccess, int iWakeupAverage,
                                  int iWakeupMax, int iPollTotal, int iPollSuccess, int iPollAverage, int iPollMax,
                                  int iRating)
{
    Device_Basic* pDevice = ZWaveNode::DeviceOf(pNode);
    if (!pDevice)
        return;
    auto enc = [](const std::string& s) { return StringUtils::URLEncode(s); };
    std::string sQuery = StringUtils::Format("add_heal_device.php?FK_Heal=%d&EK_Device=%d", m_iHealID,
                                             pNode->m_iDevice_Num_get());
    sQuery += "&Description=" + enc(pDevice->m_sDescription);
    sQuery += StringUtils::Format("&FK_Room=%d&Category=%d&Generic=%d&Specific=%d&Manufacturer=%d&AltID=%d",
                                  pDevice->m_iRoom_Num, pDevice->m_iCategory_Num, int(pNode->m_cGeneric),
                                  int(pNode->m_cSpecific), pNode->m_iManufacturer_get(), int(pNode->m_cNodeID));
    sQuery += "&Model=" + enc(pDevice->m_sModel) + "&Neighbors=" + enc(sNeighbors) +
              "&Capab=" + enc(pNode->GetCapabilitiesAsString()) + "&VersInfo=" + enc(pNode->GetVersionAsString());
    sQuery += StringUtils::Format(
        "&NOPTotal=%d&NOPSuccess=%d&NOPAverage=%d&NOPMax=%d&GetTotal=%d&GetSuccess=%d&GetAverage=%d&GetMax=%d"
        "&SecureTotal=%d&SecureSuccess=%d&SecureAverage=%d&SecureMax=%d&WakeupTotal=%d&WakeupSuccess=%d"
        "&WakeupAverage=%d&WakeupMax=%d&PollTotal=%d&PollSuccess=%d&PollAverage=%d&PollMax=%d&Rating=%d",
        iNopTotal, iNopSuccess, iNopAverage, iNopMax, iGetTotal, iGetSuccess, iGetAverage, iGetMax, iSecureTotal,
        iSecureSuccess, iSecureAverage, iSecureMax, iWakeupTotal, iWakeupSuccess, iWakeupAverage, iWakeupMax,
        iPollTotal, iPollSuccess, iPollAverage, iPollMax, iRating);
    std::string sAnswer;
    const int iAsked = AskReportEndpoint(sQuery, sAnswer);
    if (iAsked < 0 || (iAsked > 0 && sAnswer.compare(0, 2, "OK") == 0))
        return;
    // The query holds device texts: the line names the request by its path only.
    LoggerWrapper::GetInstance()->Write(1, "ZWJob_HealNetwork::LogDevice failed %s sql:%s", sAnswer.c_str(),
                                        sQuery.substr(0, sQuery.find('?')).c_str());
}
}  // namespace HX
