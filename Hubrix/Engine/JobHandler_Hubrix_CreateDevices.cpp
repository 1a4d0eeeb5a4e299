// The start-up steps that turn the devices of the user data into working devices: their
// companions with loaded descriptions, their services and the generic device definitions, the
// parsed service descriptions with every device's saved state, and their implementations.
// They run once, on the main thread, before the device networks and the Lua interfaces start.
#include <stdlib.h>

#include <string>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/HxImplementation.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// The tag of the message telling that a device's description failed to load; compared by address.
const char kSystemErrorTag[] = "GET_LANG(system_error,System error)";
}  // namespace

void JobHandler_Hubrix::CreateDevice_Hubrix()
{
    if (!m_pUserData)
        return;
    hxc& devices = m_pUserData->m_hxc_Device_Basic;
    for (int i = 0; i < devices.m_iCount; ++i)
        CreateDevice_Hubrix(static_cast<Device_Basic*>(devices.m_pPointers[i]));
}

Device_Hubrix* JobHandler_Hubrix::CreateDevice_Hubrix(Device_Basic* pDevice)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pDevice || pDevice->m_sUpnpDevFilename.empty())
        return nullptr;
    const int iDevice_Num = pDevice->m_iDevice_Num;
    // A plug-in device mirrored from a peer controller runs its Lua on that peer.
    if (pDevice->m_pUPnPDevice && pDevice->m_iPlugin_Num)
    {
        pLog->Write(10, "JobHandler_Hubrix::CreateDevice_Hubrix not loading plugin device %d on foreign", iDevice_Num);
        return nullptr;
    }

    const bool bNew = !pDevice->m_pDevice_Hubrix;
    Device_Hubrix* pDevice_Hubrix = bNew ? new Device_Hubrix(pDevice) : pDevice->m_pDevice_Hubrix;
    if (!pDevice_Hubrix->LoadDeviceDoc())
    {
        const std::string& sFile = pDevice->m_sUpnpDevFilename;
        if (m_setFilesToDownload.count(sFile))
        {
            pLog->Write(2,
                        "JobHandler_Hubrix::CreateDevice_Hubrix failed to load %d/%s so device %d is offline while "
                        "waiting for download the file",
                        iDevice_Num, sFile.c_str(), iDevice_Num);
            pDevice_Hubrix->SetFailedToLoadDeviceInterface(true);
        }
        else
        {
            pLog->Write(1, "JobHandler_Hubrix::CreateDevice_Hubrix failed to load %d/%s so device %d is offline",
                        iDevice_Num, sFile.c_str(), iDevice_Num);
            const std::string sText =
                "Device: " + std::to_string(iDevice_Num) + ". Fail to load implementation file " + sFile;
            AddMessage(&m_hxc_System_Message, new System_Message(2, sText.c_str(), 0, kSystemErrorTag), nullptr);
            pDevice_Hubrix->SetFailedToLoadDeviceInterface(false);
        }
    }
    // Loaded or not: a device whose description failed still shows, as offline. A wrapper listed
    // already (made by its network before it had a description) gets its UDN in its slot.
    const int iSlot = bNew ? -1 : m_hxc_Device_Hubrix.Exists(pDevice_Hubrix);
    if (iSlot >= 0)
        m_hxc_Device_Hubrix.UpdateSlot(iSlot, pDevice_Hubrix, iDevice_Num, pDevice_Hubrix->m_sUDN.c_str(), -1);
    else if (m_hxc_Device_Hubrix.Assign(pDevice_Hubrix, iDevice_Num, pDevice_Hubrix->m_sUDN.c_str(), false, -1) < 0)
    {
        if (bNew)
            delete pDevice_Hubrix;
        return nullptr;
    }
    return pDevice_Hubrix;
}

Device_Hubrix* JobHandler_Hubrix::StartRuntimeDevice(Device_Basic* pDevice)
{
    if (!pDevice)
        return nullptr;
    auto* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    Device_Hubrix* pDevice_Hubrix = pDevice->m_pDevice_Hubrix;
    if (pDevice_Hubrix && !pDevice_Hubrix->m_sUDN.empty())
        return pDevice_Hubrix;
    if (!m_bDevicesBuilt)
    {
        // Before the start-up has built the devices, the network gets the bare wrapper it binds
        // its node to; the start-up loads it with the others.
        if (!pDevice_Hubrix)
        {
            pDevice_Hubrix = new Device_Hubrix(pDevice);
            if (m_hxc_Device_Hubrix.Assign(pDevice_Hubrix, pDevice->m_iDevice_Num, nullptr, false, -1) < 0)
            {
                delete pDevice_Hubrix;
                return nullptr;
            }
        }
        return pDevice_Hubrix;
    }
    pDevice_Hubrix = CreateDevice_Hubrix(pDevice);
    if (!pDevice_Hubrix)
        return pDevice->m_pDevice_Hubrix;
    const int iDevice_Num = pDevice->m_iDevice_Num;

    // The same steps as at start-up, for this device alone: its services (and any service
    // description no device had before, parsed now), its variables matched to them, and its
    // implementations.
    Device_Basic* pTop = pDevice->m_pDevice_Basic_TopMost();
    bool bServices = false;
    if (pTop && pTop->m_pDevice_Hubrix)
        bServices = pDevice_Hubrix->CreateServices();
    else
        pLog->Write(1, "JobHandler_Hubrix::StartRuntimeDevice %d: the topmost device has no interface", iDevice_Num);
    for (int i = 0; i < m_hxc_UPnPService.m_iCount; ++i)
    {
        auto* pService = static_cast<UPnPService*>(m_hxc_UPnPService.m_pPointers[i]);
        if (!pService || !pService->m_pDocument)
            continue;
        pService->Parse();
        pService->FreeDoc();
    }
    pDevice->MatchupUpnpServices();
    pDevice_Hubrix->CreateImplementations();
    for (int i = 0; i < m_hxc_HxImplementation.m_iCount; ++i)
    {
        auto* pImplementation = static_cast<HxImplementation*>(m_hxc_HxImplementation.m_pPointers[i]);
        if (pImplementation && pImplementation->m_bNotParsed && !pImplementation->Parse())
            pLog->Write(1, "JobHandler_Hubrix::StartRuntimeDevice %d failed to parse %s", iDevice_Num,
                        pImplementation->m_sFileName.c_str());
    }
    pDevice_Hubrix->MatchupImplementations();
    // The root description was published at start-up; it takes this device at the next start.
    pDevice_Hubrix->FreeDeviceDoc();
    pLog->Write(10, "JobHandler_Hubrix::StartRuntimeDevice %d %s services %d", iDevice_Num,
                pDevice_Hubrix->m_sUDN.c_str(), int(bServices));
    return pDevice_Hubrix;
}

void JobHandler_Hubrix::CreateAllServices()
{
    auto* pLog = LoggerWrapper::GetInstance();
    for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
    {
        auto* pDevice_Hubrix = static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]);
        if (!pDevice_Hubrix || !pDevice_Hubrix->m_pDevice_Basic)
            continue;
        // The family's Lua side lives on the top-level device's companion; a device whose
        // top-level device has none is left without services.
        Device_Basic* pTop = pDevice_Hubrix->m_pDevice_Basic->m_pDevice_Basic_TopMost();
        if (!pTop->m_pDevice_Hubrix)
        {
            pLog->Write(1,
                        "Device_Hubrix::CreateServices Aborting device %d because the topmost device has no interface",
                        pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num);
            continue;
        }
        if (!pDevice_Hubrix->CreateServices())
            pLog->Write(1, "JobHandler_Hubrix::CreateAllServices failed to create %d",
                        pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num);
    }

    // The download folder's name already ends in "/"; the doubled slash is harmless.
    std::string sPath = std::string("/etc/vesk-hxdl/") + "/generic_device.json";
    uint32_t iSize = 0;
    char* pText = FileUtils::ReadFileIntoBuffer(sPath, iSize, true);
    if (!pText)
    {
        sPath = std::string("/etc/vesk-hx/") + "/generic_device.json";
        pText = FileUtils::ReadFileIntoBuffer(sPath, iSize, true);
    }
    if (!pText)
    {
        pLog->Write(1, "Device_Hubrix::CreateAllServices can't load %s", sPath.c_str());
        return;
    }
    json_tokener* pTokener = json_tokener_new();
    json_object* pGeneric = json_tokener_parse_ex(pTokener, pText, int(iSize));
    const bool bComplete = json_tokener_get_error(pTokener) == json_tokener_success;
    json_tokener_free(pTokener);
    free(pText);
    if (!pGeneric || !bComplete)
    {
        json_object_put(pGeneric);
        pLog->Write(1, "Device_Hubrix::CreateAllServices failed to parse %s", sPath.c_str());
        return;
    }
    json_object* pStaticData = m_pUserData ? m_pUserData->m_pJson_StaticData : nullptr;
    if (!pStaticData)
    {
        json_object_put(pGeneric);
        return;
    }
    if (json_object_is_type(pGeneric, json_type_array))
    {
        for (size_t i = 0, n = json_object_array_length(pGeneric); i < n; ++i)
            json_object_array_add(pStaticData, json_object_get(json_object_array_get_idx(pGeneric, i)));
        json_object_put(pGeneric);
    }
    else
        json_object_array_add(pStaticData, pGeneric);
}

void JobHandler_Hubrix::ParseAllServices()
{
    auto* pLog = LoggerWrapper::GetInstance();
    for (int i = 0; i < m_hxc_UPnPService.m_iCount; ++i)
    {
        auto* pService = static_cast<UPnPService*>(m_hxc_UPnPService.m_pPointers[i]);
        if (!pService)
            continue;
        if (!pService->Parse())
            pLog->Write(1, "JobHandler_Hubrix::ParseAllServices failed to parse %s", pService->m_sSCPDURL.c_str());
        pService->FreeDoc();
    }

    if (!m_pUserData)
        return;
    hxc& devices = m_pUserData->m_hxc_Device_Basic;
    for (int i = 0; i < devices.m_iCount; ++i)
    {
        auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
        if (!pDevice)
            continue;
        if (pDevice->m_pJson_States)
            m_pUserData->ParseStateList(pDevice, pDevice->m_pJson_States);
        pDevice->MatchupUpnpServices();
        pDevice->m_iLastContactFailed_set(pDevice->GetVariable_int(kHaDevice, "CommFailure", 0), "pas", true);

        const int iConfigured = pDevice->GetVariable_int(kHaDevice, "Configured", 0);
        if (pDevice->m_tCreated == 0 && iConfigured == Device_Basic::CONFIGURED_FAILED)
        {
            pLog->Write(2, "JobHandler_Hubrix::ParseAllServices %d failed initial config", pDevice->m_iDevice_Num);
            pDevice->m_eConfigured_set(Device_Basic::CONFIGURED_NO, "st_fail", true);
        }
        else
            pDevice->m_eConfigured_set(static_cast<Device_Basic::enumConfigured>(iConfigured), "startup", true);

        // A creation time is only worth keeping when the clock was set, now and at load.
        const time_t tNow = KolderClock::Now();
        if (pDevice->m_tCreated == 0 && KolderClock::IsValidTime(m_pUserData->m_tLoadTime) &&
            KolderClock::IsValidTime(tNow))
        {
            pDevice->m_tCreated = tNow;
            m_pUserData->SetDeviceAttributeInDB_int(pDevice, "time_created", int(tNow));
        }
    }
    SetSpecialIcons();
}

void JobHandler_Hubrix::CreateAllImplementations()
{
    auto* pLog = LoggerWrapper::GetInstance();
    for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
    {
        auto* pDevice_Hubrix = static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]);
        if (pDevice_Hubrix && !pDevice_Hubrix->CreateImplementations())
            pLog->Write(1, "JobHandler_Hubrix::CreateAllImplementations failed to create %d",
                        pDevice_Hubrix->m_pDevice_Basic ? pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num : 0);
    }
}

void JobHandler_Hubrix::ParseAllImplementations()
{
    auto* pLog = LoggerWrapper::GetInstance();
    for (int i = 0; i < m_hxc_HxImplementation.m_iCount; ++i)
    {
        auto* pImplementation = static_cast<HxImplementation*>(m_hxc_HxImplementation.m_pPointers[i]);
        if (!pImplementation)
            continue;
        if (pImplementation->Parse())
            pLog->Write(25, "JobHandler_Hubrix::ParseAllImplementations parsed %s", pImplementation->m_sFileName.c_str());
        else
            pLog->Write(1, "JobHandler_Hubrix::ParseAllImplementations failed to parse %s",
                        pImplementation->m_sFileName.c_str());
    }
    for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
    {
        if (auto* pDevice_Hubrix = static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]))
            pDevice_Hubrix->MatchupImplementations();
    }
}
}  // namespace HX
