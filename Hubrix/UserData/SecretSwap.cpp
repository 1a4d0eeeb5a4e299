// Masking the secret values of a JSON tree for the time of one serialisation.
#include "UserData/SecretSwap.h"

#include <json-c/json.h>
#include <stdint.h>
#include <string.h>

#include <charconv>

#include "SecretMask.h"
#include "StringUtils.h"

namespace HX
{
namespace
{
// Values nested deeper than this are neither searched nor masked (json-c refuses to parse such
// documents); the writer below keeps the same bound so that both show one text.
const int kMaxMaskDepth = 64;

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
    if (!p || iDepth > kMaxMaskDepth)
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

// The bytes json-c prints as they are inside a string: all but the control characters, the
// quote, the backslash and the slash.
struct PlainBytes
{
    bool m_b[256];
    constexpr PlainBytes() : m_b()
    {
        for (int c = 0; c < 256; ++c)
            m_b[c] = c >= ' ' && c != '"' && c != '\\' && c != '/';
    }
};
constexpr PlainBytes kPlain;

// Writes what json-c prints for a string in its plain form: the escapes of json_escape_str
// (including "\/"), other control characters as \u00xx in lower-case hexadecimal, every other
// byte as it is. Runs of plain bytes go out in one piece.
void AppendEscaped(const char* s, size_t iLength, std::string& sOut)
{
    const char* const kHex = StringUtils::kHexDigits;
    size_t i = 0;
    while (true)
    {
        const size_t iStart = i;
        while (i < iLength && kPlain.m_b[static_cast<unsigned char>(s[i])])
            ++i;
        if (i > iStart)
            sOut.append(s + iStart, i - iStart);
        if (i == iLength)
            return;
        const unsigned char c = static_cast<unsigned char>(s[i++]);
        switch (c)
        {
            case '\b': sOut += "\\b"; break;
            case '\n': sOut += "\\n"; break;
            case '\r': sOut += "\\r"; break;
            case '\t': sOut += "\\t"; break;
            case '\f': sOut += "\\f"; break;
            case '"': sOut += "\\\""; break;
            case '\\': sOut += "\\\\"; break;
            case '/': sOut += "\\/"; break;
            default:
            {
                const char sCode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                sOut.append(sCode, sizeof(sCode));
            }
        }
    }
}

// The plain text json-c prints for one value that the writer does not print itself (a double,
// which may keep the text it was parsed from, or a number beyond the signed 64-bit range). It is
// printed inside a temporary array, so that no print buffer stays behind on the value.
void AppendAsLibrary(json_object* p, std::string& sOut)
{
    json_object* pArray = json_object_new_array();
    if (!pArray)
        return;
    json_object_array_add(pArray, json_object_get(p));
    size_t iLength = 0;
    const char* s = json_object_to_json_string_length(pArray, JSON_C_TO_STRING_PLAIN, &iLength);
    if (s && iLength >= 2)
        sOut.append(s + 1, iLength - 2);  // without the brackets
    json_object_put(pArray);
}

void AppendValue(json_object* p, std::string& sOut, int iDepth);

// A member's value: the mask when the guard would hide it, else the value itself.
void AppendMember(json_object* pValue, bool bMask, std::string& sOut, int iDepth)
{
    if (bMask)
    {
        sOut += '"';
        sOut += SecretMask::kMask;
        sOut += '"';
    }
    else
        AppendValue(pValue, sOut, iDepth);
}

// iDepth counts as Collect counts; beyond kMaxMaskDepth nothing is masked any more.
void AppendValue(json_object* p, std::string& sOut, int iDepth)
{
    switch (json_object_get_type(p))
    {
        case json_type_null:
            sOut += "null";
            return;
        case json_type_boolean:
            sOut += json_object_get_boolean(p) ? "true" : "false";
            return;
        case json_type_int:
        {
            const int64_t iValue = json_object_get_int64(p);
            if (iValue == INT64_MAX)
            {
                AppendAsLibrary(p, sOut);  // may be an unsigned value that was clamped
                return;
            }
            // The digits printf's "%" PRId64 gives, without the cost of a format.
            char sNumber[24];
            const std::to_chars_result r = std::to_chars(sNumber, sNumber + sizeof(sNumber), iValue);
            sOut.append(sNumber, size_t(r.ptr - sNumber));
            return;
        }
        case json_type_double:
            AppendAsLibrary(p, sOut);
            return;
        case json_type_string:
            sOut += '"';
            AppendEscaped(json_object_get_string(p), size_t(json_object_get_string_len(p)), sOut);
            sOut += '"';
            return;
        case json_type_array:
        {
            sOut += '[';
            const size_t n = json_object_array_length(p);
            for (size_t i = 0; i < n; ++i)
            {
                if (i)
                    sOut += ',';
                AppendValue(json_object_array_get_idx(p, i), sOut, iDepth + 1);
            }
            sOut += ']';
            return;
        }
        case json_type_object:
        {
            const bool bSearch = iDepth <= kMaxMaskDepth;
            const char* sEntryName = bSearch ? EntryName(p) : nullptr;
            const bool bSecretEntry = sEntryName && SecretMask::IsSecretName(sEntryName);
            sOut += '{';
            bool bFirst = true;
            json_object_object_foreach(p, sKey, pValue)
            {
                if (!bFirst)
                    sOut += ',';
                bFirst = false;
                sOut += '"';
                AppendEscaped(sKey, strlen(sKey), sOut);
                sOut += "\":";
                bool bMask = false;
                if (bSearch && IsSecretValue(pValue))
                    bMask = (bSecretEntry && (strcmp(sKey, "value") == 0 || strcmp(sKey, "Value") == 0)) ||
                            SecretMask::IsSecretName(sKey);
                AppendMember(pValue, bMask, sOut, iDepth + 1);
            }
            sOut += '}';
            return;
        }
    }
}
}  // namespace

void SecretSwap::AppendClientJson(json_object* pTree, std::string& sOut)
{
    AppendValue(pTree, sOut, 0);
}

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
    std::string sText;
    AppendClientJson(pValue, sText);
    return sText;
}
}  // namespace HX
