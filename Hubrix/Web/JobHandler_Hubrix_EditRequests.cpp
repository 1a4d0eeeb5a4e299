// The requests that edit the installation: "device" (rename, move, delete one device, or the root
// description), "room" (create, rename, delete) and "scene" (create, list, rename, delete, and the
// recording of a scene from actions run by hand).
//
// Each change is made in place in the user data and its short data, then written at once, and the
// load time moves so that clients fetch everything again. Device renames and every room request
// also restart the engine a second later: the root description, the short data and everything
// else built from the user data at start-up is built again by the next start.
//
// Numbers in the parameters ("device", "room", "section", "scene", "seconds", "number") are taken
// only as plain decimal digits; anything else fails the request before it changes anything.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/SecretSwap.h"
#include "UserData/UserData.h"
#include "UserData/UserDataShape.h"
#include "Engine/RequestAnswer.h"
#include "Engine/RequestParameters.h"
#include "Web/hxvd.h"

namespace
{
bool EditTextEquals(const char* s, const char* sText)
{
    return s && strcmp(s, sText) == 0;
}

// True for a non-empty run of decimal digits that fits an int; its value in iValue.
bool ReadNumber(const char* s, int& iValue)
{
    if (!s || !*s || strspn(s, "0123456789") != strlen(s))
        return false;
    errno = 0;
    const long n = strtol(s, nullptr, 10);
    if (errno != 0 || n > INT_MAX)
        return false;
    iValue = int(n);
    return true;
}

// An absent parameter counts as valid; a present one must be a number.
bool AbsentOrNumber(const char* s, int& iValue)
{
    return !s || ReadNumber(s, iValue);
}

using HX::SceneJson::Member;

// Puts pValue (whose reference the array takes) in place of pOld, or at the end when pOld is not
// in the array. The old element's reference is given back.
void ReplaceOrAppend(json_object* pArray, json_object* pOld, json_object* pValue)
{
    const int i = pOld ? HX::JobHandler_Hubrix::json_object_array_find(pArray, pOld) : -1;
    if (i >= 0)
        json_object_array_put_idx(pArray, size_t(i), pValue);
    else
        json_object_array_add(pArray, pValue);
}

// Takes every element that is pNode itself out of the array (the reference of each is given
// back). Nothing reads these arrays by position, and a null left in place would be listed to every
// client and stored for good.
void TakeOut(json_object* pArray, json_object* pNode)
{
    for (size_t i = 0; pArray && pNode && i < json_object_array_length(pArray);)
        if (json_object_array_get_idx(pArray, i) == pNode)
            json_object_array_del_idx(pArray, i, 1);
        else
            ++i;
}
}  // namespace

namespace HX
{
namespace
{
// The request's usual "ERROR", followed by why: a change the document's rules refuse (nothing
// changed), or a save that failed.
int Refused(const char* sRefusal, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    HX::SetRequestError(pAnswer, iAnswerLength, sAnswerType, sRefusal);
    return 1;
}

// What every successful edit ends with: a new load time, "OK", and the document saved soon (one
// write for a burst of edits; the request does not wait for the flash); scenes mark it dirty
// (raising the versions), devices and rooms raise the variables version. "OK" means applied: an
// edit made while the flash refuses the saves is refused before it changes anything (EditRefused).
void ChangeEnding(UserData* pUserData, const char* sKind, char*& pAnswer, int& iAnswerLength,
                  std::string& sAnswerType)
{
    pUserData->m_tLoadTime = int32_t(KolderClock::Now());
    const bool bScene = strcmp(sKind, "scene") == 0;
    if (bScene)
        pUserData->DataIsDirty("scene", true);
    pUserData->SaveSoon();
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "OK", nullptr);
    if (!bScene)
        pUserData->m_iDataVersion_Variables_incr(sKind);
}

// True (the request answered with the reason) when the flash is known to refuse the saves: an
// edit of the house is then refused whole, nothing applied, so that a client retrying the error
// never applies it twice (two scenes from one create).
bool EditRefused(UserData* pUserData, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    const std::string sRefusal = pUserData ? pUserData->EditRefusal() : std::string();
    if (sRefusal.empty())
        return false;
    LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix edit refused: %s", sRefusal.c_str());
    Refused(sRefusal.c_str(), pAnswer, iAnswerLength, sAnswerType);
    return true;
}

// The first refusal of the names a request would store (null ones pass): a room's or scene's name,
// or a room given by name, which the request may create.
const char* NamesRefusal(UserData* pUserData, const char* sWhere, std::initializer_list<const char*> names)
{
    for (const char* sName : names)
        if (const char* sRefusal = sName && pUserData ? pUserData->AdmitName(sWhere, sName) : nullptr)
            return sRefusal;
    return nullptr;
}

// The document's "scenes" array, made when the document has none; null without a document.
json_object* ScenesArray(UserData* pUserData)
{
    if (!pUserData->m_pJson_Scenes && pUserData->m_pJson_Root)
    {
        if (!HX::SceneJson::ArrayMember(pUserData->m_pJson_Root, "scenes"))
            json_object_object_add(pUserData->m_pJson_Root, "scenes", json_object_new_array());
        Device_Basic::HoldJson(pUserData->m_pJson_Scenes, HX::SceneJson::ArrayMember(pUserData->m_pJson_Root, "scenes"));
    }
    return pUserData->m_pJson_Scenes;
}

// The recorded gateway actions carry device 0; a scene names the controller with the text "0".
void GatewayAsText(json_object* pRecorded)
{
    for (size_t i = 0, n = json_object_array_length(pRecorded); i < n; ++i)
    {
        json_object* pAction = Member(json_object_array_get_idx(pRecorded, i), "action");
        json_object* pDevice = Member(pAction, "device");
        if (json_object_is_type(pDevice, json_type_int) && json_object_get_int(pDevice) == 0)
            json_object_object_add(pAction, "device", json_object_new_string("0"));
    }
}
}  // namespace

int JobHandler_Hubrix::REQ_Device(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                  int& iAnswerLength, std::string& sAnswerType)
{
    auto* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const char* sDevice = Parameter(pParameters, "device");
    const char* sAction = Parameter(pParameters, "action");
    if (!sDevice && g_pDeviceDescription && g_iDeviceDescriptionSize > 0)
    {
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, g_pDeviceDescription,
                             size_t(g_iDeviceDescriptionSize), "xml");
        return 1;
    }

    int iDevice = 0, iSection = 0;
    Device_Basic* pDevice =
        m_pUserData && ReadNumber(sDevice, iDevice) ? m_pUserData->m_hxc_Device_Basic_Find(iDevice) : nullptr;
    const bool bDelete = EditTextEquals(sAction, "delete");
    const bool bRename = EditTextEquals(sAction, "rename");
    if (!pDevice || !(bDelete || bRename))
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_Device can't find device %s=%p or action %s", sDevice ? sDevice : "",
                    static_cast<void*>(pDevice), sAction ? sAction : "");
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERROR", nullptr);
        return 1;
    }
    const char* sSection = Parameter(pParameters, "section");
    if (bRename && !AbsentOrNumber(sSection, iSection))
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_Device bad section %s", sSection);
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERROR", nullptr);
        return 1;
    }

    if (EditRefused(m_pUserData, pAnswer, iAnswerLength, sAnswerType))
        return 1;
    if (bRename)
    {
        UserData::TakeRefusal();
        if (const char* sRefusal = NamesRefusal(m_pUserData, "JobHandler_Hubrix::REQ_Device",
                                                {Parameter(pParameters, "name"), Parameter(pParameters, "room")}))
            return Refused(sRefusal, pAnswer, iAnswerLength, sAnswerType);
    }
    if (bDelete)
    {
        // The deletion takes the engine's job mutex, which comes before "Variable".
        lock.Release();
        pDevice->Delete(true);
        lock.Relock();
    }
    else
    {
        const char* sName = Parameter(pParameters, "name");
        const char* sRoom = Parameter(pParameters, "room");
        if (sName && *sName)
            pDevice->m_sDescription_set(sName, true);
        // The name made unique (a number appended) can still be refused: then nothing moves.
        if (const char* sRefusal = UserData::TakeRefusal())
            return Refused(sRefusal, pAnswer, iAnswerLength, sAnswerType);
        if (sRoom)
            pDevice->m_iRoom_Num_set(m_pUserData->FetchOrCreateRoom(sRoom, sSection, true), true);
        // The reason text is not owned by the alarm.
        m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_DELAYED_RELOAD, const_cast<char*>("Device Change"), false,
                                          false);
    }
    ChangeEnding(m_pUserData, "device", pAnswer, iAnswerLength, sAnswerType);
    return 1;
}

int JobHandler_Hubrix::REQ_Room(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                int& iAnswerLength, std::string& sAnswerType)
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const char* sAction = Parameter(pParameters, "action");
    const char* sName = Parameter(pParameters, "name");
    const char* sRoom = Parameter(pParameters, "room");
    const char* sSection = Parameter(pParameters, "section");
    bool bSuccess = false;
    int iRoom = 0, iSection = 0;
    const bool bNumbers = AbsentOrNumber(sRoom, iRoom) && AbsentOrNumber(sSection, iSection);
    const bool bNaming = EditTextEquals(sAction, "create") || EditTextEquals(sAction, "rename");
    if (const char* sRefusal = bNaming ? NamesRefusal(m_pUserData, "JobHandler_Hubrix::REQ_Room", {sName}) : nullptr)
        return Refused(sRefusal, pAnswer, iAnswerLength, sAnswerType);
    if ((bNaming || EditTextEquals(sAction, "delete")) && EditRefused(m_pUserData, pAnswer, iAnswerLength, sAnswerType))
        return 1;
    if (!m_pUserData || !sAction || !bNumbers)
    {
        // failure
    }
    else if (EditTextEquals(sAction, "create"))
    {
        if (sName)
        {
            m_pUserData->FetchOrCreateRoom(sName, nullptr, true);
            bSuccess = true;
        }
    }
    else if (EditTextEquals(sAction, "rename") || EditTextEquals(sAction, "delete"))
    {
        json_object* pShortRooms = HX::SceneJson::ArrayMember(m_pUserData->m_pJson_Short, "rooms");
        json_object* pRooms = HX::SceneJson::ArrayMember(m_pUserData->m_pJson_Root, "rooms");
        int iShort = -1, iLong = -1;
        json_object* pShortRoom = sRoom ? GetArrayWithId(pShortRooms, iRoom, &iShort) : nullptr;
        json_object* pRoomObject = sRoom ? GetArrayWithId(pRooms, iRoom, &iLong) : nullptr;
        if (pShortRoom && pRoomObject)
        {
            int iSlot = -1, iExtra = 0;
            void* pListed = m_pUserData->m_hxc_Room.GetInt(iRoom, &iSlot, &iExtra);
            if (EditTextEquals(sAction, "delete"))
            {
                TakeOut(pShortRooms, pShortRoom);
                TakeOut(pRooms, pRoomObject);
                if (pListed)
                    m_pUserData->m_hxc_Room.RemoveSlot(iSlot);
                hxc& devices = m_pUserData->m_hxc_Device_Basic;
                for (int i = 0; i < devices.m_iCount; ++i)
                {
                    auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
                    if (pDevice && !pDevice->m_bDeleted && pDevice->m_iRoom_Num == iRoom)
                        pDevice->m_iRoom_Num_set(0, true);
                }
                bSuccess = true;
            }
            else
            {
                if (sName)
                {
                    for (json_object* pObject : {pShortRoom, pRoomObject})
                        json_object_object_add(pObject, "name", json_object_new_string(sName));
                    if (pListed)
                        m_pUserData->m_hxc_Room.UpdateSlot(iSlot, pListed, -1, sName, iExtra);
                    bSuccess = true;
                }
                if (iSection != 0)
                {
                    for (json_object* pObject : {pShortRoom, pRoomObject})
                        json_object_object_add(pObject, "section", json_object_new_int(iSection));
                    bSuccess = true;
                }
            }
        }
        m_pUserData->DataIsDirty("Changed room", true);
    }

    // Whatever happened, the engine starts again with the rooms as they now are.
    m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_DELAYED_RELOAD, const_cast<char*>("Room Change"), false, false);
    if (!bSuccess)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_Room");
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERROR", nullptr);
        return 1;
    }
    ChangeEnding(m_pUserData, "room", pAnswer, iAnswerLength, sAnswerType);
    return 1;
}

namespace
{
// What a step of the scene request came to: it failed (the usual "ERROR"), it changed the document
// (saved and answered "OK"), or it answered the request itself.
enum class SceneOutcome
{
    Failed,
    Changed,
    Answered
};

// "delete" and "rename": the scene leaves the document, or takes its new name and room.
bool DeleteOrRenameScene(UserData* pUserData, json_object* pShortScenes, bool bDelete, Scene* pScene,
                         const char* sName, const char* sRoom)
{
    if (!pScene || !(bDelete || sName))
        return false;
    const int iRoom = !bDelete && sRoom ? pUserData->FetchOrCreateRoom(sRoom, nullptr, true) : 0;
    json_object* pNode = pScene->m_pJson;
    json_object* pShort = pScene->m_pJson_ShortData;
    if (bDelete)
    {
        // The scene leaves service before its node leaves the document (it holds the node).
        pUserData->RetireScene(pScene);
        TakeOut(pUserData->m_pJson_Scenes, pNode);
        TakeOut(pShortScenes, pShort);
        return true;
    }
    for (json_object* pArray : {pUserData->m_pJson_Scenes, pShortScenes})
    {
        json_object* pOwn = pArray == pShortScenes ? pShort : pNode;
        for (size_t i = 0; pArray && i < json_object_array_length(pArray); ++i)
        {
            json_object* pElement = json_object_array_get_idx(pArray, i);
            if (!pElement || pElement != pOwn)
                continue;
            json_object_object_add(pElement, "name", json_object_new_string(sName));
            if (sRoom)
                json_object_object_add(pElement, "room", json_object_new_int(iRoom));
        }
    }
    return true;
}

// "deleterecord": entries keep the position they had when recorded, a deleted one leaves its
// place empty.
bool DeleteRecordedEntry(json_object* pRecorded, const char* sNumber, int iNumber)
{
    for (size_t i = 0; pRecorded && sNumber && i < json_object_array_length(pRecorded); ++i)
    {
        json_object* pId = Member(json_object_array_get_idx(pRecorded, i), "id");
        if (pId && json_object_get_int(pId) == iNumber)
        {
            json_object_array_put_idx(pRecorded, i, nullptr);
            return true;
        }
    }
    return false;
}

// "saverecord": the recorded actions become the groups of a new scene, and the recording ends.
SceneOutcome SaveRecording(JobHandler_Hubrix& hx, UserData* pUserData, const char* sName,
                           const char* sRoom, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    // The recorded actions become the scene's groups: they keep the document's rules too.
    json_object* pRecorded = hx.m_pJson_RecordedActions;
    const char* sRefusal =
        pRecorded ? pUserData->AdmitJson("JobHandler_Hubrix::REQ_Scene", pRecorded, nullptr) : nullptr;
    if (sRefusal)
    {
        Refused(sRefusal, pAnswer, iAnswerLength, sAnswerType);
        return SceneOutcome::Answered;
    }
    if (!hx.m_pJson_RecordedActions || json_object_array_length(hx.m_pJson_RecordedActions) == 0 ||
        !ScenesArray(pUserData))
        return SceneOutcome::Failed;
    const int iScene_Num = pUserData->m_iScene_Num_Next++;
    const int iRoom = sRoom ? pUserData->FetchOrCreateRoom(sRoom, nullptr, true) : 0;
    json_object* pJson = json_object_new_object();
    json_object_object_add(pJson, "id", json_object_new_int(iScene_Num));
    if (sName)
        json_object_object_add(pJson, "name", json_object_new_string(sName));
    if (sRoom)
        json_object_object_add(pJson, "room", json_object_new_int(iRoom));
    json_object_object_add(pJson, "groups", json_object_new_array());
    json_object_array_add(pUserData->m_pJson_Scenes, pJson);
    auto* pScene = new Scene(&hx, iScene_Num, pJson);
    GatewayAsText(hx.m_pJson_RecordedActions);
    pScene->ConvertAdvancedScene(hx.m_pJson_RecordedActions);
    json_object* pShort = UserData::NewShortScene(iScene_Num, sName, json_object_new_int(iRoom));
    pUserData->ServeScene(pScene, pShort, nullptr);
    json_object_put(pShort);
    json_object_put(hx.m_pJson_RecordedActions);
    hx.m_pJson_RecordedActions = nullptr;
    hx.m_bRecordingScene = false;
    return SceneOutcome::Changed;
}

// "create": the scene given as JSON takes the place of the one with its id, or is added with the
// next number.
SceneOutcome CreateScene(JobHandler_Hubrix& hx, UserData* pUserData, const char* sJson,
                         char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    auto* pLog = LoggerWrapper::GetInstance();
    // A text that does not parse, or that the parser would change (a lone surrogate), is
    // answered with its reason.
    UserData::TakeRefusal();
    json_object* pJson = sJson ? UserData::ParseClientJson("JobHandler_Hubrix::REQ_Scene", sJson) : nullptr;
    if (!json_object_is_type(pJson, json_type_object) || !ScenesArray(pUserData))
    {
        pLog->Write(1, "JobHandler_Hubrix::REQ_Scene create bad json %d bytes", sJson ? int(strlen(sJson)) : 0);
        const bool bObject = json_object_is_type(pJson, json_type_object);
        if (pJson)
            json_object_put(pJson);
        const char* sRefusal = UserData::TakeRefusal();
        if (!sRefusal && sJson && !bObject)
            sRefusal = UserData::kRefusedNotObject;
        if (!sRefusal)
            return SceneOutcome::Failed;
        Refused(sRefusal, pAnswer, iAnswerLength, sAnswerType);
        return SceneOutcome::Answered;
    }
    // The fields the engine reads back with a type keep it, as they must in a merge: a scene whose
    // "timers" were a text would lose them at the next load.
    const std::string sShape = UserDataShape::CheckNewElement("scenes", pJson, "scene");
    if (!sShape.empty())
    {
        json_object_put(pJson);
        Refused(UserData::Refuse("JobHandler_Hubrix::REQ_Scene", "error: " + sShape), pAnswer, iAnswerLength,
                sAnswerType);
        return SceneOutcome::Answered;
    }
    json_object* pId = Member(pJson, "id");
    Scene* pOld = pId ? pUserData->m_hxc_Scene_Find(json_object_get_int(pId)) : nullptr;
    json_object* pOldNode = pOld ? pOld->m_pJson : nullptr;
    json_object* pOldShort = pOld ? pOld->m_pJson_ShortData : nullptr;
    // json-c takes any bytes into the document's texts: the scene is checked as it would
    // be written before the old one leaves service.
    if (const char* sRefusal = pUserData->AdmitJson("JobHandler_Hubrix::REQ_Scene", pJson, pOldNode))
    {
        json_object_put(pJson);
        Refused(sRefusal, pAnswer, iAnswerLength, sAnswerType);
        return SceneOutcome::Answered;
    }
    int iScene_Num = 0;
    if (pOld)
    {
        iScene_Num = pOld->m_iScene_Num;
        pUserData->RetireScene(pOld);
    }
    else
        iScene_Num = pUserData->m_iScene_Num_Next++;
    // The number as an integer, however the document gave it ("2" finds scene 2): clients compare
    // the number.
    json_object_object_add(pJson, "id", json_object_new_int(iScene_Num));
    json_object* pName = Member(pJson, "name");
    json_object* pRoom = Member(pJson, "room");
    json_object* pShort = UserData::NewShortScene(iScene_Num, pName ? json_object_get_string(pName) : nullptr,
                                                  pRoom ? json_object_new_int(SceneJson::IntOf(pRoom)) : nullptr);
    ReplaceOrAppend(pUserData->m_pJson_Scenes, pOldNode, pJson);
    pUserData->ServeScene(new Scene(&hx, iScene_Num, pJson), pShort, pOldShort);
    json_object_put(pShort);
    pLog->Write(10, "JobHandler_Hubrix::REQ_Scene created %d=%s", iScene_Num,
                SecretSwap::ClientJson(pJson, nullptr).c_str());
    return SceneOutcome::Changed;
}

// The answer of a scene listed as JSON: the recording or one scene; false when there is none.
bool AnswerSceneJson(json_object* pJson, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!pJson)
        return false;
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, SecretSwap::ClientJson(pJson, nullptr), nullptr);
    return true;
}
}  // namespace

int JobHandler_Hubrix::REQ_Scene(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                                 int& iAnswerLength, std::string& sAnswerType)
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const char* sAction = Parameter(pParameters, "action");
    const char* sScene = Parameter(pParameters, "scene");
    const char* sName = Parameter(pParameters, "name");
    const char* sRoom = Parameter(pParameters, "room");
    const char* sSeconds = Parameter(pParameters, "seconds");
    const char* sNumber = Parameter(pParameters, "number");
    UserData* pUserData = m_pUserData;
    int iScene = 0, iSeconds = 0, iNumber = 0;
    const bool bNumbers =
        AbsentOrNumber(sScene, iScene) && AbsentOrNumber(sSeconds, iSeconds) && AbsentOrNumber(sNumber, iNumber);
    const bool bRecording = m_bRecordingScene && m_pJson_RecordedActions;
    json_object* pShortScenes = pUserData ? HX::SceneJson::ArrayMember(pUserData->m_pJson_Short, "scenes") : nullptr;
    SceneOutcome eOutcome = SceneOutcome::Failed;
    const bool bNaming = EditTextEquals(sAction, "rename") || EditTextEquals(sAction, "saverecord");
    if (const char* sRefusal =
            bNaming ? NamesRefusal(pUserData, "JobHandler_Hubrix::REQ_Scene", {sName, sRoom}) : nullptr)
        return Refused(sRefusal, pAnswer, iAnswerLength, sAnswerType);
    // The actions that change the document; the recording lives in memory only.
    const bool bEdit = bNaming || EditTextEquals(sAction, "delete") || EditTextEquals(sAction, "create");
    if (bEdit && EditRefused(pUserData, pAnswer, iAnswerLength, sAnswerType))
        return 1;

    auto Changed = [](bool bChanged) { return bChanged ? SceneOutcome::Changed : SceneOutcome::Failed; };
    if (!pUserData || !sAction || !bNumbers)
    {
        // failure
    }
    else if (EditTextEquals(sAction, "delete") || EditTextEquals(sAction, "rename"))
        eOutcome = Changed(DeleteOrRenameScene(pUserData, pShortScenes, EditTextEquals(sAction, "delete"),
                                               sScene ? pUserData->m_hxc_Scene_Find(iScene) : nullptr, sName, sRoom));
    else if (EditTextEquals(sAction, "record"))
    {
        if (m_pJson_RecordedActions)
            json_object_put(m_pJson_RecordedActions);
        m_pJson_RecordedActions = json_object_new_array();
        m_bRecordingScene = true;
        eOutcome = SceneOutcome::Changed;
    }
    else if (EditTextEquals(sAction, "pause"))
    {
        if (bRecording)
        {
            json_object* pEntry = json_object_new_object();
            json_object_object_add(pEntry, "id",
                                   json_object_new_int(int(json_object_array_length(m_pJson_RecordedActions)) + 1));
            json_object_object_add(pEntry, "delay", json_object_new_int(iSeconds > 0 ? iSeconds : 1));
            json_object_array_add(m_pJson_RecordedActions, pEntry);
            eOutcome = SceneOutcome::Changed;
        }
    }
    else if (EditTextEquals(sAction, "stoprecord"))
    {
        m_bRecordingScene = false;
        eOutcome = SceneOutcome::Changed;
    }
    else if (EditTextEquals(sAction, "listrecord"))
    {
        if (AnswerSceneJson(m_pJson_RecordedActions, pAnswer, iAnswerLength, sAnswerType))
            return 1;
    }
    else if (EditTextEquals(sAction, "deleterecord"))
        eOutcome = Changed(DeleteRecordedEntry(m_pJson_RecordedActions, sNumber, iNumber));
    else if (EditTextEquals(sAction, "saverecord"))
        eOutcome = SaveRecording(*this, pUserData, sName, sRoom, pAnswer, iAnswerLength, sAnswerType);
    else if (EditTextEquals(sAction, "create"))
        eOutcome = CreateScene(*this, pUserData, Parameter(pParameters, "json"), pAnswer, iAnswerLength,
                               sAnswerType);
    else if (EditTextEquals(sAction, "list"))
    {
        Scene* pScene = sScene ? pUserData->m_hxc_Scene_Find(iScene) : nullptr;
        if (AnswerSceneJson(pScene ? pScene->m_pJson : nullptr, pAnswer, iAnswerLength, sAnswerType))
            return 1;
    }

    if (eOutcome == SceneOutcome::Answered)
        return 1;
    if (eOutcome == SceneOutcome::Failed)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQ_Scene");
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "ERROR", nullptr);
        return 1;
    }
    ChangeEnding(pUserData, "scene", pAnswer, iAnswerLength, sAnswerType);
    return 1;
}
}  // namespace HX
