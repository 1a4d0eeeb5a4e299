// HX::Zigbee's entries for actions and for frames that no job claimed.
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"
#include "UserData/UserData.h"
#include "Zigbee/ZBJob_ConfigNode.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/ZigbeeFrame.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/ZigbeeNode.h"

namespace HX
{
namespace
{
Logger* Log() { return LoggerWrapper::GetInstance(); }

Device_Basic* TopOf(Device_Basic* pDevice)
{
    while (pDevice && pDevice->m_pDevice_Basic_Parent)
        pDevice = pDevice->m_pDevice_Basic_Parent;
    return pDevice;
}
}  // namespace

void Zigbee::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                                 Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("Zigbee::HandleActionRequest");
}

bool Zigbee::handleGenericMessage(ZigbeeFrame* pFrame)
{
    if (!pFrame)
        return false;
    Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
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
        VariableHold hold(m_pJobHandler_Hubrix);
        found.pDevice = pUserData->m_hxc_Device_Basic_FindByMac(sMac.c_str());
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
        const std::string sMac = ZigbeeNode::eui64ToHexString(pFrame->m_eui64);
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
                if (pFrame->m_cStatus == 2)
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
        if (pFrame->m_cStatus == 2 && pFrame->m_cDecision == 3)
        {
            if (bListed)
                RemoveNodeWaitingForRemove(sMac, true);
            Log()->Write(10, "Zigbee::handleGenericMessage Join, device 0x%04x 0x%s leaved", iListed, sMac.c_str());
        }
        else
        {
            if (pFrame->m_cStatus == 3 && pFrame->m_cDecision == 0)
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
    if (pFrame->m_iProfileId == 0)
        Log()->Write(2, "Zigbee::handleGenericMessage ZDO Profile 0x%04x, cluster 0x%04x,", pFrame->m_iProfileId,
                     pFrame->m_iClusterId);
    else if (pFrame->m_iProfileId == 0x0104)
    {
        if (pFrame->m_pPayload && pFrame->m_iLength > 0 && (pFrame->m_pPayload[0] & 0x04))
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
    const std::string sMac = ZigbeeNode::eui64ToHexString(eui64);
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
