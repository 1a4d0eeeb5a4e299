// Device attributes: the keys of a device's node in the "devices" array.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "UserData/UserDataShape.h"

namespace HX
{
bool UserData::SetDeviceAttributeInDB(Device_Basic* pDevice, const char* sKey, const char* sValue)
{
    if (!pDevice || !sKey)
        return true;
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::SetDeviceAttributeInDB   device %d attr %s value %s %p",
                                            pDevice->m_iDevice_Num, sKey,
                                            !sValue ? "NULL" : (IsSecretName(sKey) ? "***" : sValue),
                                            static_cast<void*>(pDevice));
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!pDevice->m_pJson_UserData)
        return true;
    // The states and control URLs are arrays and objects the model reads: not attributes.
    if (HoldsStructure(pDevice->m_pJson_UserData, sKey))
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "UserData::SetDeviceAttributeInDB device %d %s is not an attribute",
                                                pDevice->m_iDevice_Num, sKey);
        return false;
    }
    // A field the engine reads back with a type (the number, the room, the parent...) keeps it:
    // a device whose "id" stopped being a number would be lost at the next load.
    std::string sShape = UserDataShape::CheckFieldText("devices", sKey, sValue);
    // Scenes, triggers, children and plug-ins know the device by its number.
    if (sShape.empty() && strcmp(sKey, "id") == 0 && atoi(sValue) != pDevice->m_iDevice_Num)
        sShape = "devices.id cannot be changed";
    if (!sShape.empty())
    {
        Refuse("UserData::SetDeviceAttributeInDB", "error: " + sShape);
        return false;
    }
    if (sValue && AdmitDeviceAttribute(pDevice, sKey, sValue))
        return false;
    // The four keys that are also device fields: field and attribute stay equal whichever side is
    // written first (the setters without persist do not come back here).
    const std::string sText = sValue ? sValue : "";
    if (strcmp(sKey, "mac") == 0)
        pDevice->m_sMacAddress_set(sText, false);
    else if (strcmp(sKey, "ip") == 0)
        pDevice->m_sIP_set(sText, false);
    else if (strcmp(sKey, "username") == 0)
        pDevice->m_sUsername_set(sText, false);
    else if (strcmp(sKey, "password") == 0)
        pDevice->m_sPassword_set(sText, false);
    json_object_object_del(pDevice->m_pJson_UserData, sKey);
    // The id (which can only be set to the device's own number) stays the integer clients compare.
    if (sValue && strcmp(sKey, "id") == 0)
        json_object_object_add(pDevice->m_pJson_UserData, sKey, json_object_new_int(pDevice->m_iDevice_Num));
    else if (sValue)
        json_object_object_add(pDevice->m_pJson_UserData, sKey, json_object_new_string(sValue));
    if (EngineReady())
        DataIsDirty("SetDeviceAttributeInDB", true);
    return true;
}

void UserData::SetDeviceAttributeInDB(int iDevice_Num, const char* sKey, const char* sValue)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (Device_Basic* pDevice = m_hxc_Device_Basic_Find(iDevice_Num))
        SetDeviceAttributeInDB(pDevice, sKey, sValue);
}

void UserData::SetDeviceAttributeInDB_int(Device_Basic* pDevice, const char* sKey, int iValue)
{
    if (!pDevice || !sKey)
        return;
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::SetDeviceAttributeInDB_int device %d attr %s value %d %p",
                                            pDevice->m_iDevice_Num, sKey, iValue, static_cast<void*>(pDevice));
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!pDevice->m_pJson_UserData)
        return;
    if (HoldsStructure(pDevice->m_pJson_UserData, sKey))
    {
        HX::LoggerWrapper::GetInstance()->Write(
            1, "UserData::SetDeviceAttributeInDB_int device %d %s is not an attribute", pDevice->m_iDevice_Num, sKey);
        return;
    }
    json_object_object_del(pDevice->m_pJson_UserData, sKey);
    json_object_object_add(pDevice->m_pJson_UserData, sKey, json_object_new_int(iValue));
    if (EngineReady())
        DataIsDirty("SetDeviceAttributeInDB_int", true);
}

const char* UserData::GetDeviceAttributeInDB(Device_Basic* pDevice, const char* sKey)
{
    if (!pDevice || !sKey)
        return "";
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    json_object* pValue = nullptr;
    if (!pDevice->m_pJson_UserData || !json_object_object_get_ex(pDevice->m_pJson_UserData, sKey, &pValue) || !pValue)
        return "";
    return json_object_get_string(pValue);
}
}  // namespace HX
