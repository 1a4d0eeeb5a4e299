// HX::WrittenText: a tree of the user data printed as it is written, without leaving the
// writer's buffer on it.
//
// The library keeps the buffer of the object it prints from until that object is freed, as large
// as the whole text: printing the document's root held its size (hundreds of kB on a house) for
// the life of the document. The root's members are printed through a short-lived object that
// shares them, so the text is the same (members in the same order) and the buffer goes with it.
#ifndef HUBRIX_USERDATA_JSONTEXT_H
#define HUBRIX_USERDATA_JSONTEXT_H

#include <json-c/json.h>

#include <string>

namespace HX
{
// pTree as JSON_C_TO_STRING_PLAIN prints it; a null tree is "null".
inline std::string WrittenText(json_object* pTree)
{
    if (!json_object_is_type(pTree, json_type_object) && !json_object_is_type(pTree, json_type_array))
        return json_object_to_json_string_ext(pTree, JSON_C_TO_STRING_PLAIN);
    const bool bObject = json_object_is_type(pTree, json_type_object);
    json_object* pShell = bObject ? json_object_new_object() : json_object_new_array();
    if (!pShell)
        return json_object_to_json_string_ext(pTree, JSON_C_TO_STRING_PLAIN);
    if (bObject)
    {
        json_object_object_foreach(pTree, sKey, pValue)
            json_object_object_add_ex(pShell, sKey, json_object_get(pValue), JSON_C_OBJECT_ADD_KEY_IS_NEW);
    }
    else
    {
        for (size_t i = 0, n = json_object_array_length(pTree); i < n; ++i)
            json_object_array_add(pShell, json_object_get(json_object_array_get_idx(pTree, i)));
    }
    std::string sText = json_object_to_json_string_ext(pShell, JSON_C_TO_STRING_PLAIN);
    json_object_put(pShell);
    return sText;
}
}  // namespace HX

#endif
