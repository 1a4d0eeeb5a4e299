// Readers of a device's JSON node (the maker's interview data and the stored poll counts), shared
// by the node's source files that walk it.
#ifndef ZWAVE_ZWAVEJSON_H
#define ZWAVE_ZWAVEJSON_H

#include <json-c/json.h>

#include <cstdint>

namespace HX
{
namespace ZWaveJson
{
// The object under sKey; nullptr when absent or not an object.
inline json_object* Child(json_object* pObject, const char* sKey)
{
    json_object* pValue = nullptr;
    if (!pObject || !json_object_object_get_ex(pObject, sKey, &pValue) || !json_object_is_type(pValue, json_type_object))
        return nullptr;
    return pValue;
}

// A count a report wrote under sKey: used only within 1-255 (what the command's byte can carry);
// -1 when absent, not a number or outside that range.
inline int Count(json_object* pObject, const char* sKey)
{
    json_object* pValue = nullptr;
    if (!pObject || !json_object_object_get_ex(pObject, sKey, &pValue) || !pValue ||
        (!json_object_is_type(pValue, json_type_int) && !json_object_is_type(pValue, json_type_string)))
        return -1;
    const int64_t i = json_object_get_int64(pValue);
    return i >= 1 && i <= 255 ? int(i) : -1;
}
}  // namespace ZWaveJson
}  // namespace HX

#endif
