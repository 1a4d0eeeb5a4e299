// The forms in which clients learn the installation: the full export, the short data and the
// object of one device.
#include <json-c/json.h>
#include <string.h>

#include <atomic>

#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/SecretSwap.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"

namespace HX
{
bool UserData::ExportData(char** ppText, int* piLength, int iClientVersion, bool bWithStatic)
{
    std::shared_ptr<const std::string> pExport;
    {
        KolderLock lock(MutexVariable(), __FILE__, __LINE__);
        if (iClientVersion != 0 && iClientVersion == m_iDataVersion_UserData)
        {
            *ppText = strdup("NO_CHANGES");
            *piLength = 10;
            return false;
        }
        pExport = HeldExportText(bWithStatic);
    }
    // The held text stays as it is for every request that shares it: each caller of this form gets
    // a copy it frees, made outside "Variable" (SharedExport hands out the text itself).
    char* p = pExport ? static_cast<char*>(malloc(pExport->size() + 1)) : nullptr;
    if (!p)
    {
        *ppText = nullptr;
        *piLength = 0;
        return false;
    }
    memcpy(p, pExport->data(), pExport->size());
    p[pExport->size()] = '\0';
    *ppText = p;
    *piLength = int(pExport->size());
    return true;
}

std::shared_ptr<const std::string> UserData::SharedExport(bool bWithStatic)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    return HeldExportText(bWithStatic);
}

void UserData::ExportOutdated()
{
    m_iExportChanges.fetch_add(1, std::memory_order_acq_rel);
    std::shared_ptr<const std::string> apDropped[2];
    {
        std::lock_guard<std::mutex> lock(m_mutexExports);
        for (int i = 0; i < 2; ++i)
        {
            apDropped[i] = std::move(m_aHeldExports[i].pText);
            m_aHeldExports[i] = HeldExport();
        }
    }
    // Freed here once no request copies them any more, outside the leaf lock.
}

// Under "Variable". The held export of the form when the document is still in the state it was
// built from, else a new build (held for the next requests). A request thus never gets an export
// that began before it came once the document has changed since.
std::shared_ptr<const std::string> UserData::HeldExportText(bool bWithStatic)
{
    const bool bUsing2G = m_bUsing_2G_get();
    const uint64_t iChanges = m_iExportChanges.load(std::memory_order_acquire);
    HeldExport& held = m_aHeldExports[bWithStatic ? 1 : 0];
    {
        std::lock_guard<std::mutex> lock(m_mutexExports);
        if (held.pText && held.iChanges == iChanges && held.iVersion == m_iDataVersion_UserData &&
            held.bUsing2G == bUsing2G)
            return held.pText;
    }

    int iDiff = 0;
    void* pMem = MemBreak(iDiff);
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::ExportData request pMem %p/%d diff: %d", pMem, iDiff, iDiff);
    if (!m_pJson_Root)
        m_pJson_Root = json_object_new_object();
    json_object_object_add(m_pJson_Root, "DataVersion", json_object_new_int(m_iDataVersion_UserData));
    json_object_object_add(m_pJson_Root, "LoadTime", json_object_new_int(m_tLoadTime));
    json_object_object_add(m_pJson_Root, "Using_2G", json_object_new_int(bUsing2G ? 1 : 0));
    // Secrets (device passwords, secret tags and variables) leave the controller only as "***".
    // Written straight from the document, which stays as it is (no print buffer left on it).
    // Room for about the last export's size, so the text is not copied as it grows.
    static std::atomic<size_t> s_iLastSize{0};
    std::string sText;
    sText.reserve(s_iLastSize + s_iLastSize / 8 + size_t(m_iStaticTextLen) + 1);
    SecretSwap::AppendClientJson(m_pJson_Root, sText);
    s_iLastSize = sText.size();
    // The static part is spliced in as raw bytes in place of the document's closing brace.
    if (bWithStatic && m_pStaticText && m_iStaticTextLen > 0 && !sText.empty() && sText.back() == '}')
    {
        sText.pop_back();
        sText.append(m_pStaticText, size_t(m_iStaticTextLen));
        sText += '}';
    }
    auto pText = std::make_shared<const std::string>(std::move(sText));
    {
        std::lock_guard<std::mutex> lock(m_mutexExports);
        // Held only when no change came during the build (a change without "Variable" may have).
        if (m_iExportChanges.load(std::memory_order_acquire) == iChanges)
        {
            held.iChanges = iChanges;
            held.iVersion = m_iDataVersion_UserData;
            held.bUsing2G = bUsing2G;
            held.pText = pText;
        }
    }
    pMem = MemBreak(iDiff);
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::ExportData done pMem %p/%d diff: %d", pMem, iDiff, iDiff);
    return pText;
}

void UserData::CreateStaticData()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_pJson_Static)
        return;
    free(m_pStaticText);
    m_pStaticText = nullptr;
    m_iStaticTextLen = 0;

    uint32_t iExtra = 0;
    char* pExtra = FileUtils::ReadFileIntoBuffer("/etc/vesk-hxdl/ExtraStaticData.json", iExtra, true);
    if (!pExtra)
        pExtra = FileUtils::ReadFileIntoBuffer("/etc/vesk-hx/ExtraStaticData.json", iExtra, true);

    // The block is built once and then sent as it is: its secrets (none are expected in the
    // static data of device types) are masked here.
    size_t iLen = 0;
    SecretSwap masked(m_pJson_Static);
    const char* sStatic = json_object_to_json_string_length(m_pJson_Static, JSON_C_TO_STRING_PLAIN, &iLen);
    // "," + the members without the braces + the extra members (which begin with ",").
    size_t iInner = iLen >= 2 ? iLen - 2 : 0;
    size_t iTotal = 1 + iInner + (pExtra ? iExtra : 0);
    m_pStaticText = static_cast<char*>(malloc(iTotal));
    if (m_pStaticText)
    {
        m_pStaticText[0] = ',';
        memcpy(m_pStaticText + 1, sStatic + 1, iInner);
        if (pExtra)
            memcpy(m_pStaticText + 1 + iInner, pExtra, iExtra);
        m_iStaticTextLen = int32_t(iTotal);
    }
    free(pExtra);

    ++m_iDataVersion_UserData;
    m_iDataVersion_Variables_incr("static");
    const char* sChanged = GetTag("DataVersion_Changed");
    if (m_iDataVersion_Static == 0 || m_bBuildChanged || m_bDeviceNumChanged || (sChanged && sChanged[0] == '1'))
    {
        HX::LoggerWrapper::GetInstance()->Write(22, "UserData::CreateStaticData incrementing data version static %d/%d/%d/%d",
                                                m_iDataVersion_Static, int(m_bBuildChanged), int(m_bDeviceNumChanged),
                                                sChanged ? atoi(sChanged) : 0);
        m_iDataVersion_Static_incr();
    }
}

void UserData::BuildShortData()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    SortSectionsRoomsDevices();
    json_object_object_add(m_pJson_Short, "mode", json_object_new_int(m_cHouseMode));

    json_object* pSections = json_object_new_array();
    for (int i = 0; i < m_hxc_Section.m_iCount; ++i)
    {
        if (!m_hxc_Section.m_pPointers[i])
            continue;
        json_object* p = json_object_new_object();
        json_object_object_add(p, "name", json_object_new_string(m_hxc_Section.m_pszNames[i] ? m_hxc_Section.m_pszNames[i] : ""));
        json_object_object_add(p, "id", json_object_new_int(m_hxc_Section.m_piKeys[i]));
        json_object_array_add(pSections, p);
    }
    json_object_object_add(m_pJson_Short, "sections", pSections);

    json_object* pRooms = json_object_new_array();
    for (int i = 0; i < m_hxc_Room.m_iCount; ++i)
    {
        if (!m_hxc_Room.m_pPointers[i])
            continue;
        json_object* p = json_object_new_object();
        json_object_object_add(p, "name", json_object_new_string(m_hxc_Room.m_pszNames[i] ? m_hxc_Room.m_pszNames[i] : ""));
        json_object_object_add(p, "id", json_object_new_int(m_hxc_Room.m_piKeys[i]));
        json_object_object_add(p, "section", json_object_new_int(m_hxc_Room.m_piExtras[i]));
        json_object_array_add(pRooms, p);
    }
    json_object_object_add(m_pJson_Short, "rooms", pRooms);

    // Each visible scene lists its own short object, which its state changes keep up to date.
    json_object* pScenes = json_object_new_array();
    for (int i = 0; i < m_hxc_Scene.m_iCount; ++i)
    {
        Scene* pScene = static_cast<Scene*>(m_hxc_Scene.m_pPointers[i]);
        if (!pScene || pScene->m_bHidden || !pScene->m_pJson_ShortData)
            continue;
        json_object_object_add(pScene->m_pJson_ShortData, "name", json_object_new_string(pScene->m_sName.c_str()));
        json_object_object_add(pScene->m_pJson_ShortData, "id", json_object_new_int(pScene->m_iScene_Num));
        json_object_object_add(pScene->m_pJson_ShortData, "room", json_object_new_int(pScene->m_iRoom_Num));
        json_object_array_add(pScenes, json_object_get(pScene->m_pJson_ShortData));
    }
    json_object_object_add(m_pJson_Short, "scenes", pScenes);

    json_object* pDevices = json_object_new_array();
    static_assert(sizeof(g_DeviceCategoryName) / sizeof(g_DeviceCategoryName[0]) == CATEGORY_COUNT,
                  "one display text per category");
    bool abUsed[CATEGORY_COUNT] = {};
    for (int i = 0; i < m_hxc_Device_Basic.m_iCount; ++i)
    {
        Device_Basic* pDevice = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
        if (!pDevice)
            continue;
        // Each device makes its own entry (none for hidden or invisible devices).
        pDevice->CreateShortData();
        if (!pDevice->m_pJson_ShortData)
            continue;
        json_object_array_add(pDevices, json_object_get(pDevice->m_pJson_ShortData));
        if (pDevice->m_iCategory_Num >= CATEGORY_COUNT || pDevice->m_iCategory_Num < 0)
            HX::LoggerWrapper::GetInstance()->Write(1, "UserData::BuildShortData bad category %d", pDevice->m_iCategory_Num);
        else
            abUsed[pDevice->m_iCategory_Num] = true;
    }
    json_object_object_add(m_pJson_Short, "devices", pDevices);

    json_object* pCategories = json_object_new_array();
    for (int c = 1; c < CATEGORY_COUNT; ++c)
    {
        if (!abUsed[c])
            continue;
        json_object* p = json_object_new_object();
        json_object_object_add(p, "name", json_object_new_string(g_DeviceCategoryName[c] ? g_DeviceCategoryName[c] : ""));
        json_object_object_add(p, "id", json_object_new_int(c));
        json_object_array_add(pCategories, p);
    }
    json_object_object_add(m_pJson_Short, "categories", pCategories);
}

json_object* UserData::OutputJSON_Device(Device_Basic* pDevice, bool bWithPnp)
{
    if (!pDevice || pDevice->m_bDeleted)
        return nullptr;
    json_object* p = json_object_new_object();
    auto addS = [p](const char* sKey, const std::string& sValue) {
        json_object_object_add(p, sKey, json_object_new_string(sValue.c_str()));
    };
    json_object_object_add(p, "id", json_object_new_int(pDevice->m_iDevice_Num));
    addS("name", pDevice->m_sDescription);
    if (pDevice->m_iPnpID)
        addS("pnp", std::to_string(pDevice->m_iPnpID));
    addS("device_type", pDevice->m_sDeviceType);
    addS("room", std::to_string(pDevice->m_iRoom_Num));
    json_object_object_add(p, "id_parent", json_object_new_int(pDevice->m_iDevice_Num_Parent));
    json_object_object_add(p, "embedded", json_object_new_int(pDevice->m_bEmbedded ? 1 : 0));
    json_object_object_add(p, "disabled", json_object_new_int(pDevice->m_bDisabled ? 1 : 0));
    addS("device_file", pDevice->m_sUpnpDevFilename);
    addS("device_json", pDevice->m_sDevJsonFilename);
    addS("impl_file", pDevice->m_sUpnpImplFilename);
    addS("manufacturer", pDevice->m_sManufacturer);
    addS("model", pDevice->m_sModel);
    addS("altid", pDevice->m_sID);
    addS("ip", pDevice->m_sIP);
    addS("mac", pDevice->m_sMacAddress);
    addS("time_created", std::to_string(long(pDevice->m_tCreated)));
    if (pDevice->m_iPlugin_Num)
        addS("plugin", std::to_string(pDevice->m_iPlugin_Num));
    json_object* pStates = json_object_new_array();
    std::vector<std::array<std::string, 3>> vectStates;
    pDevice->GetStates(vectStates);
    for (const auto& s : vectStates)
    {
        json_object* pState = json_object_new_object();
        json_object_object_add(pState, "id", json_object_new_int(++pDevice->m_iStateId_Last));
        json_object_object_add(pState, "service", json_object_new_string(s[0].c_str()));
        json_object_object_add(pState, "variable", json_object_new_string(s[1].c_str()));
        json_object_object_add(pState, "value", json_object_new_string(s[2].c_str()));
        if (bWithPnp)
            json_object_object_add(pState, "pnp", json_object_new_string(m_sBuildVersion.c_str()));
        json_object_array_add(pStates, pState);
    }
    json_object_object_add(p, "states", pStates);
    return p;
}
}  // namespace HX
