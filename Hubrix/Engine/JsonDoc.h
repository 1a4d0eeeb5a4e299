// HX::JsonDoc: one JSON document parsed with json-c, and null-tolerant getters and adders.
//
// Construct it on the stack from a text that may be incomplete, then read members of m_pRoot (or
// of objects taken from it) with the static getters, which all accept a null object and return
// their default then. A text that is null or does not parse gives a document without a root.
// A document belongs to the thread that made it; json-c's reference counts are not atomic.
#ifndef HUBRIX_ENGINE_JSONDOC_H
#define HUBRIX_ENGINE_JSONDOC_H

#include <cstdint>
#include <list>
#include <string>
#include <utility>

struct json_object;

namespace HX
{
class JsonDoc
{
public:
    // Parses sText. A null text logs "JsonObj::JsonObj is NULL" (level 1); a text that does not
    // parse logs its length and first bytes (level 1), never the whole text, which may carry
    // credentials. Either way m_pRoot is then null.
    explicit JsonDoc(const char* sText);

    // Releases the document when it owns it.
    virtual ~JsonDoc();

    JsonDoc(const JsonDoc&) = delete;
    JsonDoc& operator=(const JsonDoc&) = delete;

    // The member's integer as json-c converts it (a text gives its leading integer); iDefault when
    // pObject is null or has no such member.
    static int GetInt(const char* sName, int iDefault, json_object* pObject);

    // The member's text converted with StringUtils::atoi64; iDefault as for GetInt.
    static int64_t GetInt64(const char* sName, int64_t iDefault, json_object* pObject);

    // The member's text as json-c gives it (a non-text member as its JSON form); "" when pObject is
    // null or has no such member, or the member is JSON null.
    static std::string GetString(const char* sName, json_object* pObject);

    // The text of the member "text" of the member sName when that member is an object that has it;
    // "" otherwise.
    static std::string GetLSString(const char* sName, json_object* pObject);

    // The value's text, "" for null. The value's integer, 0 for null.
    static std::string GetValueString(json_object* pValue);
    static int GetValueInt(json_object* pValue);

    // json-c's type number: 1 boolean, 2 double, 3 integer, 4 object, 5 array, 6 string; 0 for a
    // null pointer or JSON null.
    static int Type(json_object* pValue);

    // The length of an array; 0 for null or a value that is not an array.
    static int ArrayLength(json_object* pArray);

    // The element at iIndex; null for a null array, a non-array or an index outside the array.
    static json_object* GetIndex(json_object* pArray, int iIndex);

    // The member sName (still owned by pObject); null for a null object or a non-object. When the
    // member is missing and bCreate is set, a new empty object is added under that name and returned.
    static json_object* Get(const char* sName, json_object* pObject, bool bCreate);

    // Appends one (name, value) pair per member of pObject, in member order; the values stay owned
    // by pObject. Nothing for a null object or a non-object.
    static void GetMembers(std::list<std::pair<std::string, json_object*>>& listMembers, json_object* pObject);

    // Adders: pObject takes over the new value. With a null object or a non-object nothing is added
    // (AddObject then releases pValue).
    static void AddObject(const char* sName, json_object* pValue, json_object* pObject);
    static void AddString(const char* sName, const char* sValue, json_object* pObject);
    static void AddInt(const char* sName, int iValue, json_object* pObject);
    static void AddBool(const char* sName, bool bValue, json_object* pObject);

    json_object* m_pRoot;  // null when there was no text or it did not parse
    bool m_bOwner;         // the document releases m_pRoot when destroyed
};
}  // namespace HX

#endif
