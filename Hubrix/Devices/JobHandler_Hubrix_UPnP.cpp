#include <ifaddrs.h>
#include <net/if.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <ixml.h>
#include <upnp.h>
#include <upnptools.h>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/PendingSubscription.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "Web/hxvd.h"

namespace HX
{
namespace
{
const int kUpnpPort = 49451;

// How long a subscription waits between the library's answer and the initial event. A GUPnP
// control point with an idle main loop needs about 5 ms (2 ms still loses some); the margin covers
// a subscriber that is busy or slow to read its answer (a 200 ms lag is tested).
const long kInitialEventDelayMs = 500;

// The whole content of a file under the root; "" when it is missing or empty.
std::string ReadWhole(const char* sPath)
{
    uint32_t iSize = 0;
    char* p = FileUtils::ReadFileIntoBuffer(sPath, iSize);
    std::string s = p ? std::string(p, iSize) : "";
    free(p);
    return s;
}

// True when an interface other than loopback is up with an IPv4 or IPv6 address.
bool HasNonLoopbackInterface()
{
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return true;  // cannot tell: let the library's own message speak
    bool bFound = false;
    for (ifaddrs* p = pList; p && !bFound; p = p->ifa_next)
        bFound = p->ifa_addr && (p->ifa_addr->sa_family == AF_INET || p->ifa_addr->sa_family == AF_INET6) &&
                 (p->ifa_flags & IFF_UP) && !(p->ifa_flags & IFF_LOOPBACK);
    freeifaddrs(pList);
    return bFound;
}
}  // namespace

// The UPnP library's callback for the device host and the control point; runs on the library's
// worker threads, several at a time. Every record is read through the library's accessors.
int UPnPCallbackEventHandler(Upnp_EventType eType, const void* pEvent, void* pCookie)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(10, "UPnPCallbackEventHandler %d start PIDLOG2 %d", int(eType), int(getpid()));
    auto* pEngine = static_cast<JobHandler_Hubrix*>(pCookie);
    if (!pEngine || !pEvent)
        return 0;
    switch (eType)
    {
    case UPNP_CONTROL_ACTION_REQUEST:
    {
        auto* pRequest = const_cast<UpnpActionRequest*>(static_cast<const UpnpActionRequest*>(pEvent));
        const char* sAction = UpnpActionRequest_get_ActionName_cstr(pRequest);
        void* pBefore = hxvd_heap_end();
        pLog->Write(10, "UPnPCallbackEventHandler action %s request pMem %p/%d diff: %d", sAction ? sAction : "",
                    pBefore, int(reinterpret_cast<intptr_t>(pBefore)), hxvd_heap_growth(pBefore));
        const int64_t tStart = KolderClock::NowMs();
        pEngine->HandleActionRequest(pRequest, nullptr, nullptr, nullptr);
        void* pAfter = hxvd_heap_end();
        pLog->Write(10, "UPnPCallbackEventHandler action %s request done pMem %p/%d diff: %d took %d",
                    sAction ? sAction : "", pAfter, int(reinterpret_cast<intptr_t>(pAfter)),
                    int(static_cast<char*>(pAfter) - static_cast<char*>(pBefore)),
                    int(KolderClock::NowMs() - tStart));
        break;
    }
    case UPNP_DISCOVERY_ADVERTISEMENT_ALIVE:
    case UPNP_DISCOVERY_SEARCH_RESULT:
    {
        const auto* pDiscovery = static_cast<const UpnpDiscovery*>(pEvent);
        const int iError = UpnpDiscovery_get_ErrCode(pDiscovery);
        if (iError != 0)
            pLog->Write(1, "UPNP_DISCOVERY_ADVERTISEMENT_ALIVE %d", iError);
        else
            pEngine->HandleUPnPDiscovery1(pDiscovery);
        break;
    }
    case UPNP_EVENT_SUBSCRIPTION_REQUEST:
        pEngine->HandleSubscriptionRequest(static_cast<const UpnpSubscriptionRequest*>(pEvent));
        break;
    case UPNP_EVENT_RENEWAL_COMPLETE:
    case UPNP_EVENT_SUBSCRIBE_COMPLETE:
    case UPNP_EVENT_UNSUBSCRIBE_COMPLETE:
    {
        const auto* pSubscribe = static_cast<const UpnpEventSubscribe*>(pEvent);
        pLog->Write(10, "UPnPCallbackEventHandler subscribe finished with %d sid %s url %s err %d", int(eType),
                    UpnpEventSubscribe_get_SID_cstr(pSubscribe), UpnpEventSubscribe_get_PublisherUrl_cstr(pSubscribe),
                    UpnpEventSubscribe_get_ErrCode(pSubscribe));
        break;
    }
    case UPNP_EVENT_AUTORENEWAL_FAILED:
    case UPNP_EVENT_SUBSCRIPTION_EXPIRED:
    {
        // The publisher forgot us: subscribe afresh; the new id is not needed, events arrive by
        // the callback alone.
        const auto* pSubscribe = static_cast<const UpnpEventSubscribe*>(pEvent);
        const std::string sUrl = UpnpEventSubscribe_get_PublisherUrl_cstr(pSubscribe);
        int iTimeout = 1801;
        Upnp_SID sNewSid = "";
        const int iResult = UpnpSubscribe(pEngine->m_iUpnpClientHandle, sUrl.c_str(), &iTimeout, sNewSid);
        pLog->Write(10, "UPnPCallbackEventHandler subscribe renewal with %d sid %s url %s err %d ret %d", int(eType),
                    UpnpEventSubscribe_get_SID_cstr(pSubscribe), sUrl.c_str(),
                    UpnpEventSubscribe_get_ErrCode(pSubscribe), iResult);
        break;
    }
    default:
        break;
    }
    return 0;
}

void JobHandler_Hubrix::HandleSubscriptionRequest(const UpnpSubscriptionRequest* pRequest)
{
    if (!pRequest)
        return;
    const char* sUDN = UpnpSubscriptionRequest_get_UDN_cstr(pRequest);
    const char* sServiceId = UpnpSubscriptionRequest_get_ServiceId_cstr(pRequest);
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        Device_Hubrix* pDevice_Hubrix = m_hxc_Device_Hubrix_ByUDN(sUDN);
        Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
        if (!pDevice)
        {
            LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::HandleSubscriptionRequest no %s",
                                                sUDN ? sUDN : "");
            return;
        }
        for (int i = 0; i < pDevice->m_hxc_Device_Service.m_iCount; ++i)
        {
            auto* pService = static_cast<Device_Service*>(pDevice->m_hxc_Device_Service.m_pPointers[i]);
            if (pService && sServiceId && pService->m_sServiceId == sServiceId)
                pService->m_bHasSubscriptions_set(true);
        }
    }
    // The library has written its answer to the SUBSCRIBE, but the subscriber may not have read
    // it yet: an initial event that overtakes the answer names a SID the subscriber does not know,
    // is refused with 412, and the library then drops the subscription for good while the
    // subscriber believes itself subscribed. So the accept, which sends the initial event, waits
    // on the engine's alarm thread (never in the library's callback thread). Changes meanwhile
    // are not lost: the library sends no event to a subscription before its accept, and the
    // accept sends the values of that moment.
    auto* pPending = new PendingSubscription(sUDN, sServiceId, UpnpSubscriptionRequest_get_SID_cstr(pRequest));
    if (!m_pAlarmManager || m_pAlarmManager->AddRelativeAlarmMs(kInitialEventDelayMs, this, ALARM_ACCEPT_SUBSCRIPTION,
                                                                pPending, false, false) < 0)
    {
        AcceptSubscription(*pPending);
        delete pPending;
    }
}

void JobHandler_Hubrix::AcceptSubscription(const PendingSubscription& subscription)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sUDN = subscription.m_sUDN.c_str();
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    Device_Hubrix* pDevice_Hubrix = m_hxc_Device_Hubrix_ByUDN(sUDN);
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pDevice)
    {
        pLog->Write(1, "JobHandler_Hubrix::HandleSubscriptionRequest no %s", sUDN);
        return;
    }
    // The initial event carries every described variable of the service, however many there are;
    // the texts stay owned by the variables, which "Variable" keeps alive until the accept returns.
    std::vector<const char*> vectNames;
    std::vector<const char*> vectValues;
    for (int i = 0; i < pDevice->m_hxc_Device_Service.m_iCount; ++i)
    {
        auto* pService = static_cast<Device_Service*>(pDevice->m_hxc_Device_Service.m_pPointers[i]);
        if (!pService || pService->m_sServiceId != subscription.m_sServiceId)
            continue;
        for (int j = 0; j < pService->m_hxc_Device_Variable.m_iCount; ++j)
        {
            auto* pVariable = static_cast<Device_Variable*>(pService->m_hxc_Device_Variable.m_pPointers[j]);
            if (!pVariable || !pVariable->m_pUPnPVariable)
                continue;
            const char* sValue = pVariable->m_szValue_get();
            vectNames.push_back(pVariable->m_sName.c_str());
            vectValues.push_back(sValue ? sValue : "");
        }
    }
    pLog->Write(10, "JobHandler_Hubrix::HandleSubscriptionRequest Device %d/%s service %s variables %d",
                pDevice->m_iDevice_Num, sUDN, subscription.m_sServiceId.c_str(), int(vectNames.size()));
    const int iResult = UpnpAcceptSubscription(m_iUpnpDeviceHandle, sUDN, subscription.m_sServiceId.c_str(),
                                               vectNames.data(), vectValues.data(), int(vectNames.size()),
                                               subscription.m_sSID.c_str());
    if (iResult != UPNP_E_SUCCESS)
        pLog->Write(2, "JobHandler_Hubrix::AcceptSubscription %s service %s sid %s UpnpAcceptSubscription=%d", sUDN,
                    subscription.m_sServiceId.c_str(), subscription.m_sSID.c_str(), iResult);
}

void JobHandler_Hubrix::SendAdvertisements()
{
}

char* JobHandler_Hubrix::PrintDeviceSpecification(IXML_Document* pDescription)
{
    DOMString sText = pDescription ? ixmlPrintDocument(pDescription) : nullptr;
    if (!sText)
        return nullptr;
    const size_t iSize = strlen(sText);
    char* pCopy = static_cast<char*>(malloc(iSize + 1));
    if (pCopy)
    {
        memcpy(pCopy, sText, iSize + 1);
        StringUtils::CleanXml(pCopy);
    }
    ixmlFreeDOMString(sText);
    return pCopy;
}

bool JobHandler_Hubrix::StartUPnPServices(char* pPrinted)
{
    // Every path below either hands the text to g_pDeviceDescription or frees it.
    std::unique_ptr<char, decltype(&free)> pOwned(pPrinted, &free);
    auto* pLog = LoggerWrapper::GetInstance();
    std::string sAddress = ReadWhole("/tmp/ip_wan");
    if (sAddress.empty())
        sAddress = ReadWhole("/tmp/ip_lan");
    const char* sHost = sAddress.empty() ? nullptr : sAddress.c_str();

    pLog->Write(10, "JobHandler_Hubrix::StartUPnPServices ready UpnpInit ip: %s:%d", sAddress.c_str(), kUpnpPort);
    int iResult = UpnpInit(sHost, kUpnpPort);
    if (iResult != UPNP_E_SUCCESS)
    {
        // The library needs an interface other than loopback that is up; say so when that is why.
        const char* sReason = HasNonLoopbackInterface() ? UpnpGetErrorMessage(iResult)
                                                        : "no network interface other than loopback is up";
        pLog->Write(1, "JobHandler_Hubrix::StartUPnPServices UpnpInit failed %d for %s:%d: %s", iResult,
                    sAddress.c_str(), kUpnpPort, sReason ? sReason : "");
        return false;
    }
    pLog->Write(10, "JobHandler_Hubrix::StartUPnPServices finished UpnpInit ip: %s:%d", sAddress.c_str(), kUpnpPort);

    iResult = UpnpSetMaxContentLength(1280000);
    if (iResult != UPNP_E_SUCCESS)
        pLog->Write(1, "JobHandler_Hubrix::StartUPnPServices Removing the limit on the content failed with status %d",
                    iResult);

    const int iPort = UpnpGetServerPort();
    if (sAddress.empty())
    {
        const char* sLibrary = UpnpGetServerIpAddress();
        sAddress = sLibrary ? sLibrary : "";
        pLog->Write(2, "JobHandler_Hubrix::StartUPnPServices default ip %s:%d", sAddress.c_str(), iPort);
    }
    m_sIPAddress = sAddress;
    const std::string sDescriptionUrl = "http://" + sAddress + ":" + std::to_string(iPort) + "/hubrix.xml";

    if (iPort != kUpnpPort)
    {
        // Another web server holds the port; it is stopped (by its pid file, never by name) and
        // the start-up reloads.
        pLog->Write(1, "JobHandler_Hubrix::StartUPnPServices port reverted to %d", iPort);
        StopLighttpd();
        Sleep(1000);
        return false;
    }

    UpnpVirtualDir_set_GetInfoCallback(hxvd_get_info_upnp);
    UpnpVirtualDir_set_OpenCallback(hxvd_open);
    UpnpVirtualDir_set_ReadCallback(hxvd_read);
    UpnpVirtualDir_set_WriteCallback(hxvd_write);
    UpnpVirtualDir_set_SeekCallback(hxvd_seek);
    UpnpVirtualDir_set_CloseCallback(hxvd_close);
    UpnpAddVirtualDir("/hxvd/", nullptr, nullptr);
    UpnpAddVirtualDir("/data_request", nullptr, nullptr);

    iResult = UpnpSetWebServerRootDir(KolderRoot::Path("/www/").c_str());
    if (iResult != UPNP_E_SUCCESS)
    {
        pLog->Write(1, "JobHandler_Hubrix::StartUPnPServices error setting root dir %s ret %d", "/etc/vesk-hxdl/",
                    iResult);
        return false;
    }

    // The printed text is kept for the whole life of the engine: the "device" request and the
    // virtual "/description.xml" serve it. A description that cannot be printed or written stops
    // the start: registering would publish a URL that serves nothing, or yesterday's file (the
    // write replaces the file whole or not at all).
    if (!pOwned)
    {
        pLog->Write(1, "JobHandler_Hubrix::StartUPnPServices can't print the description");
        return false;
    }
    const size_t iSize = strlen(pOwned.get());
    if (!FileUtils::WriteBufferIntoFile("/tmp/hubrix.xml", pOwned.get(), unsigned(iSize)))
    {
        pLog->Write(1, "JobHandler_Hubrix::StartUPnPServices can't write %s", "/tmp/hubrix.xml");
        return false;
    }
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        free(g_pDeviceDescription);
        g_pDeviceDescription = pOwned.release();
        g_iDeviceDescriptionSize = int(iSize);
    }
    if (iSize > 512000)
        UpnpSetMaxContentLength(iSize + 1);

    pLog->Write(2, "JobHandler_Hubrix::StartUPnPServices starting with port %d 166 %d reload %d %s / %s", kUpnpPort, 1,
                0, "/etc/vesk-hxdl/", sDescriptionUrl.c_str());
    iResult = UpnpRegisterRootDevice(sDescriptionUrl.c_str(), UPnPCallbackEventHandler, this, &m_iUpnpDeviceHandle);
    if (iResult != UPNP_E_SUCCESS)
    {
        pLog->Write(1, "JobHandler_Hubrix::StartUPnPServices Error registering the rootdevice : %d", iResult);
        return false;
    }
    iResult = UpnpRegisterClient(UPnPCallbackEventHandler, this, &m_iUpnpClientHandle);
    if (iResult != UPNP_E_SUCCESS)
    {
        pLog->Write(1, "JobHandler_Hubrix::StartUPnPServices Error registering the control point : %d", iResult);
        return false;
    }
    pLog->Write(10, "JobHandler_Hubrix::StartUPnPServices done");
    return true;
}
}  // namespace HX
