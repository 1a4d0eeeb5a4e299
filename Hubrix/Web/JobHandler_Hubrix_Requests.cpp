// The request dispatcher: one "/data_request" id becomes one handler call.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <json-c/json.h>

#include "Bluetooth/Bluetooth.h"
#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/RequestAnswer.h"
#include "Engine/RequestParameters.h"
#include "FileUtils.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Insteon/Insteon.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/RAServerSync.h"
#include "UserData/UserData.h"
#include "Web/hxvd.h"
#include "Web/mongoose.h"
#include "Web/MongooseConnection.h"

namespace HX
{
void SetRequestAnswer(char*& pAnswer, int& iAnswerLength, std::string& sAnswerType, const char* pData, size_t iSize,
                      const char* sType)
{
    free(pAnswer);
    pAnswer = static_cast<char*>(malloc(iSize + 1));
    iAnswerLength = pAnswer ? int(iSize) : 0;
    if (pAnswer)
    {
        if (iSize)
            memcpy(pAnswer, pData, iSize);
        pAnswer[iSize] = 0;
    }
    if (sType)
        sAnswerType = sType;
}

void SetRequestError(char*& pAnswer, int& iAnswerLength, std::string& sAnswerType, const char* sReason)
{
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, std::string("ERROR: ") + (sReason ? sReason : ""), "text");
}

void NetworkHost::SetRequestAnswer(char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                         const char* sText, const char* sType)
{
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText, strlen(sText), sType);
}

namespace
{
// "user_data": the whole document unless the client holds its version; a caller that can send the
// held export as it stands gets it without a copy.
int AnswerUserData(UserData* pUserData, const std::string& sId, hxc* pParameters, char*& pAnswer,
                   int& iAnswerLength, std::string& sAnswerType, std::shared_ptr<const std::string>* pSharedAnswer)
{
    const char* sDataVersion = Parameter(pParameters, "DataVersion");
    if (sDataVersion && StringUtils::BoundedInt(sDataVersion) == pUserData->m_iDataVersion_UserData)
    {
        JobHandler_Hubrix::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "NO_CHANGES", "text");
        return 1;
    }
    sAnswerType = "json";
    void* pMem = hxvd_heap_end();
    LoggerWrapper::GetInstance()->Write(
        10, "JobHandler_Hubrix::HandleRequest before user dataid %s request pMem %p/%d diff: %d", sId.c_str(), pMem,
        int(reinterpret_cast<intptr_t>(pMem)), hxvd_heap_growth(pMem));
    const char* sNoStatic = Parameter(pParameters, "ns");
    const bool bWithStatic = !(sNoStatic && sNoStatic[0] == '1');
    free(pAnswer);
    pAnswer = nullptr;
    iAnswerLength = 0;
    // The version was compared above; the export itself always answers. A caller that can
    // send the held export as it stands gets it without a copy: copying the large text into
    // every answer cost more than the rest of the request.
    if (pSharedAnswer)
    {
        *pSharedAnswer = pUserData->SharedExport(bWithStatic);
        return *pSharedAnswer ? 1 : 0;
    }
    return pUserData->ExportData(&pAnswer, &iAnswerLength, 0, bWithStatic) ? 1 : 0;
}

// "add_alert" from a camera ends its pending push archive; the manager checks that the camera
// itself sent it.
void CameraAlertArrived(Generic_IP_Camera_Manager* pCameras, const char* sDevice, const mg_request_info* pRequest)
{
    char sClient[32] = "";
    if (pRequest)
        mg_ip_from_conn(sClient, pRequest);
    pCameras->AlertFrom(StringUtils::BoundedInt(sDevice), sClient);
}

// "purge_upnpdevices": the UPnP devices are forgotten and the engine reloads a second later.
void PurgeUPnPDevices(JobHandler_Hubrix& hx)
{
    if (hx.m_pUserData)
    {
        KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
        if (hx.m_pUserData->m_pJson_Root)
            json_object_object_add(hx.m_pUserData->m_pJson_Root, "upnp_devices", json_object_new_array());
    }
    // The reason text is not owned by the alarm.
    hx.m_pAlarmManager->AddRelativeAlarm(1, &hx, JobHandler_Hubrix::ALARM_DELAYED_RELOAD,
                                         const_cast<char*>("purge_upnpdevices"), false, false);
}
}  // namespace

int JobHandler_Hubrix::HandleRequest(std::string& sId, const char* sParameters, hxc* pParameters,
                                     const char* sInputFormat, char*& pAnswer, int& iAnswerLength,
                                     std::string& sAnswerType, mg_connection* pConnection,
                                     const mg_request_info* pRequest,
                                     std::shared_ptr<const std::string>* pSharedAnswer)
{
    if (m_bQuit)
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "Exiting", "text");
        return 1;
    }
    void* pMem = hxvd_heap_end();
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::HandleRequest id %s request pMem %p/%d diff: %d",
                                        sId.c_str(), pMem, int(reinterpret_cast<intptr_t>(pMem)),
                                        hxvd_heap_growth(pMem));
    if (sId.compare(0, 3, "hx_") == 0)
        sId.erase(0, 3);
    if (sId.compare(0, 3, "hr_") == 0)
        return REQ_Handler(sId.c_str(), sParameters, pParameters, sInputFormat, pAnswer, iAnswerLength, sAnswerType);

    const std::string& id = sId;
    // The handlers' common arguments.
#define HX_REQ_ARGS sParameters, pParameters, sInputFormat, pAnswer, iAnswerLength, sAnswerType
    Generic_IP_Camera_Manager* pCameras = m_pGeneric_IP_Camera_Manager;

    if (id == "user_data" || id == "user_data2")
        return m_pUserData ? AnswerUserData(m_pUserData, sId, pParameters, pAnswer, iAnswerLength, sAnswerType,
                                            pSharedAnswer)
                           : 0;
    if (id == "static")
        return REQ_StaticData(HX_REQ_ARGS);
    if (id == "actions")
        return REQ_Actions(HX_REQ_ARGS);
    if (id == "invoke")
        return REQ_Invoke(HX_REQ_ARGS);
    if (id == "sdata")
        return REQ_SData(HX_REQ_ARGS);
    if (id == "sud")
        return REQ_SUD(HX_REQ_ARGS);
    if (id == "status" || id == "status2")
        return REQ_Status(HX_REQ_ARGS);
    if (id == "jobstatus")
        return REQ_JobStatus(HX_REQ_ARGS);
    if (id == "camera_port")
        return REQ_CameraPort(HX_REQ_ARGS);
    if (id == "device")
        return REQ_Device(HX_REQ_ARGS);
    if (id == "room")
        return REQ_Room(HX_REQ_ARGS);
    if (id == "scene")
        return REQ_Scene(HX_REQ_ARGS);
    if (id == "ir")
        return REQ_IR(HX_REQ_ARGS);
    if (id == "deviceip")
        return REQ_DeviceIP(HX_REQ_ARGS);
    if (id == "file")
        return REQ_File(HX_REQ_ARGS);
    if (id == "lua")
        return REQ_Lua(HX_REQ_ARGS);
    if (id == "action")
        return REQ_Action(HX_REQ_ARGS);
    if (id == "variableset")
        return REQ_VariableSet(HX_REQ_ARGS);
    if (id == "variableget")
        return REQ_VariableGet(HX_REQ_ARGS);
    if (id == "variableclear")
        return REQ_VariableClear(HX_REQ_ARGS);
    if (id == "objectget")
        return REQ_ObjectGet(HX_REQ_ARGS);
    if (id == "finddevice")
        return REQ_FindDevice(HX_REQ_ARGS);
    if (id == "childdevices")
        return REQ_ChildDevices(HX_REQ_ARGS);
    if (id == "resync")
        return REQ_ReSync(HX_REQ_ARGS);
    if (id == "update_plugin")
        return REQ_UpdatePlugin(HX_REQ_ARGS);
    if (id == "wget" && pConnection)
        return REQ_Wget(HX_REQ_ARGS, pConnection);
    if (id == "find_upnp" && pConnection)
        return REQ_FindUPnPDevices(HX_REQ_ARGS, pConnection);
    // The cameras' requests see the client's connection only through the engine's public form.
    MongooseConnection client(pConnection, pRequest);
    if (id == "request_image" && pCameras && pConnection)
        return pCameras->REQ_Image(HX_REQ_ARGS, &client);
    if (id == "archive_video" && pCameras && pConnection)
        return pCameras->REQ_ArchiveVideo(HX_REQ_ARGS, &client);
    if (id == "video_stream" && pCameras && pConnection)
        return pCameras->REQ_Stream(HX_REQ_ARGS, &client);
    if (id == "serve_stream" && pCameras && pConnection)
        return pCameras->REQ_ServeStream(HX_REQ_ARGS, &client);
    if (id == "stream" && pCameras && pConnection)
        return REQ_StreamTunnel(HX_REQ_ARGS, pConnection, pRequest);
    if (id == "ble_scan_result" && m_pBluetooth && pConnection)
        return m_pBluetooth->REQ_ScanResult(HX_REQ_ARGS, pConnection, pRequest);
    if (id == "add_alert" && m_pRAServerSync)
    {
        const char* sDevice = Parameter(pParameters, "device");
        if (sDevice && pCameras)
            CameraAlertArrived(pCameras, sDevice, pRequest);
        return m_pRAServerSync->AddAlert(HX_REQ_ARGS, pConnection, pRequest);
    }
    if (id == "del_alert" && m_pRAServerSync)
        return m_pRAServerSync->DelAlert(HX_REQ_ARGS, pConnection, pRequest);
    if (id == "relay")
        return REQ_Relay(HX_REQ_ARGS);
    if (id == "hole_punching")
        return REQ_HolePunching(HX_REQ_ARGS);
    if (id == "camlights")
        return REQ_CameraLights(HX_REQ_ARGS);
    if (id == "iprequests")
        return REQ_IpRequests(HX_REQ_ARGS);
    if (id == "master_registering")
        return REQ_MasterRegistering(HX_REQ_ARGS, pConnection);
    if (id == "slave_data_changed")
        return REQ_SlaveDataChanged(HX_REQ_ARGS, pConnection);
    if (id == "blacklistip")
        return REQ_BlackListIp(HX_REQ_ARGS);
    if (id == "provision")
        return REQ_Provision(HX_REQ_ARGS);
    if (id == "live_energy_usage")
        return REQ_LiveEnergyUsage(HX_REQ_ARGS);
    if (id == "temperature")
        return REQTemperature(HX_REQ_ARGS);

    if (id == "readaldb")
    {
        const char* sDevice = Parameter(pParameters, "DeviceNum");
        if (sDevice && m_pUserData)
            Insteon::ReadDeviceLinks(this, StringUtils::BoundedInt(sDevice));
        return 1;
    }
    if (id == "reload")
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
        const char* sReason = Parameter(pParameters, "Reason");
        const char* sCritical = Parameter(pParameters, "Critical");
        Reload(sReason && *sReason ? sReason : "dr_reload", !(sCritical && StringUtils::BoundedInt(sCritical) == 0));
        FileUtils::DelFile("/etc/vesk/heal.in.progress");
        return 1;
    }
    if (id == "purge_upnpdevices")
    {
        PurgeUPnPDevices(*this);
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
        return 1;
    }
    if (id == "alive" && !m_bQuit)
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", "text");
        return 1;
    }
    if (id.compare(0, 4, "cam_") == 0)
        return pCameras ? pCameras->HandleRequest(sId, HX_REQ_ARGS) : 0;
#undef HX_REQ_ARGS
    return 0;
}
}  // namespace HX
