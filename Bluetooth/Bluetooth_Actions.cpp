// The actions of the Bluetooth network device and of its children, and the request
// "ble_scan_result". Actions arrive on the caller's thread (web worker, scene, Lua, UPnP) and only
// make jobs; the work runs on the job handler's thread.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>
#include <upnp/upnp.h>

#include <memory>
#include <string>
#include <vector>

#include "Bluetooth/Jobs/BLEJob_ConfigDevice.h"
#include "Bluetooth/Jobs/BLEJob_Scan.h"
#include "Bluetooth/Jobs/BLEJob_SendCommand.h"
#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/HandledActions.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Devices/ActionRequest.h"
#include "Bluetooth/BluetoothServiceIds.h"

namespace HX
{
namespace
{
// Every action of the network device; HandleActionRequest(pWrapper) ignores any other.
const HandledAction kBluetoothNetworkActions[] = {
    {kBluetoothNetwork, "Scan"}, {kBluetoothNetwork, "Add"}, {kBluetoothNetwork, "ScanResults"}, {kBluetoothNetwork, "Command"},
};
const char kBluetoothNotReady[] = "GET_LANG(bluetooth_not_ready,Bluetooth not ready)";
const char kBluetoothWrongArgument[] = "GET_LANG(parameter_wrong_missing,parameter wrong or missing)";
const char kCommandError[] = "GET_LANG(ble_command_error,BLE Command error)";
// A write carries at most this many bytes: the count was kept in one byte, and a longer text is
// refused rather than cut.
const size_t kMaxDataBytes = 255;

using ActionRequest::Text;

void Refuse(UPnPActionWrapper* pWrapper, int iCode, const std::string& sText)
{
    if (pWrapper && pWrapper->m_pUpnp_Action_Request)
        ActionRequest::SetError(pWrapper->m_pUpnp_Action_Request, iCode, sText.c_str());
}

int BluetoothErrorOf(UPnPActionWrapper* pWrapper)
{
    return pWrapper && pWrapper->m_pUpnp_Action_Request ? UpnpActionRequest_get_ErrCode(pWrapper->m_pUpnp_Action_Request)
                                                        : 0;
}

// A handle argument: hexadecimal without prefix, kept in 16 bits; iMissing when absent or empty.
unsigned short Handle(const char* sValue, unsigned short iMissing)
{
    if (!sValue || !*sValue)
        return iMissing;
    return static_cast<unsigned short>(strtoul(sValue, nullptr, 16) & 0xFFFF);
}

// The bytes of a "data" argument: two hexadecimal digits per byte, the first the high one; a pair
// is read up to its first character that is no digit. False for no text, an odd length or more
// than kMaxDataBytes bytes.
bool DataBytes(const char* sValue, std::vector<unsigned char>& vectBytes)
{
    vectBytes.clear();
    const size_t iLength = sValue ? strlen(sValue) : 0;
    if (iLength == 0 || iLength % 2 != 0 || iLength / 2 > kMaxDataBytes)
        return false;
    for (size_t i = 0; i < iLength; i += 2)
    {
        int iValue = 0;
        const int iHigh = StringUtils::HexDigitValue(sValue[i]);
        if (iHigh >= 0)
        {
            iValue = iHigh;
            const int iLow = StringUtils::HexDigitValue(sValue[i + 1]);
            if (iLow >= 0)
                iValue = iValue * 16 + iLow;
        }
        vectBytes.push_back(static_cast<unsigned char>(iValue));
    }
    return true;
}

struct ActionNames
{
    std::string sService;
    std::string sAction;
};

ActionNames NamesOf(UPnPActionWrapper* pWrapper)
{
    UpnpActionRequest* pRequest = pWrapper ? pWrapper->m_pUpnp_Action_Request : nullptr;
    if (!pRequest)
        return {};
    return {Text(UpnpActionRequest_get_ServiceID_cstr(pRequest)), Text(UpnpActionRequest_get_ActionName_cstr(pRequest))};
}
}  // namespace

bool Bluetooth::RouteAction(const NetworkAction& action)
{
    if (!OwnsDevice(action.m_pDevice))
        return false;
    HandleActionRequest(action.m_pDevice_Hubrix, action.m_pWrapper, action.m_pEvent, action.m_pScene_Entry);
    return true;
}

void Bluetooth::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                                    Scene_Entry* pScene_Entry)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "Bluetooth::HandleActionRequest");
    if (!pWrapper)
        return;
    const int iStatus =
        m_pBluetoothJobHandler ? int(m_pBluetoothJobHandler->m_eBluetoothStatus) : int(BluetoothStatus_NoDongle);
    const bool bReady = iStatus == BluetoothStatus_OK || iStatus == BluetoothStatus_Configuring;
    if (bReady && pDevice_Hubrix && pDevice_Hubrix == m_pDevice_Hubrix)
    {
        HandleActionRequest(pWrapper);
        return;
    }
    BluetoothNode* pNode = bReady && pDevice_Hubrix ? pDevice_Hubrix->m_pBluetoothNode : nullptr;
    if (!pNode)
    {
        pLog->Write(2, "Bluetooth::HandleActionRequest Ignoring action %s because bluetooth is %d",
                    NamesOf(pWrapper).sAction.c_str(), iStatus);
        Refuse(pWrapper, ACTION_NOT_READY, kBluetoothNotReady);
        return;
    }

    pLog->Write(28, "Bluetooth::HandleActionRequest %d (%s)", pNode->m_iDeviceNum_get(), pNode->m_sAddress.c_str());
    BluetoothNode::CommandList listCommands;
    std::string sJobName;
    pNode->ReceiveMessage(pWrapper, listCommands, sJobName, pEvent, pScene_Entry);
    // A refused action sends nothing, not even a command a handler built before the refusal.
    if (BluetoothErrorOf(pWrapper) != 0)
    {
        for (auto& pair : listCommands)
            if (pair.second)
                BluetoothCommand::DeleteCommand(pair.first ? pair.first : pNode, pair.second, false);
        return;
    }
    const std::string sName =
        sJobName.empty() ? "ble_childcmd node " + pNode->m_sAddress : sJobName + "ble_node " + pNode->m_sAddress;
    int iPrevious = 0;
    for (auto& pair : listCommands)
    {
        BluetoothNode* pTarget = pair.first ? pair.first : pNode;
        if (!pair.second)
            continue;
        bool bConnected;
        {
            KolderLock lock(pTarget->JobMutex(), __FILE__, __LINE__);
            bConnected = pTarget->m_bConnected;
        }
        auto* pJob = new BLEJob_SendCommand(pTarget, pair.second, sName, !bConnected, 10, 3);
        if (pScene_Entry)
            pJob->m_pScene_Entry_set(pScene_Entry);
        // The jobs of one action run one after the other, in the order of the list.
        pJob->m_iWaitForJobID = iPrevious;
        iPrevious = pJob->m_iJobID;
        m_pBluetoothJobHandler->AddJob(pJob, false, false);
        pWrapper->m_iJobID = iPrevious;
    }
}

const HandledActionTable g_BluetoothNetworkActions = {
    "Bluetooth", kBluetoothNetworkActions, sizeof(kBluetoothNetworkActions) / sizeof(kBluetoothNetworkActions[0])};

void Bluetooth::HandleActionRequest(UPnPActionWrapper* pWrapper)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pWrapper || !pWrapper->m_pUpnp_Action_Request || !m_pBluetoothJobHandler)
        return;
    const ActionNames names = NamesOf(pWrapper);
    const char* sService = names.sService.c_str();
    const char* sAction = names.sAction.c_str();
    pLog->Write(35, "Bluetooth::HandleActionRequest %s/%s", sService, sAction);
    if (!IsHandledAction(g_BluetoothNetworkActions, pWrapper))
        return;
    Device_Basic* pNetwork = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;

    if (names.sAction == "Scan")
    {
        const char* sDuration = pWrapper->m_Variable_Find("Duration", false);
        const int iDuration =
            sDuration && atoi(sDuration) > 0 ? atoi(sDuration) : m_pBluetoothJobHandler->m_iBLEScanTimeout;
        auto* pJob = new BLEJob_Scan(m_pBluetoothJobHandler, "ble_scan", "", pNetwork, iDuration,
                                     BLEJob_Scan::DiscoveryFilter_All);
        m_pBluetoothJobHandler->AddJob(pJob, false, false);
        return;
    }

    if (names.sAction == "Add")
    {
        const char* sAddress = pWrapper->m_Variable_Find("Address", false);
        if (!IsValidAddress(sAddress))
        {
            pLog->Write(1, "Bluetooth::HandleActionRequest %s/%s no Address parameter", sService, sAction);
            Refuse(pWrapper, -101, std::string("Address") + kBluetoothWrongArgument);
            return;
        }
        const char* sReload = pWrapper->m_Variable_Find("Reload", false);
        const bool bReload = sReload && *sReload && atoi(sReload) == 1;
        {
            // A scan holds the adapter: it ends at its next look, and is not run again.
            KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
            for (nsJobHandler::Job* pJob : m_pBluetoothJobHandler->m_listJob_get())
                if (pJob && pJob->GetType() == "BLEJob_Scan")
                {
                    static_cast<BLEJob_Scan*>(pJob)->Stop();
                    pJob->Abort(false);
                }
        }
        auto* pJob = new BLEJob_ConfigDevice(m_pBluetoothJobHandler, "ble_add", "", StringUtils::ToUpper(sAddress),
                                             bReload, 5);
        const int iJob = pJob->m_iJobID;
        m_pBluetoothJobHandler->AddJob(pJob, false, false);
        pWrapper->m_iJobID = iJob;
        return;
    }

    if (names.sAction == "ScanResults")
    {
        json_object* pResults = GetScanResults();
        const std::string sResults = pResults ? json_object_to_json_string_ext(pResults, JSON_C_TO_STRING_PLAIN) : "";
        json_object_put(pResults);
        // Sets 501 "Internal Error" when the argument cannot be added.
        pWrapper->AddResponse("Results", sResults.c_str());
        return;
    }

    if (names.sAction != "Command")
        return;

    const char* sAddress = pWrapper->m_Variable_Find("Address", false);
    if (!IsValidAddress(sAddress))
    {
        pLog->Write(1, "Bluetooth::HandleActionRequest %s/%s no Address parameter", sService, sAction);
        Refuse(pWrapper, -101, std::string("Address") + kBluetoothWrongArgument);
        return;
    }
    const std::string sCommand = Text(pWrapper->m_Variable_Find("Command", false));
    if (sCommand.empty())
    {
        pLog->Write(1, "Bluetooth::HandleActionRequest %s/%s no Command parameter", sService, sAction);
        Refuse(pWrapper, -101, std::string("Command") + kBluetoothWrongArgument);
        return;
    }

    // Every argument is checked before a node is looked for: a refused command makes no node and
    // no device.
    std::string sUUID;
    const bool bValidUUID = IsValidUUID(pWrapper->m_Variable_Find("uuid", false), sUUID);
    if (!bValidUUID)
        sUUID.clear();
    const unsigned short iStart = Handle(pWrapper->m_Variable_Find("startHnd", false), 1);
    const unsigned short iStartHandle = iStart == 0 ? 1 : iStart;
    const unsigned short iEndHandle = Handle(pWrapper->m_Variable_Find("endHnd", false), 0xFFFF);
    const unsigned short iHandle = Handle(pWrapper->m_Variable_Find("hnd", false), 0);
    std::vector<unsigned char> vectData;
    const bool bData = DataBytes(pWrapper->m_Variable_Find("data", false), vectData);
    const char* sConfig = pWrapper->m_Variable_Find("config", false);
    const bool bConfig = sConfig && atoi(sConfig) == 1;

    const bool bHandleCommand =
        sCommand == "char-read-hnd" || sCommand == "char-write-req" || sCommand == "char-write-cmd";
    const bool bKnown = bHandleCommand || sCommand == "primary" || sCommand == "included" ||
                        sCommand == "characteristics" || sCommand == "char-desc" || sCommand == "char-read-uuid";
    if (!bKnown)
    {
        pLog->Write(1, "Bluetooth::HandleActionRequest %s/%s unknown command %s", sService, sAction, sCommand.c_str());
        Refuse(pWrapper, -507, kCommandError);
        return;
    }
    if (bHandleCommand && iHandle == 0)
    {
        pLog->Write(1, "Bluetooth::HandleActionRequest %s/%s no hnd parameter", sService, sAction);
        Refuse(pWrapper, -101, std::string("hnd ") + kBluetoothWrongArgument);
        return;
    }
    if (sCommand == "char-read-uuid" && !bValidUUID)
    {
        pLog->Write(1, "Bluetooth::HandleActionRequest %s/%s no uuid parameter", sService, sAction);
        Refuse(pWrapper, -101, std::string("uuid ") + kBluetoothWrongArgument);
        return;
    }
    if ((sCommand == "char-write-req" || sCommand == "char-write-cmd") && !bData)
    {
        pLog->Write(1, "Bluetooth::HandleActionRequest %s/%s no data parameter", sService, sAction);
        Refuse(pWrapper, -101, std::string("data ") + kBluetoothWrongArgument);
        return;
    }

    // The node: that of the device with this MAC, else the one a former command left in the
    // table, else a new one (bound to the device of that MAC under the network, or with a new
    // child device), kept in the table so that it is freed with it and found again.
    // Under the handler's mutex, so that two commands for a new address make one node.
    BluetoothNode* pNode = nullptr;
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    {
        VariableHold hold(m_pHost);
        UserData* pUserData = m_pHost ? m_pHost->m_pUserData_get() : nullptr;
        Device_Basic* pDevice = pUserData ? pUserData->m_hxc_Device_Basic_FindByMac(sAddress) : nullptr;
        if (pDevice && pDevice->m_pDevice_Hubrix)
            pNode = pDevice->m_pDevice_Hubrix->m_pBluetoothNode;
    }
    if (!pNode && m_pBluetoothDeviceTable)
        pNode = m_pBluetoothDeviceTable->FindNode(sAddress);
    if (!pNode)
    {
        pLog->Write(1, "Bluetooth::HandleActionRequest %s/%s no Bluetooth Node with address %s", sService, sAction,
                    sAddress);
        pNode = new BluetoothNode(this, StringUtils::ToUpper(sAddress), true);
        if (m_pBluetoothDeviceTable)
            m_pBluetoothDeviceTable->Add(pNode);
    }

    BluetoothCommand* pCommand = nullptr;
    if (sCommand == "primary")
        pCommand = BluetoothCommand::CreateCommandGetPrimaryServices(pNode, sUUID);
    else if (sCommand == "included")
        pCommand = BluetoothCommand::CreateCommandFindIncludeServices(pNode, iStartHandle, iEndHandle);
    else if (sCommand == "characteristics")
        pCommand = BluetoothCommand::CreateCommandCharacteristicsDiscovery(pNode, iStartHandle, iEndHandle, sUUID);
    else if (sCommand == "char-desc")
        pCommand = BluetoothCommand::CreateCommandCharacteristicsDescriptorsDiscovery(pNode, iStartHandle, iEndHandle);
    else if (sCommand == "char-read-hnd")
        pCommand = BluetoothCommand::CreateCommandCharacteristicReadByHandler(pNode, iHandle);
    else if (sCommand == "char-read-uuid")
        pCommand = BluetoothCommand::CreateCommandCharacteristicReadByUUID(pNode, sUUID, iStartHandle, iEndHandle);
    else if (sCommand == "char-write-req")
        pCommand = BluetoothCommand::CreateCommandCharacteristicWriteRequest(
            pNode, iHandle, vectData.data(), static_cast<unsigned short>(vectData.size()));
    else
        pCommand = BluetoothCommand::CreateCommandCharacteristicWriteCommand(
            pNode, iHandle, vectData.data(), static_cast<unsigned short>(vectData.size()));
    if (!pCommand)
    {
        Refuse(pWrapper, -507, kCommandError);
        return;
    }
    auto* pJob = new BLEJob_SendCommand(pNode, pCommand, "ble_" + sCommand, bConfig, 10, 3);
    const int iJob = pJob->m_iJobID;
    lock.Release();
    m_pBluetoothJobHandler->AddJob(pJob, false, false);
    pWrapper->m_iJobID = iJob;
}

json_object* Bluetooth::GetScanResults()
{
    json_object* pArray = json_object_new_array();
    if (!pArray)
        return nullptr;
    VariableHold hold(m_pHost);
    if (!m_pBluetoothDeviceTable)
        return pArray;
    for (const auto& entry : m_pBluetoothDeviceTable->m_mapScanResults)
    {
        json_object* pEntry = json_object_new_object();
        json_object_object_add(pEntry, "address", json_object_new_string(StringUtils::ToUpper(entry.first).c_str()));
        json_object_object_add(pEntry, "name", json_object_new_string(entry.second.c_str()));
        json_object_array_add(pArray, pEntry);
    }
    return pArray;
}

int Bluetooth::REQ_ScanResult(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                              int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                              const mg_request_info* pRequest)
{
    json_object* pResults = GetScanResults();
    const std::string sText = pResults ? json_object_to_json_string_ext(pResults, JSON_C_TO_STRING_PLAIN) : "ERROR";
    json_object_put(pResults);
    NetworkHost::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText.c_str(), "json");
    return 1;
}
}  // namespace HX
