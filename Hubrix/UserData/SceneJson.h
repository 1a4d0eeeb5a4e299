// Small readers of the scene JSON shared by the scene parse, the conversion of the older form and
// the remote pages (the member readers also serve every other reader of the engine's JSON
// documents), and the detaching of an object member without releasing its value.
//
// Those that read or change the user data do so under "Variable", which the callers hold.
#ifndef HUBRIX_USERDATA_SCENEJSON_H
#define HUBRIX_USERDATA_SCENEJSON_H

#include <string>

struct json_object;
struct lh_table;
struct lh_entry;

namespace HX
{
namespace SceneJson
{
// The member sKey of an object, or null (also for a node that is not an object).
json_object* Member(json_object* pObject, const char* sKey);
// The member's text when it is a JSON string; null otherwise (absent, or of another type).
const char* TextMember(json_object* pObject, const char* sKey);
// The member's value as json-c gives it as text (a number as its digits); null when there is no
// such member or it is JSON null.
const char* MemberAsText(json_object* pObject, const char* sKey);
// The member when it is an array; null otherwise.
json_object* ArrayMember(json_object* pObject, const char* sKey);
// The member's integer value (json-c's conversion), iDefault when there is no such member.
int Int(json_object* pObject, const char* sKey, int iDefault);
// A value's text as json-c gives it; "" for null.
std::string TextOf(json_object* pValue);
// A value read as a number: a text as atoi reads it, anything else by json-c's conversion (null
// gives 0). The user data's numbers come as either.
int IntOf(json_object* pValue);
// True for a JSON integer from 0 to 999999999 or a text of one to nine digits; its value in iOut.
// Numbers that end up in file names or links are read only this way.
bool Number(json_object* pValue, int& iOut);
// True when sName is sPrefix followed by one to nine digits and nothing else; their value in iOut.
bool NumberAfter(const char* sName, const char* sPrefix, int& iOut);
}  // namespace SceneJson

// Removes the member sKey from pObject and leaves its value to the caller, who must already hold
// it (fetched before) and now owns one reference to it. 0 on success, -1 when there is no such
// member (or pObject is not an object).
int json_object_object_detach(json_object* pObject, const char* sKey);
// The same by the object's member table; -1 when the key is absent.
int lh_table_detach(lh_table* pTable, const char* sKey);
// Detaches one entry of the table: -2 when the entry lies outside the table's entry array, -1 when
// its slot is empty or freed, else 0. The value is kept alive with a reference taken for the
// caller before json-c's own delete releases the key and the member, so the table's count and
// ordered list stay json-c's own.
int lh_table_detach_entry(lh_table* pTable, lh_entry* pEntry);
}  // namespace HX

#endif
