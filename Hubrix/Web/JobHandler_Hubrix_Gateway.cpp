// The gateway's own service "urn:domovia-com:serviceId:HomeAutomationGateway1": the actions that
// manage the whole installation (user data, any device's variables and attributes, deletion,
// scenes, Lua, reload, the temperature unit, geofence events), and the device-name check.
//
// The handlers run on whichever thread issued the action. The dispatcher takes no lock; the
// handlers take "Variable" only around their lookups and never hold it into the device model's
// change path, a deletion (which takes the job mutex first) or a Lua call (which takes "Lua" first).
#include <stdlib.h>
#include <string.h>
#include <upnp/upnp.h>

#include <optional>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/ActionError.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/LuaInterface.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Web/Temperature.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const char* const kHealInProgress = "/etc/vesk/heal.in.progress";

// A text as the log lines show it, "(null)" for none.
const char* LogText(const char* s)
{
    return s ? s : "(null)";
}

// The device an action names: DeviceNum when it is not 0 and names a device, else the device of
// the wrapper whose UDN is UDN. The caller holds "Variable"; devices stay in memory for the life
// of the engine, so the pointer may be used after the lock is given back.
Device_Basic* ActionDevice(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    Device_Basic* pDevice = nullptr;
    const int iDevice_Num = pWrapper->m_Variable_int_Find("DeviceNum", 0);
    if (iDevice_Num != 0 && pEngine->m_pUserData)
        pDevice = pEngine->m_pUserData->m_hxc_Device_Basic_Find(iDevice_Num);
    if (!pDevice)
    {
        const char* sUDN = pWrapper->m_Variable_Find("UDN", false);
        Device_Hubrix* pDevice_Hubrix = sUDN ? pEngine->m_hxc_Device_Hubrix_ByUDN(sUDN) : nullptr;
        pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    }
    return pDevice;
}

void GetUserData(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    char* pText = nullptr;
    int iLength = 0;
    pEngine->m_pUserData->ExportData(&pText, &iLength, pWrapper->m_Variable_int_Find("DataVersion", 0), true);
    if (!pText)
        return;
    const std::string sText(pText, size_t(iLength));
    free(pText);
    pWrapper->AddResponse("UserData", sText.c_str());
}

// True for a merge request that names no member: absent, empty, or an empty object ("{}", JSON's
// blanks around and inside).
bool NothingToMerge(const char* sUserData)
{
    if (!sUserData)
        return true;
    const char* const kBlanks = " \t\r\n";
    const char* s = sUserData + strspn(sUserData, kBlanks);
    if (!*s)
        return true;
    if (*s != '{')
        return false;
    s += 1 + strspn(s + 1, kBlanks);
    if (*s != '}')
        return false;
    ++s;
    return s[strspn(s, kBlanks)] == '\0';
}

void ModifyUserData(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    // Without a change (no inUserData, an empty one or "{}") the action still drops an interrupted
    // heal and reloads: clients use it so. Such a request stores nothing, so a flash that refuses
    // the saves is no reason to refuse it; the reload that follows waits for the flash all the same.
    const char* sUserData = pWrapper->m_Variable_Find("inUserData", false);
    const bool bMerge = !NothingToMerge(sUserData);
    // While the flash refuses the saves an edit of the house is refused whole, before anything
    // changes: a client that retries an error must not apply the edit twice.
    const std::string sRefusal = bMerge ? pEngine->m_pUserData->EditRefusal() : std::string();
    if (!sRefusal.empty())
    {
        SetError(pWrapper, ACTION_NOT_IMPLEMENTED, sRefusal.c_str());
        return;
    }
    // An interrupted network heal must not be resumed after the reload that follows.
    FileUtils::DelFile(kHealInProgress);
    // The error form says that nothing was stored; a success names what was skipped, if anything.
    std::string sSkipped;
    if (bMerge)
    {
        UserData::TakeRefusal();
        if (!pEngine->m_pUserData->MergeUpdates(sUserData, true, &sSkipped))
        {
            const char* sMergeRefusal = UserData::TakeRefusal();
            SetError(pWrapper, ACTION_BAD_REQUEST, sMergeRefusal ? sMergeRefusal : "error: not merged");
            return;
        }
    }
    else
        LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::ModifyUserData nothing to merge");
    // The merge is saved soon (MergeUpdates), and the reload that follows saves it too, waiting for
    // a flash that refuses it: the change, kept in memory, is not lost.
    if (pWrapper->m_Variable_int_Find("Reload", 1) == 1 && pEngine->m_pAlarmManager)
        pEngine->m_pAlarmManager->AddRelativeAlarm(1, pEngine, JobHandler_Hubrix::ALARM_DELAYED_RELOAD,
                                                   const_cast<char*>("ModifyUserData"), false, false);
    // Always present, empty when everything was stored: a declared output the handler leaves out
    // would be filled in from its state variable.
    pWrapper->AddResponse("UserData", "{}");
    pWrapper->AddResponse("Skipped", sSkipped.c_str());
}

void GetVariable(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    const char* sService = pWrapper->m_Variable_Find("Service", false);
    const char* sVariable = pWrapper->m_Variable_Find("Variable", false);
    std::string sValue;
    {
        KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        Device_Basic* pDevice = ActionDevice(pEngine, pWrapper);
        if (!pDevice || !sService || !sVariable)
        {
            SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid Device");
            return;
        }
        // Copied under the lock: a change from another thread may free the text.
        const char* sStored = pDevice->GetVariable(sService, sVariable, false);
        if (!sStored)
        {
            SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid variable");
            return;
        }
        sValue = sStored;
    }
    // A secret leaves the controller only as "***", as with the variable request.
    if (!sValue.empty() && SecretMask::IsSecretName(sVariable))
        sValue = SecretMask::kMask;
    pWrapper->AddResponse("Value", sValue.c_str());
}

void SetVariable(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    UserData* pUserData = pEngine->m_pUserData;
    const char* sService = pWrapper->m_Variable_Find("Service", false);
    const char* sVariable = pWrapper->m_Variable_Find("Variable", false);
    const char* sValue = pWrapper->m_Variable_Find("Value", false);
    Device_Basic* pDevice = nullptr;
    {
        KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        pDevice = ActionDevice(pEngine, pWrapper);
    }
    if (!sVariable || !sValue)
    {
        SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid Device");
        return;
    }
    // The setters keep the document's rules (UTF-8, the size limit) and say why they refused.
    UserData::TakeRefusal();
    bool bSet = true;
    if (pDevice && sService)
        pDevice->SetVariable(sService, sVariable, sValue);
    // The device, scene, room and section lists point into the document's objects and arrays:
    // replacing one of those with a text would leave them on freed memory. Only texts and numbers
    // may be set from here, as with the variable request.
    else if (pDevice)
        bSet = pUserData->SetDeviceAttributeInDB(pDevice, sVariable, sValue);
    // Not under "Variable": a new "ModeSetting" goes through the devices' change path.
    else if ((bSet = pUserData->SetTag(sVariable, sValue, false)))
        pUserData->DataIsDirty("TopAttribute", true);
    if (const char* sRefusal = UserData::TakeRefusal())
        SetError(pWrapper, ACTION_BAD_REQUEST, sRefusal);
    else if (!bSet)
        SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid variable");
}

// GetStatus and GetActions: the request handler's answer as the output argument sOutput.
void RunRequestHandler(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper, bool bStatus, const char* sOutput)
{
    hxc listArguments(nullptr, false, 5);
    pWrapper->ConvertArguments(&listArguments);
    const char* sFormat = pWrapper->m_Variable_Find("DataFormat", false);
    std::string sType = sFormat ? sFormat : "json";
    const std::string sInputFormat = sType;
    char* pAnswer = nullptr;
    int iAnswerLength = 0;
    if (bStatus)
        pEngine->REQ_Status("", &listArguments, sInputFormat.c_str(), pAnswer, iAnswerLength, sType);
    else
        pEngine->REQ_Actions("", &listArguments, sInputFormat.c_str(), pAnswer, iAnswerLength, sType);
    if (pAnswer)
    {
        const std::string sAnswer(pAnswer, size_t(iAnswerLength));
        free(pAnswer);
        pWrapper->AddResponse(sOutput, sAnswer.c_str());
    }
    listArguments.Free(true);
}

void DeleteDevice(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    Device_Basic* pDevice = nullptr;
    {
        KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        const char* sDeviceNum = pWrapper->m_Variable_Find("DeviceNum", false);
        if (sDeviceNum)
            pDevice = pEngine->m_pUserData->m_hxc_Device_Basic_Find(atoi(sDeviceNum));
        if (!pDevice)
        {
            const char* sUDN = pWrapper->m_Variable_Find("UDN", false);
            Device_Hubrix* pDevice_Hubrix = sUDN ? pEngine->m_hxc_Device_Hubrix_ByUDN(sUDN) : nullptr;
            pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
        }
        // A deleted device stays in memory but no longer exists for anyone.
        if (pDevice && pDevice->m_bDeleted)
            pDevice = nullptr;
    }
    if (!pDevice)
    {
        SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid device");
        return;
    }
    LoggerWrapper::GetInstance()->Write(22, "JobHandler_Hubrix::DeleteDevice %d", pDevice->m_iDevice_Num);
    // Not under "Variable": the deletion takes the job mutex before it.
    pDevice->Delete(true);
}

// The scene that SceneNum names, or null with the request's error set.
// The scene named by "SceneNum", held (found and held under "Variable") until held goes, so that a
// request deleting it meanwhile cannot free it under this one.
Scene* ActionScene(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper, std::optional<Scene::Held>& held)
{
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    Scene* pScene = pEngine->m_pUserData->m_hxc_Scene_Find(pWrapper->m_Variable_int_Find("SceneNum", 0));
    if (!pScene)
        SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid Scene");
    held.emplace(pScene);
    return pScene;
}

void RunScene(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    std::optional<Scene::Held> held;
    Scene* pScene = ActionScene(pEngine, pWrapper, held);
    if (!pScene)
        return;
    const char* sAbortCategories = pWrapper->m_Variable_Find("AbortCategories", false);
    if (sAbortCategories && pScene->ContainsCategories(sAbortCategories))
    {
        SetError(pWrapper, ACTION_BAD_REQUEST, "Scene categories");
        return;
    }
    // The alarm thread runs it and does not skip secure devices.
    if (pWrapper->m_Variable_int_Find("RunAsync", 0) == 1 && pEngine->m_pAlarmManager)
        pEngine->m_pAlarmManager->AddRelativeAlarm(0, pEngine, JobHandler_Hubrix::ALARM_RUN_SCENE, pScene, false,
                                                   false);
    else
        pScene->RunScene(pWrapper->m_Variable_int_Find("SkipSecure", 0) == 1, nullptr, nullptr, nullptr);
    pScene->ForceSuccess(10);
}

void SceneOff(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    std::optional<Scene::Held> held;
    if (Scene* pScene = ActionScene(pEngine, pWrapper, held))
        pScene->SceneOff();
}

void RunLua(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sCode = pWrapper->m_Variable_Find("Code", false);
    if (!sCode)
    {
        SetError(pWrapper, ACTION_BAD_REQUEST, "No code");
        return;
    }
    LuaInterface* pLua = nullptr;
    const int iDevice_Num = pWrapper->m_Variable_int_Find("DeviceNum", 0);
    {
        KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        if (iDevice_Num != 0)
        {
            Device_Hubrix* pDevice_Hubrix = pEngine->m_hxc_Device_Hubrix_Find(iDevice_Num);
            Device_Interface* pInterface = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Interface : nullptr;
            pLua = pInterface ? pInterface->m_pLuaInterface : nullptr;
            if (!pLua)
            {
                pLog->Write(1, "JobHandler_Hubrix::RunLua can't find device interface");
                SetError(pWrapper, ACTION_BAD_REQUEST, "Bad device");
                return;
            }
        }
        else
        {
            pLua = pEngine->m_pLuaInterface_Global;
            if (!pLua)
            {
                pLog->Write(1, "JobHandler_Hubrix::RunLua no global lua interface");
                SetError(pWrapper, ACTION_BAD_REQUEST, "No interface");
                return;
            }
        }
    }
    // The Lua call takes the interface's lock and, inside it, "Variable": it runs without
    // "Variable" held here.
    if (!pLua->RunCode(sCode))
    {
        // The code may carry passwords: only its length goes into the log.
        pLog->Write(1, "JobHandler_Hubrix::RunLua failed: %d bytes of code", int(strlen(sCode)));
        SetError(pWrapper, ACTION_BAD_REQUEST, "Code failed");
    }
}

std::string ConvertTemperatureText(const std::string& sValue, bool bToFahrenheit)
{
    return StringUtils::ftos(ConvertTemperature(strtod(sValue.c_str(), nullptr), bToFahrenheit), 2);
}

// The three comma-separated numbers of AllSetpoints (a missing one reads as 0), each converted.
std::string ConvertAllSetpoints(const std::string& sValue, bool bToFahrenheit)
{
    std::string sResult;
    unsigned int iPos = 0;
    for (int i = 0; i < 3; ++i)
    {
        // Past the end the piece is "".
        const std::string sPiece = StringUtils::Tokenize(sValue, ",", iPos, false);
        sResult += (i ? "," : "") + ConvertTemperatureText(sPiece, bToFahrenheit);
    }
    return sResult;
}

void SetTemperatureFormat(JobHandler_Hubrix* pEngine, UPnPActionWrapper* pWrapper)
{
    UserData* pUserData = pEngine->m_pUserData;
    const char* sFormat = pWrapper->m_Variable_Find("Format", false);
    const bool bFahrenheit = pUserData->m_bFahrenheit;
    if (!sFormat || !((sFormat[0] == 'F' && !bFahrenheit) || (sFormat[0] == 'C' && bFahrenheit)))
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::SetTemperatureFormat usef:%d now %s", int(bFahrenheit),
                                            LogText(sFormat));
        SetError(pWrapper, ACTION_BAD_REQUEST, "Failed to change");
        return;
    }
    const bool bToFahrenheit = sFormat[0] == 'F';

    // What to convert, read under the lock; written afterwards through the change path, which
    // must not run under "Variable" held here.
    struct Change
    {
        Device_Basic* pDevice;
        const char* sService;
        const char* sVariable;
        std::string sValue;
    };
    std::vector<Change> vectChanges;
    {
        KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        pUserData->m_bFahrenheit = bToFahrenheit;
        pUserData->SetTag("TemperatureFormat", bToFahrenheit ? "F" : "C", true);
        hxc& devices = pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (!pDevice || pDevice->m_bDeleted)
                continue;
            for (const char* sService : {kTemperatureSensor, kSetpointHeat, kSetpointCool, kSetpoint})
            {
                const char* sVariable = sService == kTemperatureSensor ? "CurrentTemperature" : "CurrentSetpoint";
                const char* sValue = pDevice->GetVariable(sService, sVariable, false);
                if (sValue && sValue[0])
                    vectChanges.push_back({pDevice, sService, sVariable, ConvertTemperatureText(sValue, bToFahrenheit)});
            }
            const char* sAll = pDevice->GetVariable(kSetpoint, "AllSetpoints", false);
            if (sAll && sAll[0])
                vectChanges.push_back({pDevice, kSetpoint, "AllSetpoints", ConvertAllSetpoints(sAll, bToFahrenheit)});
        }
    }
    for (const Change& change : vectChanges)
        change.pDevice->SetVariable(change.sService, change.sVariable, change.sValue.c_str());
}
}  // namespace

void JobHandler_Hubrix::HandleActionRequest(UPnPActionWrapper* pWrapper)
{
    if (!pWrapper || !pWrapper->m_pUpnp_Action_Request)
        return;
    if (!pWrapper->ServiceEquals(kGateway))
    {
        LoggerWrapper::GetInstance()->Write(
            2, "JobHandler_Hubrix::HandleActionRequest can't handle service: %s",
            LogText(UpnpActionRequest_get_ServiceID_cstr(pWrapper->m_pUpnp_Action_Request)));
        SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid service/action/device");
        return;
    }
    // Every gateway action works on the installation's document.
    if (!m_pUserData)
        return;
    if (pWrapper->ActionEquals("GetUserData"))
        GetUserData(this, pWrapper);
    else if (pWrapper->ActionEquals("ModifyUserData"))
        ModifyUserData(this, pWrapper);
    else if (pWrapper->ActionEquals("SetHouseMode"))
        SetHouseMode_Breach(pWrapper, 0);
    else if (pWrapper->ActionEquals("SetGeoFence"))
        SetGeofence(pWrapper);
    else if (pWrapper->ActionEquals("GetVariable"))
        GetVariable(this, pWrapper);
    else if (pWrapper->ActionEquals("SetVariable"))
        SetVariable(this, pWrapper);
    else if (pWrapper->ActionEquals("GetStatus"))
        RunRequestHandler(this, pWrapper, true, "Status");
    else if (pWrapper->ActionEquals("GetActions"))
        RunRequestHandler(this, pWrapper, false, "Actions");
    else if (pWrapper->ActionEquals("CreateDevice"))
        CreateDevice(pWrapper);
    else if (pWrapper->ActionEquals("DeleteDevice"))
        DeleteDevice(this, pWrapper);
    else if (pWrapper->ActionEquals("CreatePlugin"))
        CreatePlugin(pWrapper);
    else if (pWrapper->ActionEquals("DeletePlugin"))
        DeletePlugin(pWrapper);
    else if (pWrapper->ActionEquals("CreatePluginDevice"))
        CreatePluginDevice(pWrapper);
    else if (pWrapper->ActionEquals("ImportUpnpDevice"))
        ImportUpnpDevice(pWrapper);
    else if (pWrapper->ActionEquals("ProcessChildDevices"))
        ProcessChildDevices(pWrapper);
    else if (pWrapper->ActionEquals("RunScene"))
        RunScene(this, pWrapper);
    else if (pWrapper->ActionEquals("SceneOff"))
        SceneOff(this, pWrapper);
    else if (pWrapper->ActionEquals("RunLua"))
        RunLua(this, pWrapper);
    else if (pWrapper->ActionEquals("Reload"))
        Reload("UPNP Action", true);
    else if (pWrapper->ActionEquals("LogIpRequest"))
        LogIpRequest(pWrapper);
    else if (pWrapper->ActionEquals("SetTemperatureFormat"))
        SetTemperatureFormat(this, pWrapper);
}

void JobHandler_Hubrix::SetGeofence(UPnPActionWrapper* pWrapper)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iUser = pWrapper->m_Variable_int_Find("userId", 0);
    const int iGeofence = pWrapper->m_Variable_int_Find("GeofenceId", 0);
    const int iDevice = pWrapper->m_Variable_int_Find("deviceId", 0);
    const char* sEvent = pWrapper->m_Variable_Find("event", false);
    const bool bEnter = sEvent && strcmp(sEvent, "Enter") == 0;

    bool bHome = false;
    std::vector<Scene*> vectScenes;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pGeoTag = m_pUserData->GetGeoFence(iUser, iGeofence);
        if (!pGeoTag)
        {
            pLog->Write(1, "JobHandler_Hubrix::SetGeofence unknown user: %d id: %d device: %d", iUser, iGeofence,
                        iDevice);
            return;
        }
        if (sEvent)
        {
            json_object* pOld = nullptr;
            json_object_object_get_ex(pGeoTag, "status", &pOld);
            const char* sOld = pOld ? json_object_get_string(pOld) : nullptr;
            UserData::TakeRefusal();
            if (const char* sRefusal =
                    m_pUserData->AdmitText("JobHandler_Hubrix::SetGeofence", "status", sEvent, sOld ? strlen(sOld) : 0))
            {
                SetError(pWrapper, ACTION_BAD_REQUEST, sRefusal);
                UserData::TakeRefusal();
                return;
            }
            json_object_object_add(pGeoTag, "status", json_object_new_string(sEvent));
        }
        json_object* pIsHome = nullptr;
        bHome = json_object_object_get_ex(pGeoTag, "ishome", &pIsHome) && json_object_is_type(pIsHome, json_type_int) &&
                json_object_get_int(pIsHome) != 0;
        for (int i = 0; i < m_pUserData->m_hxc_Scene.m_iCount; ++i)
            if (auto* pScene = static_cast<Scene*>(m_pUserData->m_hxc_Scene.m_pPointers[i]))
                vectScenes.push_back(pScene);
    }
    // Scenes run their actions through the action router: not under "Variable" held here.
    for (Scene* pScene : vectScenes)
        pScene->SetGeofence(iUser, sEvent, iGeofence);
    pLog->Write(7, "JobHandler_Hubrix::SetGeofence user: %d isenter %d id %d device %d ishome %d", iUser, int(bEnter),
                iGeofence, iDevice, int(bHome));

    if (bHome)
    {
        std::string sFlag;
        {
            KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
            if (json_object* pUser = m_pUserData->GetUser(iUser))
                json_object_object_add(pUser, "ishome", json_object_new_int(bEnter ? 1 : 0));
            // An integer or a text; missing reads as "".
            const char* s = json_object_get_string(SceneJson::Member(
                m_pUserData->m_pJson_Root, bEnter ? "homeStateAnyUserAtHome" : "awayStateAllUserNotAtHome"));
            sFlag = s ? s : "";
        }
        int iMode = 0;
        if (sFlag.compare(0, 1, "1") != 0)
            pLog->Write(35, "JobHandler_Hubrix::SetGeofence user: %d flag %s nothing to do", iUser, sFlag.c_str());
        else if (bEnter && m_pUserData->m_cHouseMode != 1)
        {
            pLog->Write(7, "JobHandler_Hubrix::SetGeofence user: %d at home", iUser);
            iMode = 1;
        }
        else if (!bEnter && m_pUserData->m_cHouseMode != 2 && m_pUserData->AllUsersHome(false))
        {
            pLog->Write(7, "JobHandler_Hubrix::SetGeofence user: %d all away", iUser);
            iMode = 2;
        }
        // Through the action router, so that the mode-change delay applies.
        if (iMode != 0)
        {
            hxc arguments(nullptr, false, 1);
            arguments.Assign(strdup(std::to_string(iMode).c_str()), 0, "Mode", false, 0);
            RunActionAndRelease(nullptr, kGateway, "SetHouseMode", &arguments);
            arguments.Free(true);
        }
    }
    m_pUserData->DataIsDirty("geofence", true);
}

bool JobHandler_Hubrix::CheckAndGetNameIfExist(const std::string& sName, std::string& sNewName, Device_Basic* pDevice)
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    bool bExists = false;
    long iHighest = 0;
    hxc* pDevices = m_pUserData ? &m_pUserData->m_hxc_Device_Basic : nullptr;
    for (int i = 0; pDevices && i < pDevices->m_iCount; ++i)
    {
        Device_Basic* pOther = static_cast<Device_Basic*>(pDevices->m_pPointers[i]);
        // A deleted device waits in memory for the restart only: its name is free again.
        if (!pOther || pOther == pDevice || pOther->m_bDeleted)
            continue;
        if (pOther->m_sDescription == sName)
            bExists = true;
        std::string sBase;
        long iNumber = 0;
        StringUtils::GetBaseAndNumber(pOther->m_sDescription, sBase, iNumber);
        if (sBase == sName && iNumber > iHighest)
            iHighest = iNumber;
    }
    sNewName = bExists ? StringUtils::GetNewName(sName, iHighest) : sName;
    return bExists;
}
}  // namespace HX
