// The scene list: scenes created at load, parsed at start-up, the triggers generated from the
// scene-controller shortcuts, and the pages of scene-based remote controls.
#include <json-c/json.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
// Where the images of remote pages are served from, unless servers.conf names a server.
const char kUploadServerKey[] = "Server_RemoteImages";
const char kUploadServerDefault[] = "https://upload.example.invalid";

// A query value as it may stand in a link: characters a query value carries as they are (so
// service ids and numbers come out unchanged), the rest percent-encoded.
std::string QueryValue(const std::string& s)
{
    return StringUtils::URLEncode(s, "-._~:@/!$()*,");
}

using SceneJson::TextOf;

const char kDocType[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" >\n";
}  // namespace

Scene* UserData::m_hxc_Scene_Find(int iScene_Num)
{
    return static_cast<Scene*>(m_hxc_Scene.GetInt(iScene_Num));
}

void UserData::ParseScenes(json_object* pArray)
{
    if (!json_object_is_type(pArray, json_type_array))
        return;
    size_t i = 0;
    while (i < json_object_array_length(pArray))
    {
        json_object* pScene = json_object_array_get_idx(pArray, i);
        if (!pScene)
        {
            // A deleted scene's place, as older documents kept it: nothing reads scenes by position.
            json_object_array_del_idx(pArray, i, 1);
            continue;
        }
        json_object* pId = SceneJson::Member(pScene, "id");
        if (!pId)
        {
            LoggerWrapper::GetInstance()->Write(1, "UserData::ParseScenes deleting dummy scene %d", int(i));
            json_object_array_del_idx(pArray, i, 1);
            continue;
        }
        const int iScene_Num = json_object_get_int(pId);
        if (iScene_Num >= m_iScene_Num_Next && iScene_Num < 1000000)
            m_iScene_Num_Next = iScene_Num + 1;
        m_hxc_Scene.Assign(new Scene(m_pJobHandler, iScene_Num, pScene), iScene_Num, nullptr, false, 0);
        ++i;
    }
}

namespace
{
// Empties every slot of the list that holds p and closes the gaps.
void RemoveAll(hxc& list, void* p)
{
    for (int i = 0; i < list.m_iCount; ++i)
        if (list.m_pPointers[i] == p)
            list.RemoveSlot(i);
    list.Compact();
}
}  // namespace

void UserData::RetireScene(Scene* pScene)
{
    if (!pScene)
        return;
    RemoveAll(m_hxc_Scene, pScene);
    RemoveAll(m_hxc_Remote, pScene);
    // Its triggers leave the user data's list with it (the scene keeps them for a run that holds
    // one), so that nothing walking the triggers finds a scene out of service.
    for (int i = 0; i < pScene->m_hxc_Event.m_iCount; ++i)
        if (void* pEvent = pScene->m_hxc_Event.m_pPointers[i])
            RemoveAll(m_hxc_Event, pEvent);
    pScene->Disarm();
    pScene->m_bRetired = true;
    m_vectRetiredScenes.emplace_back(pScene, pScene->m_pJson ? json_object_get(pScene->m_pJson) : nullptr);
    FreeRetiredScenesSoon();
}

json_object* UserData::NewShortScene(int iScene_Num, const char* sName, json_object* pRoom)
{
    json_object* pShort = json_object_new_object();
    json_object_object_add(pShort, "id", json_object_new_int(iScene_Num));
    if (sName)
        json_object_object_add(pShort, "name", json_object_new_string(sName));
    if (pRoom)
        json_object_object_add(pShort, "room", pRoom);
    return pShort;
}

void UserData::ServeScene(Scene* pScene, json_object* pShort, json_object* pOldShort)
{
    if (!pScene)
        return;
    // In the short data in the old one's place, so that clients list the scenes in the same order.
    json_object* pShortScenes = SceneJson::ArrayMember(m_pJson_Short, "scenes");
    if (pShortScenes && pShort)
    {
        size_t i = 0;
        const size_t n = json_object_array_length(pShortScenes);
        while (i < n && (!pOldShort || json_object_array_get_idx(pShortScenes, i) != pOldShort))
            ++i;
        if (i < n)
            json_object_array_put_idx(pShortScenes, i, json_object_get(pShort));
        else
            json_object_array_add(pShortScenes, json_object_get(pShort));
    }
    if (pScene->m_pJson_ShortData)
        json_object_put(pScene->m_pJson_ShortData);
    pScene->m_pJson_ShortData = pShort ? json_object_get(pShort) : json_object_new_object();
    m_hxc_Scene.Assign(pScene, pScene->m_iScene_Num, nullptr, false, 0);
    pScene->ParseScene(nullptr);
}

void UserData::FreeRetiredScenesSoon()
{
    AlarmManager* pManager = GetAlarmManager();
    if (!pManager || pManager->AddRelativeAlarm(0, this, ALARM_FREE_RETIRED_SCENES, nullptr, false, false) < 0)
        LoggerWrapper::GetInstance()->Write(2, "UserData::FreeRetiredScenesSoon no alarm manager: kept until the next load");
}

int UserData::FreeIdleRetiredScenes()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    int iFreed = 0;
    for (size_t i = 0; i < m_vectRetiredScenes.size();)
    {
        Scene* pScene = m_vectRetiredScenes[i].first;
        if (!pScene->IsIdle())
        {
            ++i;
            continue;
        }
        // A run that ended may have posted alarms after the scene was disarmed: those go too. This
        // runs on the alarm thread, so no alarm of the scene is being delivered now.
        pScene->Disarm();
        DeleteRetiredScene(m_vectRetiredScenes[i]);
        m_vectRetiredScenes.erase(m_vectRetiredScenes.begin() + long(i));
        ++iFreed;
    }
    LoggerWrapper::GetInstance()->Write(10, "UserData::FreeIdleRetiredScenes freed %d, retired %d", iFreed,
                                        int(m_vectRetiredScenes.size()));
    return int(m_vectRetiredScenes.size());
}

size_t UserData::RetiredSceneCount()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    return m_vectRetiredScenes.size();
}

void UserData::DeleteRetiredScene(std::pair<Scene*, json_object*>& retired)
{
    Scene* pScene = retired.first;
    for (int i = 0; i < pScene->m_hxc_Event.m_iCount; ++i)
        delete static_cast<Event*>(pScene->m_hxc_Event.m_pPointers[i]);
    delete pScene;
    if (retired.second)
        json_object_put(retired.second);
    retired = {nullptr, nullptr};
}

void UserData::DeleteDevicesAndScenes()
{
    for (int i = 0; i < m_hxc_Device_Basic.m_iCount; ++i)
        delete static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
    m_hxc_Device_Basic.Free(false);
    for (int i = 0; i < m_hxc_Scene.m_iCount; ++i)
        delete static_cast<Scene*>(m_hxc_Scene.m_pPointers[i]);
    m_hxc_Scene.Free(false);
    DeleteRetiredScenes();
}

void UserData::DeleteRetiredScenes()
{
    for (auto& retired : m_vectRetiredScenes)
        DeleteRetiredScene(retired);
    m_vectRetiredScenes.clear();
}

void UserData::ParseScenes2()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    // Stamps of the generated triggers, taken out by the scene parse: the name is
    // "scene,device,button", the stamp is the slot's pointer value read as intptr_t.
    hxc timestamps(MutexVariable(), false, 5);
    m_sSignature_Scenes.clear();
    for (int i = 0; i < m_hxc_Scene.m_iCount; ++i)
    {
        auto* pScene = static_cast<Scene*>(m_hxc_Scene.m_pPointers[i]);
        if (!pScene)
            continue;
        pScene->ParseScene(&timestamps);
        m_sSignature_Scenes += pScene->m_sInventory + ";";
    }
    for (int i = 0; i < kMaxGeneratedSceneRecords; ++i)
    {
        GeneratedSceneRecord record;
        memcpy(&record, m_acGeneratedScenes + size_t(i) * sizeof(record), sizeof(record));
        if (record.m_iButton == 0)
            break;
        const bool bOff = record.m_iScene < 0;
        if (record.m_iHouseMode != 0)
            ParseScenes2(0, record.m_iHouseMode, record.m_iButton, record.m_iDevice_Num, bOff, &timestamps);
        if (record.m_iScene != 0)
            ParseScenes2(bOff ? -record.m_iScene : record.m_iScene, 0, record.m_iButton, record.m_iDevice_Num, bOff,
                         &timestamps);
    }
    memset(m_acGeneratedScenes, 0, sizeof(m_acGeneratedScenes));
    timestamps.Free(false);
}

void UserData::ParseScenes2(int iScene_Num, int iHouseMode, int iButton, int iDevice_Num, bool bOff, hxc* pTimestamps)
{
    Scene* pScene = iHouseMode != 0 ? FindSceneForHouseMode(iHouseMode) : m_hxc_Scene_Find(iScene_Num);
    LoggerWrapper::GetInstance()->Write(22, "UserData::ParseScenes2 device: %d scene: %d hm: %d butt: %d", iDevice_Num,
                                        pScene ? pScene->m_iScene_Num : -1, iHouseMode, iButton);
    Device_Basic* pDevice = m_hxc_Device_Basic_Find(iDevice_Num);
    if (!pScene || !pDevice || pDevice->m_pUPnPDevice || !json_object_is_type(pScene->m_pJson, json_type_object))
    {
        LoggerWrapper::GetInstance()->Write(2, "UserData::ParseScenes2 invalid scene %d button %d device %d or is upnp",
                                            iScene_Num, iButton, iDevice_Num);
        return;
    }
    json_object* pTriggers = SceneJson::Member(pScene->m_pJson, "triggers");
    if (!pTriggers)
    {
        pTriggers = json_object_new_array();
        json_object_object_add(pScene->m_pJson, "triggers", pTriggers);
    }
    else if (!json_object_is_type(pTriggers, json_type_array))
        return;

    json_object* pTrigger = json_object_new_object();
    json_object_object_add(pTrigger, "device", json_object_new_int(iDevice_Num));
    json_object_object_add(pTrigger, "template", json_object_new_int(bOff ? 2 : 1));
    json_object_object_add(pTrigger, "name", json_object_new_string("AUTO_GENERATED"));
    json_object* pArguments = json_object_new_array();
    json_object* pArgument = json_object_new_object();
    json_object_object_add(pArgument, "id", json_object_new_int(1));
    json_object_object_add(pArgument, "value", json_object_new_int(iButton));
    json_object_array_add(pArguments, pArgument);
    json_object_object_add(pTrigger, "arguments", pArguments);
    json_object_array_add(pTriggers, pTrigger);
    pScene->ParseTrigger(pDevice, pTrigger);
    json_object_object_add(pTrigger, "autogen", json_object_new_int(1));
    json_object_object_add(pTrigger, "enabled", json_object_new_string("1"));
    if (pTimestamps)
    {
        const std::string sName = std::to_string(pScene->m_iScene_Num) + "," + std::to_string(iDevice_Num) + "," +
                                  std::to_string(iButton);
        int iSlot = -1;
        void* pStamp = pTimestamps->GetString(sName.c_str(), &iSlot);
        if (iSlot >= 0)
            json_object_object_add(pTrigger, "Timestamp",
                                   json_object_new_int(int32_t(reinterpret_cast<intptr_t>(pStamp))));
    }
}

void UserData::GenerateRemote(Scene* pScene, hxc* pZones)
{
    auto* pLog = LoggerWrapper::GetInstance();
    json_object* pRemote = SceneJson::Member(pScene->m_pJson, "Remote");
    json_object* pParams = SceneJson::Member(pScene->m_pJson, "RemoteParams");
    json_object* pPlatform = SceneJson::Member(pRemote, "Platform");
    json_object* pPages = SceneJson::Member(pRemote, "Page");
    int iRemote = 0;
    // The layout and page numbers name the page files: only plain numbers are taken.
    if (!pRemote || !pParams || !SceneJson::Number(SceneJson::Member(pRemote, "PK_Remote"), iRemote) || !pPlatform ||
        !SceneJson::Member(pRemote, "Description") || !json_object_is_type(pPages, json_type_object))
    {
        pLog->Write(2, "UserData::GenerateRemote scene %d missing parms", pScene->m_iScene_Num);
        return;
    }
    const bool bPhone = TextOf(pPlatform) == "iPhone";
    const std::string sServer = m_pJobHandler->m_ZellConfig_Servers.ReadString(kUploadServerKey, kUploadServerDefault);

    json_object_object_foreach(pPages, sPageName, pPage)
    {
        if (strncmp(sPageName, "Page_", 5) != 0)
            continue;
        json_object* pExtension = SceneJson::Member(pPage, "Extension");
        json_object* pZone = SceneJson::Member(pPage, "Zone");
        json_object* pWidth = SceneJson::Member(pPage, "Width");
        int iPage = 0;
        if (!SceneJson::Number(SceneJson::Member(pPage, "PK_Page"), iPage) || !SceneJson::Member(pPage, "Pos") ||
            !pExtension || !pZone || !pWidth)
        {
            pLog->Write(2, "UserData::GenerateRemote scene %d missing page %s", pScene->m_iScene_Num, sPageName);
            continue;
        }
        const std::string sBase = std::to_string(iRemote) + "_" + std::to_string(iPage);
        const std::string sImage = sBase + "." + TextOf(pExtension);

        std::string sPage = kDocType;
        if (bPhone)
        {
            sPage += "<head>\n<title>Remote Control</title>\n<meta http-equiv=\"pragma\" content=\"nocache\"/>\n"
                     "<meta name=\"apple-mobile-web-app-capable\" content=\"yes\" />\n"
                     "<link rel=\"stylesheet\" href=\"/vesk/iphone_file/css/remote.css\" type=\"text/css\" />\n"
                     "<meta name=\"viewport\" content=\"width=";
            sPage += StringUtils::HtmlEscape(TextOf(pWidth));
            sPage += "; initial-scale=1.0; maximum-scale=1.0;\"/>\n"
                     "<script src=\"/vesk/js/mobile.js\" language=\"javascript\"></script>\n"
                     "</head><body  onload=\"setTimeout(function() { window.scrollTo(0, 1) }, 100);\">\n"
                     "<map id=\"remote\" name=\"remote\">\n";
        }
        else
            sPage += "<head>\n<title>Remote Control</title>\n</head>\n<body>\n<map id=\"remote\" name=\"remote\">\n";
        sPage += GenerateZones(pScene, pZone, pZones);
        sPage += "</map>\n<IMG SRC=\"" + StringUtils::HtmlEscape(sServer + "/upload/" + sImage) +
                 "\" ALT=\"Site map\" USEMAP=\"#remote\">\n<br>\n";
        sPage += bPhone ? "<iframe name=\"myiframe\"  height=\"40\" style=\"display:none;\"></iframe>\n"
                        : "<iframe name=\"myiframe\"  height=\"40\"></iframe>\n";
        sPage += "</body>\n</html>\n";

        FileUtils::WriteTextFile("/etc/vesk-hxdl/PK_Remote_" + sBase + ".html", sPage);
        pLog->Write(10, "UserData::GenerateRemote scene %d output %s", pScene->m_iScene_Num, sBase.c_str());
    }
}

std::string UserData::GenerateZones(Scene* pScene, json_object* pZoneObject, hxc* pZones)
{
    std::string sAreas;
    if (!json_object_is_type(pZoneObject, json_type_object))
        return sAreas;
    json_object_object_foreach(pZoneObject, sZoneName, pZone)
    {
        if (strncmp(sZoneName, "Zone_", 5) != 0)
            continue;
        json_object* pPK = SceneJson::Member(pZone, "PK_Zone");
        json_object* pCoords = SceneJson::Member(pZone, "Coords");
        json_object* pCommand = SceneJson::Member(pZone, "Command");
        if (!pPK || !pCoords || !pCommand)
            continue;
        int iZone = 0;
        if (!SceneJson::Number(pPK, iZone))
        {
            LoggerWrapper::GetInstance()->Write(2, "UserData::GenerateZones scene %d bad zone %s", pScene->m_iScene_Num,
                                                sZoneName);
            continue;
        }
        int iSlot = -1;
        pZones->GetInt(iZone, &iSlot);
        const char* sParameter = iSlot >= 0 && pZones->m_pPointers[iSlot] ? pZones->m_pszNames[iSlot] : nullptr;
        const std::string sCommand = TextOf(pCommand);
        const std::string sCoords = StringUtils::HtmlEscape(TextOf(pCoords));
        if (sCommand == "command" && sParameter)
        {
            json_object* pService = SceneJson::Member(pZone, "Service_Description");
            json_object* pAction = SceneJson::Member(pZone, "Action_Description");
            if (!pService || !pAction)
                continue;
            sAreas += "<area shape=\"rect\" title=\"" + StringUtils::HtmlEscape(TextOf(pAction)) + "\" coords=\"" +
                      sCoords + "\" href=\"../data_request?id=action&output_format=text&DeviceNum=" +
                      StringUtils::HtmlEscape(QueryValue(sParameter)) +
                      "&serviceId=" + StringUtils::HtmlEscape(QueryValue(TextOf(pService))) +
                      "&action=" + StringUtils::HtmlEscape(QueryValue(TextOf(pAction))) + "\" target=\"myiframe\" />\n";
        }
        else if (sCommand == "exit")
            sAreas += "<area shape=\"rect\" title=\"exit\" coords=\"" + sCoords +
                      "\" href=\"../data_request?id=hr_sPhone\"/>\n";
        else if (sCommand == "go")
        {
            int iPageNew = 0;
            json_object* pPageNew = SceneJson::Member(pZone, "FK_Page_New");
            if (!pPageNew)
                continue;
            if (!SceneJson::Number(pPageNew, iPageNew))
            {
                LoggerWrapper::GetInstance()->Write(2, "UserData::GenerateZones scene %d bad zone %s",
                                                    pScene->m_iScene_Num, sZoneName);
                continue;
            }
            sAreas += "<area shape=\"rect\" alt=\"altchup\" title=\"chup\" coords=\"" + sCoords +
                      "\" href=\"../hxvd/PK_Remote_" + std::to_string(pScene->m_iRemote) + "_" +
                      std::to_string(iPageNew) + ".html\" />\n";
        }
    }
    return sAreas;
}
}  // namespace HX
