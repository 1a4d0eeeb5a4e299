#include "JsonDoc.h"

#include <json-c/json.h>
#include <string.h>

#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/SceneJson.h"

namespace
{
// How much of a text that does not parse goes into the log. The text may be an answer that
// carries a password or a token, so only its length and a short head are shown.
const size_t kLoggedHead = 16;

std::string Head(const char* sText)
{
    std::string s;
    for (size_t i = 0; sText[i] && i < kLoggedHead; ++i)
    {
        unsigned char c = static_cast<unsigned char>(sText[i]);
        s += (c >= 32 && c < 127) ? char(c) : '.';
    }
    return s;
}

// SceneJson::Member, which also takes a null name (the getters are public and pass on any name).
json_object* FindMember(const char* sName, json_object* pObject)
{
    return sName ? HX::SceneJson::Member(pObject, sName) : nullptr;
}

bool HasMember(const char* sName, json_object* pObject)
{
    return pObject && sName && json_object_is_type(pObject, json_type_object) &&
           json_object_object_get_ex(pObject, sName, nullptr);
}

bool IsObject(json_object* p)
{
    return p && json_object_is_type(p, json_type_object);
}
}  // namespace

namespace HX
{
JsonDoc::JsonDoc(const char* sText) : m_pRoot(nullptr), m_bOwner(true)
{
    if (!sText)
    {
        LoggerWrapper::GetInstance()->Write(1, "JsonObj::JsonObj is NULL");
        return;
    }
    enum json_tokener_error err = json_tokener_success;
    m_pRoot = json_tokener_parse_verbose(sText, &err);
    if (!m_pRoot && err == json_tokener_success)
        err = json_tokener_error_parse_unexpected;  // not expected from json-c; keep the log honest
    if (err != json_tokener_success)
    {
        if (m_pRoot)
            json_object_put(m_pRoot);
        m_pRoot = nullptr;
        std::string sShown = StringUtils::Format("(%zu bytes) %s", strlen(sText), Head(sText).c_str());
        // json-c's error number, negated as older json-c reported it.
        LoggerWrapper::GetInstance()->Write(1, "JsonObj::JsonObj %s resp %d", sShown.c_str(), -int(err));
    }
}

JsonDoc::~JsonDoc()
{
    if (m_pRoot && m_bOwner)
        json_object_put(m_pRoot);
}

int JsonDoc::GetInt(const char* sName, int iDefault, json_object* pObject)
{
    if (!HasMember(sName, pObject))
        return iDefault;
    return json_object_get_int(FindMember(sName, pObject));
}

int64_t JsonDoc::GetInt64(const char* sName, int64_t iDefault, json_object* pObject)
{
    if (!HasMember(sName, pObject))
        return iDefault;
    const char* s = json_object_get_string(FindMember(sName, pObject));
    return int64_t(StringUtils::atoi64(s ? s : ""));
}

std::string JsonDoc::GetString(const char* sName, json_object* pObject)
{
    return GetValueString(FindMember(sName, pObject));
}

std::string JsonDoc::GetLSString(const char* sName, json_object* pObject)
{
    json_object* pLabel = FindMember(sName, pObject);
    if (!IsObject(pLabel) || !HasMember("text", pLabel))
        return "";
    return GetString("text", pLabel);
}

std::string JsonDoc::GetValueString(json_object* pValue)
{
    if (!pValue)
        return "";
    if (json_object_is_type(pValue, json_type_string))
        return std::string(json_object_get_string(pValue), size_t(json_object_get_string_len(pValue)));
    const char* s = json_object_get_string(pValue);
    return s ? s : "";
}

int JsonDoc::GetValueInt(json_object* pValue)
{
    return pValue ? json_object_get_int(pValue) : 0;
}

int JsonDoc::Type(json_object* pValue)
{
    return pValue ? int(json_object_get_type(pValue)) : 0;
}

int JsonDoc::ArrayLength(json_object* pArray)
{
    if (!pArray || !json_object_is_type(pArray, json_type_array))
        return 0;
    return int(json_object_array_length(pArray));
}

json_object* JsonDoc::GetIndex(json_object* pArray, int iIndex)
{
    if (iIndex < 0 || iIndex >= ArrayLength(pArray))
        return nullptr;
    return json_object_array_get_idx(pArray, size_t(iIndex));
}

json_object* JsonDoc::Get(const char* sName, json_object* pObject, bool bCreate)
{
    if (!IsObject(pObject) || !sName)
        return nullptr;
    json_object* pValue = nullptr;
    if (json_object_object_get_ex(pObject, sName, &pValue))
        return pValue;
    if (!bCreate)
        return nullptr;
    pValue = json_object_new_object();
    if (pValue && json_object_object_add(pObject, sName, pValue) != 0)
        return nullptr;  // json-c released it
    return pValue;
}

void JsonDoc::GetMembers(std::list<std::pair<std::string, json_object*>>& listMembers, json_object* pObject)
{
    if (!IsObject(pObject))
        return;
    json_object_object_foreach(pObject, sKey, pValue)
    {
        listMembers.emplace_back(sKey, pValue);
    }
}

void JsonDoc::AddObject(const char* sName, json_object* pValue, json_object* pObject)
{
    if (!IsObject(pObject) || !sName)
    {
        json_object_put(pValue);
        return;
    }
    json_object_object_add(pObject, sName, pValue);
}

void JsonDoc::AddString(const char* sName, const char* sValue, json_object* pObject)
{
    if (IsObject(pObject))
        AddObject(sName, json_object_new_string(sValue ? sValue : ""), pObject);
}

void JsonDoc::AddInt(const char* sName, int iValue, json_object* pObject)
{
    if (IsObject(pObject))
        AddObject(sName, json_object_new_int(iValue), pObject);
}

void JsonDoc::AddBool(const char* sName, bool bValue, json_object* pObject)
{
    if (IsObject(pObject))
        AddObject(sName, json_object_new_boolean(bValue), pObject);
}
}  // namespace HX
