// The association stages of a configuration: learn the node's groups and empty them, write the
// user's associations and the default ones (the controller in every group, or a scene controller's
// buttons and the actuators its scenes drive), and read each written group back, each job in the
// node's association time slot.
#include <json-c/json.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "IOUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// Multi Channel Association numbers its Set, Get and Report as Association does.
uint8_t AssociationClass(bool bMulti)
{
    return bMulti ? COMMAND_CLASS_MULTI_CHANNEL_ASSOCIATION : COMMAND_CLASS_ASSOCIATION;
}

// At most this many groups are emptied and given the controller.
const int kMaxDefaultGroups = 18;

std::string Hex(const uint8_t* p, int iCount)
{
    return p && iCount > 0 ? IOUtils::FormatHexBuffer(p, unsigned(iCount)) : std::string("NULL");
}

// A whole decimal number within [iMin, iMax], else -1.
int AssociationNumber(const std::string& s, int iMin, int iMax)
{
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int i = atoi(s.c_str());
    return i >= iMin && i <= iMax ? i : -1;
}

// Node ids of the Association commands of a stage's list, by group (a later job for a group
// replaces an earlier one): those written by the Sets, and those the node reported to the Gets.
void AssociationTables(std::list<nsJobHandler::Job*>& listJobs, std::map<uint8_t, std::vector<uint8_t>>& mapWritten,
                       std::map<uint8_t, std::vector<uint8_t>>& mapReported)
{
    for (nsJobHandler::Job* p : listJobs)
    {
        if (p->GetType() != "ZWJob_SendData")
            continue;
        auto* pJob = static_cast<ZWJob_SendData*>(p);
        const ZWaveCommand* pCommand = pJob->m_pZWaveCommand;
        if (!pCommand || pCommand->m_cCommandClass != COMMAND_CLASS_ASSOCIATION)
            continue;
        if (pCommand->m_cCommand == ASSOCIATION_SET && pCommand->m_cLength >= 1)
            mapWritten[pCommand->m_cData[0]] =
                std::vector<uint8_t>(pCommand->m_cData + 1, pCommand->m_cData + pCommand->m_cLength);
        else if (pCommand->m_cCommand == ASSOCIATION_GET)
        {
            auto* pReply = dynamic_cast<ZW_ApplicationCommandHandler*>(pJob->m_pReplyFrame);
            // The report: group, maximum nodes, reports to follow, then the node ids.
            if (pReply && pReply->m_pParams && pReply->m_cParamsLen >= 3 &&
                pReply->m_cCommandClass == COMMAND_CLASS_ASSOCIATION && pReply->m_cCommand == ASSOCIATION_REPORT)
                mapReported[pReply->m_pParams[0]] =
                    std::vector<uint8_t>(pReply->m_pParams + 3, pReply->m_pParams + pReply->m_cParamsLen);
        }
    }
}
}  // namespace

bool ZWaveNode::AssocAlreadySet()
{
    if (!GetVariable(kHaDevice, "FirstConfigured", false))
        return false;
    return StringUtils::Text(GetVariable(kZWaveDevice, "AssociationSet", false)) ==
           StringUtils::Text(GetVariable(kZWaveDevice, "ConfiguredAssoc", false));
}

bool ZWaveNode::AddAssociationToConfigure(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                          std::list<nsJobHandler::Job*>& listJobs, uint8_t cGroup, const uint8_t* pNodes,
                                          int iNodes, const uint8_t* pPairs, int iPairs, bool bVerify)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const bool bMulti = pPairs && iPairs > 0;
    // One command carries the group's targets: n + 1 bytes, or n + 2 + 2m with endpoints.
    const int iLength = bMulti ? iNodes + 2 + 2 * iPairs : iNodes + 1;
    if (iNodes < 0 || iPairs < 0 || iLength > ZWaveCommand::kMaxParameters)
    {
        pLog->Write(1, "ZWaveNode::AddAssociationToConfigure node %d group %d has %d nodes and %d endpoints: more than one command holds, not written",
                    m_cNodeID, cGroup, iNodes, iPairs);
        return false;
    }
    const std::string sNode = std::to_string(m_cNodeID);
    const std::string sGroup = std::to_string(cGroup);
    const time_t tNow = KolderClock::Now();
    if (m_tNextAssociationJob < tNow)
        m_tNextAssociationJob = tNow;
    auto Slot = [&] {
        const time_t t = m_tNextAssociationJob;
        m_tNextAssociationJob += m_cAssociationDelay;
        return t;
    };

    if (m_tLastReset == 0 && iNodes > 0)
    {
        m_tLastReset = tNow;
        std::list<ZWaveFrame*> listFrames;
        std::string sName = "reset_return_route " + sNode + " to ";
        for (int i = 0; i < iNodes; ++i)
        {
            listFrames.push_back(new ZW_AssignReturnRoute(m_pZWaveJobHandler, "assoc_arr", this, pNodes[i]));
            sName += std::to_string(pNodes[i]) + ",";
        }
        auto* pJob = new ZWJob_GenericSendFrame(nullptr, &listFrames, nullptr, false, false, false, m_pZWaveJobHandler,
                                                sName, "", m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr);
        pJob->m_cPriority = ZWAVE_PRIORITY_ASSOCIATION_ROUTES;
        pJob->m_tNextRunAttempt = Slot();
        const std::string sJob = pJob->ToString();
        listJobs.push_back(pJob);
        m_pZWaveJobHandler->AddJob(pJob, false, false);
        pLog->Write(24, "ZWaveNode::AddAssociationToConfigure node %d added to %s config job %s jobsize %d to reset return route for group %d",
                    m_cNodeID, ConfigJobText(pZWJob_ConfigureNode).c_str(), sJob.c_str(), int(listJobs.size()), cGroup);
    }

    if (iNodes > 0 || bMulti)
    {
        uint8_t data[ZWaveCommand::kMaxParameters] = {cGroup};
        for (int i = 0; i < iNodes; ++i)
            data[1 + i] = pNodes[i];
        if (bMulti)
        {
            data[1 + iNodes] = 0x00;
            for (int i = 0; i < 2 * iPairs; ++i)
                data[2 + iNodes + i] = pPairs[i];
        }
        const std::string sJob = QueueConfigJob(listJobs, "assoc set " + sNode + "grp " + sGroup,
                                                new ZWaveCommand(AssociationClass(bMulti), ASSOCIATION_SET, "", data,
                                                                 uint8_t(iLength), ZWaveCommand::ppc_None, false),
                                                0, 0, 2, nullptr, false, Slot());
        pLog->Write(24, "ZWaveNode::AddAssociationToConfigure node %d added to %s config job %s jobsize %d cNodeSize: %d ep: %d pnodes %p to associate group %d to %s nodesep: %s",
                    m_cNodeID, ConfigJobText(pZWJob_ConfigureNode).c_str(), sJob.c_str(), int(listJobs.size()), iNodes, iPairs,
                    static_cast<const void*>(pNodes), cGroup, Hex(pNodes, iNodes).c_str(),
                    bMulti ? Hex(pPairs, 2 * iPairs).c_str() : "NULL");
    }

    if (bVerify)
    {
        const std::string sJob = QueueConfigJob(
            listJobs, (bMulti ? "mc assoc get " : "assoc get ") + sNode + "grp " + sGroup,
            new ZWaveCommand(AssociationClass(bMulti), ASSOCIATION_GET, "", &cGroup, 1, ZWaveCommand::ppc_None, false),
            AssociationClass(bMulti), ASSOCIATION_REPORT, 2, nullptr, false, Slot());
        pLog->Write(24, "ZWaveNode::AddAssociationToConfigure node %d added to %s config job %s jobsize %d to confirm associate group %d",
                    m_cNodeID, ConfigJobText(pZWJob_ConfigureNode).c_str(), sJob.c_str(), int(listJobs.size()), cGroup);
    }
    return true;
}

bool ZWaveNode::GetSetAssociationIsEqual(std::list<nsJobHandler::Job*>& listJobs)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (listJobs.empty())
        return true;
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    std::map<uint8_t, std::vector<uint8_t>> mapWritten, mapReported;
    AssociationTables(listJobs, mapWritten, mapReported);
    bool bResult = true;
    for (const auto& written : mapWritten)
    {
        const uint8_t cGroup = written.first;
        const std::vector<uint8_t>& vectReported = mapReported[cGroup];
        for (uint8_t cTarget : written.second)
        {
            bool bMustBePresent = true;
            ZWaveNode* pTarget = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_mapZWaveNode_ByID_Find(cTarget) : nullptr;
            if (pTarget && pTarget->m_pDevice_Hubrix)
            {
                const int iDevice = pTarget->m_iDevice_Num_get();
                const auto it = m_mapAssociation.find(cGroup);
                if (it == m_mapAssociation.end())
                    pLog->Write(1, "ZWaveNode::GetSetAssociationIsEqual node %d m_mapAssociation doesn't contain group %d ",
                                m_cNodeID, cGroup);
                else
                {
                    bool bListed = false;
                    for (const auto& pair : it->second)
                        bListed = bListed || pair.first == iDevice;
                    const bool bNone = it->second.size() == 1 && it->second.front().first == -1 &&
                                       it->second.front().second == 0;
                    if (!bListed && bNone)
                    {
                        pLog->Write(2, "ZWaveNode::GetSetAssociationIsEqual node %d m_mapAssociation doesn't allow group %d node %d",
                                    m_cNodeID, cGroup, cTarget);
                        bMustBePresent = false;
                    }
                    else if (!bListed)
                        pLog->Write(1, "ZWaveNode::GetSetAssociationIsEqual node %d m_mapAssociation doesn't contain group %d node %d",
                                    m_cNodeID, cGroup, cTarget);
                }
            }
            bool bReported = false;
            for (uint8_t c : vectReported)
                bReported = bReported || c == cTarget;
            if (!bReported && bMustBePresent)
            {
                pLog->Write(1, "ZWaveNode::GetSetAssociationIsEqual node %d group %d doesn't contain node %d", m_cNodeID,
                            cGroup, cTarget);
                bResult = false;
            }
        }
    }
    pLog->Write(24, "ZWaveNode::GetSetAssociationIsEqual node %d, %d associations result %d", m_cNodeID,
                int(mapWritten.size()), int(bResult));
    return bResult;
}

int ZWaveNode::config_PurgeAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                 int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pDevice_Hubrix || !m_mapCommandClasses_Supported(COMMAND_CLASS_ASSOCIATION) || m_cEndpoint != 0 ||
        AssocAlreadySet())
        return 1;
    KolderLock lockJobs(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    const std::string sNode = std::to_string(m_cNodeID);
    const std::string sConfigJob = ConfigJobText(pZWJob_ConfigureNode);
    if (iStep == 1)
    {
        iStep = 2;
        Device_Basic* pBasic = m_pDevice_Hubrix->m_pDevice_Basic;
        if (m_iManufacturer == MAKER_DANFOSS && pBasic && pBasic->m_iCategory_Num == CATEGORY_THERMOSTAT)
            m_cAssociationGroupings = 1;
        if (m_cAssociationGroupings == 0)
        {
            const std::string sJob =
                QueueConfigJob(listJobs, "getnum_assoc_group " + sNode,
                               new ZWaveCommand(COMMAND_CLASS_ASSOCIATION, ASSOCIATION_GROUPINGS_GET, "", nullptr, 0,
                                                ZWaveCommand::ppc_None, false),
                               COMMAND_CLASS_ASSOCIATION, ASSOCIATION_GROUPINGS_REPORT, 5);
            pLog->Write(24, "ZWaveNode::config_PurgeAssoc node %d added to %s config job %s jobsize %d", m_cNodeID,
                        sConfigJob.c_str(), sJob.c_str(), int(listJobs.size()));
            return 2;
        }
    }
    if (iStep == 2)
    {
        iStep = 3;
        if (m_cAssociationGroupings == 0)
        {
            if (bFailed)
            {
                m_tLastReset = 0;
                pLog->Write(2, "ZWaveNode::config_PurgeAssoc node %d can't get m_cAssociationGroupings", m_cNodeID);
                return 0;
            }
            pLog->Write(1, "ZWaveNode::config_PurgeAssoc node %d m_cAssociationGroupings==0", m_cNodeID);
            m_cAssociationGroupings = 1;
        }
        const bool bAgi = m_mapCommandClasses_Supported(COMMAND_CLASS_ASSOCIATION_GRP_INFO) != 0;
        for (int g = 1; g <= m_cAssociationGroupings && g <= kMaxDefaultGroups; ++g)
        {
            const uint8_t cGroup = uint8_t(g);
            const std::string sGroup = " grp " + std::to_string(g);
            const time_t tSlot = m_tNextAssociationJob;
            m_tNextAssociationJob += m_cAssociationDelay;
            std::string sJob = QueueConfigJob(listJobs, "assoc remove " + sNode + sGroup,
                                              new ZWaveCommand(COMMAND_CLASS_ASSOCIATION, ASSOCIATION_REMOVE, "",
                                                               &cGroup, 1, ZWaveCommand::ppc_None, false),
                                              0, 0, 2, nullptr, false, tSlot);
            pLog->Write(24, "ZWaveNode::config_PurgeAssoc node %d added to %s config job %s jobsize %d to purge group %d",
                        m_cNodeID, sConfigJob.c_str(), sJob.c_str(), int(listJobs.size()), g);
            if (bAgi)
            {
                sJob = QueueConfigJob(listJobs, "agi_name_get " + sNode + sGroup,
                                      new ZWaveCommand(COMMAND_CLASS_ASSOCIATION_GRP_INFO, ASSOCIATION_GROUP_NAME_GET,
                                                       "", &cGroup, 1, ZWaveCommand::ppc_None, false),
                                      COMMAND_CLASS_ASSOCIATION_GRP_INFO, ASSOCIATION_GROUP_NAME_REPORT, 2, nullptr,
                                      false, tSlot);
                pLog->Write(24, "ZWaveNode::config_PurgeAssoc node %d added to %s config job %s jobsize %d to get name group %d",
                            m_cNodeID, sConfigJob.c_str(), sJob.c_str(), int(listJobs.size()), g);
            }
        }
        if (bAgi)
        {
            const uint8_t data[2] = {0x40, 0x00};
            const time_t tSlot = m_tNextAssociationJob;
            m_tNextAssociationJob += m_cAssociationDelay;
            const std::string sJob = QueueConfigJob(
                listJobs, "api_get " + sNode,
                new ZWaveCommand(COMMAND_CLASS_ASSOCIATION_GRP_INFO, ASSOCIATION_GROUP_INFO_GET, "", data, 2,
                                 ZWaveCommand::ppc_None, false),
                COMMAND_CLASS_ASSOCIATION_GRP_INFO, ASSOCIATION_GROUP_INFO_REPORT, 2, nullptr, false, tSlot);
            pLog->Write(24, "ZWaveNode::config_PurgeAssoc node %d added to %s config job %s jobsize %d to get agi_list",
                        m_cNodeID, sConfigJob.c_str(), sJob.c_str(), int(listJobs.size()));
        }
        return 2;
    }
    pLog->Write(24, "ZWaveNode::config_PurgeAssoc node %d failed %d jobs %d", m_cNodeID, int(bFailed), int(listJobs.size()));
    return bFailed ? 0 : 1;
}

int ZWaveNode::config_SetUserAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                   int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pDevice_Hubrix || !m_mapCommandClasses_Supported(COMMAND_CLASS_ASSOCIATION) || AssocAlreadySet())
        return 1;
    if (iStep == 1)
    {
        iStep = 2;
        const std::string sSet = StringUtils::Text(GetVariable(kZWaveDevice, "AssociationSet", false));
        if (sSet.empty())
            return 1;
        const bool bMulti = m_mapCommandClasses_Supported(COMMAND_CLASS_MULTI_CHANNEL_ASSOCIATION) != 0;
        pLog->Write(24, "ZWaveNode::config_SetUserAssoc node %d mc %d setting to %s", m_cNodeID, int(bMulti), sSet.c_str());
        // The Z-Wave network device stands for the controller.
        ZWave* pNetwork = m_pZWaveJobHandler->m_pZWave;
        const int iNetworkDevice = pNetwork && pNetwork->m_pDevice_Hubrix && pNetwork->m_pDevice_Hubrix->m_pDevice_Basic
                                       ? pNetwork->m_pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num
                                       : -1;
        const uint8_t cController = m_pZWaveJobHandler->m_cNodeID;
        for (const std::string& sGroupText : StringUtils::Split(sSet, ";", true))
        {
            const std::vector<std::string> vectFields = StringUtils::Split(sGroupText, ",");
            const int iGroup = AssociationNumber(vectFields.empty() ? std::string() : vectFields[0], 1, 255);
            if (iGroup < 0)
            {
                pLog->Write(1, "ZWaveNode::config_SetUserAssoc node %d mc %d invalid %s token %s", m_cNodeID, int(bMulti),
                            sSet.c_str(), sGroupText.c_str());
                continue;
            }
            std::vector<uint8_t> vectNodes, vectPairs;
            for (size_t i = 1; i < vectFields.size(); ++i)
            {
                const std::string& sField = vectFields[i];
                ZWaveNode* pTarget = nullptr;
                int iDevice = 0;
                {
                    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
                    if (sField.find('z') != std::string::npos)
                    {
                        pTarget = m_pZWaveJobHandler->m_mapZWaveNode_ByID_Find(cController);
                        iDevice = pTarget ? pTarget->m_iDevice_Num_get() : 0;
                    }
                    else
                    {
                        iDevice = StringUtils::BoundedInt(sField.c_str());
                        const auto it = m_pZWaveJobHandler->m_mapZWaveNode_ByDevice.find(iDevice);
                        pTarget = it == m_pZWaveJobHandler->m_mapZWaveNode_ByDevice.end() ? nullptr : it->second;
                    }
                }
                const std::vector<std::string> vectDots = StringUtils::Split(sField, ".");
                const bool bDot = sField.find('.') != std::string::npos;
                for (size_t k = 1; k < vectDots.size(); ++k)
                {
                    const int iEndpoint = AssociationNumber(vectDots[k], 1, 127);
                    if (bMulti && pTarget && iEndpoint > 0)
                    {
                        vectPairs.push_back(pTarget->m_cNodeID);
                        vectPairs.push_back(uint8_t(iEndpoint));
                    }
                    else
                        pLog->Write(1, "ZWaveNode::config_SetUserAssoc node %d mc %d invalid %s token %s", m_cNodeID,
                                    int(bMulti), sSet.c_str(), sField.c_str());
                }
                if (!bDot && pTarget)
                    vectNodes.push_back(pTarget->m_cNodeID);
                else if (iDevice == iNetworkDevice)
                    vectNodes.push_back(cController);
                pLog->Write(24, "ZWaveNode::config_SetUserAssoc node %d token %s sdevice %d idevice %d node %d wasmc %d nodenumep: %d",
                            m_cNodeID, sField.c_str(), iDevice, iDevice, pTarget ? pTarget->m_cNodeID : -1, int(bDot),
                            int(vectPairs.size() / 2));
            }
            pLog->Write(24, "ZWaveNode::config_SetUserAssoc node %d nodenumep: %d cnodenum %d", m_cNodeID,
                        int(vectPairs.size() / 2), int(vectNodes.size()));
            if (vectNodes.empty() && vectPairs.empty())
                continue;
            // A group that cannot be written fails the stage, so the user sees it was not applied.
            if (!AddAssociationToConfigure(pZWJob_ConfigureNode, listJobs, uint8_t(iGroup), vectNodes.data(),
                                           int(vectNodes.size()), vectPairs.empty() ? nullptr : vectPairs.data(),
                                           int(vectPairs.size() / 2), true))
                return 0;
        }
        if (listJobs.empty())
            pLog->Write(2, "ZWaveNode::config_SetUserAssoc node %d didn't create jobs from %s", m_cNodeID, sSet.c_str());
        return 2;
    }
    if (bFailed || !GetSetAssociationIsEqual(listJobs))
    {
        pLog->Write(1, "ZWaveNode::config_SetUserAssoc node %d failed %d jobs %d", m_cNodeID, int(bFailed),
                    int(listJobs.size()));
        return 0;
    }
    std::string sGet;
    {
        std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
        for (const auto& group : m_mapAssociation)
        {
            sGet += std::to_string(group.first) + ",";
            for (const auto& pair : group.second)
                sGet += std::to_string(pair.first) + (pair.second ? "." + std::to_string(pair.second) : "") + ",";
            sGet += ";";
        }
    }
    SetVariable(kZWaveDevice, "AssociationGet", sGet.c_str(), false);
    return 1;
}

int ZWaveNode::config_SetSpecialAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode, std::list<nsJobHandler::Job*>& listJobs,
                                      int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pDevice_Hubrix || !m_mapCommandClasses_Supported(COMMAND_CLASS_ASSOCIATION) || m_cEndpoint != 0 ||
        (m_iManufacturer == MAKER_DUEWI && m_iProductType == 0x4001 && m_iProduct == 0) || AssocAlreadySet())
        return 1;
    if (m_cAssociationGroupings == 0)
    {
        pLog->Write(1, "ZWaveNode::config_SetSpecialAssoc node %d m_cAssociationGroupings==0", m_cNodeID);
        m_cAssociationGroupings = 1;
    }
    const bool bController = std::string(GetClassName()) == "ZWaveController";
    if (iStep == 1)
    {
        iStep = 2;
        if (bController && m_mapCommandClasses_Supported(COMMAND_CLASS_SCENE_CONTROLLER_CONF))
        {
            iStep = 4;
            const size_t iBefore = listJobs.size();
            if (!static_cast<ZWaveController*>(this)->ProgramSceneButtons(pZWJob_ConfigureNode, listJobs))
                return 0;
            if (listJobs.size() > iBefore)
                return 2;
        }
    }
    if (iStep == 2)
    {
        iStep = 3;
        pLog->Write(24, "ZWaveNode::config_SetSpecialAssoc node %d set m_cAssociationGroupings %d", m_cNodeID,
                    m_cAssociationGroupings);
        const uint8_t cController = m_pZWaveJobHandler->m_cNodeID;
        std::vector<uint8_t> vectGroups;
        const std::string sGroups = StringUtils::Text(GetVariable(kZWaveDevice, "AssociationGroups", false));
        if (!sGroups.empty())
        {
            for (const std::string& sField : StringUtils::Split(sGroups, ",", true))
                if (const uint8_t cGroup = uint8_t(StringUtils::BoundedInt(sField.c_str())))
                    vectGroups.push_back(cGroup);
        }
        else
            for (int g = 1; g <= m_cAssociationGroupings && g <= kMaxDefaultGroups; ++g)
                vectGroups.push_back(uint8_t(g));
        for (uint8_t cGroup : vectGroups)
            AddAssociationToConfigure(pZWJob_ConfigureNode, listJobs, cGroup, &cController, 1, nullptr, 0, true);
        if (!vectGroups.empty())
            return 2;
    }
    if (iStep == 3)
    {
        iStep = 4;
        if (!GetSetAssociationIsEqual(listJobs))
        {
            m_tLastReset = 0;
            pLog->Write(1, "ZWaveNode::config_SetSpecialAssoc_GenericAssociation node %d, %d GetSetAssociationIsEqual failed jobs failed %d",
                        m_cNodeID, int(listJobs.size()), int(bFailed));
            return 0;
        }
    }
    if (bController)
    {
        if (bFailed)
        {
            m_tLastReset = 0;
            pLog->Write(1, "ZWaveNode::config_SetSpecialAssoc_GenericAssociation node %d, %d controller has failed jobs failed %d",
                        m_cNodeID, int(listJobs.size()), int(bFailed));
            return 0;
        }
        static_cast<ZWaveController*>(this)->StampSceneTriggers();
    }
    pLog->Write(24, "ZWaveNode::config_SetSpecialAssoc_GenericAssociation node %d ok", m_cNodeID);
    SetVariable(kZWaveDevice, "ConfiguredAssoc", StringUtils::Text(GetVariable(kZWaveDevice, "AssociationSet", false)).c_str(), false);
    return 1;
}

Event_Entry* ZWaveController::SceneTrigger(void* pSlot)
{
    // Scene ids are 1 to 255; no object lives at such an address.
    return reinterpret_cast<uintptr_t>(pSlot) > 255 ? static_cast<Event_Entry*>(pSlot) : nullptr;
}

namespace
{
// The Scene Actuator Configuration level of a scene action, or -1 when the action sets none.
int SceneActionLevel(Scene_Entry* pAction)
{
    auto Argument = [pAction](const char* sName) {
        return static_cast<const char*>(pAction->m_hxc_Arguments.GetString(sName));
    };
    if (strcmp(pAction->m_sServiceId, kSwitchPower) == 0 && strcmp(pAction->m_sAction, "SetTarget") == 0)
    {
        const char* sValue = Argument("newTargetValue");
        return sValue ? (StringUtils::BoundedInt(sValue) != 0 ? 255 : 0) : -1;
    }
    if (strcmp(pAction->m_sServiceId, kDimming) == 0 && strcmp(pAction->m_sAction, "SetLoadLevelTarget") == 0)
    {
        const char* sValue = Argument("newLoadlevelTarget");
        return sValue ? StringUtils::BoundedInt(sValue) : -1;
    }
    return -1;
}
}  // namespace

bool ZWaveController::ProgramSceneButtons(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                          std::list<nsJobHandler::Job*>& listJobs)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    const std::string sNode = std::to_string(m_cNodeID);
    const std::string sConfigJob = ConfigJobText(pZWJob_ConfigureNode);
    const uint8_t cController = m_pZWaveJobHandler->m_cNodeID;
    const std::set<void*> setLive = m_pZWaveJobHandler->LiveSceneCriteria();
    auto RaiseSlot = [this] {
        const time_t tNow = KolderClock::Now();
        if (m_tNextAssociationJob < tNow)
            m_tNextAssociationJob = tNow;
    };
    auto Slot = [this] {
        const time_t t = m_tNextAssociationJob;
        m_tNextAssociationJob += m_cAssociationDelay;
        return t;
    };
    RaiseSlot();
    pLog->Write(10, "ZWaveNode::config_SetSpecialAssoc node %d scene cont buttons %d", m_cNodeID,
                m_hxcSceneIDs.m_iCount);
    for (int i = 0; i < m_hxcSceneIDs.m_iCount; ++i)
    {
        void* pSlot = m_hxcSceneIDs.m_pPointers[i];
        if (!pSlot)
            continue;
        const int iButton = m_hxcSceneIDs.m_piKeys[i];
        const int iZWaveScene = m_hxcSceneIDs.m_piExtras[i];
        Event_Entry* pTrigger = SceneTrigger(pSlot);
        // A criterion of triggers parsed since the assignments may be gone: its button is still
        // programmed, its scene's actions are not.
        if (pTrigger && !setLive.count(pTrigger))
        {
            pLog->Write(2, "ZWaveNode::config_SetSpecialAssoc node %d button %d: its trigger is gone", m_cNodeID, iButton);
            pTrigger = nullptr;
        }
        Scene* pScene = pTrigger && pTrigger->m_pEvent ? pTrigger->m_pEvent->m_pScene : nullptr;
        if (iZWaveScene < 1 || iZWaveScene > 255 || iButton < 1)
        {
            pLog->Write(1, "ZWaveNode::config_SetSpecialAssoc node %d scene %d no id %d for button %d", m_cNodeID,
                        pScene ? pScene->m_iScene_Num : -1, iZWaveScene, iButton);
            continue;
        }
        RaiseSlot();
        int iGroup = 0, iHardcoded = 0;
        GetButtonInfo(iButton, iGroup, iHardcoded);
        const uint8_t cGroup = uint8_t(iGroup ? iGroup : iButton);
        const uint8_t aScene[3] = {cGroup, uint8_t(iZWaveScene), 0xFF};
        const time_t tStart = Slot();
        const std::string sJob =
            QueueConfigJob(listJobs, "ass_scene " + sNode + "." + std::to_string(cGroup),
                           new ZWaveCommand(COMMAND_CLASS_SCENE_CONTROLLER_CONF, SCENE_CONTROLLER_CONF_SET, "", aScene,
                                            3, ZWaveCommand::ppc_None, false),
                           0, 0, 5, nullptr, false, tStart);
        pLog->Write(24, "ZWaveNode::config_SetSpecialAssoc node %d added to %s config scene job %s jobsize %d for button %d ass %d hardcode_scene %d zwave_scene_id %d scene_id %d %s to run in %d seconds",
                    m_cNodeID, sConfigJob.c_str(), sJob.c_str(), int(listJobs.size()), iButton, iGroup, iHardcoded,
                    iZWaveScene, pScene ? pScene->m_iScene_Num : -1, pScene ? pScene->m_sName.c_str() : "null",
                    int(tStart - KolderClock::Now()));

        std::vector<uint8_t> vectTargets;
        auto AddTarget = [&vectTargets](uint8_t cNode) {
            if (std::find(vectTargets.begin(), vectTargets.end(), cNode) == vectTargets.end())
                vectTargets.push_back(cNode);
        };
        for (int k = 0; pScene && k < pScene->m_hxc_Scene_Entry.m_iCount; ++k)
        {
            auto* pAction = static_cast<Scene_Entry*>(pScene->m_hxc_Scene_Entry.m_pPointers[k]);
            // Only what the scene does at once can be done by the actuator itself; restore
            // points (no action) and delayed actions stay the engine's.
            if (!pAction || pAction->m_iDelay != 0 || pAction->m_iRevertDelay != 0 || !pAction->m_sAction ||
                !pAction->m_sServiceId)
                continue;
            Device_Basic* pDevice = pAction->m_pDevice_Basic;
            ZWaveNode* pTarget =
                pDevice && pDevice->m_pDevice_Hubrix ? pDevice->m_pDevice_Hubrix->m_pZWaveNode : nullptr;
            if (!pTarget || !pTarget->m_mapCommandClasses_Supported(COMMAND_CLASS_SCENE_ACTUATOR_CONF))
            {
                pLog->Write(2, "ZWaveNode::config_SetSpecialAssoc node %d scene %d skipping non-scene node %d",
                            m_cNodeID, pScene->m_iScene_Num, pTarget ? pTarget->m_cNodeID : -1);
                continue;
            }
            const int iLevel = SceneActionLevel(pAction);
            if (iLevel < 0)
            {
                pLog->Write(2, "ZWaveNode::config_SetSpecialAssoc node %d scene %d skipping unknown %s/%s", m_cNodeID,
                            pScene->m_iScene_Num, pAction->m_sServiceId, pAction->m_sAction);
                continue;
            }
            const uint8_t aActuator[4] = {uint8_t(iZWaveScene), 0xFF, 0x80, uint8_t(iLevel)};
            auto* pJob = new ZWJob_SendData(pTarget,
                                            new ZWaveCommand(COMMAND_CLASS_SCENE_ACTUATOR_CONF, SCENE_ACTUATOR_CONF_SET,
                                                             "", aActuator, 4, ZWaveCommand::ppc_None, false),
                                            m_pZWaveJobHandler,
                                            "conf_scene_act " + sNode + "." + std::to_string(pTarget->m_cNodeID), "",
                                            ZWJob_SendData::sm_Ack, 0, 0, nullptr);
            listJobs.push_back(pJob);
            m_pZWaveJobHandler->AddJob(pJob, false, false);
            // The actuator reports its changes to the controller, which shows them.
            if (pTarget->m_mapCommandClasses_Supported(COMMAND_CLASS_ASSOCIATION))
                pTarget->AddAssociationToConfigure(pZWJob_ConfigureNode, listJobs, 1, &m_cNodeID, 1, nullptr, 0, false);
            pLog->Write(24, "ZWaveNode::config_SetSpecialAssoc %s send value %d to node %d on zwave_scene_id %d scene_id %d",
                        sNode.c_str(), iLevel, pTarget->m_cNodeID, iZWaveScene, pScene->m_iScene_Num);
            AddTarget(pTarget->m_cNodeID);
        }
        if (m_iManufacturer != MAKER_LEVITON)
            AddTarget(cController);
        // A button whose targets do not fit one command fails the stage rather than leaving part
        // of the scene behind unnoticed.
        if (!AddAssociationToConfigure(pZWJob_ConfigureNode, listJobs, cGroup, vectTargets.data(),
                                       int(vectTargets.size()), nullptr, 0, true))
            return false;
    }
    if (m_iManufacturer == MAKER_LEVITON)
    {
        RaiseSlot();
        const uint8_t aSetup[6] = {0x1D, 0x07, 0x00, 0x08, 0x01, cController};
        const std::string sJob =
            QueueConfigJob(listJobs, "leviton_scene " + sNode,
                           new ZWaveCommand(COMMAND_CLASS_MANUFACTURER_PROPRIETARY, MANUFACTURER_PROPRIETARY_FIRST_BYTE,
                                            "", aSetup, 6, ZWaveCommand::ppc_None, false),
                           0, 0, 5, nullptr, false, Slot());
        pLog->Write(24, "ZWaveNode::config_SetSpecialAssoc node %d added to %s config job %s jobsize %d leviton set-up",
                    m_cNodeID, sConfigJob.c_str(), sJob.c_str(), int(listJobs.size()));
    }
    return true;
}

void ZWaveController::StampSceneTriggers()
{
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    const std::set<void*> setLive = m_pZWaveJobHandler->LiveSceneCriteria();
    for (int i = 0; i < m_hxcSceneIDs.m_iCount; ++i)
    {
        Event_Entry* pTrigger = SceneTrigger(m_hxcSceneIDs.m_pPointers[i]);
        Event* pEvent = pTrigger && setLive.count(pTrigger) ? pTrigger->m_pEvent : nullptr;
        if (pEvent && pEvent->m_pScene && pEvent->m_pJson)
            json_object_object_add(pEvent->m_pJson, "Timestamp", json_object_new_int(pEvent->m_pScene->m_tTimestamp));
    }
}
}  // namespace HX
