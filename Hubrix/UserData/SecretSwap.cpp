// Masking the secret values of a JSON tree for the time of one serialisation.
#include "UserData/SecretSwap.h"

#include <json-c/json.h>
#include <string.h>

#include "SecretMask.h"

namespace HX
{
namespace
{
// A value worth hiding: a non-empty text or a number. An empty text tells nothing, and objects
// and arrays are searched instead.
bool IsSecretValue(json_object* p)
{
    switch (json_object_get_type(p))
    {
        case json_type_string:
            return json_object_get_string_len(p) > 0;
        case json_type_int:
        case json_type_double:
            return true;
        default:
            return false;
    }
}

// The name that an entry of a list gives the value beside it, or null.
const char* EntryName(json_object* pObject)
{
    for (const char* sKey : {"variable", "Variable", "name", "Name"})
    {
        json_object* p = nullptr;
        if (json_object_object_get_ex(pObject, sKey, &p) && json_object_is_type(p, json_type_string))
            return json_object_get_string(p);
    }
    return nullptr;
}

// Collects (object, member name) of every secret value below p. Nothing is changed here: the
// members are replaced only after the walk, never while an object is being iterated.
void Collect(json_object* p, std::vector<std::pair<json_object*, std::string>>& vectFound, int iDepth)
{
    // json-c itself refuses documents nested deeper than this; the bound keeps the stack safe.
    if (!p || iDepth > 64)
        return;
    if (json_object_is_type(p, json_type_array))
    {
        const size_t n = json_object_array_length(p);
        for (size_t i = 0; i < n; ++i)
            Collect(json_object_array_get_idx(p, i), vectFound, iDepth + 1);
        return;
    }
    if (!json_object_is_type(p, json_type_object))
        return;
    const char* sEntryName = EntryName(p);
    const bool bSecretEntry = sEntryName && SecretMask::IsSecretName(sEntryName);
    json_object_object_foreach(p, sKey, pValue)
    {
        if (IsSecretValue(pValue))
        {
            const bool bEntryValue = bSecretEntry && (strcmp(sKey, "value") == 0 || strcmp(sKey, "Value") == 0);
            if (bEntryValue || SecretMask::IsSecretName(sKey))
                vectFound.emplace_back(p, sKey);
        }
        else
            Collect(pValue, vectFound, iDepth + 1);
    }
}
}  // namespace

SecretSwap::SecretSwap(json_object* pTree)
{
    std::vector<std::pair<json_object*, std::string>> vectFound;
    Collect(pTree, vectFound, 0);
    m_vectHidden.reserve(vectFound.size());
    for (auto& found : vectFound)
    {
        json_object* pStored = nullptr;
        if (!json_object_object_get_ex(found.first, found.second.c_str(), &pStored))
            continue;
        // The guard's reference keeps the stored value alive while the mask stands in its place;
        // replacing a member keeps its position in the object.
        m_vectHidden.push_back({found.first, found.second, json_object_get(pStored)});
        json_object_object_add(found.first, found.second.c_str(), json_object_new_string(SecretMask::kMask));
    }
}

SecretSwap::~SecretSwap()
{
    // The reference taken above passes back to the object.
    for (auto it = m_vectHidden.rbegin(); it != m_vectHidden.rend(); ++it)
        json_object_object_add(it->pParent, it->sKey.c_str(), it->pStored);
}

std::string SecretSwap::ClientJson(json_object* pValue, const char* sName)
{
    if (sName && IsSecretValue(pValue) && SecretMask::IsSecretName(sName))
        return std::string("\"") + SecretMask::kMask + "\"";
    SecretSwap guard(pValue);
    return json_object_to_json_string_ext(pValue, JSON_C_TO_STRING_PLAIN);
}
}  // namespace HX
