// HX::Zigbee's entries for actions and for frames that no job claimed.
#include <stdlib.h>
#include <string.h>
#include <upnp/upnp.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Devices/HandledActions.h"
#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "IOUtils.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Devices/UPnPActionWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Jobs/ZBJob_ConfigNode.h"
#include "Zigbee/Jobs/ZBJob_OpenJoin.h"
#include "Zigbee/Jobs/ZBJob_SendCommand.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/ZigbeeServiceIds.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{

Device_Basic* TopOf(Device_Basic* pDevice)
{
    while (pDevice && pDevice->m_pDevice_Basic_Parent)
        pDevice = pDevice->m_pDevice_Basic_Parent;
    return pDevice;
}
}  // namespace

namespace
{
const char kZigbeeWrongArgument[] = "GET_LANG(parameter_wrong_missing,parameter wrong or missing)";
// A SendData payload must leave room for the 3-byte ZCL header in one radio message.
const int kMaxSendData = 252;

void SetZigbeeActionError(UPnPActionWrapper* pWrapper, int iCode, const std::string& sText)
{
    if (!pWrapper || !pWrapper->m_pUpnp_Action_Request)
        return;
    UpnpActionRequest_set_ErrCode(pWrapper->m_pUpnp_Action_Request, iCode);
    UpnpActionRequest_strcpy_ErrStr(pWrapper->m_pUpnp_Action_Request, sText.c_str());
}

int ZigbeeErrorOf(UPnPActionWrapper* pWrapper)
{
    return pWrapper && pWrapper->m_pUpnp_Action_Request ? UpnpActionRequest_get_ErrCode(pWrapper->m_pUpnp_Action_Request)
                                                        : 0;
}

}  // namespace

bool Zigbee::RouteAction(const NetworkAction& action)
{
    if (!OwnsDevice(action.m_pDevice))
        return false;
    HandleActionRequest(action.m_pDevice_Hubrix, action.m_pWrapper, action.m_pEvent, action.m_pScene_Entry);
    return true;
}

void Zigbee::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                                 Scene_Entry* pScene_Entry)
{
    if (!pWrapper)
        return;
    const int eStatus = m_pZigbeeJobHandler ? int(m_pZigbeeJobHandler->m_eZigbeeStatus) : int(ZigbeeStatus_NoDongle);
    const bool bReady = eStatus == ZigbeeStatus_OK || eStatus == ZigbeeStatus_Configuring;
    if (bReady && pDevice_Hubrix && pDevice_Hubrix == m_pDevice_Hubrix)
    {
        HandleActionRequest(pWrapper);
        return;
    }
    ZigbeeNode* pNode = bReady && pDevice_Hubrix ? pDevice_Hubrix->m_pZigbeeNode : nullptr;
    if (!pNode)
    {
        const std::string sAction =
            pWrapper->m_pUpnp_Action_Request ? StringUtils::Text(UpnpActionRequest_get_ActionName_cstr(pWrapper->m_pUpnp_Action_Request)) : "";
        Log()->Write(2, "Zigbee::HandleActionRequest Ignoring action %s because zigbee is %d", sAction.c_str(), eStatus);
        SetZigbeeActionError(pWrapper, ACTION_NOT_READY, "GET_LANG(zigbee_not_ready,Zigbee not ready)");
        return;
    }
    std::list<ZigbeeCommand*> commands;
    std::string sText;
    pNode->ReceivedMessage(pWrapper, commands, sText, pEvent, pScene_Entry);
    // A refused action sends nothing, not even the part that was checked first.
    if (ZigbeeErrorOf(pWrapper) != 0)
    {
        for (ZigbeeCommand* pCommand : commands)
            delete pCommand;
        return;
    }
    const std::string sName = sText.empty() ? "zb_childcmd node " + ZigbeeNode::shortIntToHexString(pNode->m_iShortAddr)
                                            : sText + "zb_node " + ZigbeeNode::shortIntToHexString(pNode->m_iShortAddr);
    int iPrevious = 0;
    for (ZigbeeCommand* pCommand : commands)
    {
        ZigbeeNode* pTarget = pCommand->m_pZigbeeNode;
        Device_Basic* pDevice = pTarget ? pTarget->DeviceBasic() : nullptr;
        Log()->Write(27, "Zigbee::HandleActionRequest Node: %d (%04x) commnad: %p, device_basic %p",
                     pTarget ? pTarget->m_iDeviceNum_get() : -1, pTarget ? pTarget->m_iShortAddr : 0, (void*)pCommand,
                     (void*)pDevice);
        auto* pJob = new ZBJob_SendCommand(m_pZigbeeJobHandler, sName, "", pDevice, pCommand, 10, 5);
        if (pScene_Entry)
            pJob->m_pScene_Entry_set(pScene_Entry);
        pJob->m_iWaitForJobID = iPrevious;
        iPrevious = pJob->m_iJobID;
        m_pZigbeeJobHandler->AddJob(pJob, false, false);
        pWrapper->m_iJobID = pJob->m_iJobID;
    }
}

namespace
{
// Every action of the network device; HandleActionRequest(pWrapper) ignores any other.
const HandledAction kZigbeeNetworkActions[] = {
    {kZigbeeNetwork, "OpenJoin"},   {kZigbeeNetwork, "FormNetwork"},         {kZigbeeNetwork, "ResetNetwork"},
    {kZigbeeNetwork, "SendData"},   {kZigbeeNetwork, "ClearPendingForRemove"}, {kZigbeeNetwork, "ClearUnknownDevices"},
};
}  // namespace

const HandledActionTable g_ZigbeeNetworkActions = {"Zigbee", kZigbeeNetworkActions,
                                                   sizeof(kZigbeeNetworkActions) / sizeof(kZigbeeNetworkActions[0])};

void Zigbee::HandleActionRequest(UPnPActionWrapper* pWrapper)
{
    UpnpActionRequest* pRequest = pWrapper ? pWrapper->m_pUpnp_Action_Request : nullptr;
    if (!pRequest)
        return;
    Log()->Write(35, "Zigbee::HandleActionRequest %s/%s", StringUtils::Text(UpnpActionRequest_get_ServiceID_cstr(pRequest)).c_str(),
                 StringUtils::Text(UpnpActionRequest_get_ActionName_cstr(pRequest)).c_str());
    if (!IsHandledAction(g_ZigbeeNetworkActions, pWrapper))
        return;
    if (pWrapper->ActionEquals("OpenJoin"))
    {
        int iDuration = pWrapper->m_Variable_int_Find("Duration", -99999);
        if (iDuration == -99999)
        {
            Log()->Write(2, "Zigbee::HandleActionRequest pair time not set, using default");
            iDuration = 120;
        }
        auto AbortPairing = [this](nsJobHandler::Job* pKeep) {
            KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
            for (nsJobHandler::Job* pJob : m_pZigbeeJobHandler->m_listJob_get())
                if (pJob != pKeep && pJob->GetType() == "ZBJob_OpenJoin")
                    pJob->Abort(false);
        };
        if (iDuration < 1)
        {
            AbortPairing(nullptr);
            DisableJoin();
            return;
        }
        const uint8_t cPairTime = (uint8_t)std::min(iDuration, (int)ZB_PERMIT_JOIN_FOREVER);
        Log()->Write(35, "Zigbee::HandleActionRequest starting pairing time: %d", cPairTime);
        auto* pJob = new ZBJob_OpenJoin(m_pZigbeeJobHandler, "ZigbeeOpenJoin", "",
                                        m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr, cPairTime,
                                        pWrapper->m_Variable_int_Find("Type", 0),
                                        pWrapper->m_Variable_int_Find("Multiple", 0) == 1,
                                        pWrapper->m_Variable_int_Find("DeviceNum", 0),
                                        pWrapper->m_Variable_int_Find("Reload", 0) == 1);
        const int iJob = pJob->m_iJobID;
        m_pZigbeeJobHandler->AddJob(pJob, false, false);
        pWrapper->m_iJobID = iJob;
        AbortPairing(pJob);
        return;
    }
    if (pWrapper->ActionEquals("FormNetwork") || pWrapper->ActionEquals("ResetNetwork"))
    {
        const bool bClear = pWrapper->m_Variable_int_Find("Clear", 1) == 1;
        Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
        if (bClear && pNetwork)
        {
            std::vector<Device_Basic*> children;
            {
                VariableHold hold(m_pHost);
                hxc& list = pNetwork->m_hxc_Device_Basic_children;
                for (int i = 0; i < list.m_iCount; i++)
                    if (auto* pChild = static_cast<Device_Basic*>(list.m_pPointers[i]))
                        children.push_back(pChild);
            }
            for (Device_Basic* pChild : children)
                pChild->Delete(false);
        }
        uint8_t cChannel = (uint8_t)pWrapper->m_Variable_int_Find("Channel", 0);
        const char* sPan = pWrapper->m_Variable_Find("PanID", false);
        uint16_t iPanId = sPan ? (uint16_t)strtoul(sPan, nullptr, 16) : 0;
        const char* sEpan = pWrapper->m_Variable_Find("EPanID", false);
        std::unique_ptr<uint8_t[]> epan;
        if (sEpan && *sEpan)
        {
            epan.reset(new uint8_t[8]);
            ZigbeeNode::stringToEui64(sEpan, epan.get(), false);
        }
        const std::string sEpanText = epan ? eui64ToHexString(epan.get()) : "null";
        Log()->Write(10, "Zigbee::HandleActionRequest channel:%d panID:0x%04x epanId 0x%s", cChannel, iPanId,
                     sEpanText.c_str());
        if (pNetwork)
        {
            pNetwork->SetVariable(kZigbeeDevice, "ZigbeeEPanID", nullptr);
            pNetwork->SetVariable(kZigbeeDevice, "ZigbeePanID", nullptr);
            pNetwork->SetVariable(kZigbeeDevice, "ZigbeeChannel", nullptr);
        }
        uint8_t* pEpan = epan.get();
        const bool bResult = ResetNetwork(cChannel, iPanId, &pEpan, bClear);
        if (pEpan != epan.get())
            free(pEpan);  // the radio library's copy of what it chose
        Log()->Write(2, "Zigbee::HandleActionRequest channel:%d panID:0x%04x epanId 0x%s returned:%d", cChannel, iPanId,
                     sEpanText.c_str(), int(bResult));
        if (!bResult)
            SetZigbeeActionError(pWrapper, ACTION_REFUSED, "Zigbee reset failed");
        // The engine reloads either way; the start stores what the coordinator now runs.
        if (m_pHost && m_pHost->m_pAlarmManager_get())
            m_pHost->ReloadLater(1, "zigbee reset");
        return;
    }
    if (pWrapper->ActionEquals("ClearPendingForRemove"))
        ClearPendingForRemoveNodes();
    else if (pWrapper->ActionEquals("ClearUnknownDevices"))
        ClearUnkownNodes();
    else if (pWrapper->ActionEquals("SendData"))
        HandleActionRequest_SendData(pWrapper);
}

void Zigbee::HandleActionRequest_SendData(UPnPActionWrapper* pWrapper)
{
    auto Refuse = [pWrapper](const char* sArgument) {
        SetZigbeeActionError(pWrapper, ACTION_REFUSED, std::string(sArgument) + " " + kZigbeeWrongArgument);
    };
    const char* sData = pWrapper->m_Variable_Find("Data", false);
    if (!sData)
        Log()->Write(27, "Zigbee::HandleActionRequest_SendData bPayloadEmpty: %d", 1);
    // Each value must lie in its field's range: a frame control or command id of 0 to 127, a
    // cluster id and manufacturer code of 0 to 0x7FFF.
    const struct
    {
        const char* sName;
        int iMax;
    } ranges[] = {{"FrameControl", 127}, {"Command", 127}, {"Cluster", 0x7FFF}, {"ManufacturerCode", 0x7FFF}};
    int aiValue[4];
    for (int i = 0; i < 4; i++)
    {
        aiValue[i] = pWrapper->m_Variable_int_Find(ranges[i].sName, -1);
        if (aiValue[i] < 0 || aiValue[i] > ranges[i].iMax)
        {
            Log()->Write(27, "Zigbee::HandleActionRequest_SendData wrong argument");
            Refuse(ranges[i].sName);
            return;
        }
    }
    const int iNode = pWrapper->m_Variable_int_Find("Node", 0);
    ZigbeeNode* pNode = iNode != 0 && m_pZigbeeDeviceTable ? m_pZigbeeDeviceTable->getByNumId(iNode) : nullptr;
    if (iNode != 0)
        Log()->Write(27, "Zigbee::HandleActionRequest_SendData iNode: %d, pZigbeeNode: %p", iNode, (void*)pNode);
    if (!pNode)
    {
        Refuse("Node");
        return;
    }
    StringUtils::SelfDeletingDataBlock payload;
    if (sData)
    {
        if (!StringUtils::ConvertStringToBinary(sData, &payload))
        {
            Log()->Write(1, "Zigbee::HandleActionRequest_SendData %s",
                         IOUtils::FormatHexAsciiBuffer((const unsigned char*)sData, (unsigned)strlen(sData), "").c_str());
            Refuse("Data");
            return;
        }
        if ((int)payload.m_dwSize > kMaxSendData)
        {
            Log()->Write(1, "Zigbee::HandleActionRequest_SendData %u bytes of data, at most %d", payload.m_dwSize,
                         kMaxSendData);
            Refuse("Data");
            return;
        }
    }
    if (aiValue[3] != 0)
    {
        Log()->Write(27, "Zigbee::HandleActionRequest_SendData manufacturerCode: %d", aiValue[3]);
        Refuse("ManufacturerCode");
        return;
    }
    auto* pCommand = new ZigbeeCommand(pNode, (uint16_t)aiValue[2], (uint8_t)aiValue[0], (uint8_t)aiValue[1],
                                       sData ? payload.m_pBlock : nullptr, sData ? (uint16_t)payload.m_dwSize : 0);
    auto* pJob = new ZBJob_SendCommand(m_pZigbeeJobHandler, "zb_send_data", "", pNode->DeviceBasic(), pCommand, 10, 5);
    const int iJob = pJob->m_iJobID;
    m_pZigbeeJobHandler->AddJob(pJob, false, false);
    pWrapper->m_iJobID = iJob;
}

bool Zigbee::handleGenericMessage(ZigbeeFrame* pFrame)
{
    if (!pFrame)
        return false;
    Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    UserData* pUserData = m_pHost ? m_pHost->m_pUserData_get() : nullptr;
    // The device with that MAC, its top-level ancestor and its node, read under "Variable".
    struct Found
    {
        Device_Basic* pDevice = nullptr;
        bool bOurs = false;
        int iNum = -1;
        int eConfigured = 0;
        ZigbeeNode* pNode = nullptr;
    };
    auto FindByMac = [&](const std::string& sMac) {
        Found found;
        if (!pUserData)
            return found;
        VariableHold hold(m_pHost);
        found.pDevice = pUserData->m_hxc_Device_Basic_FindByMac(sMac.c_str());
        // A device deleted (removed from the network, the reload still to come) is a stranger now.
        if (found.pDevice && found.pDevice->m_bDeleted)
            found.pDevice = nullptr;
        if (found.pDevice)
        {
            found.bOurs = pNetwork && TopOf(found.pDevice) == pNetwork;
            found.iNum = found.pDevice->m_iDevice_Num;
            found.eConfigured = found.pDevice->m_eConfigured;
            found.pNode = found.pDevice->m_pDevice_Hubrix ? found.pDevice->m_pDevice_Hubrix->m_pZigbeeNode : nullptr;
        }
        return found;
    };

    if (pFrame->m_eFrameType == ZIGBEE_FRAME_ACK)
    {
        Log()->Write(27, "Zigbee::handleGenericMessage Ack received, doing nothing");
        return true;
    }
    if (pFrame->m_eFrameType == ZIGBEE_FRAME_JOIN)
    {
        const std::string sMac = eui64ToHexString(pFrame->m_eui64);
        Log()->Write(2, "Zigbee::handleGenericMessage Join received status: 0x%02x, decision: 0x%02x, newId: 0x%04x, Mac: %s",
                     pFrame->m_cStatus, pFrame->m_cDecision, pFrame->m_iShortAddr, sMac.c_str());
        Found found = FindByMac(sMac);
        if (found.pDevice)
        {
            if (!found.bOurs)
            {
                Log()->Write(1, "Zigbee::handleGenericMessage Not a Zigbee Device.");
                return false;
            }
            if (found.pNode)
            {
                if (found.pNode->m_bBatteryPowered)
                    found.pNode->WakeUp();
                if (pFrame->m_cStatus == ZB_JOIN_STATUS_DEVICE_LEFT)
                {
                    Log()->Write(2, "Zigbee::handleGenericMessage Device Basic found. Handling Leave message, Marking it as non responsive");
                    found.pNode->m_bLastContactFailed_set(true, "received leave message", false);
                }
                else
                {
                    Log()->Write(2, "Zigbee::handleGenericMessage Device Basic found. Handling Leave message, Marking it as responsive");
                    found.pNode->m_bLastContactFailed_set(false, "received join message", false);
                }
            }
            return true;
        }
        uint16_t iListed = 0;
        const bool bListed = IsWaitingForRemove(sMac, iListed);
        if (pFrame->m_cStatus == ZB_JOIN_STATUS_DEVICE_LEFT &&
            pFrame->m_cDecision == ZB_JOIN_DECISION_NO_ACTION)
        {
            if (bListed)
                RemoveNodeWaitingForRemove(sMac, true);
            Log()->Write(10, "Zigbee::handleGenericMessage Join, device 0x%04x 0x%s leaved", iListed, sMac.c_str());
        }
        else
        {
            if (pFrame->m_cStatus == ZB_JOIN_STATUS_UNSECURED_REJOIN &&
                pFrame->m_cDecision == ZB_JOIN_DECISION_JOINED)
                Log()->Write(10, "Zigbee::handleGenericMessage Join, device 0x%04x 0x%s trying to rejoin", iListed,
                             sMac.c_str());
            else
                Log()->Write(10, "Zigbee::handleGenericMessage Join, device 0x%04x 0x%s", iListed, sMac.c_str());
            ProcessUnknownNode(pFrame->m_iShortAddr, pFrame->m_eui64);
        }
        Log()->Write(2, "Zigbee::handleGenericMessage NO Device found with Mac address: %s", sMac.c_str());
        return false;
    }
    if (pFrame->m_eFrameType != ZIGBEE_FRAME_MESSAGE)
        return true;

    Log()->Write(10, "Zigbee::handleGenericMessage Msg received, ProfileId: 0x%04x, ClusterId: 0x%04x",
                 pFrame->m_iProfileId, pFrame->m_iClusterId);
    if (pFrame->m_iProfileId == ZB_PROFILE_ZDO)
        Log()->Write(2, "Zigbee::handleGenericMessage ZDO Profile 0x%04x, cluster 0x%04x,", pFrame->m_iProfileId,
                     pFrame->m_iClusterId);
    else if (pFrame->m_iProfileId == ZB_PROFILE_HOME_AUTOMATION)
    {
        if (pFrame->m_pPayload && pFrame->m_iLength > 0 && (pFrame->m_pPayload[0] & ZCL_FC_MANUFACTURER_SPECIFIC))
        {
            Log()->Write(2, "Zigbee::handleGenericMessage Manufacturer SPECIFIC on profile 0x%04x, cluster 0x%04x framectrl: 0x%02x, dropping",
                         pFrame->m_iProfileId, pFrame->m_iClusterId, pFrame->m_pPayload[0]);
            return false;
        }
    }
    else
    {
        Log()->Write(2, "Zigbee::handleGenericMessage profile 0x%04x is not ZDO or HA, cluster 0x%04x, dropping",
                     pFrame->m_iProfileId, pFrame->m_iClusterId);
        return false;
    }
    // The coordinator itself (address 0) has no node and no EUI-64 to look a device up by.
    if (pFrame->m_iShortAddr == 0)
    {
        Log()->Write(10, "Zigbee::handleGenericMessage message from the coordinator's address, dropping");
        return false;
    }
    unsigned char eui64[8] = {0};
    if (!m_pZigbeeDeviceTable || !m_pZigbeeDeviceTable->exist(pFrame->m_iShortAddr, eui64))
    {
        ProcessUnknownNode(pFrame->m_iShortAddr, nullptr);
        return false;
    }
    const std::string sMac = eui64ToHexString(eui64);
    Log()->Write(10, "Zigbee::handleGenericMessage found 0x%04x in Device Table, EUI: %s", pFrame->m_iShortAddr,
                 sMac.c_str());
    Found found = FindByMac(sMac);
    if (!found.pDevice)
    {
        Log()->Write(2, "Zigbee::handleGenericMessage NO Device found with Mac address: %s", sMac.c_str());
        return false;
    }
    if (!found.bOurs)
    {
        Log()->Write(10, "Zigbee::handleGenericMessage No handled");
        return true;
    }
    Log()->Write(10, "Zigbee::handleGenericMessage device: %d Configured: %d", found.iNum, found.eConfigured);
    if (!found.pNode)
    {
        Log()->Write(1, "Zigbee::handleGenericMessage device: %d doesn't have a ZigbeeNode asociated", found.iNum);
        return true;
    }
    const bool bHandled = found.pNode->HandleMessage(pFrame, nullptr, nullptr, nullptr);
    if (found.pNode->m_eConfigured != 1 && !found.pNode->IsBeingConfigured() && m_pZigbeeJobHandler)
    {
        Log()->Write(10, "Zigbee::handleGenericMessage device %d 0x%04x is not configured, try to configure it now",
                     found.iNum, pFrame->m_iShortAddr);
        m_pZigbeeJobHandler->AddJob(new ZBJob_ConfigNode(m_pZigbeeJobHandler, "zb_config_wakeup", "", found.pNode,
                                                         false, false),
                                    false, false);
    }
    return bHandled;
}
}  // namespace HX
