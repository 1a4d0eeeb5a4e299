// Tags (top-level members read and written as text) and the data versions that clients poll.
#include <json-c/json.h>
#include <string.h>

#include <string>
#include <string_view>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LZO.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/JsonText.h"
#include "UserData/UserData.h"
#include "UserData/UserDataShape.h"
#include "Utf8.h"

namespace HX
{
namespace
{
// The last refusal of a setter on this thread, for callers whose setter answers nothing, and the
// one last taken (kept so that the text handed out stays valid).
thread_local std::string t_sRefusal;
thread_local bool t_bRefused = false;
thread_local std::string t_sTaken;

void KeepRefusal(const char* sRefusal)
{
    t_sRefusal = sRefusal;
    t_bRefused = true;
}

// True when the JSON text escapes a UTF-16 surrogate that is not part of a pair: json-c would put
// U+FFFD in its place, and the text stored would not be the text sent.
bool HasLoneSurrogate(const char* s)
{
    auto Escaped = [](const char* p, unsigned& uOut) {
        // p points at the "u" of an escape.
        if (p[0] != 'u')
            return false;
        uOut = 0;
        for (int i = 1; i <= 4; ++i)
        {
            const char c = p[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                return false;
            uOut = uOut * 16 + unsigned(d);
        }
        return true;
    };
    bool bInString = false;
    for (const char* p = s; *p; ++p)
    {
        if (*p == '"')
            bInString = !bInString;
        else if (bInString && *p == '\\')
        {
            unsigned u = 0;
            if (!Escaped(p + 1, u))
            {
                if (p[1])
                    ++p;  // the escaped character, a quote or a backslash among them
                continue;
            }
            if (u >= 0xDC00 && u <= 0xDFFF)
                return true;
            if (u >= 0xD800 && u <= 0xDBFF)
            {
                unsigned uLow = 0;
                if (p[6] != '\\' || !Escaped(p + 7, uLow) || uLow < 0xDC00 || uLow > 0xDFFF)
                    return true;
                p += 6;
            }
            p += 5;
        }
    }
    return false;
}

// True when a text (or a key) of the tree holds a NUL byte: every reader of the document takes
// its texts as C strings and would read it cut short there.
bool HasNul(json_object* p)
{
    if (json_object_is_type(p, json_type_string))
        return strlen(json_object_get_string(p)) != size_t(json_object_get_string_len(p));
    if (json_object_is_type(p, json_type_object))
    {
        // A key of json-c's objects is a C string: one holding a NUL was cut at the parse.
        json_object_object_foreach(p, sKey, pValue)
        {
            (void)sKey;
            if (HasNul(pValue))
                return true;
        }
    }
    else if (json_object_is_type(p, json_type_array))
    {
        for (size_t i = 0; i < json_object_array_length(p); ++i)
            if (HasNul(json_object_array_get_idx(p, i)))
                return true;
    }
    return false;
}
}  // namespace

const char* UserData::TakeRefusal()
{
    if (!t_bRefused)
        return nullptr;
    t_bRefused = false;
    t_sTaken.swap(t_sRefusal);
    return t_sTaken.c_str();
}

const char* UserData::Refuse(const char* sWhere, const std::string& sRefusal)
{
    HX::LoggerWrapper::GetInstance()->Write(1, "%s refused: %s", sWhere, sRefusal.c_str());
    KeepRefusal(sRefusal.c_str());
    return t_sRefusal.c_str();
}

json_object* UserData::ParseClientJson(const char* sWhere, const char* sText)
{
    if (!sText)
    {
        Refuse(sWhere, kRefusedMalformed);
        return nullptr;
    }
    json_tokener* pTokener = json_tokener_new();
    if (!pTokener)
    {
        Refuse(sWhere, kRefusedMalformed);
        return nullptr;
    }
    const size_t iLength = strlen(sText);
    json_object* pTree = json_tokener_parse_ex(pTokener, sText, int(iLength));
    const json_tokener_error err = json_tokener_get_error(pTokener);
    // Only blanks may follow the value: "{}x" is not one JSON text.
    const size_t iUsed = json_tokener_get_parse_end(pTokener);
    json_tokener_free(pTokener);
    if (!pTree || err != json_tokener_success || sText[iUsed + strspn(sText + iUsed, " \t\r\n")] != '\0')
    {
        json_object_put(pTree);
        Refuse(sWhere, std::string(kRefusedMalformed) + " (" +
                           (err == json_tokener_success    ? "text after the value"
                            : err == json_tokener_continue ? "incomplete"
                                                           : json_tokener_error_desc(err)) + ")");
        return nullptr;
    }
    if (HasLoneSurrogate(sText))
    {
        json_object_put(pTree);
        Refuse(sWhere, kRefusedSurrogate);
        return nullptr;
    }
    if (AdmitTree(sWhere, pTree))
    {
        json_object_put(pTree);
        return nullptr;
    }
    return pTree;
}

bool UserData::AdmitNames(const char* sWhere, const char* sFirst, const char* sSecond)
{
    for (const char* s : {sFirst, sSecond})
    {
        if (s && !Utf8::IsValid(s))
        {
            HX::LoggerWrapper::GetInstance()->Write(1, "%s refused a text that is not UTF-8", sWhere);
            KeepRefusal(kRefusedUtf8);
            return false;
        }
    }
    return true;
}

const char* UserData::AdmitText(const char* sWhere, const char* sKey, const char* sValue, size_t iOldLength)
{
    if (!AdmitNames(sWhere, sKey, sValue))
        return kRefusedUtf8;
    if (sValue && !RoomForText(sKey, sValue, iOldLength))
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "%s refused %s: the user data would be too big", sWhere,
                                                sKey ? sKey : "");
        KeepRefusal(kRefusedTooBig);
        return kRefusedTooBig;
    }
    return nullptr;
}

namespace
{
// True when a member "name" somewhere in the tree holds a text longer than a name may be; that
// member's written place goes to sWhere. json-c's parser nests at most 32 deep, so does this walk.
bool HasLongName(json_object* p, std::string& sWhere)
{
    if (json_object_is_type(p, json_type_object))
    {
        json_object_object_foreach(p, sKey, pValue)
        {
            if (strcmp(sKey, "name") == 0 && json_object_is_type(pValue, json_type_string) &&
                size_t(json_object_get_string_len(pValue)) > UserData::kMaxNameLength)
            {
                sWhere = sKey;
                return true;
            }
            if (HasLongName(pValue, sWhere))
            {
                sWhere = std::string(sKey) + "." + sWhere;
                return true;
            }
        }
    }
    else if (json_object_is_type(p, json_type_array))
    {
        for (size_t i = 0; i < json_object_array_length(p); ++i)
        {
            if (HasLongName(json_object_array_get_idx(p, i), sWhere))
            {
                sWhere = "[" + std::to_string(i) + "]." + sWhere;
                return true;
            }
        }
    }
    return false;
}

const char* RefuseLongName(const char* sWhere, const std::string& sWhat)
{
    HX::LoggerWrapper::GetInstance()->Write(1, "%s refused %s: a name is at most %d bytes", sWhere, sWhat.c_str(),
                                            int(UserData::kMaxNameLength));
    KeepRefusal(UserData::kRefusedNameTooLong);
    return UserData::kRefusedNameTooLong;
}
}  // namespace

const char* UserData::AdmitName(const char* sWhere, const char* sName, size_t iOldLength)
{
    if (!AdmitNames(sWhere, sName, nullptr))
        return kRefusedUtf8;
    if (sName && strlen(sName) > kMaxNameLength)
        return RefuseLongName(sWhere, "a name");
    return AdmitText(sWhere, "name", sName, iOldLength);
}

const char* UserData::AdmitTree(const char* sWhere, json_object* pTree)
{
    if (!pTree)
        return nullptr;
    if (!AdmitNames(sWhere, json_object_to_json_string_ext(pTree, JSON_C_TO_STRING_PLAIN), nullptr))
        return kRefusedUtf8;
    if (HasNul(pTree))
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "%s refused a text that holds a NUL byte", sWhere);
        KeepRefusal(kRefusedNul);
        return kRefusedNul;
    }
    std::string sName;
    if (HasLongName(pTree, sName))
        return RefuseLongName(sWhere, sName);
    return nullptr;
}

const char* UserData::AdmitJson(const char* sWhere, json_object* pTree, json_object* pOld)
{
    if (const char* sRefusal = AdmitTree(sWhere, pTree))
        return sRefusal;
    if (!pTree)
        return nullptr;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    const size_t iOld = pOld ? strlen(json_object_to_json_string_ext(pOld, JSON_C_TO_STRING_PLAIN)) : 0;
    return AdmitText(sWhere, nullptr, json_object_to_json_string_ext(pTree, JSON_C_TO_STRING_PLAIN), iOld);
}

const char* UserData::AdmitDeviceAttribute(Device_Basic* pDevice, const char* sKey, const char* sValue)
{
    const char* const sWhere = "UserData::SetDeviceAttributeInDB";
    if (!sValue)
        return AdmitNames(sWhere, sKey, nullptr) ? nullptr : kRefusedUtf8;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    json_object* pOld = nullptr;
    if (pDevice && pDevice->m_pJson_UserData && sKey)
        json_object_object_get_ex(pDevice->m_pJson_UserData, sKey, &pOld);
    const char* sOld = pOld ? json_object_get_string(pOld) : nullptr;
    const size_t iOld = sOld ? strlen(sOld) : 0;
    if (sKey && strcmp(sKey, "name") == 0)
        return AdmitName(sWhere, sValue, iOld);
    return AdmitText(sWhere, sKey, sValue, iOld);
}

const char* UserData::AdmitNewDevice(const char* sWhere, const char* sDeviceType, const char* sAltID,
                                     const char* sName, const char* sDeviceFile, const char* sDeviceJson,
                                     const char* sImplFile, const char* sIP, const char* sMac, const char* sVariables)
{
    const std::pair<const char*, const char*> texts[] = {
        {"device_type", sDeviceType}, {"altid", sAltID}, {"device_file", sDeviceFile}, {"device_json", sDeviceJson},
        {"impl_file", sImplFile},     {"ip", sIP},       {"mac", sMac},                {"states", sVariables}};
    if (const char* sRefusal = AdmitName(sWhere, sName))
        return sRefusal;
    for (const auto& [sKey, sValue] : texts)
        if (const char* sRefusal = sValue ? AdmitText(sWhere, sKey, sValue, 0) : nullptr)
            return sRefusal;
    return nullptr;
}

bool UserData::IsSecretName(const char* sName)
{
    return sName && SecretMask::IsSecretName(sName);
}

const char* UserData::GetTag(const char* sName)
{
    json_object* pValue = nullptr;
    if (!m_pJson_Root || !sName || !json_object_object_get_ex(m_pJson_Root, sName, &pValue) || !pValue)
        return nullptr;
    json_type t = json_object_get_type(pValue);
    if (t != json_type_string && t != json_type_int)
        return nullptr;
    // json-c keeps the text form of a number with the value, valid until the member changes.
    return json_object_get_string(pValue);
}

bool UserData::HoldsStructure(json_object* pObject, const char* sKey)
{
    json_object* pValue = nullptr;
    return pObject && sKey && json_object_object_get_ex(pObject, sKey, &pValue) &&
           (json_object_is_type(pValue, json_type_object) || json_object_is_type(pValue, json_type_array));
}

bool UserData::SetTag(const char* sName, const char* sValue, bool bMarkDirty)
{
    if (!sName)
        return false;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_pJson_Root)
        return false;
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::SetTag %s=%s", sName,
                                            UserData::IsSecretName(sName) ? "***" : (sValue ? sValue : "(null)"));
    // The device, scene, room and section lists are built from the document's objects and
    // arrays; replacing one as text would leave them pointing at freed memory.
    if (HoldsStructure(m_pJson_Root, sName))
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "UserData::SetTag %s is not a tag", sName);
        return false;
    }
    // A member the engine reads back with a type of its own keeps that type.
    const std::string sShape = UserDataShape::CheckTag(sName, sValue);
    if (!sShape.empty())
    {
        Refuse("UserData::SetTag", "error: " + sShape);
        return false;
    }
    if (sValue)
    {
        const char* sOld = GetTag(sName);
        if (AdmitText("UserData::SetTag", sName, sValue, sOld ? strlen(sOld) : 0))
            return false;
    }
    json_object_object_del(m_pJson_Root, sName);
    ExportOutdated();
    if (!sValue)
        return true;
    json_object_object_add(m_pJson_Root, sName, json_object_new_string(sValue));
    if (bMarkDirty)
        DataIsDirty("SetTag", true);
    if (strcmp(sName, "ModeSetting") == 0 && m_pJobHandler)
    {
        // The devices' new settings go through their variables' change path, which must not run
        // under "Variable".
        const std::string sSettings = sValue;
        lock.Release();
        m_pJobHandler->UpdatedModeSettings(sSettings.c_str());
        // The tag is stored: a device value that this step could not store is the devices'
        // matter (logged there), not a refusal of this tag.
        TakeRefusal();
    }
    return true;
}

bool UserData::RoomForText(const char* sKey, const char* sValue, size_t iOldLength)
{
    auto WrittenLength = [](const char* s) {
        json_object* pText = json_object_new_string(s);
        const size_t iLength = strlen(json_object_to_json_string_ext(pText, JSON_C_TO_STRING_PLAIN));
        json_object_put(pText);
        return iLength;
    };
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_pJson_Root)
        return true;
    const size_t iValue = sValue ? WrittenLength(sValue) : 0;
    // A value written no longer than the old one's bare text in quotes cannot make the document
    // grow: so a document over the limit can always be brought back under it.
    if (sValue && iOldLength && iValue <= iOldLength + 2)
        return true;
    // The new member as it will be written (escaped), plus room for the state entry that may wrap
    // it. The old value is not subtracted: the estimate errs on the side of refusing.
    const size_t iNew = 256 + iValue + (sKey ? WrittenLength(sKey) : 0);
    // Within the estimate there is room for certain; otherwise the document is measured.
    if (m_iTextSizeEstimate && m_iTextSizeEstimate + iNew <= LZO::kMaxDecodedLength)
    {
        m_iTextSizeEstimate += iNew;
        return true;
    }
    const size_t iNow = WrittenText(m_pJson_Root).size();
    m_iTextSizeEstimate = iNow;
    if (iNow + iNew <= LZO::kMaxDecodedLength)
    {
        m_iTextSizeEstimate += iNew;
        return true;
    }
    HX::LoggerWrapper::GetInstance()->Write(1, "UserData::RoomForText %s would make the user data too big %d+%d",
                                            sKey ? sKey : "", int(iNow), int(iNew));
    return false;
}

void UserData::DataIsDirty(const char* sReason, bool bIncrement)
{
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::DataIsDirty %s was %d incr %d user data %d variables %d",
                                            sReason, int(m_bDirty), int(bIncrement), m_iDataVersion_UserData,
                                            m_iDataVersion_Variables);
    m_bDirty = true;
    ExportOutdated();
    // Kept for the log of a stop that cannot save (a few distinct reasons say what was lost).
    {
        const std::string_view sText = sReason ? sReason : "";
        std::lock_guard<std::mutex> lock(m_mutexUnsaved);
        if (m_setUnsaved.size() < kMaxUnsavedReasons && m_setUnsaved.find(sText) == m_setUnsaved.end())
            m_setUnsaved.emplace(sText);
    }
    // A document over the limit is not written; the change may be the one that brings it back
    // under, and then it must not wait for the next periodic commit.
    if ((m_bTooBig || m_bInvalid) && GetAlarmManager() && !m_bCommitRetryPending.exchange(true))
        GetAlarmManager()->AddRelativeAlarm(0, this, ALARM_COMMIT_RETRY, nullptr, false, false);
    if (!bIncrement || !EngineReady())
        return;
    ++m_iDataVersion_UserData;
    m_iDataVersion_Variables_incr("dirty");
}

int UserData::m_iDataVersion_Variables_incr(const char* sReason)
{
    int iVersion = ++m_iDataVersion_Variables;
    ExportOutdated();
    if (m_pJobHandler && m_pJobHandler->m_bNotifyForeignMasters && GetAlarmManager())
        GetAlarmManager()->AddRelativeAlarm(3, m_pJobHandler, JobHandler_Hubrix::ALARM_NOTIFY_MASTERS, nullptr, false, false);
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::m_iDataVersion_Variables_incr %s user data %d variables %d",
                                            sReason, m_iDataVersion_UserData, iVersion);
    kolder_pthread_mutex_t* pMutex = MutexVariable();
    if (pMutex->m_pthread_cond)
        pthread_cond_broadcast(pMutex->m_pthread_cond);
    if (m_pJobHandler)
        m_pJobHandler->m_signalVariables.WakeAll();
    return iVersion;
}

void UserData::m_iDataVersion_Variables_Short_set(int iVersion, const char* sReason)
{
    m_iDataVersion_Variables_Short = iVersion;
}

int UserData::m_iDataVersion_Static_incr()
{
    int iVersion = ++m_iDataVersion_Static;
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::m_iDataVersion_Static_incr user data %d static %d",
                                            m_iDataVersion_UserData, iVersion);
    SetTag("DataVersion_Static", std::to_string(iVersion).c_str(), false);
    SetTag("DataVersion_Changed", "0", false);
    DataIsDirty("static", true);
    return iVersion;
}

void UserData::DataVersion_Static_Changed()
{
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::DataVersion_Static_Changed user data %d static %d",
                                            m_iDataVersion_UserData, m_iDataVersion_Static);
    SetTag("DataVersion_Changed", "1", false);
}

bool UserData::m_bUsing_2G_get()
{
    return FileUtils::FileExists("/tmp/.using_3g");
}

int UserData::GetBuildType()
{
    switch (m_iModel)
    {
    case 33:
        return 1;
    case 34:
    case 35:
    case 36:
    case 37:
        return 2;
    case 10:
    case 11:
    case 12:
        return 3;
    default:
        return 4;
    }
}
}  // namespace HX
