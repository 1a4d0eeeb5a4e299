// The main functions of the hubl module: messages, engine control, timers, actions, variables,
// attributes, devices, watches, request handlers and modules.
//
// Every function reads all of its arguments into its own copies before it calls into the engine:
// an engine call may come back into this same Lua state (a variable watch, an action on the
// plug-in's own device), and such a nested call empties the stack frame the arguments were on.
// Results are pushed only after the engine calls returned.
#include "Lua/LuaInterface_hubl.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/System_Message.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/LuaArgs.h"
#include "Lua/LuaInterface.h"
#include "TimeUtils.h"
#include "UserData/Timer.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
using namespace LuaArgs;

// The fields of an action request are fixed texts of this many bytes, terminator included.
const size_t kRequestFieldBytes = 256;

// A text that must not be empty to count.
OptText NonEmptyText(lua_State* L, int iIndex)
{
    OptText s = Text(L, iIndex);
    if (s && s->empty())
        return std::nullopt;
    return s;
}

const char* ShownLuaText(const OptText& s)
{
    return s ? s->c_str() : "(null)";
}

// The level-1 argument line of most functions: "hubl_<name> interface %p args %d". No results.
int ArgsError(const char* sFunction, LuaInterface* pInterface, int iCount)
{
    Log()->Write(1, "hubl_%s interface %p args %d", sFunction, static_cast<void*>(pInterface), iCount);
    return 0;
}

// True when the user data's top-level member sName is an object or an array. Such members are the
// user data's own structures ("devices", "scenes", ...): the engine keeps pointers into them, so
// a text must never replace one. The caller holds "Variable".
bool TagIsStructure(UserData* pUserData, const char* sName)
{
    json_object* pValue = nullptr;
    if (!pUserData->m_pJson_Root || !json_object_object_get_ex(pUserData->m_pJson_Root, sName, &pValue) || !pValue)
        return false;
    const json_type t = json_object_get_type(pValue);
    return t == json_type_object || t == json_type_array;
}

std::string Cut(const std::string& s, size_t iBytes)
{
    return s.size() < iBytes ? s : s.substr(0, iBytes - 1);
}

// ---- Messages and engine control ----

int hubl_log(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n < 1 || n > 2)
        return ArgsError("log", p, n);
    const OptText sText = Text(L, 1);
    const int iLevel = n >= 2 && lua_isnumber(L, 2) ? Int(L, 2) : 50;
    Log()->Write(iLevel, "hubl_log:%d: %s", p->DeviceNumber(), ShownLuaText(sText));
    return 0;
}

int hubl_task(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    JobHandler_Hubrix* pEngine = p ? p->m_pJobHandler_Hubrix : nullptr;
    if (!p || n != 4 || !pEngine)
        return ArgsError("task", p, n);
    const OptText sText = Text(L, 1);
    const int iStatus = Int(L, 2);
    const OptText sModule = Text(L, 3);
    int iSlot = Int(L, 4);

    Device_Interface* pLuaSide = p->m_pDevice_Hubrix ? p->m_pDevice_Hubrix->m_pDevice_Interface : nullptr;
    {
        VariableHold hold(pEngine);
        if (iSlot == -1 && pLuaSide)
            iSlot = pLuaSide->m_iStartupTask;
        hxc* pTasks = pEngine->m_hxc_StartupTasks_getincr();
        char* sCopy = strdup(sText ? sText->c_str() : "");
        const char* sName = sModule ? sModule->c_str() : "";
        if (iSlot == -1)
            iSlot = pTasks->Assign(sCopy, iStatus, sName, false, 0);
        else if (iSlot >= 0 && iSlot < pTasks->m_iCount)
            free(pTasks->UpdateSlot(iSlot, sCopy, iStatus, sName, 0));
        else
            iSlot = -1;  // no such line: nothing to replace
        if (iSlot < 0)
        {
            free(sCopy);
            return ArgsError("task", p, n);
        }
    }
    p->m_bStartupTaskSet = true;
    lua_pushnumber(L, iSlot);
    return 1;
}

int hubl_reload(lua_State* L)
{
    if (g_pJobHandler_Hubrix)
        g_pJobHandler_Hubrix->Reload("hubl.reload", false);
    return 0;
}

int hubl_sleep(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n != 1)
        return ArgsError("sleep", p, n);
    // "Lua" stays held: other calls into this interface wait meanwhile.
    if (lua_type(L, 1) == LUA_TNUMBER)
        Sleep(Int(L, 1));
    return 0;
}

int hubl_is_night(lua_State* L)
{
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    JobHandler_Hubrix* pEngine = p ? p->m_pJobHandler_Hubrix : nullptr;
    lua_pushboolean(L, pEngine && pEngine->m_bNight);
    return 1;
}

int SunTime(lua_State* L, const char* sFunction, int32_t JobHandler_Hubrix::*pMember)
{
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p)
    {
        Log()->Write(1, "hubl_%s interface", sFunction);
        return 0;
    }
    JobHandler_Hubrix* pEngine = p->m_pJobHandler_Hubrix;
    lua_pushnumber(L, pEngine ? pEngine->*pMember : 0);
    return 1;
}

int hubl_sunrise(lua_State* L)
{
    return SunTime(L, "sunrise", &JobHandler_Hubrix::m_tSunrise);
}

int hubl_sunset(lua_State* L)
{
    return SunTime(L, "sunset", &JobHandler_Hubrix::m_tSunset);
}

// ---- Timers ----

// Posts a Lua timer on the interface's own alarm manager, due iSeconds from now or, with
// bAbsolute, at iSeconds. False when the manager refused it.
bool PostTimer(LuaInterface* p, long iSeconds, bool bAbsolute, const std::string& sFunction, const OptText& sText)
{
    if (!p->m_pAlarmManager)
        return false;
    auto* pTimer = new LuaTimer{p, sFunction, sText ? *sText : std::string()};
    // Once posted the record is the alarm's: the callback frees it.
    const int iId =
        bAbsolute
            ? p->m_pAlarmManager->AddAbsoluteAlarm(iSeconds, p, LuaInterface::ALARM_LUA_TIMER, pTimer, false, false)
            : p->m_pAlarmManager->AddRelativeAlarm(iSeconds, p, LuaInterface::ALARM_LUA_TIMER, pTimer, false, false);
    if (iId < 0)
    {
        delete pTimer;
        return false;
    }
    return true;
}

int hubl_call_delay(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n < 2 || n > 4)
        return ArgsError("call_delay", p, n);
    const OptText sFunction = NonEmptyText(L, 1);
    const int iSeconds = Int(L, 2);
    const OptText sText = Text(L, 3);  // a fourth argument is ignored
    if (!sFunction)
    {
        Log()->Write(1, "hubl_call_delay can't find parms");
        lua_pushnumber(L, -1);
        return 1;
    }
    lua_pushnumber(L, PostTimer(p, iSeconds, false, *sFunction, sText) ? 0 : -1);
    return 1;
}

int hubl_call_timer(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n < 3 || n > 5)
        return ArgsError("call_timer", p, n);
    const OptText sFunction = NonEmptyText(L, 1);
    const int iKind = Int(L, 2);
    const OptText sTime = Text(L, 3);
    const OptText sDays = Text(L, 4);
    const OptText sText = Text(L, 5);
    if (!sFunction || !sTime || iKind == 0)
    {
        Log()->Write(1, "hubl_call_timer can't find parms");
        lua_pushnumber(L, -1);
        return 1;
    }
    const time_t tWhen = Timer::NextTime(iKind, sTime->c_str(), sDays ? sDays->c_str() : "", 0);
    if (tWhen < KolderClock::Now())
    {
        Log()->Write(1, "hubl_call_timer occurs in past");
        lua_pushnumber(L, -1);
        return 1;
    }
    lua_pushnumber(L, PostTimer(p, long(tWhen), true, *sFunction, sText) ? 0 : -1);
    return 1;
}

// ---- Actions, variables and attributes ----

int hubl_call_action(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 4);
    JobHandler_Hubrix* pEngine = p ? p->m_pJobHandler_Hubrix : nullptr;
    if (!p || n != 4 || !pEngine)
        return ArgsError("call_action", p, n);
    const OptText sService = Text(L, 1);
    const OptText sAction = Text(L, 2);
    if (!sService || !sAction)
    {
        Log()->Write(1, "hubl_call_action can't find service/action");
        lua_pushnumber(L, -1);
        return 1;
    }
    // The arguments: pairs whose key and value are both texts or numbers, in traversal order.
    std::vector<std::pair<std::string, std::string>> vectArguments;
    if (lua_type(L, 3) == LUA_TTABLE)
    {
        lua_pushnil(L);
        while (lua_next(L, 3) != 0)
        {
            if (IsText(L, -2) && IsText(L, -1))
            {
                // lua_tolstring on the key itself would turn a number key into a string and
                // confuse lua_next: convert a copy.
                lua_pushvalue(L, -2);
                size_t iKey = 0, iValue = 0;
                const char* sKey = lua_tolstring(L, -1, &iKey);
                const char* sValue = lua_tolstring(L, -2, &iValue);
                vectArguments.emplace_back(std::string(sKey, iKey), std::string(sValue, iValue));
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }
    // No device resolved: the controller itself, whose gateway service takes the action.
    std::string sUDN;
    {
        VariableHold hold(pEngine);
        sUDN = pDevice ? pDevice->m_sUDN : pEngine->m_szUDN;
    }

    UpnpActionRequest* pRequest = UpnpActionRequest_new();
    if (!pRequest)
    {
        lua_pushnumber(L, -1);
        return 1;
    }
    UpnpActionRequest_strcpy_ActionName(pRequest, Cut(*sAction, kRequestFieldBytes).c_str());
    UpnpActionRequest_strcpy_DevUDN(pRequest, Cut(sUDN, kRequestFieldBytes).c_str());
    UpnpActionRequest_strcpy_ServiceID(pRequest, Cut(*sService, kRequestFieldBytes).c_str());
    IXML_Document* pArguments = ixmlDocument_createDocument();
    if (pArguments)
    {
        IXML_Element* pActionElement = ixmlDocument_createElement(pArguments, "u:");
        if (pActionElement)
        {
            ixmlNode_appendChild(&pArguments->n, &pActionElement->n);
            for (const auto& argument : vectArguments)
            {
                IXML_Element* pElement = ixmlDocument_createElement(pArguments, argument.first.c_str());
                if (!pElement)
                    continue;
                if (IXML_Node* pText = ixmlDocument_createTextNode(pArguments, argument.second.c_str()))
                    ixmlNode_appendChild(&pElement->n, pText);
                ixmlNode_appendChild(&pActionElement->n, &pElement->n);
            }
        }
        UpnpActionRequest_set_ActionRequest(pRequest, pArguments);
    }

    UPnPActionWrapper* pWrapper = nullptr;
    pEngine->HandleActionRequest(pRequest, &pWrapper, nullptr, nullptr);

    const int iError = UpnpActionRequest_get_ErrCode(pRequest);
    const char* sErrorText = UpnpActionRequest_get_ErrStr_cstr(pRequest);
    const std::string sError = sErrorText ? sErrorText : "";
    const int iJobID = pWrapper ? pWrapper->m_iJobID : 0;
    std::vector<std::pair<std::string, std::string>> vectOutputs;
    IXML_Document* pResult = UpnpActionRequest_get_ActionResult(pRequest);
    if (IXML_Node* pResponse = pResult ? ixmlNode_getFirstChild(&pResult->n) : nullptr)
    {
        for (IXML_Node* pChild = ixmlNode_getFirstChild(pResponse); pChild; pChild = ixmlNode_getNextSibling(pChild))
        {
            IXML_Node* pText = ixmlNode_getFirstChild(pChild);
            if (ixmlNode_getNodeType(pChild) != eELEMENT_NODE || !pText || ixmlNode_getNodeType(pText) != eTEXT_NODE)
                continue;
            const char* sName = ixmlNode_getNodeName(pChild);
            const char* sValue = ixmlNode_getNodeValue(pText);
            vectOutputs.emplace_back(sName ? sName : "", sValue ? sValue : "");
        }
    }
    if (pResult)
        ixmlDocument_free(pResult);
    UpnpActionRequest_set_ActionResult(pRequest, nullptr);
    if (IXML_Document* pDoc = UpnpActionRequest_get_ActionRequest(pRequest))
        ixmlDocument_free(pDoc);
    UpnpActionRequest_set_ActionRequest(pRequest, nullptr);
    UpnpActionRequest_delete(pRequest);
    delete pWrapper;

    lua_pushnumber(L, iError);
    lua_pushlstring(L, sError.data(), sError.size());
    lua_pushnumber(L, iJobID);
    lua_newtable(L);
    for (const auto& output : vectOutputs)
    {
        lua_pushlstring(L, output.first.data(), output.first.size());
        lua_pushlstring(L, output.second.data(), output.second.size());
        lua_rawset(L, -3);
    }
    return 4;
}

// How a setter of the user data tells Lua that it stored nothing: nil and the reason, as Lua
// functions that can fail do, and a level-1 line naming the function.
int Refused(lua_State* L, const char* sFunction, const char* sReason)
{
    Log()->Write(1, "hubl_%s refused: %s", sFunction, sReason);
    lua_pushnil(L);
    lua_pushstring(L, sReason);
    return 2;
}

// What a setter of the user data gives back to Lua: nothing when the change was made, nil and the
// reason when the document's rules refused it.
int RefusalResult(lua_State* L, const char* sFunction)
{
    const char* sRefusal = UserData::TakeRefusal();
    return sRefusal ? Refused(L, sFunction, sRefusal) : 0;
}

// True when a text from Lua holds a NUL byte: the engine keeps C strings, which would end there.
bool HoldsNul(const OptText& sText)
{
    return sText && sText->find('\0') != std::string::npos;
}

int hubl_variable_set(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 4);
    if (!p || n < 3 || n > 5 || !pDevice || !pDevice->m_pDevice_Basic)
        return ArgsError("variable_set", p, n);
    const OptText sService = Text(L, 1);  // none: the first variable of that name in any service
    const OptText sName = Text(L, 2);
    const OptText sValue = Text(L, 3);
    const bool bSkipHooks = n >= 5 && IsTrue(L, 5);
    if (!sName || !sValue)
    {
        Log()->Write(1, "hubl_variable_set interface %p no %s/%s", static_cast<void*>(p), ShownLuaText(sName),
                     ShownLuaText(sValue));
        return 0;
    }
    if (HoldsNul(sService) || HoldsNul(sName) || HoldsNul(sValue))
        return Refused(L, "variable_set", UserData::kRefusedNul);
    Device_Variable* pVariable = nullptr;
    UserData::TakeRefusal();
    {
        VariableHold hold(p->m_pJobHandler_Hubrix);
        pVariable = pDevice->m_pDevice_Basic->GetDevice_Variable(CStr(sService), sName->c_str(), true);
    }
    // Outside "Variable": the change path runs the watchers (Lua among them) without it.
    if (pVariable)
        pVariable->m_szValue_set(sValue->c_str(), bSkipHooks, false);
    return RefusalResult(L, "variable_set");
}

int hubl_variable_get(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 3);
    if (!p || n != 3 || !pDevice || !pDevice->m_pDevice_Basic)
        return ArgsError("variable_get", p, n);
    const OptText sService = Text(L, 1);
    const OptText sName = Text(L, 2);
    if (!sService || !sName)
    {
        Log()->Write(1, "hubl_variable_get interface %p no %s/%s", static_cast<void*>(p), ShownLuaText(sService),
                     ShownLuaText(sName));
        return 0;
    }
    OptText sValue;
    time_t tChanged = 0;
    {
        VariableHold hold(p->m_pJobHandler_Hubrix);
        Device_Variable* pVariable =
            pDevice->m_pDevice_Basic->GetDevice_Variable(sService->c_str(), sName->c_str(), false);
        if (pVariable && pVariable->m_sValue)
        {
            sValue = *pVariable->m_sValue;
            tChanged = pVariable->m_tChanged;
        }
    }
    if (!sValue)
        return 0;
    lua_pushlstring(L, sValue->data(), sValue->size());
    lua_pushnumber(L, lua_Number(tChanged));
    return 2;
}

// How attr_set and attr_get read their device argument at iIndex: a device, a top-level member of
// the user data (number 0, or no device argument in an interface without device), or an error (a
// number or UDN that names no device).
enum class AttrTarget
{
    Device,
    Tag,
    BadDevice
};

AttrTarget ResolveAttrTarget(lua_State* L, int iIndex, Device_Hubrix* pDevice)
{
    if (pDevice && pDevice->m_pDevice_Basic)
        return AttrTarget::Device;
    const int t = lua_type(L, iIndex);
    if (t == LUA_TSTRING || (t == LUA_TNUMBER && Int(L, iIndex) != 0))
        return AttrTarget::BadDevice;
    return AttrTarget::Tag;
}

int hubl_attr_set(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 3);
    JobHandler_Hubrix* pEngine = p ? p->m_pJobHandler_Hubrix : nullptr;
    if (!p || n < 2 || n > 4)
        return ArgsError("attr_set", p, n);
    const AttrTarget eTarget = ResolveAttrTarget(L, 3, pDevice);
    if (eTarget == AttrTarget::BadDevice)
    {
        Log()->Write(1, "hubl_attr_set interface %p args %d bad device %d", static_cast<void*>(p), n, Int(L, 3));
        return 0;
    }
    const OptText sAttribute = Text(L, 1);
    const OptText sValue = Text(L, 2);
    const bool bMarkChanged = n >= 4 && IsTrue(L, 4);
    if (!sAttribute || !sValue)
    {
        Log()->Write(1, "hubl_attr_set interface %p no %s/%s", static_cast<void*>(p), ShownLuaText(sAttribute),
                     ShownLuaText(sValue));
        return 0;
    }
    UserData* pUserData = pEngine ? pEngine->m_pUserData : nullptr;
    if (!pUserData)
        return 0;
    if (HoldsNul(sAttribute) || HoldsNul(sValue))
        return Refused(L, "attr_set", UserData::kRefusedNul);
    UserData::TakeRefusal();
    if (eTarget == AttrTarget::Device)
    {
        const bool bSet =
            pUserData->SetDeviceAttributeInDB(pDevice->m_pDevice_Basic, sAttribute->c_str(), sValue->c_str());
        if (const char* sRefusal = UserData::TakeRefusal())
            return Refused(L, "attr_set", sRefusal);
        return bSet ? 0 : Refused(L, "attr_set", UserData::kRefusedNotATag);
    }
    {
        VariableHold hold(pEngine);
        if (TagIsStructure(pUserData, sAttribute->c_str()))
        {
            Log()->Write(1, "hubl_attr_set interface %p not a tag %s", static_cast<void*>(p), sAttribute->c_str());
            lua_pushnil(L);
            lua_pushstring(L, UserData::kRefusedNotATag);
            return 2;
        }
    }
    pUserData->SetTag(sAttribute->c_str(), sValue->c_str(), bMarkChanged);
    return RefusalResult(L, "attr_set");
}

int hubl_attr_get(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 2);
    JobHandler_Hubrix* pEngine = p ? p->m_pJobHandler_Hubrix : nullptr;
    if (!p || n < 1 || n > 2)
        return ArgsError("attr_get", p, n);
    const AttrTarget eTarget = ResolveAttrTarget(L, 2, pDevice);
    if (eTarget == AttrTarget::BadDevice)
    {
        Log()->Write(1, "hubl_attr_get interface %p args %d bad device %d", static_cast<void*>(p), n, Int(L, 2));
        return 0;
    }
    const OptText sAttribute = Text(L, 1);
    if (!sAttribute)
    {
        Log()->Write(1, "hubl_attr_get interface %p no attr", static_cast<void*>(p));
        return 0;
    }
    UserData* pUserData = pEngine ? pEngine->m_pUserData : nullptr;
    if (!pUserData)
        return 0;
    // The texts handed out are valid while "Variable" is held and the member is not replaced.
    VariableHold hold(pEngine);
    const char* sValue = eTarget == AttrTarget::Device
                             ? pUserData->GetDeviceAttributeInDB(pDevice->m_pDevice_Basic, sAttribute->c_str())
                             : pUserData->GetTag(sAttribute->c_str());
    if (!sValue)
        return 0;
    lua_pushstring(L, sValue);
    return 1;
}

// ip_set and mac_set: the device's address, also written into the user data.
int SetAddress(lua_State* L, const char* sFunction, bool bMac)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 2);
    if (!p || n != 2 || !pDevice || !pDevice->m_pDevice_Basic)
        return ArgsError(sFunction, p, n);
    const OptText sText = Text(L, 1);
    const std::string sValue = sText ? *sText : std::string();
    if (HoldsNul(sText))
        return Refused(L, sFunction, UserData::kRefusedNul);
    Device_Basic* pBasic = pDevice->m_pDevice_Basic;
    UserData::TakeRefusal();
    {
        VariableHold hold(p->m_pJobHandler_Hubrix);
        if (bMac)
            pBasic->m_sMacAddress_set(sValue, true);
        else
            pBasic->m_sIP_set(sValue, true);
    }
    return RefusalResult(L, sFunction);
}

int hubl_ip_set(lua_State* L)
{
    return SetAddress(L, "ip_set", false);
}

int hubl_mac_set(lua_State* L)
{
    return SetAddress(L, "mac_set", true);
}

// ---- Devices ----

int hubl_create_device(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n != 18)
    {
        Log()->Write(1, "hubl_create_device args %d", n);
        return 0;
    }
    OptText asText[8];
    for (int i = 1; i <= 7; ++i)
        asText[i] = Text(L, i);
    const char* sHidden = lua_toboolean(L, 8) ? "1" : "0";
    const char* sInvisible = lua_toboolean(L, 9) ? "1" : "0";
    const int iParent = Int(L, 10);
    const int iRoom = Int(L, 11);
    const int iPlugin = Int(L, 12);
    const OptText sVariables = Text(L, 13);
    const int iPnpID = Int(L, 14);
    const OptText sNoChildSync = Text(L, 15);
    const OptText sReserved = Text(L, 16);
    const bool bReload = lua_toboolean(L, 17) != 0;
    const bool bNoDupId = lua_toboolean(L, 18) != 0;

    JobHandler_Hubrix* pEngine = g_pJobHandler_Hubrix;
    if (!pEngine)
        return 0;
    Log()->Write(35, "hubl_create_device szDataString =%s", sVariables ? sVariables->c_str() : "null");
    Device_Basic* pCreated = pEngine->CreateDevice(
        CStr(asText[1]), CStr(asText[2]), CStr(asText[3]), CStr(asText[4]), nullptr, CStr(asText[5]), CStr(asText[6]),
        CStr(asText[7]), sHidden, sInvisible, iParent, iRoom, iPlugin, CStr(sVariables), iPnpID, CStr(sNoChildSync),
        CStr(sReserved), bReload, bNoDupId);
    if (!pCreated)
        return 0;
    lua_pushnumber(L, pCreated->m_iDevice_Num);
    return 1;
}

int hubl_device_message(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n != 5)
    {
        Log()->Write(1, "hubl_device_message args %d", n);
        return 0;
    }
    const int iDevice = Int(L, 1);
    const int iStatus = Int(L, 2);
    const OptText sText = NonEmptyText(L, 3);
    const int iTimeout = Int(L, 4);
    const OptText sTag = NonEmptyText(L, 5);
    if (!sText || !sTag)
    {
        Log()->Write(1, "hubl_device_message missing args");
        return 0;
    }
    JobHandler_Hubrix* pEngine = g_pJobHandler_Hubrix;
    Device_Basic* pBasic = nullptr;
    if (pEngine)
    {
        VariableHold hold(pEngine);
        Device_Hubrix* pDevice = pEngine->m_hxc_Device_Hubrix_Find(iDevice);
        pBasic = pDevice ? pDevice->m_pDevice_Basic : nullptr;
    }
    if (!pBasic)
    {
        Log()->Write(1, "hubl_device_message invalid device %d", iDevice);
        return 0;
    }
    pBasic->AddMessage(new System_Message(iStatus, sText->c_str(), iTimeout, System_Message::InternTag(*sTag)), nullptr);
    return 0;
}

int hubl_set_failure(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 2);
    if (!p || n < 1 || n > 2 || !pDevice || !pDevice->m_pDevice_Basic)
        return ArgsError("set_failure", p, n);
    const int iValue = Int(L, 1);
    // The Lua side's own failure flag is left as it is: it belongs to the port and the start-up
    // function, and the device model clears it when the failure is cleared.
    pDevice->m_pDevice_Basic->m_iLastContactFailed_set(iValue, "hubl_set_f", false);
    Log()->Write(10, "hubl_set_failure %d now %d", DeviceNum(pDevice), iValue);
    return 0;
}

int hubl_is_ready(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 1);
    if (!p || !pDevice || !pDevice->m_pDevice_Basic)
        return ArgsError("is_ready", p, n);
    bool bReady = false;
    {
        VariableHold hold(p->m_pJobHandler_Hubrix);
        // A child shares its top-level device's Lua side but has none of its own.
        Device_Interface* pLuaSide = pDevice->m_pDevice_Interface;
        bReady = !pDevice->m_pDevice_Basic->m_pDevice_Basic_Parent && pLuaSide && pLuaSide->m_bReady;
    }
    lua_pushboolean(L, bReady);
    return 1;
}

int hubl_device_supports_service(lua_State* L)
{
    const int n = lua_gettop(L);
    Device_Hubrix* pDevice = nullptr;
    LuaInterface* p = GetLuaInterface(L, &pDevice, 2);
    if (!p || n != 2 || !pDevice || !pDevice->m_pDevice_Basic)
        return ArgsError("device_supports_service", p, n);
    const OptText sService = Text(L, 1);
    bool bSupported = false;
    if (sService)
    {
        VariableHold hold(p->m_pJobHandler_Hubrix);
        bSupported = pDevice->m_pDevice_Basic->GetDevice_Service(sService->c_str(), false) != nullptr;
    }
    lua_pushboolean(L, bSupported);
    return 1;
}

int hubl_devices_by_service(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n != 1 || !IsText(L, 1))
        return ArgsError("devices_by_service", p, n);
    // Nothing in the engine keeps devices by service: the table stays empty.
    lua_newtable(L);
    return 1;
}

// ---- Watches and handlers ----

// Adds one Lua watch (hook kind 2) to pVariable. The caller holds "Variable".
void AddVariableWatch(Device_Variable* pVariable, LuaInterface* p, const std::string& sFunction)
{
    if (!pVariable)
        return;
    pVariable->m_hxc_Hooks.Assign(p, VVTYPE_LUA, sFunction.c_str(), false, 0);
    Device_Basic* pBasic = pVariable->GetDevice();
    Log()->Write(25, "hubl_variable_watch added hook to device %d on %s:%s to call %p:%s",
                 pBasic ? pBasic->m_iDevice_Num : 0,
                 pVariable->m_pDevice_Service ? pVariable->m_pDevice_Service->m_sServiceId.c_str() : "",
                 pVariable->m_sName.c_str(), static_cast<void*>(p), sFunction.c_str());
}

// Watches in one device: the variable sVariable of the service (created with its service when
// bCreateService, else only in a service the device already has), or every variable the service
// has now when sVariable is none. The caller holds "Variable".
void WatchInDevice(Device_Basic* pBasic, LuaInterface* p, const std::string& sFunction, const std::string& sService,
                   const OptText& sVariable, bool bCreateService)
{
    if (sVariable && bCreateService)
    {
        AddVariableWatch(pBasic->GetDevice_Variable(sService.c_str(), sVariable->c_str(), true), p, sFunction);
        return;
    }
    Device_Service* pService = pBasic->GetDevice_Service(sService.c_str(), false);
    if (!pService)
        return;
    if (sVariable)
    {
        AddVariableWatch(pService->GetDevice_Variable(sVariable->c_str(), true), p, sFunction);
        return;
    }
    // The variables the service has at this moment; those made later are not watched.
    const int iCount = pService->m_hxc_Device_Variable.m_iCount;
    for (int i = 0; i < iCount; ++i)
        AddVariableWatch(static_cast<Device_Variable*>(pService->m_hxc_Device_Variable.m_pPointers[i]), p, sFunction);
}

int hubl_variable_watch(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n < 2 || n > 4)
        return ArgsError("variable_watch", p, n);
    // Without a device argument the watch covers every device.
    Device_Hubrix* pDevice = nullptr;
    const bool bDeviceGiven = n >= 4 && !lua_isnil(L, 4);
    if (bDeviceGiven)
    {
        GetLuaInterface(L, &pDevice, 4);
        if (!pDevice || !pDevice->m_pDevice_Basic)
            return ArgsError("variable_watch", p, n);
    }
    const OptText sFunction = Text(L, 1);
    const OptText sService = Text(L, 2);
    const OptText sVariable = Text(L, 3);
    if (!sFunction || !sService)
    {
        Log()->Write(1, "hubl_variable_watch interface %p no %s/%s", static_cast<void*>(p), ShownLuaText(sVariable),
                     ShownLuaText(sService));
        return 0;
    }
    JobHandler_Hubrix* pEngine = p->m_pJobHandler_Hubrix;
    VariableHold hold(pEngine);
    if (bDeviceGiven)
    {
        WatchInDevice(pDevice->m_pDevice_Basic, p, *sFunction, *sService, sVariable, true);
        return 0;
    }
    if (!pEngine)
        return 0;
    hxc& list = pEngine->m_hxc_Device_Hubrix;
    for (int i = 0; i < list.m_iCount; ++i)
    {
        auto* pEach = static_cast<Device_Hubrix*>(list.m_pPointers[i]);
        if (pEach && pEach->m_pDevice_Basic)
            WatchInDevice(pEach->m_pDevice_Basic, p, *sFunction, *sService, sVariable, false);
    }
    return 0;
}

int hubl_job_watch(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    JobHandler_Hubrix* pEngine = p ? p->m_pJobHandler_Hubrix : nullptr;
    if (!p || n < 1 || !pEngine)
        return ArgsError("job_watch", p, n);
    Device_Hubrix* pDevice = nullptr;
    if (n >= 2 && !lua_isnil(L, 2))
    {
        GetLuaInterface(L, &pDevice, 2);
        if (!pDevice)
            return ArgsError("job_watch", p, n);
    }
    const OptText sFunction = NonEmptyText(L, 1);
    if (!sFunction)
    {
        const OptText sGiven = Text(L, 1);
        Log()->Write(1, "hubl_job_watch interface %p args %d bad func %s", static_cast<void*>(p), n, ShownLuaText(sGiven));
        return 0;
    }
    pEngine->RegisterWatch(DeviceNum(pDevice), p, sFunction->c_str());
    return 0;
}

int hubl_register_handler(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    JobHandler_Hubrix* pEngine = p ? p->m_pJobHandler_Hubrix : nullptr;
    if (!p || n != 2 || !pEngine || !IsText(L, 1) || !IsText(L, 2))
        return ArgsError("register_handler", p, n);
    const OptText sFunction = Text(L, 1);
    const OptText sRequest = Text(L, 2);
    pEngine->RegisterHandler(p, sFunction->c_str(), sRequest->c_str());
    return 0;
}

// ---- Modules ----

// A module's file: the download folder before the built-in one, the bare name before name.lua,
// each also in its ".lzo" form. Null (size 0) when none is there; free() the result.
char* ReadModuleFile(const std::string& sName, uint32_t& iSize)
{
    const std::string asPaths[] = {"/etc/vesk-hxdl/" + sName, "/etc/vesk-hx/" + sName,
                                   "/etc/vesk-hxdl/" + sName + ".lua", "/etc/vesk-hx/" + sName + ".lua"};
    for (const std::string& sPath : asPaths)
    {
        iSize = 0;
        if (char* pText = FileUtils::ReadFileIntoBuffer(sPath, iSize, true))
            return pText;
    }
    return nullptr;
}

int hubl_require(lua_State* L)
{
    const int n = lua_gettop(L);
    LuaInterface* p = GetLuaInterface(L, nullptr, -1);
    if (!p || n < 1)
        return ArgsError("require", p, n);
    const OptText sGiven = Text(L, 1);
    const std::string sModule = sGiven ? *sGiven : std::string();
    // Recorded before the file is looked for: a module that was missing or failed is not tried
    // again in this interface.
    if (sModule.empty() || p->ModuleLoaded(sModule.c_str()))
    {
        Log()->Write(2, "hubl_require duplicate %s", sModule.c_str());
        return 0;
    }
    // Module names are bare names inside the two folders, never paths.
    if (sModule.find('/') != std::string::npos || sModule.find("..") != std::string::npos)
    {
        Log()->Write(1, "hubl_require can't find %s", sModule.c_str());
        return 0;
    }
    uint32_t iSize = 0;
    char* pText = ReadModuleFile(sModule, iSize);
    if (!pText)
    {
        Log()->Write(1, "hubl_require can't find %s", sModule.c_str());
        return 0;
    }
    KolderLock lock(&p->m_mutexLua, __FILE__, __LINE__);
    const int iBase = lua_gettop(L);
    // Named "=<module>" so that errors read "<module>:<line>: ...".
    const std::string sChunkName = "=" + sModule;
    const int iCompiled = luaL_loadbuffer(L, pText, iSize, sChunkName.c_str());
    free(pText);
    if (iCompiled != 0)
    {
        const char* sError = lua_tostring(L, -1);
        Log()->Write(1, "hubl_require %s", sError ? sError : "(no message)");
        lua_settop(L, iBase);
        return 0;
    }
    if (lua_pcall(L, 0, 0, 0) != 0)
    {
        const char* sError = lua_tostring(L, -1);
        Log()->Write(1, "hubl_require require %s failed %s", sModule.c_str(), sError ? sError : "(no message)");
    }
    // The chunk may have called back into the engine and emptied this frame: nothing is returned.
    lua_settop(L, 0);
    return 0;
}

}  // namespace

const luaL_Reg g_hubl_Functions[] = {
    {"log", hubl_log},
    {"task", hubl_task},
    {"reload", hubl_reload},
    {"sleep", hubl_sleep},
    {"is_night", hubl_is_night},
    {"sunrise", hubl_sunrise},
    {"sunset", hubl_sunset},
    {"call_delay", hubl_call_delay},
    {"call_timer", hubl_call_timer},
    {"call_action", hubl_call_action},
    {"variable_set", hubl_variable_set},
    {"variable_get", hubl_variable_get},
    {"attr_set", hubl_attr_set},
    {"attr_get", hubl_attr_get},
    {"ip_set", hubl_ip_set},
    {"mac_set", hubl_mac_set},
    {"create_device", hubl_create_device},
    {"device_message", hubl_device_message},
    {"set_failure", hubl_set_failure},
    {"is_ready", hubl_is_ready},
    {"device_supports_service", hubl_device_supports_service},
    {"devices_by_service", hubl_devices_by_service},
    {"variable_watch", hubl_variable_watch},
    {"job_watch", hubl_job_watch},
    {"register_handler", hubl_register_handler},
    {"require", hubl_require},
    {nullptr, nullptr}};
}  // namespace HX
