// The action router: every action of the system passes here, whether it came from the network, from
// Lua, from a data request or from the engine itself, so that one set of rules and one completion
// of the answer apply to all of them.
#include <arpa/inet.h>
#include <json-c/json.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <optional>
#include <string>

#include "Bluetooth/Bluetooth.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/ForeignQueloSlaveDevice.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/Network.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"
#include "Devices/ActionRequest.h"
#include "ZWave/ZWave.h"
#include "Zigbee/Zigbee.h"
#include "Bluetooth/BluetoothServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
namespace
{
const char* const kScenePrefix = "uuid:52485a51-4b54-574e-";
const size_t kScenePrefixLength = 24;
// The library's own field size for action names, UDNs and service ids.
const size_t kRouterFieldBytes = 255;

using ActionRequest::ActionNode;
using ActionRequest::ForEachArgument;
using ActionRequest::SetError;
using ActionRequest::Text;

bool RouterTextEquals(const char* sA, const char* sB)
{
    return sA && sB && strcmp(sA, sB) == 0;
}

// The four bytes of the caller's IPv4 address (zeros for the engine's own actions).
void CallerAddress(UpnpActionRequest* pRequest, unsigned char abyAddress[4])
{
    memset(abyAddress, 0, 4);
    const struct sockaddr_storage* pAddress = UpnpActionRequest_get_CtrlPtIPAddr(pRequest);
    if (pAddress && pAddress->ss_family == AF_INET)
        memcpy(abyAddress, &reinterpret_cast<const sockaddr_in*>(pAddress)->sin_addr, 4);
}

int DeviceNumber(Device_Hubrix* pDevice_Hubrix)
{
    return pDevice_Hubrix && pDevice_Hubrix->m_pDevice_Basic ? pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num : 0;
}
}  // namespace

int JobHandler_Hubrix::RunAction(Device_Basic* pDevice, const char* sServiceId, const char* sAction, hxc* pArguments,
                                 UpnpActionRequest* pRequest, Event* pEvent, Scene_Entry* pScene_Entry)
{
    if (!pRequest)
        return ACTION_NOT_IMPLEMENTED;
    IXML_Document* pDocument = ixmlDocument_createDocument();
    IXML_Element* pActionElement = pDocument ? ixmlDocument_createElement(pDocument, "u:") : nullptr;
    if (pActionElement)
        ixmlNode_appendChild(&pDocument->n, &pActionElement->n);
    for (int i = 0; pActionElement && pArguments && i < pArguments->m_iCount; ++i)
    {
        const char* sName = pArguments->m_pszNames ? pArguments->m_pszNames[i] : nullptr;
        // A second entry of the same name replaces the first one's text.
        SetChildNode(pActionElement, sName, static_cast<const char*>(pArguments->m_pPointers[i]));
    }

    const char* sUDN = pDevice ? pDevice->m_szUDN_get() : nullptr;
    const std::string sTarget = sUDN && sUDN[0] ? sUDN : m_szUDN;
    UpnpActionRequest_set_ErrCode(pRequest, ACTION_OK);
    UpnpActionRequest_set_Socket(pRequest, 0);
    UpnpActionRequest_strcpy_ErrStr(pRequest, "");
    UpnpActionRequest_strcpy_ActionName(pRequest, std::string(Text(sAction)).substr(0, kRouterFieldBytes).c_str());
    UpnpActionRequest_strcpy_DevUDN(pRequest, sTarget.substr(0, kRouterFieldBytes).c_str());
    UpnpActionRequest_strcpy_ServiceID(pRequest, std::string(Text(sServiceId)).substr(0, kRouterFieldBytes).c_str());
    UpnpActionRequest_set_ActionRequest(pRequest, pDocument);
    UpnpActionRequest_set_ActionResult(pRequest, nullptr);
    UpnpActionRequest_set_SoapHeader(pRequest, nullptr);

    HandleActionRequest(pRequest, nullptr, pEvent, pScene_Entry);

    UpnpActionRequest_set_ActionRequest(pRequest, nullptr);
    if (pDocument)
        ixmlDocument_free(pDocument);

    const int iError = UpnpActionRequest_get_ErrCode(pRequest);
    if (iError != 0)
    {
        LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::RunAction device %d action %s/%s failed with %d/%s",
                                            pDevice ? pDevice->m_iDevice_Num : -1, Text(sServiceId), Text(sAction),
                                            iError, Text(UpnpActionRequest_get_ErrStr_cstr(pRequest)));
        // Clients re-read, so that a state shown optimistically falls back.
        if (m_pUserData)
            m_pUserData->m_iDataVersion_Variables_incr("failed action");
        if (pDevice)
            pDevice->m_iDataVersion_WithJobs_sync();
    }
    return iError;
}

namespace
{
// No device has the request's UDN: a scene's UDN runs the scene, anything else is refused.
void AnswerWithoutDevice(JobHandler_Hubrix& hx, UpnpActionRequest* pRequest, const char* sUDN, const char* sAction)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!RouterTextEquals(sAction, "RunScene") || strncmp(sUDN, kScenePrefix, kScenePrefixLength) != 0)
    {
        SetError(pRequest, ACTION_BAD_REQUEST, "Invalid Device");
        pLog->Write(8, "JobHandler_Hubrix::HandleActionRequest no device: %s", sUDN);
        return;
    }
    const char* sNumber = sUDN + kScenePrefixLength;
    const int iScene = StringUtils::htoi(sNumber);
    // Found and held under "Variable": a request deleting the scene meanwhile cannot free it.
    std::optional<Scene::Held> held;
    Scene* pScene = nullptr;
    {
        KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
        pScene = hx.m_pUserData ? hx.m_pUserData->m_hxc_Scene_Find(iScene) : nullptr;
        held.emplace(pScene);
    }
    if (pScene)
    {
        pScene->RunScene(false, nullptr, nullptr, nullptr);
        pScene->ForceSuccess(10);
        UPnPActionWrapper wrapper(pRequest, nullptr);
        hx.ConfirmReturnArguments(nullptr, &wrapper);
    }
    else
    {
        pLog->Write(1, "JobHandler_Hubrix::HandleActionRequest Invalid Scene #%d in:%s from:%s", iScene, sNumber, sUDN);
        SetError(pRequest, ACTION_BAD_REQUEST, "Invalid Scene");
    }
}

// What was asked, and by whom, with the secrets of the arguments masked.
void LogAction(UpnpActionRequest* pRequest, bool bGateway, Device_Hubrix* pDevice_Hubrix, const char* sServiceId,
               const char* sAction)
{
    auto* pLog = LoggerWrapper::GetInstance();
    unsigned char abyAddress[4];
    CallerAddress(pRequest, abyAddress);
    void* pBreak = sbrk(0);
    pLog->Write(10, "sbrk JobHandler_Hubrix::HandleActionRequest from IP:%d.%d.%d.%d pMem %p/%d diff: %d", abyAddress[0],
                abyAddress[1], abyAddress[2], abyAddress[3], pBreak, int(reinterpret_cast<intptr_t>(pBreak)),
                int(static_cast<char*>(pBreak) - static_cast<char*>(g_pMem_start)));
    if (RouterTextEquals(sAction, "GetStatus") || RouterTextEquals(sAction, "GetUserData"))
        return;
    pLog->Write(8, "JobHandler_Hubrix::HandleActionRequest device: %d service: %s action: \33[36;1m%s\33[0m",
                DeviceNumber(pDevice_Hubrix), sServiceId, sAction);
    ForEachArgument(pRequest, [&](const char* sName, const char* sValue) {
        if (RouterTextEquals(sName, "newPin"))
            return;
        // The whole user data carries the devices' passwords, and Lua code to run may carry
        // any secret: the code shows only its length.
        const std::string sShown = RouterTextEquals(sName, "inUserData") ? std::string(SecretMask::kMask)
                                   : bGateway && RouterTextEquals(sAction, "RunLua") && RouterTextEquals(sName, "Code")
                                       ? "(" + std::to_string(strlen(sValue)) + " bytes)"
                                       : SecretMask::MaskValue(sName, sValue, false);
        pLog->Write(8, "JobHandler_Hubrix::HandleActionRequest argument %s=%s", sName, sShown.c_str());
    });
}

// The scene recorder: while it records, the action joins its list (under "Variable").
void RecordAction(JobHandler_Hubrix& hx, UpnpActionRequest* pRequest, Device_Hubrix* pDevice_Hubrix,
                  const char* sServiceId, const char* sAction)
{
    KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
    if (!hx.m_bRecordingScene || !hx.m_pJson_RecordedActions ||
        !json_object_is_type(hx.m_pJson_RecordedActions, json_type_array))
        return;
    json_object* pEntry = json_object_new_object();
    json_object* pAction = json_object_new_object();
    json_object_object_add(pAction, "device", json_object_new_int(DeviceNumber(pDevice_Hubrix)));
    json_object_object_add(pAction, "service", json_object_new_string(sServiceId));
    json_object_object_add(pAction, "action", json_object_new_string(sAction));
    IXML_Node* pActionNode = ActionNode(pRequest);
    if (pActionNode && ixmlNode_getFirstChild(pActionNode))
    {
        json_object* pArguments = json_object_new_array();
        ForEachArgument(pRequest, [&](const char* sName, const char* sValue) {
            json_object* pArgument = json_object_new_object();
            json_object_object_add(pArgument, "name", json_object_new_string(sName));
            json_object_object_add(pArgument, "value", json_object_new_string(sValue));
            json_object_array_add(pArguments, pArgument);
        });
        json_object_object_add(pAction, "arguments", pArguments);
    }
    const int iId = int(json_object_array_length(hx.m_pJson_RecordedActions)) + 1;
    json_object_object_add(pEntry, "id", json_object_new_int(iId));
    json_object_object_add(pEntry, "action", pAction);
    // The list becomes a scene of the user data: an action whose texts the document
    // cannot take still runs, but is not recorded.
    if (UserData::AdmitTree("JobHandler_Hubrix::HandleActionRequest recording", pEntry))
    {
        json_object_put(pEntry);
        UserData::TakeRefusal();  // not the action's own refusal
    }
    else
        json_object_array_add(hx.m_pJson_RecordedActions, pEntry);
}

// The network device a gateway action's service addresses (Z-Wave, Zigbee, Bluetooth); null for
// the gateway's own services.
Device_Hubrix* NetworkOfService(JobHandler_Hubrix& hx, const char* sServiceId)
{
    auto* pLog = LoggerWrapper::GetInstance();
    Device_Hubrix* pDevice_Hubrix = nullptr;
    if (RouterTextEquals(sServiceId, kZWaveNetwork) && hx.m_pZWave)
        pDevice_Hubrix = hx.m_pZWave->m_pDevice_Hubrix;
    if (!pDevice_Hubrix)
    {
        pLog->Write(27, "JobHandler_Hubrix::HandleActionRequest testing zigbee %s, %s, %p", sServiceId, kZigbeeNetwork,
                    static_cast<void*>(hx.m_pZigbee));
        if (RouterTextEquals(sServiceId, kZigbeeNetwork) && hx.m_pZigbee)
            pDevice_Hubrix = hx.m_pZigbee->m_pDevice_Hubrix;
    }
    if (!pDevice_Hubrix)
    {
        pLog->Write(28, "JobHandler_Hubrix::HandleActionRequest testing Bluetooth %s, %s, %p", sServiceId,
                    kBluetoothNetwork, static_cast<void*>(hx.m_pBluetooth));
        if (RouterTextEquals(sServiceId, kBluetoothNetwork) && hx.m_pBluetooth)
            pDevice_Hubrix = hx.m_pBluetooth->m_pDevice_Hubrix;
    }
    return pDevice_Hubrix;
}

// The handler of a device's action: the networks own their devices, the camera manager its
// recordings, the device's Lua implementation everything else. The networks are asked in start
// order, and the first that takes the action ends the search.
void DispatchToHandler(JobHandler_Hubrix& hx, const NetworkAction& action, UpnpActionRequest* pRequest)
{
    for (Network* pNetwork : hx.Networks())
    {
        if (pNetwork->RouteAction(action))
            return;
    }
    Device_Basic* pDevice = action.m_pDevice;
    if (pDevice && pDevice->m_iCategory_Num == CATEGORY_AV &&
        !action.m_pDevice_Hubrix->Implements(action.m_sServiceId, action.m_sAction) && hx.SendIR(pDevice, pRequest))
    {
        // An infrared device's audio-video action that nothing of its own carries goes out through
        // the button map, as it does while the service has no description: describing the AV
        // services (an AV node's description lists them) must not take that path away.
    }
    else
        action.m_pDevice_Hubrix->HandleActionRequest(action.m_pWrapper, action.m_pScene_Entry);
}
}  // namespace

void JobHandler_Hubrix::HandleActionRequest(UpnpActionRequest* pRequest, UPnPActionWrapper** ppWrapper,
                                            Event* pEvent, Scene_Entry* pScene_Entry)
{
    if (!pRequest)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    UpnpActionRequest_set_ErrCode(pRequest, ACTION_OK);
    UpnpActionRequest_set_ActionResult(pRequest, nullptr);
    const char* sUDN = Text(UpnpActionRequest_get_DevUDN_cstr(pRequest));
    const char* sServiceId = Text(UpnpActionRequest_get_ServiceID_cstr(pRequest));
    const char* sAction = Text(UpnpActionRequest_get_ActionName_cstr(pRequest));

    // 1. The target: the gateway, a scene, or a device.
    const bool bGateway = m_szUDN == sUDN;
    Device_Hubrix* pDevice_Hubrix = bGateway ? nullptr : m_hxc_Device_Hubrix_ByUDN(sUDN);
    if (!bGateway && !pDevice_Hubrix)
    {
        AnswerWithoutDevice(*this, pRequest, sUDN, sAction);
        return;
    }

    // 2. What was asked, with the secrets of the arguments masked.
    LogAction(pRequest, bGateway, pDevice_Hubrix, sServiceId, sAction);

    // 3. The scene recorder.
    RecordAction(*this, pRequest, pDevice_Hubrix, sServiceId, sAction);

    // 4. The network services addressed to the controller; the rest is the gateway's own.
    if (bGateway)
    {
        pDevice_Hubrix = NetworkOfService(*this, sServiceId);
        if (!pDevice_Hubrix)
        {
            // Gateway actions skip the rules before the handler but are completed like the others.
            auto* pWrapper = new UPnPActionWrapper(pRequest, this);
            HandleActionRequest(pWrapper);
            ConfirmReturnArguments(nullptr, pWrapper);
            if (ppWrapper)
                *ppWrapper = pWrapper;
            else
                delete pWrapper;
            return;
        }
    }

    // 5. A device: peers and imported devices first, they answer for themselves.
    Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
    if (pDevice && pDevice->m_pForeignQueloSlaveDevice)
    {
        ForwardQueloAction(pDevice_Hubrix, pRequest, ppWrapper, pEvent, pScene_Entry);
        // The peer's state is fetched at once, so that the change shows without waiting for a poll.
        if (m_pAlarmManager)
            m_pAlarmManager->AddRelativeAlarm(0, this, ALARM_FETCH_PEER, pDevice->m_pForeignQueloSlaveDevice->m_pForeignQuelo,
                                             false, false);
        return;
    }
    if (pDevice && pDevice->m_pUPnPDevice)
    {
        ForwardUPnPAction(pDevice_Hubrix, pRequest, ppWrapper, pEvent, pScene_Entry);
        return;
    }
    if (!m_hxc_UPnPService.GetString(sServiceId))
    {
        if (pDevice && pDevice->m_iCategory_Num == CATEGORY_AV && SendIR(pDevice, pRequest))
            return;
        SetError(pRequest, ACTION_BAD_REQUEST, "Invalid Service");
        pLog->Write(1, "JobHandler_Hubrix::HandleActionRequest can't find %s", sServiceId);
        return;
    }

    auto* pWrapper = new UPnPActionWrapper(pRequest, this);
    if (!pScene_Entry)
        pDevice_Hubrix->m_tLastAction = KolderClock::Now();

    if (!ConfirmGlobalActionRules(pDevice_Hubrix, pWrapper, pEvent, pScene_Entry))
    {
        pLog->Write(8, "JobHandler_Hubrix::HandleActionRequest aborting for ConfirmGlobalActionRules");
        delete pWrapper;
        return;
    }
    // A rule may have rewritten the service and the action.
    sServiceId = Text(UpnpActionRequest_get_ServiceID_cstr(pRequest));
    sAction = Text(UpnpActionRequest_get_ActionName_cstr(pRequest));

    // 6. Dispatch.
    NetworkAction action;
    action.m_pDevice_Hubrix = pDevice_Hubrix;
    action.m_pDevice = pDevice;
    action.m_pWrapper = pWrapper;
    action.m_pEvent = pEvent;
    action.m_pScene_Entry = pScene_Entry;
    action.m_sServiceId = sServiceId;
    action.m_sAction = sAction;
    DispatchToHandler(*this, action, pRequest);

    // 7. The answer's completion, then the record to whoever asked for it.
    ConfirmReturnArguments(pDevice_Hubrix, pWrapper);
    if (ppWrapper)
        *ppWrapper = pWrapper;
    else
        delete pWrapper;
}
}  // namespace HX
