#include "ZWave/Manager/ZWaveJobHandler.h"

#include <stdio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/VariableHold.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/JsonDoc.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Devices/KitDeviceRow.h"
#include "StringUtils.h"
#include "Devices/Child_Devices.h"
#include "Devices/Device_Basic.h"
#include "KolderClock.h"
#include "ZWave/Manager/CustomDeviceType.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
std::string g_sPinEncryption;

ZWaveNode* ZWaveJobHandler::m_mapZWaveNode_ByID_Find(uint8_t cNodeID)
{
    // Nodes come and go with the device model, which "Variable" guards.
    std::unique_ptr<KolderLock> pLock =
        HX::LockVariable(m_pZWave ? m_pZWave->m_pJobHandler : nullptr, __FILE__, __LINE__);
    auto it = m_mapZWaveNode_ByID.find(cNodeID);
    return it == m_mapZWaveNode_ByID.end() ? nullptr : it->second;
}

void ZWaveJobHandler::AddNode(ZWaveNode* pNode, int iDevice)
{
    if (!pNode)
        return;
    std::unique_ptr<KolderLock> pLock =
        HX::LockVariable(m_pZWave ? m_pZWave->m_pJobHandler : nullptr, __FILE__, __LINE__);
    m_mapZWaveNode_ByID[pNode->m_cNodeID] = pNode;
    if (iDevice)
        m_mapZWaveNode_ByDevice[iDevice] = pNode;
}

namespace
{
// The command classes of a node as one text: "25,86-s,98-b," (hexadecimal; secure only, both).
std::string CommandClassesText(ZWaveNode* pNode)
{
    std::string sText;
    for (const auto& entry : pNode->m_mapCommandClasses)
    {
        char sClass[8];
        snprintf(sClass, sizeof(sClass), "%x", unsigned(entry.first));
        sText += sClass;
        const int iSupport = pNode->m_mapCommandClasses_Supported(entry.first);
        if (iSupport == 2)
            sText += "-s";
        else if (iSupport == 3)
            sText += "-b";
        sText += ",";
    }
    return sText;
}
}  // namespace

bool ZWaveJobHandler::UpdateNodes(std::list<ZWaveFrame*>* pListNodeProtocolInfo)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = m_pZWave ? m_pZWave->m_pJobHandler : nullptr;
    std::vector<ZWaveNode*> vectNodes;
    bool bSomeDeviceMissing = false;
    {
        KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
        std::unique_ptr<KolderLock> pLockVariable = HX::LockVariable(pEngine, __FILE__, __LINE__);
        m_mapZWaveNode_Clear();
        if (!pListNodeProtocolInfo || pListNodeProtocolInfo->empty())
        {
            pLog->Write(1, "ZWaveJobHandler::UpdateNodes no nodes");
            return false;
        }
        Device_Hubrix* pNetwork = m_pZWave ? m_pZWave->m_pDevice_Hubrix : nullptr;
        int iHighest = 0;
        for (ZWaveFrame* pFrame : *pListNodeProtocolInfo)
        {
            auto* pInfo = dynamic_cast<ZW_Get_Node_Protocol_Info*>(pFrame);
            if (!pInfo || pInfo->m_cNodeIDAsked == 0)
                continue;
            Device_Hubrix* pDevice = GetDeviceForNode(pNetwork, pInfo->m_cNodeIDAsked);
            if (!pDevice)
                bSomeDeviceMissing = true;
            // A node listed twice keeps its later record.
            auto itOld = m_mapZWaveNode_ByID.find(pInfo->m_cNodeIDAsked);
            if (itOld != m_mapZWaveNode_ByID.end())
                delete itOld->second;
            ZWaveNode* pNode = ZWaveNode::GetZWaveNode(this, pDevice, pInfo->m_cNodeIDAsked, pInfo->m_cCapability,
                                                       pInfo->m_cSecurity, pInfo->m_cReserved, pInfo->m_cBasic,
                                                       pInfo->m_cGeneric, pInfo->m_cSpecific, nullptr);
            m_mapZWaveNode_ByID[pInfo->m_cNodeIDAsked] = pNode;
            if (pInfo->m_cNodeIDAsked > iHighest)
                iHighest = pInfo->m_cNodeIDAsked;
        }

        ZWaveNode* pController = nullptr;
        auto itController = m_mapZWaveNode_ByID.find(m_cNodeID);
        if (itController != m_mapZWaveNode_ByID.end())
            pController = itController->second;
        Device_Basic* pControllerDevice = pController && pController->m_pDevice_Hubrix
                                              ? pController->m_pDevice_Hubrix->m_pDevice_Basic
                                              : nullptr;
        if (pControllerDevice)
        {
            if (pController->GetVariable_int(kHaDevice, "IgnoreRoom", 0) != 1)
                pController->SetVariable(kHaDevice, "IgnoreRoom", "1");
            if (!pControllerDevice->m_bInvisible)
            {
                pControllerDevice->m_bInvisible = true;
                if (pEngine && pEngine->m_pUserData_get())
                    pEngine->m_pUserData_get()->SetDeviceAttributeInDB(pControllerDevice, "invisible", "1");
            }
        }
        const int iExtraNodesForTest = iHighest ? AddTestNodes(iHighest + 1, pController) : 0;
        pLog->Write(9, "ZWaveJobHandler::UpdateNodes dongle is node %d device %d iExtraNodesForTest %d", m_cNodeID,
                    pController ? pController->m_iDevice_Num_get() : 0, iExtraNodesForTest);
        AddSceneAssignments();
        for (const auto& entry : m_mapZWaveNode_ByID)
            if (entry.second && entry.first != m_cNodeID)
                vectNodes.push_back(entry.second);
    }

    // Configuration sends frames: it runs with neither mutex held.
    for (ZWaveNode* pNode : vectNodes)
    {
        const char* sNeighbors = pNode->GetVariable(kZWaveDevice, "Neighbors", true);
        pNode->UpdateNeighbors(sNeighbors ? sNeighbors : "");
        const int eConfigured = pNode->m_eConfigured_get();
        // A frequently listening node (a lock woken by a beam) is reachable at any time: only a
        // node that neither listens nor listens frequently waits for its wake-up.
        if (pNode->m_bNotListening)
        {
            if (eConfigured != 1 && eConfigured != -1)
            {
                const bool bController = pNode->m_cGeneric == GENERIC_TYPE_GENERIC_CONTROLLER ||
                                         pNode->m_cGeneric == GENERIC_TYPE_STATIC_CONTROLLER;
                if (bController && !pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_SCENE_CONTROLLER_CONF) &&
                    !pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_ASSOCIATION_COMMAND_CONFIGURATION))
                    pNode->m_eConfigured_set(1, "un1");
                else
                    pNode->m_eConfigured_set(-1, "un2");
            }
            pLog->Write(2, "ZWaveJobHandler::UpdateNodes not configuring node %d because it's not listening",
                        pNode->m_cNodeID);
        }
        else if (eConfigured != 1 && eConfigured != -3)
            pNode->ConfigureNode(false, false, bSomeDeviceMissing, false, false);
        Device_Basic* pDevice = pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
        if (pNode->m_pCustomDeviceType && pNode->m_pCustomDeviceType->m_iPK_KitDevice && pDevice &&
            pDevice->m_iPnpID != pNode->m_pCustomDeviceType->m_iPK_KitDevice)
            pDevice->m_iPnpID_set(pNode->m_pCustomDeviceType->m_iPK_KitDevice, true);
        pLog->Write(9, "ZWaveJobHandler::UpdateNodes node %d device %d classes %s", pNode->m_cNodeID,
                    pNode->m_iDevice_Num_get(), CommandClassesText(pNode).c_str());
    }

    m_eZWaveStatus_set(ZWaveStatus_Configuring);
    PostAlarm(2, ZWAVE_ALARM_DEVICE_STATUS, nullptr, true);
    return true;
}

int ZWaveJobHandler::AddTestNodes(int iFirstNodeID, ZWaveNode* pZWaveNode_Controller)
{
    if (!pZWaveNode_Controller)
        return 0;
    const int iGroups = pZWaveNode_Controller->GetVariable_int("test", "extra", 0);
    if (iGroups <= 0)
        return 0;
    LoggerWrapper::GetInstance()->Write(2, "ZWaveJobHandler::AddTestNodes %d nodes starting with %d", iGroups,
                                        iFirstNodeID);
    struct TestRow
    {
        uint8_t cCapability, cSecurity, cBasic, cGeneric, cSpecific;
        int iManufacturer, iProductType, iProduct;
    };
    static const TestRow kRows[6] = {
        {0xD1, 0x8C, 4, 0x08, 6, 0, 0, 0}, {0xC9, 0x0C, 4, 0x10, 3, 0, 0, 0}, {0xD2, 0x94, 3, 0x11, 1, 0, 0, 0},
        {0xCA, 0x06, 2, 0x02, 2, 0, 0, 0}, {0x52, 0xDC, 4, 0x40, 2, 0, 0, 0}, {0x51, 0x8C, 4, 0x21, 1, 30, 2, 1},
    };
    Device_Hubrix* pNetwork = m_pZWave ? m_pZWave->m_pDevice_Hubrix : nullptr;
    int iNodeID = iFirstNodeID;
    for (int iGroup = 0; iGroup < iGroups; ++iGroup)
        for (const TestRow& row : kRows)
        {
            // Node ids end at 232; the table cannot hold more.
            if (iNodeID > 232)
                return iGroups;
            const uint8_t cNodeID = uint8_t(iNodeID++);
            auto itOld = m_mapZWaveNode_ByID.find(cNodeID);
            if (itOld != m_mapZWaveNode_ByID.end())
                delete itOld->second;
            ZWaveNode* pNode = ZWaveNode::GetZWaveNode(this, GetDeviceForNode(pNetwork, cNodeID), cNodeID,
                                                       row.cCapability, row.cSecurity, 0, row.cBasic, row.cGeneric,
                                                       row.cSpecific, nullptr);
            if (row.iManufacturer)
            {
                pNode->m_iManufacturer = row.iManufacturer;
                pNode->m_iProductType = row.iProductType;
                pNode->m_iProduct = row.iProduct;
            }
            pNode->m_eConfigured_set(1, "dummy");
            pNode->m_bAutoConfigure = 0;
            m_mapZWaveNode_ByID[cNodeID] = pNode;
        }
    return iGroups;
}

CustomDeviceType* ZWaveJobHandler::FindCustomDeviceType(uint8_t cNodeID, int iManufacturer, int iProductType,
                                                        int iProduct, uint8_t cBasic, uint8_t cGeneric,
                                                        uint8_t cSpecific, const std::string& sChild)
{
    // The later entry of the table wins, so that an added entry can refine an older one.
    for (int i = m_hxc_CustomDeviceType.m_iCount - 1; i >= 0; --i)
    {
        auto* pType = static_cast<CustomDeviceType*>(m_hxc_CustomDeviceType.m_pPointers[i]);
        if (!pType)
            continue;
        if (pType->m_iMfrId != 0 && pType->m_iMfrId != iManufacturer)
            continue;
        if (!pType->m_sProductID.empty() && !StringUtils::IsValueContained(iProduct, pType->m_sProductID, 'd'))
            continue;
        if (!pType->m_sProductType.empty() &&
            !StringUtils::IsValueContained(iProductType, pType->m_sProductType, 'd'))
            continue;
        if ((pType->m_cBasicType && pType->m_cBasicType != cBasic) ||
            (pType->m_cGenericType && pType->m_cGenericType != cGeneric) ||
            (pType->m_cSpecificType && pType->m_cSpecificType != cSpecific) || pType->m_sChild != sChild)
            continue;
        LoggerWrapper::GetInstance()->Write(
            9, "ZWaveJobHandler::FindCustomDeviceType node %d/%s has custom %d file %s/%s class %s desc %s clone %d",
            cNodeID, sChild.c_str(), pType->m_iPK_KitDevice, pType->m_sDeviceFile.c_str(), pType->m_sJsonFile.c_str(),
            pType->m_sZWaveClass.c_str(), pType->m_sName.c_str(), pType->m_iFK_KitDevice_Clone);
        if (pType->m_iFK_KitDevice_Clone)
            return static_cast<CustomDeviceType*>(m_hxc_CustomDeviceType.GetInt(pType->m_iFK_KitDevice_Clone));
        return pType;
    }
    LoggerWrapper::GetInstance()->Write(9, "ZWaveJobHandler::FindCustomDeviceType node %d had none", cNodeID);
    return nullptr;
}

namespace
{
const char kParseWho[] = "ZWaveJobHandler::ParseCustomDeviceType";
}  // namespace

void ZWaveJobHandler::ParseCustomDeviceType()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::unique_ptr<JsonDoc> pDoc;
    json_object* pArray = KitFiles::ReadArray(KitFiles::kKitDevice, "KitDevice", kParseWho, &pDoc);
    if (!pArray)
        return;
    int iKept = 0;
    for (int i = 0; i < JsonDoc::ArrayLength(pArray); ++i)
    {
        json_object* pEntry = JsonDoc::GetIndex(pArray, i);
        if (JsonDoc::Type(pEntry) != 4)
            continue;
        const int iKey = JsonDoc::GetInt("PK_KitDevice", 0, pEntry);
        if (iKey == 0 || JsonDoc::GetInt("Protocol", 0, pEntry) != kProtocolZWave)
            continue;
        auto pType = std::make_unique<CustomDeviceType>();
        pType->m_iPK_KitDevice = iKey;
        pType->m_iMfrId = JsonDoc::GetInt("MfrId", 0, pEntry);
        pType->m_iBasicClass = JsonDoc::GetInt("BasicClass", 0, pEntry);
        pType->m_iFK_KitDevice_Clone = JsonDoc::GetInt("FK_KitDevice_Clone", 0, pEntry);
        pType->m_iPlugin = JsonDoc::GetInt("Plugin", 0, pEntry);
        pType->m_sProductType = JsonDoc::GetString("ProductType", pEntry);
        pType->m_sProductID = JsonDoc::GetString("ProductID", pEntry);
        pType->m_cBasicType = uint8_t(JsonDoc::GetInt("BasicType", 0, pEntry));
        pType->m_cGenericType = uint8_t(JsonDoc::GetInt("GenericType", 0, pEntry));
        pType->m_cSpecificType = uint8_t(JsonDoc::GetInt("SpecificType", 0, pEntry));
        pType->m_sChild = JsonDoc::GetString("Child", pEntry);
        pType->m_iCategory = JsonDoc::GetInt("Category", 0, pEntry);
        pType->m_iSubCategory = JsonDoc::GetInt("SubCategory", 0, pEntry);
        pType->m_sDeviceFile = KitFiles::BareName(kParseWho, iKey, "DeviceFile", JsonDoc::GetString("DeviceFile", pEntry));
        pType->m_sJsonFile = KitFiles::BareName(kParseWho, iKey, "JsonFile", JsonDoc::GetString("JsonFile", pEntry));
        pType->m_sZWaveClass = JsonDoc::GetString("ZWaveClass", pEntry);
        pType->m_sName = JsonDoc::GetLSString("Name", pEntry);
        pType->m_sManufacturer = JsonDoc::GetString("Manufacturer", pEntry);
        pType->m_sModel = JsonDoc::GetString("Model", pEntry);
        pType->m_bInvisible = JsonDoc::GetInt("Invisible", 0, pEntry) == 1;
        if (pType->m_iMfrId == 0 && !pType->m_cBasicType && !pType->m_cGenericType && !pType->m_cSpecificType)
            continue;
        if (m_hxc_CustomDeviceType.Assign(pType.get(), iKey, nullptr, false, 0) < 0)
            continue;
        pType.release();
        ++iKept;
    }
    ParseCustomDeviceVariables();
    pLog->Write(35, "ZWaveJobHandler::ParseCustomDeviceType %d", iKept);
}

void ZWaveJobHandler::ParseCustomDeviceVariables()
{
    KitFiles::ReadDefaultVariables(m_pZWave && m_pZWave->m_pJobHandler ? m_pZWave->m_pJobHandler->Engine() : nullptr,
                                   "ZWaveJobHandler::ParseCustomDeviceVariables", [&](int iKey) -> std::string* {
                                       auto* pType = static_cast<CustomDeviceType*>(m_hxc_CustomDeviceType.GetInt(iKey));
                                       return pType ? &pType->m_sVariables : nullptr;
                                   });
}

namespace
{
const char kZWaveFixup[] = "/etc/vesk/zwave.fixup";

// The heal job's progress line: eight integers, or nothing usable.
struct HealProgress
{
    int iNodeID = 0, iMinutes = 0, iStress = 0, iConfigure = 0, iManualRoutes = 0, iRetries = 0, iStart = 0,
        iStop = 0;
};

bool ParseHealProgress(const std::string& sLine, HealProgress& progress)
{
    char cExtra = 0;
    const int iRead = sscanf(sLine.c_str(), "%d %d %d %d %d %d %d %d %c", &progress.iNodeID, &progress.iMinutes,
                             &progress.iStress, &progress.iConfigure, &progress.iManualRoutes, &progress.iRetries,
                             &progress.iStart, &progress.iStop, &cExtra);
    if (iRead != 8)
        return false;
    // The file is input like any other: every value must be one a heal could have written.
    auto In = [](int i, int iMin, int iMax) { return i >= iMin && i <= iMax; };
    return In(progress.iNodeID, 0, 232) && In(progress.iMinutes, 0, 1440) && In(progress.iStress, 0, 10) &&
           In(progress.iConfigure, 0, 1) && In(progress.iManualRoutes, 0, 1) && progress.iRetries >= 0 &&
           In(progress.iStart, 0, 7) && In(progress.iStop, 0, 7);
}
}  // namespace

void ZWaveJobHandler::CheckReportChildDevices()
{
    if (m_bQuit)
        return;
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = m_pZWave ? m_pZWave->m_pJobHandler : nullptr;
    const time_t tThreeAM = NextThreeAM(KolderClock::Now());

    bool bChanged = false;
    if (pEngine && NetworkDevice())
    {
        // Endpoint and sensor children come from the nodes' child reports; what the device model
        // holds is synchronised with them.
        Child_Devices children(pEngine->Engine(), NetworkDevice());
        {
            KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
            KolderLock lockVariable(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
            for (const auto& entry : m_mapZWaveNode_ByID)
                if (entry.second)
                    entry.second->ReportChildDevices(&children);
        }
        bChanged = children.Synchronize(true);
    }
    if (bChanged)
    {
        if (m_eZWaveStatus == ZWaveStatus_Configuring)
            m_eZWaveStatus_set(ZWaveStatus_Resetting);
        pLog->Write(9, "ZWaveJobHandler::CheckReportChildDevices clearing backup flag");
    }
    else
    {
        if (m_eZWaveStatus == ZWaveStatus_Configuring)
            m_eZWaveStatus_set(ZWaveStatus_OK);
        const bool bBuildChanged = pEngine && pEngine->m_pUserData_get() && pEngine->m_pUserData_get()->m_bBuildChanged;
        if (bBuildChanged || FileUtils::FileExists(kZWaveFixup))
        {
            const bool bReload = VersionFixup();
            FileUtils::DelFile(kZWaveFixup);
            if (bReload && pEngine)
            {
                pLog->Write(3, "ZWaveJobHandler::Run exit startup");
                pEngine->Reload("zwave fixup", true);
                return;
            }
        }

        bool bResuming = false;
        {
            KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
            if (FileUtils::FileExists(kHealInProgress) && !ContainsJobType("ZWJob_HealNetwork"))
            {
                std::string sText;
                FileUtils::ReadTextFile(kHealInProgress, sText);
                const std::string sLine = sText.substr(0, std::min<size_t>(sText.find('\n'), 1000));
                HealProgress progress;
                const bool bKnownNode =
                    ParseHealProgress(sLine, progress) &&
                    (progress.iNodeID == 0 || m_mapZWaveNode_ByID.count(uint8_t(progress.iNodeID)) != 0);
                if (!bKnownNode)
                {
                    // A file no heal could have written would be refused at every start: it goes.
                    pLog->Write(1, "ZWaveJobHandler::CheckReportChildDevices heal progress unreadable, not resumed");
                    FileUtils::DelFile(kHealInProgress);
                }
                else
                {
                    bResuming = true;
                    const time_t tNow = KolderClock::Now();
                    struct tm tmNow;
                    localtime_r(&tNow, &tmNow);
                    char sDate[32];
                    strftime(sDate, sizeof(sDate), "%Y-%m-%d %H:%M:%S", &tmNow);
                    pLog->Write(2,
                                "ZWaveJobHandler::CheckReportChildDevices heal in progress min:%d stress:%d conf:%d "
                                "mr:%d %d-%d retry %d node %d from %s",
                                progress.iMinutes, progress.iStress, progress.iConfigure, progress.iManualRoutes,
                                progress.iStart, progress.iStop, progress.iRetries, progress.iNodeID, sDate);
                    if (progress.iRetries < 3)
                    {
                        auto it = m_mapZWaveNode_ByID.find(uint8_t(progress.iNodeID));
                        ZWaveNode* pNode = it == m_mapZWaveNode_ByID.end() ? nullptr : it->second;
                        AddJob(new ZWJob_HealNetwork(this, pNode, "heal network resume", progress.iMinutes,
                                                     progress.iStress, progress.iConfigure != 0,
                                                     progress.iManualRoutes != 0, progress.iRetries + 1,
                                                     progress.iStart, progress.iStop));
                    }
                }
            }
        }
        if (!bResuming && GetVariable_int(kZWaveNetwork, "LastDongleBackup", 0) == 0)
        {
            if (AlarmManager* pAlarms = m_pAlarmManager_get())
                pAlarms->AddAbsoluteAlarm(tThreeAM, this, ZWAVE_ALARM_BACKUP_DONGLE, nullptr, false, false);
            pLog->Write(9, "ZWaveJobHandler::CheckReportChildDevices need to backup");
        }
    }
    if (m_bAutoHeal)
        if (AlarmManager* pAlarms = m_pAlarmManager_get())
            pAlarms->AddAbsoluteAlarm(tThreeAM, this, ZWAVE_ALARM_AUTO_HEAL, nullptr, false, false);
    if (m_pZWave)
        m_pZWave->CheckAutoHeal();
}

int ZWaveJobHandler::RouteHops(const uint8_t* pRoute)
{
    int iHops = 0;
    while (pRoute && iHops < 4 && pRoute[iHops] != 0 && pRoute[iHops] != 255)
        ++iHops;
    return iHops;
}

bool ZWaveJobHandler::ProfileRoute(uint8_t* pRoute, ZWaveNode* pNode, int iAttempts, int& iTotal, int& iMax,
                                   int& iSuccesses, int& iAttemptsMade, int& iFailedTime, int& iScore)
{
    iTotal = -1;
    iMax = -1;
    iSuccesses = 0;
    iAttemptsMade = 0;
    iFailedTime = 0;
    iScore = 0;
    // Fewer than three attempts could end without a success, and so without a mean time.
    if (!pRoute || !pNode || iAttempts < 3)
        return false;
    const int iHops = RouteHops(pRoute);
    while (iAttemptsMade < iAttempts)
    {
        if (m_bQuit || !m_pZWaveSerial)
            return false;
        ZW_Send_Data frame(this, "hn_tr", pNode,
                           new ZWaveCommand(COMMAND_CLASS_NO_OPERATION, NO_OPERATION_PING, "hn_tr", nullptr, 0,
                                            ZWaveCommand::ppc_None, false),
                           TRANSMIT_OPTION_ACK, pRoute, true, true);
        const uint64_t iStart = KolderClock::Milliseconds();
        const int iResult = m_pZWaveSerial->Send(&frame);
        const int iElapsed = int(KolderClock::Milliseconds() - iStart);
        auto* pCallback = dynamic_cast<ZW_Send_Data*>(frame.m_pReq);
        if (iResult == ZWaveSerial::sr_OK && pCallback && pCallback->m_cTxStatus == 0)
        {
            ++iSuccesses;
            iTotal += iElapsed;
            if (iMax < 0 || iElapsed > iMax)
                iMax = iElapsed;
            ++iAttemptsMade;
            continue;
        }
        if (iResult != ZWaveSerial::sr_OK)
            delete SendDataAbort();
        iFailedTime += iElapsed;
        if (iAttemptsMade >= 2 && (iSuccesses == 0 || (iAttemptsMade > 4 && iSuccesses < 2)))
            return false;
        ++iAttemptsMade;
    }
    const int iFailed = iAttemptsMade - iSuccesses;
    const int iFailedPercent = iFailed ? iFailed * 100 / iAttemptsMade : 0;
    const int iMean = iSuccesses ? iTotal / iSuccesses : 0;
    iScore = 2 * iFailedPercent + iMean / 40 + iMax / 60 + 5 * iHops;
    LoggerWrapper::GetInstance()->Write(
        22, "XXX  ProfileRoute node %d %d.%d.%d.%d att:%d succ: %d avg: %d max: %d hops: %d score=%d", pNode->m_cNodeID,
        pRoute[0], pRoute[1], pRoute[2], pRoute[3], iAttemptsMade, iSuccesses, iMean, iMax, iHops, iScore);
    return true;
}

}  // namespace HX
