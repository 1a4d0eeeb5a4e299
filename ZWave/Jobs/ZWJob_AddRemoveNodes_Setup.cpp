// The set-up of a node that has just joined: the controller taken out of add mode, scenes for a
// new remote, the S0 key exchange, the node's secure classes, manufacturer and version, its kit
// device type, its maker's settings (Leviton local loads, Aeon remotes), scene ids for a scene
// controller, and its configuration job.
#include <openssl/crypto.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "ZWave/Manager/CustomDeviceType.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes_Exchange.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const int kManufacturerLeviton = 0x001D;
const int kManufacturerAeon = 0x0086;

void Commit(ZWaveJobHandler* pManager, bool bNow)
{
    if (NetworkHost* pEngine = ZWJob_Base::EngineOf(pManager))
        if (pEngine->m_pUserData_get())
            pEngine->m_pUserData_get()->CommitToDatabase(false, bNow);
}

bool Supports(ZWaveNode* pNode, uint8_t cCommandClass)
{
    return pNode && pNode->m_mapCommandClasses_Supported(cCommandClass) != 0;
}

// Stops the module's transmission after a failed exchange; the frame it used is freed.
void AbortTransmission(ZWaveJobHandler* pManager)
{
    if (pManager)
        delete pManager->SendDataAbort();
}
}  // namespace

namespace addremove
{
std::unique_ptr<ZW_ApplicationCommandHandler> Exchange(ZWaveJobHandler* pManager, ZWaveNode* pNode, const char* sName,
                                                       uint8_t cClass, uint8_t cCommand, const uint8_t* pPayload,
                                                       uint8_t iLength, uint8_t cReplyClass, uint8_t cReplyCommand,
                                                       int iWaitMs, int& iResult)
{
    iResult = ZWaveSerial::sr_NotSent;
    ZWaveSerial* pLink = pManager ? pManager->m_pZWaveSerial : nullptr;
    if (!pLink || !pNode)
        return nullptr;
    std::unique_ptr<ZWaveCommand> pCommand(
        new ZWaveCommand(cClass, cCommand, sName, pPayload, iLength, ZWaveCommand::ppc_None, false));
    // The frame borrows the command, so that a secret in it can be wiped here once it is sent.
    std::unique_ptr<ZW_Send_Data> pFrame(new ZW_Send_Data(pManager, sName, pNode, pCommand.get(),
                                                          TRANSMIT_OPTIONS_ACK_AUTO_ROUTE,
                                                          pNode->m_cManualRoute[0] ? pNode->m_cManualRoute : nullptr,
                                                          true, false));
    // Registered before the send, so that a quick reply is not missed; the record's destructor
    // withdraws it on every path.
    std::unique_ptr<GetFramePending> pPending;
    if (cReplyClass)
    {
        pPending.reset(new GetFramePending(pLink, 0, pNode->m_cNodeID, cReplyClass, cReplyCommand, false));
        pLink->InterceptFrame(pPending.get());
    }
    iResult = pLink->Send(pFrame.get());
    pFrame.reset();
    OPENSSL_cleanse(pCommand->m_cData, sizeof(pCommand->m_cData));
    if (iResult != ZWaveSerial::sr_OK || !pPending)
        return nullptr;
    std::unique_ptr<ZWaveFrame> pGot(pLink->GetFrame(pPending.get(), iWaitMs));
    auto* pReport = dynamic_cast<ZW_ApplicationCommandHandler*>(pGot.get());
    if (!pReport || pReport->m_cCommandClass != cReplyClass || pReport->m_cCommand != cReplyCommand)
        return nullptr;
    pGot.release();
    return std::unique_ptr<ZW_ApplicationCommandHandler>(pReport);
}

int LevitonLoads(uint8_t cGeneric, int iProductType)
{
    if (cGeneric != GENERIC_TYPE_GENERIC_CONTROLLER)
        return 0;
    if (iProductType >= 0x1100 && iProductType <= 0x11FF)
        return 2;
    if (iProductType >= 0x1200 && iProductType <= 0x13FF)
        return 1;
    return 0;
}
}  // namespace addremove

int ZWJob_AddRemoveNodes::SetupNewNode()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    Leds(0, 0);
    m_bProtocolDone = false;
    pLog->Write(24, "ZWJob_AddRemoveNodes::SetupNewNode %s starting m_pZWaveNode %p m_bController %d",
                ToString().c_str(), static_cast<void*>(m_pZWaveNode), int(m_bController));
    ZWaveNode* pNode = m_pZWaveNode;
    if (pNode)
    {
        SendStop(false);
        AddToNotes("Checking new device. Please wait.", JOBSTATUS_RUNNING);
        if (m_bController)
            TransferScenes();
    }
    if (!SendStop(false))
        pLog->Write(2, "ZWJob_AddRemoveNodes::SetupNewNode stop failed");

    if (pNode && Supports(pNode, 0x98))
    {
        const int iExchanged = ExchangeKeys(pNode);
        // The node's own device (the inclusion made it); a node without one keeps the values
        // until it has one.
        pNode->SetVariable(kZWaveDevice, "SecurityFailed", iExchanged ? "0" : "1");
        pNode->SecureInclusion_set(iExchanged ? ZWaveNode::SecureInclusion_Secure : ZWaveNode::SecureInclusion_NoKey,
                                   iExchanged ? "the key exchange at its inclusion succeeded"
                                              : "the key exchange at its inclusion failed");
        pNode->SetVariable(kZWaveDevice, "Capabilities", pNode->GetCapabilitiesAsString().c_str());
        Commit(m_pZWaveJobHandler, true);
        if (!iExchanged)
        {
            pLog->Write(1, "ZWJob_AddRemoveNodes::SetupNewNode id %d node %d ExchangeKeys failed",
                        m_pDevice ? m_pDevice->m_iDevice_Num : -1, int(pNode->m_cNodeID));
            Leds('X', 'E');
            m_bSetupDone = true;
            return 1;
        }
    }

    if (pNode)
    {
        if (m_bController)
            SetSis(pNode);
        if (!GetBasicConfig(pNode, 0))
            Leds('X', 'E');
        if (!SetCustomSettings(pNode))
            Leds('X', 'E');
        if (std::string(pNode->GetClassName()) == "ZWaveController" && Supports(pNode, 0x2D))
            static_cast<ZWaveController*>(pNode)->NewInclusion();
        Commit(m_pZWaveJobHandler, false);

        auto* pConfigure = new ZWJob_ConfigureNode(m_pZWaveJobHandler, pNode, true, false, "add_config", false);
        pConfigure->m_cPriority_set(uint8_t(m_cPriority - 1));
        // The inclusion job deletes it through the manager once it is done, so the manager must
        // not do so on its own meanwhile.
        pConfigure->m_bAutoDelete_set(false);
        m_pZWaveJobHandler->AddJob(pConfigure, false, true);
        m_listConfigureNode.push_back(pConfigure);
        m_eJobStatus_set(JOBSTATUS_WAITING);
        m_bWaitingForConfig = true;
        m_pZWaveJobHandler->RemoveBlockedJob(this);
    }
    m_bSetupDone = true;
    return 1;
}

int ZWJob_AddRemoveNodes::GetBasicConfig(ZWaveNode* pNode, int iAttempt)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (iAttempt)
    {
        pLog->Write(2, "ZWJob_AddRemoveNodes::GetBasicConfig Retry %d", iAttempt);
        if (iAttempt > 2)
            return 0;
    }
    if (!pNode)
        return 0;
    int iResult = 0;
    bool bFailed = false;

    if (Supports(m_pZWaveNode, 0x98))
    {
        auto pReport = addremove::Exchange(m_pZWaveJobHandler, pNode, "addn_scg", COMMAND_CLASS_SECURITY,
                                           SECURITY_COMMANDS_SUPPORTED_GET, nullptr, 0, COMMAND_CLASS_SECURITY,
                                           SECURITY_COMMANDS_SUPPORTED_REPORT, 4000, iResult);
        if (pReport)
        {
            pLog->Write(24, "ZWJob_AddRemoveNodes::GetBasicConfig SECURITY_COMMANDS_SUPPORTED_GET %d/%d",
                        int(pReport->m_cParamsLen),
                        pReport->m_cParamsLen && pReport->m_pParams ? int(pReport->m_pParams[0]) : -1);
            pNode->HandlePollUpdate_Security_Commands_Supported(pReport.get());
        }
        else
        {
            pLog->Write(2, "ZWJob_AddRemoveNodes::GetBasicConfig %s SECURITY_COMMANDS_SUPPORTED_GET to node %d failed %d",
                        ToString().c_str(), int(pNode->m_cNodeID), iResult);
            bFailed = true;
        }
    }
    if (!bFailed && !Supports(pNode, 0x72))
        return 0;
    if (!bFailed && pNode->m_iManufacturer_get() == MAKER_UNKNOWN)
    {
        auto pReport = addremove::Exchange(m_pZWaveJobHandler, pNode, "addn_mg_1", COMMAND_CLASS_MANUFACTURER_SPECIFIC,
                                           MANUFACTURER_SPECIFIC_GET, nullptr, 0, COMMAND_CLASS_MANUFACTURER_SPECIFIC,
                                           MANUFACTURER_SPECIFIC_REPORT, 2000, iResult);
        if (pReport && pReport->m_cParamsLen == 6 && pReport->m_pParams)
        {
            pNode->HandlePollUpdate_Manufacturer_Specific_Report(pReport.get());
            if (m_pDevice)
                pNode->SetVariable(kZWaveDevice, "ManufacturerInfo", pNode->GetModelAsString().c_str());
        }
        else
        {
            pLog->Write(2, "ZWJob_AddRemoveNodes::GetBasicConfig %s MANUFACTURER_SPECIFIC_GET to node %d failed %d",
                        ToString().c_str(), int(pNode->m_cNodeID), iResult);
            if (iResult == ZWaveSerial::sr_OK)
                pLog->Write(2, "ZWJob_AddRemoveNodes::GetBasicConfig no MANUFACTURER_SPECIFIC_GET");
            bFailed = true;
        }
    }
    if (!bFailed && Supports(pNode, 0x86) && pNode->m_cLibraryType == 0)
    {
        auto pReport = addremove::Exchange(m_pZWaveJobHandler, pNode, "addn_vg", COMMAND_CLASS_VERSION, VERSION_GET,
                                           nullptr, 0, COMMAND_CLASS_VERSION, VERSION_REPORT, 2000, iResult);
        if (pReport && pReport->m_cParamsLen > 4 && pReport->m_pParams)
        {
            pNode->HandlePollUpdate_Version_Report(pReport.get());
            if (m_pDevice)
                pNode->SetVariable(kZWaveDevice, "VersionInfo", pNode->GetVersionAsString().c_str());
        }
        else
        {
            pLog->Write(2, "ZWJob_AddRemoveNodes::GetBasicConfig %s VERSION_GET to node %d failed %d",
                        ToString().c_str(), int(pNode->m_cNodeID), iResult);
            if (iResult == ZWaveSerial::sr_OK)
                pLog->Write(2, "ZWJob_AddRemoveNodes::GetBasicConfig no VERSION_GET");
            bFailed = true;
        }
    }
    if (bFailed)
    {
        AbortTransmission(m_pZWaveJobHandler);
        return GetBasicConfig(pNode, iAttempt + 1);
    }

    const int iMfr = pNode->m_iManufacturer_get(), iType = pNode->m_iProductType_get(), iProd = pNode->m_iProduct_get();
    CustomDeviceType* pType =
        m_pZWaveJobHandler->FindCustomDeviceType(pNode->m_cNodeID, iMfr, iType, iProd, pNode->m_cBasic,
                                                 pNode->m_cGeneric, pNode->m_cSpecific, std::string());
    if (pType && m_pDevice)
    {
        pLog->Write(24,
                    "ZWJob_AddRemoveNodes::GetBasicConfig done node %d dev %d pnp=%d mfr %d type %d prodid %d basic %d gen %d spe %d",
                    int(pNode->m_cNodeID), m_pDevice->m_iDevice_Num, pType->m_iPK_KitDevice, iMfr, iType, iProd,
                    int(pNode->m_cBasic), int(pNode->m_cGeneric), int(pNode->m_cSpecific));
        pType->SetupNewDevice(m_pZWaveJobHandler, m_pDevice->m_pDevice_Hubrix, pNode);
        if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
            pEngine->CheckKits();
    }
    else
        pLog->Write(24,
                    "ZWJob_AddRemoveNodes::GetBasicConfig done node %d dev %d NO_PNP mfr %d type %d prodid %d basic %d gen %d spe %d",
                    int(pNode->m_cNodeID), m_pDevice ? m_pDevice->m_iDevice_Num : 0, iMfr, iType, iProd,
                    int(pNode->m_cBasic), int(pNode->m_cGeneric), int(pNode->m_cSpecific));
    return 1;
}

int ZWJob_AddRemoveNodes::SetCustomSettings(ZWaveNode* pNode)
{
    if (!pNode)
        return 1;
    const int iMfr = pNode->m_iManufacturer_get();
    if (iMfr == kManufacturerLeviton && m_pZW_AddNodeToNetwork)
        return SetCustomSettings_Leviton(pNode);
    if (iMfr == kManufacturerAeon && (pNode->m_iProduct_get() == 3 || pNode->m_iProduct_get() == 22))
    {
        Leds('X', 'E');
        AeonTransferScenes();
    }
    return 1;
}

int ZWJob_AddRemoveNodes::SetCustomSettings_Leviton(ZWaveNode* pNode)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
    const int iLoads = addremove::LevitonLoads(pNode->m_cGeneric, pNode->m_iProductType_get());
    pLog->Write(24,
                "ZWJob_AddRemoveNodes::SetCustomSettings_Leviton %d loads bas 0x%x gen 0x%x spe 0x%x mfr: 0x%x prodtype: 0x%x prodid: 0x%x",
                iLoads, int(pNode->m_cBasic), int(pNode->m_cGeneric), int(pNode->m_cSpecific),
                pNode->m_iManufacturer_get(), pNode->m_iProductType_get(), pNode->m_iProduct_get());
    for (int iLoad = 0; iLoad < iLoads; ++iLoad)
    {
        AddToNotes("Adding local load #" + std::to_string(iLoad + 1) + "\n", JOBSTATUS_RUNNING);
        // This record stays registered across matches, so every add callback of the load comes here.
        std::unique_ptr<GetFramePending> pPending(pLink ? new GetFramePending(pLink, 0x4A, 0, 0, 0, true) : nullptr);
        ZW_AddNodeToNetwork stop(m_pZWaveJobHandler, "arn_add_can", 5, g_cNextCallbackID.load(), false);
        int iResult = ZWaveSerial::sr_NotSent;
        if (pLink)
        {
            pLink->InterceptFrame(pPending.get());
            iResult = pLink->Send(&stop);
        }
        if (iResult != ZWaveSerial::sr_OK)
        {
            AddToNotes("ERROR: Failed to add Leviton local load\n", JOBSTATUS_FAILED);
            pLog->Write(1, "ZWJob_AddRemoveNodes::SetCustomSettings_Leviton %s stop failed %d", ToString().c_str(),
                        iResult);
            return 0;
        }
        std::unique_ptr<ZWaveFrame> pGot(pLink->GetFrame(pPending.get(), 3000));
        auto* pDone = dynamic_cast<ZW_AddNodeToNetwork*>(pGot.get());
        if (!pDone || !pDone->m_bValid || pDone->m_cStatus != 6)
        {
            AddToNotes("ERROR: Failed to add Leviton local load\n", JOBSTATUS_FAILED);
            pLog->Write(1, "ZWJob_AddRemoveNodes::SetCustomSettings_Leviton %s GetFrame failed", ToString().c_str());
            return 0;
        }
        pGot.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        SendAddRemoveNode(false);

        bool bStarted = false, bFoundNode = false, bSuccess = false;
        for (;;)
        {
            std::unique_ptr<ZWaveFrame> pCallback(pLink->GetFrame(pPending.get(), 10000));
            auto* pAdd = dynamic_cast<ZW_AddNodeToNetwork*>(pCallback.get());
            if (!pAdd)
                break;
            if (!pAdd->m_bValid)
                continue;
            pLog->Write(24, "ZWJob_AddRemoveNodes::SetCustomSettings_Leviton %s load #%d/%d status %d",
                        ToString().c_str(), iLoad + 1, iLoads, int(pAdd->m_cStatus));
            if (pAdd->m_cStatus == 1 && !bStarted)
            {
                bStarted = true;
                const uint8_t payload[4] = {0x1D, 0x09, 0x04, uint8_t(iLoad)};
                addremove::Exchange(m_pZWaveJobHandler, pNode, "ek_1", COMMAND_CLASS_MANUFACTURER_PROPRIETARY,
                                    MANUFACTURER_PROPRIETARY_FIRST_BYTE, payload, 4, 0, 0, 0, iResult);
                if (iResult != ZWaveSerial::sr_OK)
                {
                    AddToNotes("ERROR: Can not enroll the leviton system<br>\n", JOBSTATUS_FAILED);
                    pLog->Write(1, "ZWJob_AddRemoveNodes::SetCustomSettings_Leviton %s LEVITON_SYSTEM_ENROLL to node %d failed %d",
                                ToString().c_str(), int(pNode->m_cNodeID), iResult);
                    return 0;
                }
            }
            else if (pAdd->m_cStatus == 3)
            {
                if (!pAdd->m_bHasNodeID || pAdd->m_cNodeID < 1 || pAdd->m_cNodeID > 232)
                    continue;
                bFoundNode = true;
                // The node object only picks the device file and the maker's name; the load is not
                // one of the manager's nodes.
                std::unique_ptr<ZWaveNode> pLoad(ZWaveNode::GetZWaveNode(m_pZWaveJobHandler, nullptr, pAdd->m_cNodeID,
                                                                         0, 0, 0, pAdd->m_cBasic, pAdd->m_cGeneric,
                                                                         pAdd->m_cSpecific, nullptr));
                Device_Basic* pDevice = CreateNodeDevice(pLoad.get(), pAdd->m_cNodeID);
                if (!pDevice)
                {
                    AddToNotes("ERROR: Failed to add Leviton local load\n", JOBSTATUS_RUNNING);
                    break;
                }
                const std::string sMaker = pLoad->GetManufacturerDescription();
                if (!sMaker.empty() && sMaker != pDevice->m_sManufacturer)
                {
                    pDevice->m_sManufacturer = sMaker;
                    if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
                        if (pEngine->m_pUserData_get())
                            pEngine->m_pUserData_get()->SetDeviceAttributeInDB(pDevice, "manufacturer", sMaker.c_str());
                }
                pLoad->m_pDevice_Hubrix = nullptr;
                AddToNotes("Added node " + std::to_string(int(pAdd->m_cNodeID)) + " Device: " +
                               std::to_string(pDevice->m_iDevice_Num) + "\n",
                           JOBSTATUS_RUNNING);
                pLog->Write(24, "ZWJob_AddRemoveNodes::SetCustomSettings_Leviton %s load #%d/%d added node %d Device: %d",
                            ToString().c_str(), iLoad + 1, iLoads, int(pAdd->m_cNodeID), pDevice->m_iDevice_Num);
            }
            else if (pAdd->m_cStatus == 5 && bFoundNode)
            {
                bSuccess = true;
                break;
            }
        }
        pLog->Write(24,
                    "ZWJob_AddRemoveNodes::SetCustomSettings_Leviton %s load #%d/%d new node success %d bFoundNode %d bStarted %d",
                    ToString().c_str(), iLoad + 1, iLoads, int(bSuccess), int(bFoundNode), int(bStarted));
    }
    return 1;
}

int ZWJob_AddRemoveNodes::SetSis(ZWaveNode* pNode)
{
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_AddRemoveNodes::SetSis skipping for OEM %d", 1);
    return 1;
}
}  // namespace HX
