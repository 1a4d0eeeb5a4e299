// The user data's shape: one table of the members the engine writes and reads back, and the
// checks that the merge, the tag setter and the loader make against it.
#include "UserData/UserDataShape.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include "UserData/SceneJson.h"

namespace HX
{
// Named, not anonymous: the unity build joins this file with others that have their own helpers.
namespace user_data_shape
{
using Member = UserDataShape::Member;
constexpr UserDataShape::EKind kArray = UserDataShape::KIND_ARRAY;
constexpr UserDataShape::EKind kText = UserDataShape::KIND_TEXT;
constexpr UserDataShape::EKind kInteger = UserDataShape::KIND_INTEGER;
constexpr UserDataShape::EKind kNumber = UserDataShape::KIND_NUMBER;
constexpr UserDataShape::EKind kScalar = UserDataShape::KIND_SCALAR;
constexpr UserDataShape::EKind kHouseMode = UserDataShape::KIND_HOUSE_MODE;
const char kActionKey[] = "json_action";

// What the loaders of the rooms, sections, scenes, devices and their states read from each element
// (UserData_Rooms.cpp, Scene.cpp, UserData_Devices.cpp, UserData_StateList.cpp).
const Member kStateFields[] = {{"id", kInteger, nullptr, false, false},        {"service", kText, nullptr, false, false},
                               {"variable", kText, nullptr, false, false},     {"value", kScalar, nullptr, false, false},
                               {nullptr, kScalar, nullptr, false, false}};
const Member kSectionFields[] = {{"id", kInteger, nullptr, false, false},
                                 {"name", kText, nullptr, false, false},
                                 {nullptr, kScalar, nullptr, false, false}};
const Member kRoomFields[] = {{"id", kInteger, nullptr, false, false},
                              {"name", kText, nullptr, false, false},
                              {"section", kInteger, nullptr, false, false},
                              {nullptr, kScalar, nullptr, false, false}};
const Member kSceneFields[] = {{"id", kInteger, nullptr, false, false},     {"name", kText, nullptr, false, false},
                               {"room", kInteger, nullptr, false, false},   {"groups", kArray, nullptr, false, false},
                               {"triggers", kArray, nullptr, false, false}, {"timers", kArray, nullptr, false, false},
                               {"lua", kText, nullptr, false, false},       {nullptr, kScalar, nullptr, false, false}};
const Member kDeviceFields[] = {{"id", kInteger, nullptr, false, false},
                                {"name", kText, nullptr, false, false},
                                {"room", kInteger, nullptr, false, false},
                                {"id_parent", kInteger, nullptr, false, false},
                                {"category_num", kInteger, nullptr, false, false},
                                {"subcategory_num", kInteger, nullptr, false, false},
                                {"plugin", kInteger, nullptr, false, false},
                                {"device_type", kText, nullptr, false, false},
                                {"device_file", kText, nullptr, false, false},
                                {"impl_file", kText, nullptr, false, false},
                                // State entries are addressed by "id" once stored; a new device's
                                // list may come without, the engine numbers them.
                                {"states", kArray, kStateFields, false, false},
                                {nullptr, kScalar, nullptr, false, false}};
const Member kIdOnlyFields[] = {{"id", kInteger, nullptr, false, false}, {nullptr, kScalar, nullptr, false, false}};

// The top level (the load table of the user data, and the lists other parts keep there).
const Member kTopLevel[] = {
    {"rooms", kArray, kRoomFields, true, true},
    {"sections", kArray, kSectionFields, true, true},
    {"scenes", kArray, kSceneFields, true, true},
    {"devices", kArray, kDeviceFields, true, true},
    {"users", kArray, nullptr, false, false},
    {"users_settings", kArray, kIdOnlyFields, false, true},
    {"upnp_devices", kArray, nullptr, false, false},
    {"InstalledPlugins2", kArray, kIdOnlyFields, false, true},
    {"downtime", kArray, nullptr, false, false},
    {"longitude", kNumber, nullptr, false, false},
    {"latitude", kNumber, nullptr, false, false},
    {"TemperatureFormat", kText, nullptr, false, false},
    {"zwave_heal", kInteger, nullptr, false, false},
    // Any mode a user names is kept (only 1 to 4 have settings); 0 means none was ever set.
    {"Mode", kHouseMode, nullptr, false, false},
    {"DataVersion_Static", kInteger, nullptr, false, false},
    {"Device_Num_Next", kInteger, nullptr, false, false},
    {"Scene_Num_Next", kInteger, nullptr, false, false},
    {"BuildVersion", kText, nullptr, false, false},
    {"DeviceSync", kScalar, nullptr, false, false},
    {"net_pnp", kScalar, nullptr, false, false},
    {"ServerBackup", kScalar, nullptr, false, false},
    {"EnableSSL", kScalar, nullptr, false, false},
    {"ModeSetting", kScalar, nullptr, false, false},
    {nullptr, kScalar, nullptr, false, false}};

const Member* Find(const Member* pTable, const char* sName)
{
    for (const Member* p = pTable; p && p->sName; ++p)
        if (strcmp(p->sName, sName) == 0)
            return p;
    return nullptr;
}

const char* KindText(UserDataShape::EKind eKind)
{
    switch (eKind)
    {
    case UserDataShape::KIND_ARRAY:
        return "an array";
    case UserDataShape::KIND_TEXT:
        return "a text";
    case UserDataShape::KIND_INTEGER:
        return "an integer";
    case UserDataShape::KIND_NUMBER:
        return "a number";
    case UserDataShape::KIND_HOUSE_MODE:
        return "an integer from 1 to 255";
    default:
        return "a text or a number";
    }
}

bool IsDecimal(const char* s)
{
    if (*s == '-')
        ++s;
    const size_t n = strspn(s, "0123456789");
    return n > 0 && n <= 18 && s[n] == '\0';
}

bool IsHouseModeText(const char* s)
{
    const size_t n = strspn(s, "0123456789");
    if (n == 0 || n > 9 || s[n] != '\0')
        return false;
    const long i = atol(s);
    return i >= 1 && i <= 255;
}

bool IsNumberText(const char* s)
{
    char* pEnd = nullptr;
    strtod(s, &pEnd);
    return *s && pEnd && *pEnd == '\0';
}

bool TextFits(UserDataShape::EKind eKind, const char* s)
{
    switch (eKind)
    {
    case UserDataShape::KIND_ARRAY:
        return false;
    case UserDataShape::KIND_INTEGER:
        return IsDecimal(s);
    case UserDataShape::KIND_NUMBER:
        return IsNumberText(s);
    case UserDataShape::KIND_HOUSE_MODE:
        return IsHouseModeText(s);
    default:
        return true;
    }
}

bool Fits(UserDataShape::EKind eKind, json_object* pValue)
{
    const json_type t = json_object_get_type(pValue);
    switch (eKind)
    {
    case UserDataShape::KIND_ARRAY:
        return t == json_type_array;
    case UserDataShape::KIND_TEXT:
        return t == json_type_string;
    case UserDataShape::KIND_INTEGER:
        return t == json_type_int || (t == json_type_string && IsDecimal(json_object_get_string(pValue)));
    case UserDataShape::KIND_NUMBER:
        return t == json_type_int || t == json_type_double ||
               (t == json_type_string && IsNumberText(json_object_get_string(pValue)));
    case UserDataShape::KIND_HOUSE_MODE:
        return (t == json_type_int && json_object_get_int64(pValue) >= 1 && json_object_get_int64(pValue) <= 255) ||
               (t == json_type_string && IsHouseModeText(json_object_get_string(pValue)));
    default:
        return t == json_type_string || t == json_type_int || t == json_type_double || t == json_type_boolean;
    }
}

std::string MustBe(const std::string& sPath, UserDataShape::EKind eKind)
{
    return sPath + " must be " + KindText(eKind);
}

// "add", "del" or "" for the marker an object value carries.
std::string ActionOf(json_object* pValue)
{
    const char* s = SceneJson::TextMember(pValue, kActionKey);
    return s && (strcmp(s, "add") == 0 || strcmp(s, "del") == 0) ? s : "";
}

// An element that goes into the array whole, as it comes (added, new, or a scene replaced).
std::string CheckElement(const Member* pArray, json_object* pValue, const std::string& sPath)
{
    if (!json_object_is_type(pValue, json_type_object))
        return sPath + " must be an object";
    json_object* pId = SceneJson::Member(pValue, "id");
    if (pArray->bNeedsId && !pId)
        return sPath + " needs an id";
    json_object_object_foreach(pValue, sKey, pMember)
    {
        if (strcmp(sKey, kActionKey) == 0)
            continue;
        std::string sWhy = UserDataShape::CheckValue(Find(pArray->pElement, sKey), pMember, sPath + "." + sKey);
        if (!sWhy.empty())
            return sWhy;
    }
    return "";
}

std::string CheckMergeMember(const Member* pMember, bool bField, bool bFound, json_object* pExisting,
                             json_object* pValue, const std::string& sPath);

// The members of an object merged into the element pExisting, whose fields are pFields.
std::string CheckMergeFields(const Member* pFields, json_object* pExisting, json_object* pValue,
                             const std::string& sPath)
{
    json_object_object_foreach(pValue, sKey, pMember)
    {
        if (strcmp(sKey, kActionKey) == 0)
            continue;
        json_object* pOld = nullptr;
        const bool bFound = json_object_object_get_ex(pExisting, sKey, &pOld);
        std::string sWhy = CheckMergeMember(Find(pFields, sKey), true, bFound, pOld, pMember, sPath + "." + sKey);
        if (!sWhy.empty())
            return sWhy;
        // Rooms, scenes, triggers and plug-ins refer to an element by its id: a new one would
        // leave them pointing at nothing (or at another element).
        if (strcmp(sKey, "id") == 0 && bFound && SceneJson::IntOf(pMember) != SceneJson::IntOf(pOld))
            return sPath + ".id cannot be changed";
    }
    return "";
}

// One member of a merge into the known array pArray (the document's array pExisting): the key
// addresses an element by its id.
std::string CheckMergeElement(const Member* pArray, json_object* pExisting, const char* sKey, json_object* pValue,
                              const std::string& sPath)
{
    const int iIndex = UserDataShape::FindElement(pExisting, sKey);
    const std::string sAction = ActionOf(pValue);
    // A deletion of what is not there is skipped by the merge, which says so.
    if (sAction == "del")
        return "";
    if (!pArray->pElement)
        return "";
    if (sAction == "add" || iIndex < 0)
        return CheckElement(pArray, pValue, sPath);
    if (!json_object_is_type(pValue, json_type_object))
        return sPath + " must be an object";
    // A scene is replaced whole: it must be a whole scene.
    if (strcmp(pArray->sName, "scenes") == 0)
    {
        json_object* pId = SceneJson::Member(pValue, "id");
        if (!pId || SceneJson::IntOf(pId) == 0)
            return sPath + " needs its id";
        json_object* pOldId = SceneJson::Member(json_object_array_get_idx(pExisting, size_t(iIndex)), "id");
        if (SceneJson::IntOf(pId) != SceneJson::IntOf(pOldId))
            return sPath + ".id cannot be changed";
        return CheckElement(pArray, pValue, sPath);
    }
    return CheckMergeFields(pArray->pElement, json_object_array_get_idx(pExisting, size_t(iIndex)), pValue, sPath);
}

// One member of a merge: a top-level member of the document, or (bField) a field of an element of
// a known list.
std::string CheckMergeMember(const Member* pMember, bool bField, bool bFound, json_object* pExisting,
                             json_object* pValue, const std::string& sPath)
{
    if (!pMember)
        return "";
    const std::string sAction = ActionOf(pValue);
    if (sAction == "del")
    {
        // An element's typed field refuses null, and its removal would read the same: a room or
        // device without its name, a device without its room.
        if (bField || pMember->eKind == kArray || strcmp(pMember->sName, "id") == 0)
            return sPath + " cannot be deleted";
        return "";
    }
    if (!json_object_is_type(pValue, json_type_object) || sAction == "add")
    {
        if (pMember->bHoldsModel && json_object_is_type(pValue, json_type_array))
            return sPath + " is changed element by element, never replaced whole";
        return UserDataShape::CheckValue(pMember, pValue, sPath);
    }
    // An object merged member by member: only into an array of elements, addressed by their ids.
    if (pMember->eKind != kArray || !json_object_is_type(pExisting, json_type_array))
        return MustBe(sPath, pMember->eKind);
    json_object_object_foreach(pValue, sKey, pElement)
    {
        if (strcmp(sKey, kActionKey) == 0)
            continue;
        std::string sWhy = CheckMergeElement(pMember, pExisting, sKey, pElement, sPath + "." + sKey);
        if (!sWhy.empty())
            return sWhy;
    }
    return "";
}
}  // namespace user_data_shape


const UserDataShape::Member* UserDataShape::TopLevel(const char* sName)
{
    return sName ? user_data_shape::Find(user_data_shape::kTopLevel, sName) : nullptr;
}

int UserDataShape::FindElement(json_object* pArray, const char* sKey)
{
    const char* sUnderscore = sKey ? strchr(sKey, '_') : nullptr;
    if (!sUnderscore || !json_object_is_type(pArray, json_type_array))
        return -1;
    const int iId = atoi(sUnderscore + 1);
    const size_t n = json_object_array_length(pArray);
    for (size_t i = 0; i < n; ++i)
    {
        json_object* pId = SceneJson::Member(json_object_array_get_idx(pArray, i), "id");
        if (pId && SceneJson::IntOf(pId) == iId)
            return int(i);
    }
    return -1;
}

std::string UserDataShape::CheckValue(const Member* pMember, json_object* pValue, const std::string& sPath)
{
    if (!pMember)
        return "";
    if (!user_data_shape::Fits(pMember->eKind, pValue))
        return user_data_shape::MustBe(sPath, pMember->eKind);
    if (pMember->eKind != KIND_ARRAY || !pMember->pElement)
        return "";
    for (size_t i = 0, n = json_object_array_length(pValue); i < n; ++i)
    {
        json_object* pElement = json_object_array_get_idx(pValue, i);
        std::string sWhy = user_data_shape::CheckElement(pMember, pElement, sPath + "[" + std::to_string(i) + "]");
        if (!sWhy.empty())
            return sWhy;
    }
    return "";
}

std::string UserDataShape::CheckNewElement(const char* sList, json_object* pElement, const std::string& sPath)
{
    const Member* pList = TopLevel(sList);
    if (!pList || !pList->pElement)
        return "";
    Member list = *pList;
    list.bNeedsId = false;
    return user_data_shape::CheckElement(&list, pElement, sPath);
}

std::string UserDataShape::CheckTag(const char* sName, const char* sValue)
{
    const Member* pMember = TopLevel(sName);
    if (!pMember || !sValue || user_data_shape::TextFits(pMember->eKind, sValue))
        return "";
    return user_data_shape::MustBe(sName, pMember->eKind);
}

std::string UserDataShape::CheckFieldText(const char* sList, const char* sField, const char* sValue)
{
    const Member* pList = TopLevel(sList);
    const Member* pField = pList && sField ? user_data_shape::Find(pList->pElement, sField) : nullptr;
    const std::string sPath = std::string(sList) + "." + (sField ? sField : "");
    if (!pField)
        return "";
    // As in a merge: a typed field refuses null, and its removal would read the same.
    if (!sValue)
        return sPath + " cannot be deleted";
    return user_data_shape::TextFits(pField->eKind, sValue) ? "" : user_data_shape::MustBe(sPath, pField->eKind);
}

std::string UserDataShape::CheckMerge(json_object* pRoot, json_object* pRequest)
{
    json_object_object_foreach(pRequest, sKey, pValue)
    {
        json_object* pOld = nullptr;
        const bool bFound = json_object_object_get_ex(pRoot, sKey, &pOld);
        std::string sWhy = user_data_shape::CheckMergeMember(TopLevel(sKey), false, bFound, pOld, pValue, sKey);
        if (!sWhy.empty())
            return sWhy;
    }
    return "";
}

namespace user_data_shape
{
// Calls fn(list, the fields of its elements or null) for every list the engine reads: each
// top-level array of the table and, inside each of its elements, each array field its element
// table names. A list is handed over before the lists inside its elements.
template <typename Fn>
void ForEachList(json_object* pRoot, Fn fn)
{
    for (const Member* p = kTopLevel; p->sName; ++p)
    {
        json_object* pList = nullptr;
        if (p->eKind != kArray || !json_object_object_get_ex(pRoot, p->sName, &pList) ||
            !json_object_is_type(pList, json_type_array))
            continue;
        fn(pList, p->pElement);
        for (const Member* pField = p->pElement; pField && pField->sName; ++pField)
        {
            if (pField->eKind != kArray)
                continue;
            for (size_t i = 0, n = json_object_array_length(pList); i < n; ++i)
            {
                json_object* pInner = nullptr;
                if (json_object_object_get_ex(json_object_array_get_idx(pList, i), pField->sName, &pInner) &&
                    json_object_is_type(pInner, json_type_array))
                    fn(pInner, pField->pElement);
            }
        }
    }
}
}  // namespace user_data_shape

size_t UserDataShape::DropNulls(json_object* pRoot)
{
    size_t iDropped = 0;
    user_data_shape::ForEachList(pRoot, [&iDropped](json_object* pArray, const Member*) {
        for (size_t i = 0; i < json_object_array_length(pArray);)
        {
            if (json_object_array_get_idx(pArray, i))
                ++i;
            else
            {
                json_object_array_del_idx(pArray, i, 1);
                ++iDropped;
            }
        }
    });
    return iDropped;
}

size_t UserDataShape::IntegerIds(json_object* pRoot)
{
    size_t iTurned = 0;
    user_data_shape::ForEachList(pRoot, [&iTurned](json_object* pList, const Member* pFields) {
        if (!pFields)
            return;
        for (size_t i = 0, n = json_object_array_length(pList); i < n; ++i)
        {
            json_object* pElement = json_object_array_get_idx(pList, i);
            json_object* pId = SceneJson::Member(pElement, "id");
            if (!json_object_is_type(pId, json_type_string) || !user_data_shape::IsDecimal(json_object_get_string(pId)))
                continue;
            const long long iId = strtoll(json_object_get_string(pId), nullptr, 10);
            json_object_object_add(pElement, "id", json_object_new_int64(iId));
            ++iTurned;
        }
    });
    return iTurned;
}

std::string UserDataShape::CheckDocument(json_object* pRoot, bool bRepair)
{
    std::string sWhy;
    for (const Member* p = user_data_shape::kTopLevel; p->sName; ++p)
    {
        json_object* pValue = nullptr;
        if (!p->bHoldsModel || !json_object_object_get_ex(pRoot, p->sName, &pValue) ||
            user_data_shape::Fits(p->eKind, pValue))
            continue;
        if (sWhy.empty())
            sWhy = user_data_shape::MustBe(p->sName, p->eKind);
        if (!bRepair)
            break;
        json_object_object_add(pRoot, p->sName, json_object_new_array());
    }
    return sWhy;
}
}  // namespace HX
