#include "UserData/SceneJson.h"

#include <json-c/json.h>
#include <json-c/linkhash.h>
#include <stdlib.h>
#include <string.h>

namespace HX
{
namespace SceneJson
{
json_object* Member(json_object* pObject, const char* sKey)
{
    json_object* pValue = nullptr;
    if (!json_object_is_type(pObject, json_type_object) || !json_object_object_get_ex(pObject, sKey, &pValue))
        return nullptr;
    return pValue;
}

const char* TextMember(json_object* pObject, const char* sKey)
{
    json_object* pValue = Member(pObject, sKey);
    return json_object_is_type(pValue, json_type_string) ? json_object_get_string(pValue) : nullptr;
}

const char* MemberAsText(json_object* pObject, const char* sKey)
{
    json_object* pValue = Member(pObject, sKey);
    return pValue ? json_object_get_string(pValue) : nullptr;
}

json_object* ArrayMember(json_object* pObject, const char* sKey)
{
    json_object* pValue = Member(pObject, sKey);
    return json_object_is_type(pValue, json_type_array) ? pValue : nullptr;
}

int Int(json_object* pObject, const char* sKey, int iDefault)
{
    json_object* pValue = nullptr;
    if (!json_object_is_type(pObject, json_type_object) || !json_object_object_get_ex(pObject, sKey, &pValue))
        return iDefault;
    return json_object_get_int(pValue);
}

std::string TextOf(json_object* pValue)
{
    const char* s = json_object_get_string(pValue);
    return s ? s : "";
}

int IntOf(json_object* pValue)
{
    if (json_object_is_type(pValue, json_type_string))
        return atoi(json_object_get_string(pValue));
    return json_object_get_int(pValue);
}

namespace
{
bool Digits(const char* s, int& iOut)
{
    size_t n = s ? strlen(s) : 0;
    if (n == 0 || n > 9)
        return false;
    int iValue = 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (s[i] < '0' || s[i] > '9')
            return false;
        iValue = iValue * 10 + (s[i] - '0');
    }
    iOut = iValue;
    return true;
}
}  // namespace

bool Number(json_object* pValue, int& iOut)
{
    if (json_object_is_type(pValue, json_type_int))
    {
        int64_t i = json_object_get_int64(pValue);
        if (i < 0 || i > 999999999)
            return false;
        iOut = int(i);
        return true;
    }
    if (json_object_is_type(pValue, json_type_string))
        return Digits(json_object_get_string(pValue), iOut);
    return false;
}

bool NumberAfter(const char* sName, const char* sPrefix, int& iOut)
{
    size_t n = strlen(sPrefix);
    if (!sName || strncmp(sName, sPrefix, n) != 0)
        return false;
    return Digits(sName + n, iOut);
}
}  // namespace SceneJson

int json_object_object_detach(json_object* pObject, const char* sKey)
{
    if (!json_object_is_type(pObject, json_type_object) || !sKey)
        return -1;
    return lh_table_detach(json_object_get_object(pObject), sKey);
}

int lh_table_detach(lh_table* pTable, const char* sKey)
{
    lh_entry* pEntry = pTable ? lh_table_lookup_entry(pTable, sKey) : nullptr;
    if (!pEntry)
        return -1;
    return lh_table_detach_entry(pTable, pEntry);
}

int lh_table_detach_entry(lh_table* pTable, lh_entry* pEntry)
{
    if (pEntry < pTable->table || pEntry >= pTable->table + pTable->size)
        return -2;
    if (pEntry->k == LH_EMPTY || pEntry->k == LH_FREED)
        return -1;
    // The reference taken here is the caller's: json-c's delete then releases only the key and
    // the table's own reference, and keeps its count and ordered list right.
    json_object_get(static_cast<json_object*>(const_cast<void*>(lh_entry_v(pEntry))));
    lh_table_delete_entry(pTable, pEntry);
    return 0;
}
}  // namespace HX
