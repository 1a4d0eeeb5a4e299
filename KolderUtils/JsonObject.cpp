#include "JsonObject.h"

#include <json-c/json.h>
#include <sys/stat.h>

#include "KolderRoot.h"

namespace json
{
JsonObject::JsonObject() : m_pObject(nullptr) {}

JsonObject::JsonObject(const JsonObject& other) : m_pObject(other.m_pObject)
{
    if (m_pObject)
        json_object_get(m_pObject);
}

JsonObject::JsonObject(JsonType type) : m_pObject(nullptr)
{
    switch (type)
    {
        case JsonTypeBoolean: m_pObject = json_object_new_boolean(0); break;
        case JsonTypeDouble: m_pObject = json_object_new_double(0.0); break;
        case JsonTypeInt: m_pObject = json_object_new_int(0); break;
        case JsonTypeObject: m_pObject = json_object_new_object(); break;
        case JsonTypeArray: m_pObject = json_object_new_array(); break;
        case JsonTypeString: m_pObject = json_object_new_string(""); break;
        default: break;
    }
}

JsonObject::JsonObject(bool b) : m_pObject(json_object_new_boolean(b ? 1 : 0)) {}

JsonObject::JsonObject(int i) : m_pObject(json_object_new_int(i)) {}

JsonObject::JsonObject(double d) : m_pObject(json_object_new_double(d)) {}

JsonObject::JsonObject(const char* s) : m_pObject(s ? json_object_new_string(s) : nullptr) {}

JsonObject::JsonObject(const std::string& s) : m_pObject(json_object_new_string(s.c_str())) {}

JsonObject::JsonObject(const std::string& s, int iLength) : m_pObject(nullptr)
{
    // json-c copies iLength bytes from the pointer: never let it read past the text.
    size_t n = iLength < 0 ? 0 : static_cast<size_t>(iLength);
    if (n > s.size())
        n = s.size();
    m_pObject = json_object_new_string_len(s.data(), static_cast<int>(n));
}

JsonObject::~JsonObject()
{
    if (m_pObject)
        json_object_put(m_pObject);
}

JsonObject& JsonObject::operator=(const JsonObject& other)
{
    json_object* pNew = other.m_pObject;
    if (pNew)
        json_object_get(pNew);
    if (m_pObject)
        json_object_put(m_pObject);
    m_pObject = pNew;
    return *this;
}

bool JsonObject::operator==(const JsonObject& other) const
{
    return m_pObject == other.m_pObject;
}

bool JsonObject::operator!=(const JsonObject& other) const
{
    return m_pObject != other.m_pObject;
}

JsonObject JsonObject::adopt(json_object* pObject)
{
    JsonObject o;
    o.m_pObject = pObject;
    return o;
}

JsonObject JsonObject::share(json_object* pObject)
{
    if (pObject)
        json_object_get(pObject);
    return adopt(pObject);
}

JsonType JsonObject::getType() const
{
    if (!m_pObject)
        return JsonTypeNull;
    int t = json_object_get_type(m_pObject);
    if (t < JsonTypeNull || t > JsonTypeString)
        return JsonTypeInvalid;
    return static_cast<JsonType>(t);
}

std::string JsonObject::toString() const
{
    const char* p = json_object_to_json_string(m_pObject);
    return p ? p : "null";
}

std::string JsonObject::toString(int iFlags) const
{
    const char* p = json_object_to_json_string_ext(m_pObject, iFlags);
    return p ? p : "null";
}

std::string JsonObject::typeToName(JsonType type)
{
    switch (type)
    {
        case JsonTypeNull: return "JsonTypeNull";
        case JsonTypeBoolean: return "JsonTypeBoolean";
        case JsonTypeDouble: return "JsonTypeDouble";
        case JsonTypeInt: return "JsonTypeInt";
        case JsonTypeObject: return "JsonTypeObject";
        case JsonTypeArray: return "JsonTypeArray";
        case JsonTypeString: return "JsonTypeString";
        default: return "JsonTypeInvalid";
    }
}

void JsonObject::add(const std::string& sKey, const JsonObject& value)
{
    if (getType() != JsonTypeObject)
        return;
    // The member gets a reference of its own; json-c takes it over only when the add succeeds.
    json_object* pValue = value.m_pObject;
    if (pValue)
        json_object_get(pValue);
    if (json_object_object_add(m_pObject, sKey.c_str(), pValue) != 0 && pValue)
        json_object_put(pValue);
}

JsonObject JsonObject::get(const std::string& sKey) const
{
    json_object* pMember = nullptr;
    if (getType() != JsonTypeObject || !json_object_object_get_ex(m_pObject, sKey.c_str(), &pMember))
        return JsonObject();
    return share(pMember);
}

JsonObject JsonObject::operator[](const std::string& sKey) const
{
    return get(sKey);
}

void JsonObject::del(const std::string& sKey)
{
    if (getType() == JsonTypeObject)
        json_object_object_del(m_pObject, sKey.c_str());
}

int JsonObject::arrayLength() const
{
    if (getType() != JsonTypeArray)
        return 0;
    return static_cast<int>(json_object_array_length(m_pObject));
}

void JsonObject::arraySort(int (*compare)(const void*, const void*))
{
    if (getType() == JsonTypeArray && compare)
        json_object_array_sort(m_pObject, compare);
}

int JsonObject::arrayAdd(const JsonObject& value)
{
    if (getType() != JsonTypeArray)
        return -1;
    json_object* pValue = value.m_pObject;
    if (pValue)
        json_object_get(pValue);
    int iRet = json_object_array_add(m_pObject, pValue);
    if (iRet != 0 && pValue)
        json_object_put(pValue);
    return iRet;
}

int JsonObject::arrayPutIdx(int iIndex, const JsonObject& value)
{
    // A negative index would reach json-c as a huge size and ask it to grow the array to it.
    if (getType() != JsonTypeArray || iIndex < 0)
        return -1;
    json_object* pValue = value.m_pObject;
    if (pValue)
        json_object_get(pValue);
    int iRet = json_object_array_put_idx(m_pObject, static_cast<size_t>(iIndex), pValue);
    if (iRet != 0 && pValue)
        json_object_put(pValue);
    return iRet;
}

JsonObject JsonObject::arrayGetIdx(int iIndex) const
{
    if (getType() != JsonTypeArray || iIndex < 0 || iIndex >= arrayLength())
        return JsonObject();
    return share(json_object_array_get_idx(m_pObject, static_cast<size_t>(iIndex)));
}

JsonObject JsonObject::operator[](int iIndex) const
{
    return arrayGetIdx(iIndex);
}

bool JsonObject::getBoolean() const
{
    return json_object_get_boolean(m_pObject) != 0;
}

int JsonObject::getInt() const
{
    return json_object_get_int(m_pObject);
}

double JsonObject::getDouble() const
{
    return json_object_get_double(m_pObject);
}

std::string JsonObject::getString() const
{
    JsonType type = getType();
    if (type == JsonTypeNull)
        return "null";
    // A string may hold zero bytes: take its whole length, not just up to the first zero.
    if (type == JsonTypeString)
        return std::string(json_object_get_string(m_pObject),
                           static_cast<size_t>(json_object_get_string_len(m_pObject)));
    const char* p = json_object_get_string(m_pObject);
    return p ? p : "null";
}

int JsonObject::getStringLen() const
{
    return json_object_get_string_len(m_pObject);
}

JsonObject JsonObject::parse(const std::string& s)
{
    return adopt(json_tokener_parse(s.c_str()));
}

JsonObject JsonObject::fromFile(const std::string& sPath)
{
    std::string sLocal = KolderRoot::Path(sPath);
    struct stat st;
    if (stat(sLocal.c_str(), &st) != 0)
        return JsonObject();
    return adopt(json_object_from_file(sLocal.c_str()));
}

int JsonObject::toFile(const std::string& sPath) const
{
    if (!m_pObject)
        return -1;
    return json_object_to_file(KolderRoot::Path(sPath).c_str(), m_pObject);
}

int JsonObject::toFile(const std::string& sPath, int iFlags) const
{
    if (!m_pObject)
        return -1;
    return json_object_to_file_ext(KolderRoot::Path(sPath).c_str(), m_pObject, iFlags);
}

bool JsonObject::checkIntegrity(const std::string& s)
{
    return parse(s).getType() != JsonTypeNull;
}
}  // namespace json
