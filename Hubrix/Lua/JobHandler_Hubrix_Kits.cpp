// Kits: the device slots the device server lists for this controller ("Kits" and "ExtraDevices"
// of the user data), their templates from the kit-device table, and the assignment of the
// model's devices to them.
#include <stdlib.h>
#include <string.h>

#include <list>
#include <map>
#include <string>

#include <json-c/json.h>

#include "Devices/KitDeviceRow.h"
#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "SessionKey.h"
#include "StringUtils.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
using HX::SceneJson::Member;

bool IsArray(json_object* p)
{
    return p && json_object_is_type(p, json_type_array);
}

// Gives every slot of pNew the "DeviceID" of the old slot that fits it (same PK_KitDevice).
void KeepAssignments(json_object* pOldSlots, json_object* pNewSlots)
{
    if (!IsArray(pOldSlots) || !IsArray(pNewSlots))
        return;
    for (size_t i = 0; i < json_object_array_length(pOldSlots); ++i)
    {
        json_object* pOld = json_object_array_get_idx(pOldSlots, i);
        json_object* pIds = Member(pOld, "DeviceID");
        const int iKey = SceneJson::Int(pOld, "PK_KitDevice", 0);
        if (!IsArray(pIds) || json_object_array_length(pIds) == 0 || iKey == 0)
            continue;
        for (size_t j = 0; j < json_object_array_length(pNewSlots); ++j)
        {
            json_object* pNew = json_object_array_get_idx(pNewSlots, j);
            if (SceneJson::Int(pNew, "PK_KitDevice", 0) != iKey)
                continue;
            json_object* pCopy = nullptr;
            json_object_deep_copy(pIds, &pCopy, nullptr);
            json_object_object_add(pNew, "DeviceID", pCopy);
        }
    }
}
}  // namespace

void JobHandler_Hubrix::FetchKits()
{
    std::string sMark;
    const bool bFile = FileUtils::ReadTextFile("/etc/vesk/sync_kit", sMark);
    StringUtils::TrimSpaces(sMark);
    std::string sTag;
    if (m_pUserData)
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        const char* s = m_pUserData->GetTag("sync_kit");
        sTag = s ? s : "";
    }
    const bool bNeedSync = bFile && m_pUserData && sTag != sMark;
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::FetchKits() %s/%s needsync:%d", sMark.c_str(),
                                        sTag.c_str(), int(bNeedSync));
    if (bNeedSync && DoFetchKits(sMark.c_str(), false))
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        m_pUserData->SetTag("sync_kit", sMark.c_str(), true);
    }
    CheckKits();
}

json_object* JobHandler_Hubrix::FetchKitDevices(std::map<int, json_object*>& mapEntries)
{
    auto* pLog = LoggerWrapper::GetInstance();
    uint32_t iSize = 0;
    char* pText = FileUtils::ReadFileIntoBuffer(KitFiles::kKitDevice, iSize, false, true);
    json_object* pDoc = pText ? json_tokener_parse(pText) : nullptr;
    if (!pDoc)
    {
        pLog->Write(1, "JobHandler_Hubrix::FetchKitDevices failed to convert %s resp %d", KitFiles::kKitDevice, int(iSize));
        free(pText);
        return nullptr;
    }
    free(pText);
    json_object* pArray = Member(pDoc, "KitDevice");
    if (!IsArray(pArray) || json_object_array_length(pArray) == 0)
    {
        pLog->Write(1, "JobHandler_Hubrix::FetchKitDevices bad json");
        json_object_put(pDoc);
        return nullptr;
    }
    for (size_t i = 0; i < json_object_array_length(pArray); ++i)
    {
        json_object* pEntry = json_object_array_get_idx(pArray, i);
        if (const int iKey = SceneJson::Int(pEntry, "PK_KitDevice", 0))
            mapEntries[iKey] = pEntry;
    }
    return pDoc;
}

bool JobHandler_Hubrix::MatchKitDeviceTemplates(json_object* pSlots, std::map<int, json_object*>& mapEntries)
{
    if (!IsArray(pSlots))
        return false;
    for (size_t i = 0; i < json_object_array_length(pSlots); ++i)
    {
        json_object* pSlot = json_object_array_get_idx(pSlots, i);
        const int iKey = SceneJson::Int(pSlot, "PK_KitDevice", 0);
        auto it = mapEntries.find(iKey);
        if (it == mapEntries.end() || !json_object_is_type(pSlot, json_type_object))
        {
            LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::MatchKitDeviceTemplates find kitdevice %d",
                                                iKey);
            return false;
        }
        json_object_object_foreach(it->second, sKey, pValue)
        {
            if (json_object_is_type(pValue, json_type_string))
                json_object_object_add(pSlot, sKey, json_object_new_string(json_object_get_string(pValue)));
            else if (json_object_is_type(pValue, json_type_int))
                json_object_object_add(pSlot, sKey, json_object_new_int64(json_object_get_int64(pValue)));
            else if (strcmp(sKey, "Name") == 0)
            {
                json_object* pText = Member(pValue, "text");
                if (pText)
                    json_object_object_add(pSlot, sKey, json_object_new_string(json_object_get_string(pText)));
            }
        }
    }
    return true;
}

namespace
{
// One request for "kit2" to the device server (or its alternate), with the kit-device table read
// by the caller; true when the answer was taken.
bool FetchKitsFrom(JobHandler_Hubrix* pEngine, std::map<int, json_object*>& mapEntries, bool bAlternate)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sServer =
        pEngine->m_ZellConfig_Servers.m_mapParameters_Find(bAlternate ? "Server_Device_Alt" : "Server_Device");
    std::string sSession;
    std::string sHost;
    pEngine->GetDeviceSessionKey(sServer, false, sSession, sHost);
    if (sSession.empty() || sHost.empty())
    {
        pLog->Write(1, "JobHandler_Hubrix::DoFetchKits failed to get backup=%d session key on %s", int(bAlternate),
                    sServer.c_str());
        return false;
    }
    const std::string sUrl =
        "https://" + sHost + "/device/device/device/" + std::to_string(pEngine->m_iPK_AccessPoint) + "/kit2";
    unsigned int iSize = 0;
    int iResult = 0;
    char* pAnswer = FileUtils::ReadURL(sUrl, iSize, true, "", "", 20, 0, &iResult, nullptr, 0, sSession);
    bool bDone = false;
    if (pAnswer && iResult == 200 && iSize >= 1 && iSize <= 4)
        bDone = true;  // nothing for this controller ("{}" and the like)
    else if (pAnswer && iResult == 200)
    {
        json_object* pDoc = json_tokener_parse(pAnswer);
        json_object* pKits = Member(pDoc, "Kits");
        if (IsArray(pKits))
        {
            for (size_t i = 0; i < json_object_array_length(pKits); ++i)
                pEngine->MatchKitDeviceTemplates(Member(json_object_array_get_idx(pKits, i), "Devices"), mapEntries);
            bDone = pEngine->DoFetchKits(json_object_get(pKits));
            if (json_object* pExtra = Member(pDoc, "ExtraDevices"))
            {
                pEngine->MatchKitDeviceTemplates(pExtra, mapEntries);
                bDone = pEngine->DoFetchExtraDevices(json_object_get(pExtra)) && bDone;
            }
        }
        json_object_put(pDoc);
    }
    if (!bDone)
        pLog->Write(1, "JobHandler_Hubrix::DoFetchKits server: %s error:%d unable to parse: %s", sHost.c_str(), iResult,
                    pAnswer ? pAnswer : "");
    free(pAnswer);
    return bDone;
}
}  // namespace

// The mark is stored by the caller, on success.
bool JobHandler_Hubrix::DoFetchKits(const char* /*sMark*/, bool bAlternate)
{
    std::map<int, json_object*> mapEntries;
    json_object* pTable = FetchKitDevices(mapEntries);
    if (!pTable)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::DoFetchKits failed to get kit devices");
        return false;
    }
    const bool bDone = FetchKitsFrom(this, mapEntries, bAlternate);
    // After a failure the alternate server is asked once, with the table already read; the call
    // still fails, so the kit mark is not stored and the next start asks the usual server again.
    if (!bDone && !bAlternate)
        FetchKitsFrom(this, mapEntries, true);
    json_object_put(pTable);
    return bDone;
}

bool JobHandler_Hubrix::DoFetchKits(json_object* pKits)
{
    if (!m_pUserData || !m_pUserData->m_pJson_Root)
    {
        json_object_put(pKits);
        return false;
    }
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pOld = Member(m_pUserData->m_pJson_Root, "Kits");
        // The server's lists go into the document whole, under its rules.
        if (m_pUserData->AdmitJson("JobHandler_Hubrix::DoFetchKits", pKits, pOld))
        {
            json_object_put(pKits);
            return false;
        }
        for (size_t i = 0; IsArray(pOld) && i < json_object_array_length(pOld); ++i)
        {
            json_object* pOldKit = json_object_array_get_idx(pOld, i);
            const int iKit = SceneJson::Int(pOldKit, "PK_Kit", 0);
            if (iKit == 0 || !IsArray(Member(pOldKit, "Devices")))
                continue;
            for (size_t j = 0; IsArray(pKits) && j < json_object_array_length(pKits); ++j)
            {
                json_object* pNewKit = json_object_array_get_idx(pKits, j);
                if (SceneJson::Int(pNewKit, "PK_Kit", 0) == iKit)
                    KeepAssignments(Member(pOldKit, "Devices"), Member(pNewKit, "Devices"));
            }
        }
        json_object_object_add(m_pUserData->m_pJson_Root, "Kits", pKits);
    }
    m_pUserData->DataIsDirty("Kits", true);
    return true;
}

bool JobHandler_Hubrix::DoFetchExtraDevices(json_object* pSlots)
{
    if (!m_pUserData || !m_pUserData->m_pJson_Root)
    {
        json_object_put(pSlots);
        return false;
    }
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (m_pUserData->AdmitJson("JobHandler_Hubrix::DoFetchExtraDevices", pSlots,
                                   Member(m_pUserData->m_pJson_Root, "ExtraDevices")))
        {
            json_object_put(pSlots);
            return false;
        }
        KeepAssignments(Member(m_pUserData->m_pJson_Root, "ExtraDevices"), pSlots);
        json_object_object_add(m_pUserData->m_pJson_Root, "ExtraDevices", pSlots);
    }
    m_pUserData->DataIsDirty("ExtraDevices", true);
    return true;
}

json_object* JobHandler_Hubrix::ValidateDeviceArray(json_object* pArray, const char* sName, json_object* pOwner)
{
    if (!IsArray(pArray))
    {
        pArray = json_object_new_array();
        json_object_object_add(pOwner, sName, pArray);
        return pArray;
    }
    size_t i = 0;
    while (i < json_object_array_length(pArray))
    {
        const int iDevice = json_object_get_int(json_object_array_get_idx(pArray, i));
        Device_Basic* p = m_pUserData->m_hxc_Device_Basic_Find(iDevice);
        if (!p || p->m_bDeleted)
            json_object_array_del_idx(pArray, i, 1);
        else
            ++i;
    }
    return pArray;
}

namespace
{
// Fills one slot up to its quantity with devices that fit its template; true when one was added.
bool FillSlot(JobHandler_Hubrix* pEngine, json_object* pSlot)
{
    json_object* pQty = Member(pSlot, "Qty");
    const int iQty = pQty ? json_object_get_int(pQty) : 1;
    json_object* pIds = pEngine->ValidateDeviceArray(Member(pSlot, "DeviceID"), "DeviceID", pSlot);
    bool bAdded = false;
    hxc& list = pEngine->m_pUserData->m_hxc_Device_Basic;
    for (int i = 0; i < list.m_iCount && int(json_object_array_length(pIds)) < iQty; ++i)
    {
        auto* p = static_cast<Device_Basic*>(list.m_pPointers[i]);
        if (p && !p->m_bDeleted && p->MatchKit(pSlot))
        {
            json_object_array_add(pIds, json_object_new_int(p->m_iDevice_Num));
            bAdded = true;
        }
    }
    return bAdded;
}
}  // namespace

bool JobHandler_Hubrix::CheckExtraDevices()
{
    if (!m_pUserData || !m_pUserData->m_pJson_Root)
        return false;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    json_object* pSlots = Member(m_pUserData->m_pJson_Root, "ExtraDevices");
    bool bAdded = false;
    for (size_t i = 0; IsArray(pSlots) && i < json_object_array_length(pSlots); ++i)
        bAdded = FillSlot(this, json_object_array_get_idx(pSlots, i)) || bAdded;
    return bAdded;
}

void JobHandler_Hubrix::CheckKits()
{
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::CheckKits");
    if (!m_pUserData || !m_pUserData->m_pJson_Root)
        return;
    bool bAdded = false;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pKits = Member(m_pUserData->m_pJson_Root, "Kits");
        for (size_t i = 0; IsArray(pKits) && i < json_object_array_length(pKits); ++i)
        {
            json_object* pSlots = Member(json_object_array_get_idx(pKits, i), "Devices");
            for (size_t j = 0; IsArray(pSlots) && j < json_object_array_length(pSlots); ++j)
                bAdded = FillSlot(this, json_object_array_get_idx(pSlots, j)) || bAdded;
        }
    }
    if (CheckExtraDevices())
        bAdded = true;
    if (bAdded)
        m_pUserData->DataIsDirty("UpdatedKits", true);
}
}  // namespace HX
