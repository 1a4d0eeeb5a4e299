// Device state lists: the "states" array of a device entry, which carries the variables' values
// across a restart, and the scene-controller shortcuts read from it.
#include <json-c/json.h>
#include <limits.h>
#include <string.h>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
using SceneJson::MemberAsText;

// The decimal number at p (no sign; 0 when there is none), never reading at or past pEnd and
// saturating at INT_MAX instead of overflowing. p is left after the digits.
int ReadNumber(const char*& p, const char* pEnd)
{
    long long n = 0;
    while (p < pEnd && *p >= '0' && *p <= '9')
    {
        if (n <= INT_MAX)
            n = n * 10 + (*p - '0');
        ++p;
    }
    return n > INT_MAX ? INT_MAX : int(n);
}

// The first of the characters sStops at or after p, or pEnd.
const char* SkipTo(const char* p, const char* pEnd, const char* sStops)
{
    while (p < pEnd && !strchr(sStops, *p))
        ++p;
    return p;
}

// Appends one record after the last one of the generated-scene buffer; false when it is full.
bool AppendShortcut(char* pBuffer, const GeneratedSceneRecord& record)
{
    for (int i = 0; i < kMaxGeneratedSceneRecords; ++i)
    {
        char* pSlot = pBuffer + size_t(i) * sizeof(GeneratedSceneRecord);
        GeneratedSceneRecord existing;
        memcpy(&existing, pSlot, sizeof(existing));
        if (existing.m_iButton != 0)
            continue;
        memcpy(pSlot, &record, sizeof(record));
        // The record after it stays zero: it ends the list.
        memset(pSlot + sizeof(record), 0, sizeof(record));
        return true;
    }
    return false;
}

// Reads the "SceneShortcuts" text: "button=scene[-housemode],..." for the on event, then
// optionally "|" and the same for the off event. An entry whose "=" is missing before the next
// "|" or the end is skipped.
void ParseShortcuts(char* pBuffer, int iDevice_Num, const char* sText)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    const char* p = sText;
    const char* const pEnd = sText + strlen(sText);
    bool bOff = false;
    while (p < pEnd)
    {
        if (*p == '|')
        {
            ++p;
            bOff = true;
        }
        const int iButton = ReadNumber(p, pEnd);
        const char* pHalfEnd = SkipTo(p, pEnd, "|");
        const char* pEquals = SkipTo(p, pHalfEnd, "=");
        if (pEquals == pHalfEnd)
        {
            p = pHalfEnd;
            continue;
        }
        p = pEquals + 1;
        const int iScene = ReadNumber(p, pEnd);
        int iHouseMode = 0;
        p = SkipTo(p, pEnd, "-,|");
        if (p < pEnd && *p == '-')
        {
            ++p;
            iHouseMode = ReadNumber(p, pEnd);
            p = SkipTo(p, pEnd, ",|");
        }
        if (p < pEnd && *p == ',')
            ++p;
        if (iButton == 0 || (iScene == 0 && iHouseMode == 0))
            continue;
        const GeneratedSceneRecord record = {bOff ? -iScene : iScene, iButton, iDevice_Num, iHouseMode};
        if (!AppendShortcut(pBuffer, record))
        {
            pLog->Write(1, "UserData::ParseStateList device: %d too many shortcuts, dropping scene %d button %d",
                        iDevice_Num, iScene, iButton);
            return;
        }
        pLog->Write(22, "UserData::ParseStateList device: %d off %d scene %d button %d housemode %d", iDevice_Num,
                    int(bOff), iScene, iButton, iHouseMode);
    }
}
}  // namespace

void UserData::ParseStateList(Device_Basic* pDevice, json_object* pStates)
{
    if (!pDevice || !pStates)
        return;
    auto* pLog = HX::LoggerWrapper::GetInstance();

    if (json_object_is_type(pStates, json_type_object))
    {
        // The older form: members of no meaning, each {"service", "variable", "value"}.
        json_object_object_foreach(pStates, sName, pMember)
        {
            (void)sName;
            const char* sService = MemberAsText(pMember, "service");
            const char* sVariable = MemberAsText(pMember, "variable");
            if (!sService || !sVariable)
                return;
            Device_Variable* pVariable = pDevice->GetDevice_Variable(sService, sVariable, true);
            const char* sValue = MemberAsText(pMember, "value");
            if (pVariable && sValue)
                pVariable->m_szValue_set(sValue, true, false);
        }
        return;
    }
    if (!json_object_is_type(pStates, json_type_array))
        return;

    for (size_t i = 0; i < json_object_array_length(pStates);)
    {
        json_object* pEntry = json_object_array_get_idx(pStates, i);
        if (!pEntry)
        {
            ++i;
            continue;
        }
        const char* sService = MemberAsText(pEntry, "service");
        const char* sVariable = MemberAsText(pEntry, "variable");
        if (!sService || !sService[0] || !sVariable || !sVariable[0])
        {
            pLog->Write(1, "UserData::ParseStateList device %d corrupted service:%s variable:%s", pDevice->m_iDevice_Num,
                        sService ? sService : "NULL", sVariable ? sVariable : "NULL");
            ++i;
            continue;
        }
        Device_Service* pService = pDevice->GetDevice_Service(sService, true);
        if (!pService)
        {
            ++i;
            continue;
        }
        // A variable that exists already came from an earlier entry (or from the description): this
        // entry is a duplicate, and the element after it takes its place.
        if (pService->GetDevice_Variable(sVariable, false))
        {
            json_object_array_del_idx(pStates, i, 1);
            continue;
        }
        Device_Variable* pVariable = pService->GetDevice_Variable(sVariable, true);
        const char* sValue = MemberAsText(pEntry, "value");
        if (pVariable && sValue)
            pVariable->m_szValue_set(sValue, true, false);
        json_object* pId = nullptr;
        if (json_object_object_get_ex(pEntry, "id", &pId) && pId)
        {
            const int iId = json_object_get_int(pId);
            if (iId > pDevice->m_iStateId_Last)
                pDevice->m_iStateId_Last = iId;
        }
        if (sValue && strcmp(sService, kSceneController) == 0 && strcmp(sVariable, "SceneShortcuts") == 0)
        {
            pLog->Write(22, "UserData::ParseStateList device: %d shortcuts: %s", pDevice->m_iDevice_Num, sValue);
            ParseShortcuts(m_acGeneratedScenes, pDevice->m_iDevice_Num, sValue);
        }
        ++i;
    }
}

void UserData::UpdateStateList(int iDevice_Num, const char* sServiceId, const char* sVariable, const char* sValue,
                               bool bPnp, bool bOnlyIfPnp)
{
    if (!sServiceId || !sVariable)
        return;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    Device_Basic* pDevice = m_hxc_Device_Basic_Find(iDevice_Num);
    if (!pDevice || !pDevice->m_pJson_UserData)
        return;

    json_object* pStates = nullptr;
    if (!json_object_object_get_ex(pDevice->m_pJson_UserData, "states", &pStates) ||
        !json_object_is_type(pStates, json_type_array))
    {
        // Missing, or in the older object form, which is read but never written: the list goes on
        // as an array, keeping the older members that name a service and a variable.
        json_object* pArray = json_object_new_array();
        if (pStates && json_object_is_type(pStates, json_type_object))
        {
            json_object_object_foreach(pStates, sName, pMember)
            {
                (void)sName;
                const char* sService = MemberAsText(pMember, "service");
                const char* sOldVariable = MemberAsText(pMember, "variable");
                const char* sOldValue = MemberAsText(pMember, "value");
                if (!sService || !sOldVariable)
                    break;
                json_object* pEntry = json_object_new_object();
                json_object_object_add(pEntry, "id", json_object_new_int(++pDevice->m_iStateId_Last));
                json_object_object_add(pEntry, "service", json_object_new_string(sService));
                json_object_object_add(pEntry, "variable", json_object_new_string(sOldVariable));
                json_object_object_add(pEntry, "value", json_object_new_string(sOldValue ? sOldValue : ""));
                json_object_array_add(pArray, pEntry);
            }
        }
        json_object_object_add(pDevice->m_pJson_UserData, "states", pArray);
        pStates = pArray;
        Device_Basic::HoldJson(pDevice->m_pJson_States, pArray);
    }

    json_object* pFound = nullptr;
    size_t iFound = 0;
    for (size_t i = 0; i < json_object_array_length(pStates); ++i)
    {
        json_object* pEntry = json_object_array_get_idx(pStates, i);
        const char* sService = MemberAsText(pEntry, "service");
        if (!sService || strcmp(sService, sServiceId) != 0)
            continue;
        const char* sName = MemberAsText(pEntry, "variable");
        if (sName && strcmp(sName, sVariable) == 0)
        {
            pFound = pEntry;
            iFound = i;
            break;
        }
    }

    if (pFound)
    {
        json_object* pMark = nullptr;
        // A plug-and-play update leaves alone what the user set.
        if (bOnlyIfPnp && !json_object_object_get_ex(pFound, "pnp", &pMark))
            return;
        if (!sValue)
            json_object_array_del_idx(pStates, iFound, 1);
        else
        {
            json_object_object_del(pFound, "value");
            json_object_object_del(pFound, "pnp");
            json_object_object_add(pFound, "value", json_object_new_string(sValue));
            if (bPnp)
                json_object_object_add(pFound, "pnp", json_object_new_string(m_sBuildVersion.c_str()));
        }
    }
    else if (sValue)
    {
        json_object* pEntry = json_object_new_object();
        json_object_object_add(pEntry, "id", json_object_new_int(++pDevice->m_iStateId_Last));
        json_object_object_add(pEntry, "service", json_object_new_string(sServiceId));
        json_object_object_add(pEntry, "variable", json_object_new_string(sVariable));
        json_object_object_add(pEntry, "value", json_object_new_string(sValue));
        if (bPnp)
            json_object_object_add(pEntry, "pnp", json_object_new_string(m_sBuildVersion.c_str()));
        json_object_array_add(pStates, pEntry);
    }
    DataIsDirty("UpdateStateList", false);
}

void UserData::RemoveState(Device_Basic* pDevice, const char* sServiceId, const char* sVariable)
{
    if (!pDevice || !sServiceId || !sVariable || !pDevice->m_pJson_States ||
        !json_object_is_type(pDevice->m_pJson_States, json_type_array))
        return;
    json_object* pStates = pDevice->m_pJson_States;
    for (size_t i = 0; i < json_object_array_length(pStates); ++i)
    {
        json_object* pEntry = json_object_array_get_idx(pStates, i);
        const char* sService = MemberAsText(pEntry, "service");
        const char* sName = MemberAsText(pEntry, "variable");
        if (sService && sName && strcmp(sService, sServiceId) == 0 && strcmp(sName, sVariable) == 0)
        {
            json_object_array_del_idx(pStates, i, 1);
            ExportOutdated();
            return;
        }
    }
}
}  // namespace HX
