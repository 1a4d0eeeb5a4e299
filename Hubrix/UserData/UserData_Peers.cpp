// Peer controllers (a gateway device whose children mirror another controller's devices) and
// the discovered network UPnP devices remembered in "upnp_devices".
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "Devices/Device_Basic.h"
#include "Devices/ForeignQueloSlaveDevice.h"
#include "Devices/UPnPDevice.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/ForeignQuelo.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
const char kUpnpDevices[] = "upnp_devices";
// More elements than this at load empty the list; adding stops once the list holds more.
const size_t kMaxUpnpDevices = 500;
// An element not seen for this long (seven days and a second) is dropped at load.
const time_t kStaleAge = 604801;

using HX::SceneJson::Member;
using HX::SceneJson::MemberAsText;

// The topmost ancestor; a chain longer than the device list (a loop) gives null.
Device_Basic* PeerTopmost(Device_Basic* pDevice, int iMaxSteps)
{
    for (int i = 0; pDevice && pDevice->m_pDevice_Basic_Parent; ++i)
    {
        if (i > iMaxSteps)
            return nullptr;
        pDevice = pDevice->m_pDevice_Basic_Parent;
    }
    return pDevice;
}
}  // namespace

bool UserData::ParseUpnpDevices(json_object* pArray)
{
    if (!json_object_is_type(pArray, json_type_array))
        return true;
    auto* pLog = LoggerWrapper::GetInstance();
    if (json_object_array_length(pArray) > kMaxUpnpDevices)
    {
        pLog->Write(1, "UserData::ParseUpnpDevices upnp_devices is %d long", int(json_object_array_length(pArray)));
        json_object_object_add(m_pJson_Root, kUpnpDevices, json_object_new_array());
        return false;
    }
    const time_t tNow = KolderClock::Now();
    size_t i = 0;
    while (i < json_object_array_length(pArray))
    {
        json_object* pElement = json_object_array_get_idx(pArray, i);
        const char* sUdn = MemberAsText(pElement, "udn");
        json_object* pDate = Member(pElement, "discovery_date");
        if (!sUdn || !pDate || tNow - time_t(json_object_get_int64(pDate)) >= kStaleAge)
        {
            // The next element moves into this index and is examined in its turn.
            json_object_array_del_idx(pArray, i, 1);
            continue;
        }
        ++i;
        if (!m_pJobHandler)
            continue;
        auto* pDevice = new UPnPDevice(m_pJobHandler, sUdn, MemberAsText(pElement, "device_type"),
                                       MemberAsText(pElement, "url"), MemberAsText(pElement, "ip"),
                                       MemberAsText(pElement, "name"), nullptr);
        pDevice->m_pJson_set(pElement);
        if (json_object* p = Member(pElement, "device_num"))
            pDevice->m_iDevice_Num = json_object_get_int(p);
        if (json_object* p = Member(pElement, "device_num_topmost"))
            pDevice->m_iDevice_Num_Topmost = json_object_get_int(p);
        if (m_pJobHandler->m_hxc_UPnPDevice.Assign(pDevice, -1, sUdn, false, 0) < 0)
            delete pDevice;
    }
    return true;
}

bool UserData::AddUPnPDevice(UPnPDevice* pDevice)
{
    if (!pDevice)
        return false;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_pJson_Root)
        return false;
    json_object* pList = Member(m_pJson_Root, kUpnpDevices);
    if (!json_object_is_type(pList, json_type_array))
    {
        pList = json_object_new_array();
        json_object_object_add(m_pJson_Root, kUpnpDevices, pList);
    }
    if (json_object_array_length(pList) > kMaxUpnpDevices)
    {
        LoggerWrapper::GetInstance()->Write(1, "UserData::AddUPnPDevice setting m_bAbortUPnP");
        return false;
    }
    if (!pDevice->m_pJson)
    {
        json_object* pElement = nullptr;
        for (size_t i = 0; i < json_object_array_length(pList) && !pElement; ++i)
        {
            json_object* p = json_object_array_get_idx(pList, i);
            const char* sUdn = MemberAsText(p, "udn");
            if (sUdn && pDevice->m_sUDN == sUdn)
                pElement = p;
        }
        if (!pElement)
        {
            pElement = json_object_new_object();
            json_object_object_add(pElement, "udn", json_object_new_string(pDevice->m_sUDN.c_str()));
            json_object_array_add(pList, pElement);
        }
        pDevice->m_pJson_set(pElement);
        if (m_pJobHandler)
            m_pJobHandler->m_hxc_UPnPDevice.Assign(pDevice, -1, pDevice->m_sUDN.c_str(), true, 0);
    }
    json_object* pNode = pDevice->m_pJson;
    // The element's texts and numbers; a member that holds a structure is not ours to replace.
    const std::pair<const char*, const std::string*> texts[] = {{"device_type", &pDevice->m_sDeviceType},
                                                                {"ip", &pDevice->m_sIP},
                                                                {"name", &pDevice->m_sFriendlyName},
                                                                {"url", &pDevice->m_sURL}};
    for (const auto& [sKey, psValue] : texts)
    {
        if (!psValue->empty() && !HoldsStructure(pNode, sKey))
            json_object_object_add(pNode, sKey, json_object_new_string(psValue->c_str()));
    }
    const std::pair<const char*, int64_t> numbers[] = {{"device_num", pDevice->m_iDevice_Num},
                                                       {"device_num_topmost", pDevice->m_iDevice_Num_Topmost},
                                                       {"discovery_date", int64_t(pDevice->m_tDiscoveryDate)}};
    for (const auto& [sKey, iValue] : numbers)
    {
        if (iValue != 0 && !HoldsStructure(pNode, sKey))
            json_object_object_add(pNode, sKey, json_object_new_int64(iValue));
    }
    DataIsDirty("AddUPnPDevice", false);
    return true;
}

void UserData::BindChildUPnPDevice(Device_Basic* pChild, Device_Basic* pTopmost)
{
    if (!pChild || !pTopmost || !m_pJobHandler)
        return;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    hxc& list = m_pJobHandler->m_hxc_UPnPDevice;
    auto* pDevice = static_cast<UPnPDevice*>(list.GetString(pChild->m_sID.c_str()));
    if (!pDevice)
    {
        pDevice = new UPnPDevice(m_pJobHandler, pChild->m_sID.c_str(), nullptr, nullptr, nullptr, nullptr, pChild);
        // The engine's list owns the device even when the user data's list is full and refuses it.
        if (list.Assign(pDevice, -1, pDevice->m_sUDN.c_str(), false, 0) < 0)
        {
            delete pDevice;
            return;
        }
        AddUPnPDevice(pDevice);
    }
    pDevice->m_pDevice_Basic = pChild;
    pChild->m_pUPnPDevice = pDevice;
}

void UserData::BuildForeignQuelo(Device_Basic* pGateway)
{
    if (!pGateway)
        return;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    auto* pPeer = new ForeignQuelo(m_pJobHandler, pGateway);
    if (m_hxc_ForeignQuelo.Assign(pPeer, pGateway->m_iDevice_Num, pGateway->m_szUDN_get(), false, 0) < 0)
    {
        delete pPeer;
        return;
    }
    const int iMaxSteps = m_hxc_Device_Basic.m_iCount;
    for (int i = 0; i < m_hxc_Device_Basic.m_iCount; ++i)
    {
        auto* pDevice = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
        if (!pDevice || pDevice == pGateway || PeerTopmost(pDevice, iMaxSteps) != pGateway)
            continue;
        auto* pMirror = new ForeignQueloSlaveDevice(pDevice, pPeer);
        if (pPeer->m_hxc_ForeignQueloSlaveDevice.Assign(pMirror, atoi(pDevice->m_sID.c_str()), pDevice->m_szUDN_get(),
                                                        false, 0) < 0)
        {
            pDevice->m_pForeignQueloSlaveDevice = nullptr;
            delete pMirror;
        }
    }
}

ForeignQuelo* UserData::m_hxc_ForeignQuelo_getByUdn(const char* sUdn)
{
    for (int i = 0; sUdn && i < m_hxc_ForeignQuelo.m_iCount; ++i)
    {
        auto* pPeer = static_cast<ForeignQuelo*>(m_hxc_ForeignQuelo.m_pPointers[i]);
        Device_Basic* pGateway = pPeer ? pPeer->m_pDevice_Basic : nullptr;
        if (pGateway && pGateway->m_pUPnPDevice && pGateway->m_pUPnPDevice->m_sUDN == sUdn)
            return pPeer;
    }
    return nullptr;
}

void UserData::DeletePeersAndLoadedUPnPDevices()
{
    for (int i = 0; i < m_hxc_ForeignQuelo.m_iCount; ++i)
    {
        auto* pPeer = static_cast<ForeignQuelo*>(m_hxc_ForeignQuelo.m_pPointers[i]);
        for (int j = 0; pPeer && j < pPeer->m_hxc_ForeignQueloSlaveDevice.m_iCount; ++j)
        {
            auto* pMirror = static_cast<ForeignQueloSlaveDevice*>(pPeer->m_hxc_ForeignQueloSlaveDevice.m_pPointers[j]);
            if (pMirror && pMirror->m_pDevice_Basic)
                pMirror->m_pDevice_Basic->m_pForeignQueloSlaveDevice = nullptr;
        }
        delete pPeer;
    }
    m_hxc_ForeignQuelo.Free(false);
    if (!m_pJobHandler)
        return;
    // The network UPnP devices made from the document: those that keep an element of it, and
    // those bound to one of its devices.
    std::set<Device_Basic*> setDevices;
    for (int i = 0; i < m_hxc_Device_Basic.m_iCount; ++i)
    {
        if (m_hxc_Device_Basic.m_pPointers[i])
            setDevices.insert(static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]));
    }
    hxc& list = m_pJobHandler->m_hxc_UPnPDevice;
    for (int i = list.m_iCount - 1; i >= 0; --i)
    {
        auto* pDevice = static_cast<UPnPDevice*>(list.m_pPointers[i]);
        if (!pDevice || (!pDevice->m_pJson && !setDevices.count(pDevice->m_pDevice_Basic)))
            continue;
        if (pDevice->m_pDevice_Basic && setDevices.count(pDevice->m_pDevice_Basic))
            pDevice->m_pDevice_Basic->m_pUPnPDevice = nullptr;
        list.RemoveSlot(i);
        delete pDevice;
    }
}
}  // namespace HX
