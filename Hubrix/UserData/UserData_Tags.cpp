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
#include "Utf8.h"

namespace HX
{
namespace
{
const int kAlarm_NotifyForeignMasters = 21;

// The last refusal of a setter on this thread (a constant text), for callers whose setter answers
// nothing.
thread_local const char* t_sRefusal = nullptr;
}  // namespace

const char* UserData::TakeRefusal()
{
    const char* s = t_sRefusal;
    t_sRefusal = nullptr;
    return s;
}

bool UserData::AdmitNames(const char* sWhere, const char* sFirst, const char* sSecond)
{
    for (const char* s : {sFirst, sSecond})
    {
        if (s && !Utf8::IsValid(s))
        {
            HX::LoggerWrapper::GetInstance()->Write(1, "%s refused a text that is not UTF-8", sWhere);
            t_sRefusal = kRefusedUtf8;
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
        t_sRefusal = kRefusedTooBig;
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
    t_sRefusal = UserData::kRefusedNameTooLong;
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
        GetAlarmManager()->AddRelativeAlarm(3, m_pJobHandler, kAlarm_NotifyForeignMasters, nullptr, false, false);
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
