// Merging a client's partial document into the user data.
//
// A client sends the members it changes: objects merge member by member, array elements are
// addressed by a key whose number after the first "_" is the element's "id" ("devices_12"), and a
// member "json_action" of an object value makes it an addition ("add") or a deletion ("del").
// A deleted array element is taken out of its array: clients address elements by id, never by
// position, and they read every element they are given, so a null in its place would break them.
//
// Ownership: the parsed request stays the caller's tree to the end. Whatever the document keeps
// of it, it keeps with a reference of its own, so releasing the request afterwards frees exactly
// what the document did not take over, and nothing is held twice.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "UserData/UserDataShape.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const char kActionKey[] = "json_action";
const char kBadSceneMarker[] = "/tmp/log/vesk//bad_scene.log";
const size_t kExcerpt = 24;  // bytes of a request shown in a log line

bool StartsWith(const char* s, const char* sPrefix)
{
    return strncmp(s, sPrefix, strlen(sPrefix)) == 0;
}

// A request may carry device passwords: a log line shows its length and first bytes only.
std::string Excerpt(const char* s)
{
    if (!s)
        return "(null)";
    const size_t n = strlen(s);
    std::string sOut = std::to_string(n) + " bytes \"" + std::string(s, n < kExcerpt ? n : kExcerpt);
    return sOut + (n > kExcerpt ? "...\"" : "\"");
}

std::string Excerpt(json_object* p)
{
    return Excerpt(json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN));
}

// Integer members may be stored as numbers or as decimal texts.
using SceneJson::IntOf;

// Takes a reference for the document and stores the value as the object's member.
void SetMember(json_object* pTarget, const char* sKey, json_object* pValue)
{
    json_object_object_add(pTarget, sKey, json_object_get(pValue));
}

// Takes the short object of a deleted scene out of the short data's scene list (the list's
// reference given back): clients list what the short data lists.
void TakeOutShortScene(json_object* pShortScenes, json_object* pShort)
{
    for (size_t i = 0; pShort && pShortScenes && i < json_object_array_length(pShortScenes);)
        if (json_object_array_get_idx(pShortScenes, i) == pShort)
            json_object_array_del_idx(pShortScenes, i, 1);
        else
            ++i;
}

// A secret that an export showed as "***" and the client sent back unchanged.
bool IsMaskedSecret(const char* sKey, json_object* pValue)
{
    return json_object_is_type(pValue, json_type_string) && strcmp(json_object_get_string(pValue), SecretMask::kMask) == 0 &&
           SecretMask::IsSecretName(sKey);
}
}  // namespace

bool UserData::MergeUpdates(const char* sText, bool bRenumber, std::string* psSkipped)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    pLog->Write(10, "UserData::MergeUpdates STARTED with %s", Excerpt(sText).c_str());
    const char* const sWhere = "UserData::MergeUpdates";
    if (psSkipped)
        psSkipped->clear();
    json_object* pRequest = ParseClientJson(sWhere, sText);
    if (!pRequest || !json_object_is_type(pRequest, json_type_object) || !m_pJson_Root)
    {
        pLog->Write(1, "UserData::MergeUpdates exception parsing %s", Excerpt(sText).c_str());
        if (pRequest)
            Refuse(sWhere, kRefusedNotObject);
        json_object_put(pRequest);
        return false;
    }
    // The parser takes any bytes into its texts: the request is checked as it would be written,
    // names of rooms, sections, scenes and devices included. A merge can replace as much as it
    // adds, so only a request that cannot fit next to the document as it is is refused for its size.
    if (AdmitJson(sWhere, pRequest, nullptr))
    {
        json_object_put(pRequest);
        return false;
    }
    // The engine's lists are built from the document's typed members: a merge that would change
    // one's type, or leave an element without its id or with a field of the wrong type, would lose
    // them at the next load. It is refused whole, before anything changes.
    const std::string sShape = UserDataShape::CheckMerge(m_pJson_Root, pRequest);
    if (!sShape.empty())
    {
        Refuse(sWhere, "error: " + sShape);
        json_object_put(pRequest);
        return false;
    }
    m_merge = MergeProgress();
    for (lh_entry* pEntry = json_object_get_object(pRequest)->head; pEntry; pEntry = pEntry->next)
    {
        json_object* pValue = static_cast<json_object*>(const_cast<void*>(lh_entry_v(pEntry)));
        MergeUpdates(pValue, pEntry, m_pJson_Root, JSON_MERGE_MERGE);
    }
    // What the document did not take over goes with the request.
    json_object_put(pRequest);
    std::string sSkipped;
    for (const std::string& s : m_merge.vectSkipped)
        sSkipped += (sSkipped.empty() ? "" : "; ") + s;
    // A retried request whose deletions went through the first time stores the rest; one that
    // stored nothing at all says so in the error form, and there is nothing to write.
    if (m_merge.iStored == 0 && !sSkipped.empty())
    {
        m_merge = MergeProgress();
        Refuse(sWhere, "error: " + sSkipped);
        return false;
    }
    const bool bStored = m_merge.iStored > 0;
    m_merge = MergeProgress();
    // A request that changes nothing ("{}", or only secrets sent back masked) writes nothing.
    if (!bStored)
    {
        pLog->Write(10, "UserData::MergeUpdates nothing to store");
        return true;
    }
    // An element may have come with its id as a text: the engine reads either, clients compare the
    // number.
    UserDataShape::IntegerIds(m_pJson_Root);
    if (bRenumber)
        FixupPrimaryKeyNumbers();
    DataIsDirty("MergeUpdates", true);
    SaveSoon();
    if (!sSkipped.empty())
        pLog->Write(1, "UserData::MergeUpdates merged, skipping %s", sSkipped.c_str());
    if (psSkipped)
        *psSkipped = sSkipped;
    return true;
}

bool UserData::MergeSkip(const MergeMember& member, const char* sWhy)
{
    m_merge.vectSkipped.push_back(member.sPath + " " + sWhy);
    return false;
}

bool UserData::MergeStored()
{
    ++m_merge.iStored;
    return true;
}

// A scene whose object the document lets go (deleted, or replaced whole) leaves service first, as
// when the scene request deletes or replaces it: it keeps its object alive for a run under way and
// is freed once idle. Its short object leaves the short data with it unless a replacement takes
// its place there.
json_object* UserData::RetireSceneOf(const MergeMember& member, json_object* pNode)
{
    if (member.pTarget != m_pJson_Scenes || !pNode)
        return nullptr;
    for (int i = 0; i < m_hxc_Scene.m_iCount; ++i)
        if (auto* pScene = static_cast<Scene*>(m_hxc_Scene.m_pPointers[i]); pScene && pScene->m_pJson == pNode)
        {
            RetireScene(pScene);
            return pScene->m_pJson_ShortData;
        }
    return nullptr;
}

// A member or element the document does not hold yet goes in as it came, less its action tags:
// the same whether it was asked to be added or only merged.
bool UserData::MergeAddNew(const MergeMember& member)
{
    StripActionTags(member.pValue, false);
    if (member.bArray)
        json_object_array_add(member.pTarget, json_object_get(member.pValue));
    else
        SetMember(member.pTarget, member.sKey, member.pValue);
    return MergeStored();
}

bool UserData::MergeAddDevice(const MergeMember& member)
{
    json_object* pValue = member.pValue;
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::MergeUpdates adding device %s", member.sKey);
    // A number that a device already has would give two devices one number: the new one takes the
    // next free number, as renumbering would give its element.
    json_object* pId = SceneJson::Member(pValue, "id");
    if (json_object_is_type(pValue, json_type_object) && pId && IntOf(pId) != 0 && m_hxc_Device_Basic_Find(IntOf(pId)))
        json_object_object_add(pValue, "id", json_object_new_int(m_iDevice_Num_Next));
    StripActionTags(pValue, false);
    bool bChanged = false;
    Device_Basic* pDevice = ParseDevice(pValue, bChanged);
    if (!pDevice)
        return MergeSkip(member, "is no device the engine can make");
    if (pDevice->m_iDevice_Num_Parent)
    {
        Device_Basic* pParent = m_hxc_Device_Basic_Find(pDevice->m_iDevice_Num_Parent);
        if (pParent && pParent != pDevice)
        {
            pDevice->m_pDevice_Basic_Parent = pParent;
            pParent->m_hxc_Device_Basic_children.Assign(pDevice, pDevice->m_iDevice_Num, nullptr, false, 0);
        }
    }
    if (json_object* pStates = SceneJson::Member(pValue, "states"))
        ParseStateList(pDevice, pStates);
    FixupNewlyCreatedDevice(pDevice);
    json_object* pObject = OutputJSON_Device(pDevice, false);
    if (!pObject)
        return MergeSkip(member, "is no device the engine can make");
    // The entry in the document is the device's own form, addressed by the device's number (the
    // key's, unless that was taken); the device keeps it as its node.
    const std::string sDeviceKey = "devices_" + std::to_string(pDevice->m_iDevice_Num);
    json_object* pHolder = json_object_new_object();
    json_object_object_add(pHolder, sDeviceKey.c_str(), pObject);
    MergeUpdates(pObject, json_object_get_object(pHolder)->head, member.pTarget, JSON_MERGE_MERGE);
    const int iIndex = UserDataShape::FindElement(member.pTarget, sDeviceKey.c_str());
    json_object* pEntryInDoc = iIndex >= 0 ? json_object_array_get_idx(member.pTarget, size_t(iIndex)) : nullptr;
    if (pEntryInDoc)
    {
        Device_Basic::HoldJson(pDevice->m_pJson_UserData, pEntryInDoc);
        Device_Basic::HoldJson(pDevice->m_pJson_States, SceneJson::Member(pEntryInDoc, "states"));
    }
    json_object_put(pHolder);
    return true;
}

bool UserData::MergeReplaceScene(const MergeMember& member, int iIndex, json_object* pExisting)
{
    json_object* pValue = member.pValue;
    json_object* pId = SceneJson::Member(pValue, "id");
    if (!pId || IntOf(pId) == 0)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "UserData::MergeUpdates received invalid scene %s",
                                                Excerpt(pValue).c_str());
        if (!FileUtils::FileExists(kBadSceneMarker))
            FileUtils::WriteBufferIntoFile(kBadSceneMarker, "", 0);
        return MergeSkip(member, "needs its id");
    }
    // A scene is always replaced whole: its parts refer to each other by position.
    const int iScene_Num = IntOf(pId);
    StripActionTags(pValue, true);
    json_object_object_add(pValue, "id", json_object_new_int(iScene_Num));
    json_object_object_add(pValue, "Timestamp", json_object_new_int(int(KolderClock::Now())));
    json_object* pOldShort = RetireSceneOf(member, pExisting);
    json_object_array_put_idx(member.pTarget, size_t(iIndex), json_object_get(pValue));
    // The new definition serves at once, as one the scene request stores: it runs, lists and
    // renames as stored whether or not the engine reloads. (A number that another element of the
    // list also carries keeps the scene that serves it until the next load.)
    if (member.pTarget == m_pJson_Scenes && m_pJobHandler && !m_hxc_Scene_Find(iScene_Num))
    {
        json_object* pName = SceneJson::Member(pValue, "name");
        json_object* pRoom = SceneJson::Member(pValue, "room");
        json_object* pShort = NewShortScene(iScene_Num, pName ? json_object_get_string(pName) : nullptr,
                                            pRoom ? json_object_new_int(IntOf(pRoom)) : nullptr);
        ServeScene(new Scene(m_pJobHandler, iScene_Num, pValue), pShort, pOldShort);
        json_object_put(pShort);
    }
    return MergeStored();
}

// Renaming or moving a device, or its polling, wake-up or dashboard settings, leave it configured;
// anything else must be sent to the device again.
void UserData::MergeReconfigureDevice(const MergeMember& member)
{
    bool bReconfigure = false;
    json_object_object_foreach(member.pValue, sMember, pMember)
    {
        if (strcmp(sMember, "states") == 0)
            bReconfigure |= json_object_is_type(pMember, json_type_object) && json_object_object_length(pMember) > 0;
        else if (strcmp(sMember, "onDashboard") != 0 && strcmp(sMember, "name") != 0 && strcmp(sMember, "room") != 0 &&
                 strcmp(sMember, "poll") != 0 && strcmp(sMember, "wakeup") != 0)
            bReconfigure = true;
    }
    Device_Basic* pDevice =
        bReconfigure ? m_hxc_Device_Basic_Find(atoi(member.sKey + strlen("devices_"))) : nullptr;
    if (pDevice)
    {
        pDevice->m_eConfigured_set(Device_Basic::CONFIGURED_NO, "merge", false);
        pDevice->SetVariable(kHaDevice, "LastUpdate", "0");
    }
}

bool UserData::MergeObject(const MergeMember& member, int iIndex, json_object* pExisting)
{
    json_object* pValue = member.pValue;
    const char* sKey = member.sKey;
    if (member.bArray && StartsWith(sKey, "states_"))
        json_object_object_del(pExisting, "pnp");
    if (member.bArray && StartsWith(sKey, "scenes_"))
        return MergeReplaceScene(member, iIndex, pExisting);
    if (!json_object_is_type(pExisting, json_type_object) && !json_object_is_type(pExisting, json_type_array))
    {
        // An object where the document holds a plain value (or null) takes its place.
        HX::LoggerWrapper::GetInstance()->Write(10, "UserData::MergeUpdates replaced non-object %s", sKey);
        StripActionTags(pValue, false);
        if (member.bArray)
            json_object_array_put_idx(member.pTarget, size_t(iIndex), json_object_get(pValue));
        else
            SetMember(member.pTarget, sKey, pValue);
        return MergeStored();
    }
    const int iStoredBefore = m_merge.iStored;
    const std::string sOuter = m_merge.sPath;
    m_merge.sPath = member.sPath;
    for (lh_entry* pChild = json_object_get_object(pValue)->head; pChild; pChild = pChild->next)
    {
        json_object* pChildValue = static_cast<json_object*>(const_cast<void*>(lh_entry_v(pChild)));
        MergeUpdates(pChildValue, pChild, pExisting, JSON_MERGE_MERGE);
    }
    m_merge.sPath = sOuter;
    // Nothing of it stored (every part skipped): the device is as it was.
    if (StartsWith(sKey, "devices_") && m_merge.iStored > iStoredBefore)
        MergeReconfigureDevice(member);
    return true;
}

bool UserData::MergeUpdates(json_object* pValue, lh_entry* pEntry, json_object* pTarget, EJsonMergeAction eAction)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    const char* sKey = static_cast<const char*>(lh_entry_k(pEntry));
    const bool bArray = json_object_is_type(pTarget, json_type_array);
    if (!sKey || (!bArray && !json_object_is_type(pTarget, json_type_object)))
        return false;
    // The member as the request spells it, for what the answer says was skipped.
    const MergeMember member{pValue, sKey, pTarget, bArray, m_merge.sPath.empty() ? sKey : m_merge.sPath + "." + sKey};

    if (eAction == JSON_MERGE_MERGE && json_object_is_type(pValue, json_type_object))
    {
        if (json_object* pAction = SceneJson::Member(pValue, kActionKey))
        {
            const char* sAction = json_object_get_string(pAction);
            if (sAction && strcmp(sAction, "add") == 0)
                eAction = JSON_MERGE_ADD;
            else if (sAction && strcmp(sAction, "del") == 0)
                eAction = JSON_MERGE_DELETE;
            json_object_object_del(pValue, kActionKey);
        }
    }

    if (eAction == JSON_MERGE_ADD)
    {
        pLog->Write(10, "UserData::MergeUpdates added %s", sKey);
        return bArray && StartsWith(sKey, "devices") ? MergeAddDevice(member) : MergeAddNew(member);
    }

    if (bArray && strchr(sKey, '_') && !json_object_is_type(pValue, json_type_object))
    {
        // A numbered key addresses an element, which only an object can stand for.
        pLog->Write(1, "UserData::MergeUpdates refusing non-object %s for an array element", sKey);
        return MergeSkip(member, "must be an object");
    }

    // Delete or merge: the existing member or element.
    int iIndex = -1;
    json_object* pExisting = nullptr;
    if (bArray)
    {
        iIndex = UserDataShape::FindElement(pTarget, sKey);
        if (iIndex >= 0)
            pExisting = json_object_array_get_idx(pTarget, size_t(iIndex));
    }
    else if (!json_object_object_get_ex(pTarget, sKey, &pExisting))
        pExisting = nullptr;
    const bool bFound = bArray ? iIndex >= 0 : json_object_object_get_ex(pTarget, sKey, nullptr);

    if (!bFound)
    {
        if (eAction == JSON_MERGE_DELETE)
        {
            pLog->Write(1, "UserData::MergeUpdates cannot delete %s", sKey);
            return MergeSkip(member, "is not there to delete");
        }
        if (StartsWith(sKey, "Device_Num"))
        {
            pLog->Write(1, "UserData::MergeUpdates not merging in non-existant device %s", sKey);
            return MergeSkip(member, "is no device");
        }
        return MergeAddNew(member);
    }

    if (eAction == JSON_MERGE_DELETE)
    {
        pLog->Write(10, "UserData::MergeUpdates deleted %s", sKey);
        if (bArray)
        {
            if (json_object* pShort = RetireSceneOf(member, pExisting))
                TakeOutShortScene(SceneJson::ArrayMember(m_pJson_Short, "scenes"), pShort);
            json_object_array_del_idx(pTarget, size_t(iIndex), 1);
        }
        else
            json_object_object_del(pTarget, sKey);
        return MergeStored();
    }

    if (json_object_is_type(pValue, json_type_object))
        return MergeObject(member, iIndex, pExisting);

    if (IsMaskedSecret(sKey, pValue))
    {
        pLog->Write(10, "UserData::MergeUpdates keeping the stored %s", sKey);
        return true;
    }
    pLog->Write(10, "UserData::MergeUpdates replaced non-object %s", sKey);
    SetMember(pTarget, sKey, pValue);
    return MergeStored();
}

bool UserData::StripActionTags(json_object* pObject, bool bDeleteMarked)
{
    if (!json_object_is_type(pObject, json_type_object))
        return false;
    for (bool bRemoved = true; bRemoved;)
    {
        bRemoved = false;
        json_object_object_foreach(pObject, sKey, pValue)
        {
            if (pValue && StripActionTags(pValue, bDeleteMarked))
            {
                // The walk ends here: the member is gone from the table it was walking.
                json_object_object_del(pObject, sKey);
                bRemoved = true;
                break;
            }
        }
    }
    json_object* pAction = SceneJson::Member(pObject, kActionKey);
    if (!pAction && !json_object_object_get_ex(pObject, kActionKey, nullptr))
        return false;
    const char* sAction = pAction ? json_object_get_string(pAction) : nullptr;
    if (bDeleteMarked && sAction && strcmp(sAction, "del") == 0)
        return true;
    json_object_object_del(pObject, kActionKey);
    return false;
}
}  // namespace HX
