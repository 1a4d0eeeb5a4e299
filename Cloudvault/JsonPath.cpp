#include "JsonPath.h"

#include <json-c/json.h>
#include <stdio.h>
#include <string.h>

#include <cinttypes>

namespace utils
{
namespace json
{
struct JsonPath::Private
{
    json_object* pRoot = nullptr;     // owned; null when the text is not JSON
    json_object* pCurrent = nullptr;  // belongs to pRoot; null for none
    bool bMissing = false;            // at() found nothing: no value until clear()
};

namespace
{
// Sets *ppCurrent to the member sKey of pObject when pObject is an object holding it; to pObject
// itself when it is a scalar, string or array; leaves it alone for JSON null or a missing key.
void lookupMember(json_object* pObject, const std::string& sKey, json_object** ppCurrent)
{
    switch (json_object_get_type(pObject))
    {
    case json_type_object:
    {
        json_object_object_foreach(pObject, pName, pValue)
        {
            if (strlen(pName) == sKey.size() && sKey.compare(pName) == 0)
            {
                *ppCurrent = pValue;
                return;
            }
        }
        return;
    }
    case json_type_boolean:
    case json_type_double:
    case json_type_int:
    case json_type_array:
    case json_type_string:
        *ppCurrent = pObject;
        return;
    case json_type_null:
        return;
    }
}
}  // namespace

JsonPath::JsonPath(const std::string& sJson) : m_pPrivate(new Private)
{
    m_pPrivate->pRoot = json_tokener_parse(sJson.c_str());
}

JsonPath::~JsonPath()
{
    json_object_put(m_pPrivate->pRoot);
}

JsonPath& JsonPath::getItem(const std::string& sPath)
{
    Private& p = *m_pPrivate;
    if (p.bMissing)
        return *this;
    size_t uStart = 0;
    while (uStart <= sPath.size())
    {
        size_t uEnd = sPath.find('.', uStart);
        if (uEnd == std::string::npos)
            uEnd = sPath.size();
        const std::string sComponent = sPath.substr(uStart, uEnd - uStart);
        uStart = uEnd + 1;
        if (sComponent.empty())
            continue;
        if (p.pCurrent)
            lookupMember(p.pCurrent, sComponent, &p.pCurrent);
        else if (json_object_is_type(p.pRoot, json_type_object))
            lookupMember(p.pRoot, sComponent, &p.pCurrent);
    }
    return *this;
}

JsonPath& JsonPath::at(unsigned uIndex)
{
    Private& p = *m_pPrivate;
    if (p.bMissing)
        return *this;
    json_object* pArray = p.pCurrent ? p.pCurrent : p.pRoot;
    if (json_object_is_type(pArray, json_type_array) && uIndex < json_object_array_length(pArray))
    {
        p.pCurrent = json_object_array_get_idx(pArray, uIndex);
    }
    else
    {
        p.pCurrent = nullptr;
        p.bMissing = true;
    }
    return *this;
}

void JsonPath::clear()
{
    m_pPrivate->pCurrent = nullptr;
    m_pPrivate->bMissing = false;
}

std::string JsonPath::stringValue() const
{
    const Private& p = *m_pPrivate;
    if (p.bMissing || !p.pCurrent)
        return "";
    char buf[512];  // "%f" of the largest double is 316 characters
    switch (json_object_get_type(p.pCurrent))
    {
    case json_type_null:
        return "";
    case json_type_boolean:
        return json_object_get_boolean(p.pCurrent) ? "true" : "false";
    case json_type_double:
        snprintf(buf, sizeof buf, "%f", json_object_get_double(p.pCurrent));
        return buf;
    case json_type_int:
        // The whole 64-bit value: a 32-bit read would turn a large id or size into 2147483647.
        snprintf(buf, sizeof buf, "%" PRId64, json_object_get_int64(p.pCurrent));
        return buf;
    case json_type_object:
    case json_type_array:
        return json_object_to_json_string(p.pCurrent);
    case json_type_string:
        return std::string(json_object_get_string(p.pCurrent), json_object_get_string_len(p.pCurrent));
    }
    return "";
}
}  // namespace json
}  // namespace utils
