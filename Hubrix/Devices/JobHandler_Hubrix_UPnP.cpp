#include <ifaddrs.h>
#include <net/if.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <ixml.h>
#include <upnp.h>
#include <upnptools.h>

#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "Web/hxvd.h"
#include "NotBuilt.h"

namespace HX
{
namespace
{
const int kUpnpPort = 49451;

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
// worker threads.
int UPnPCallbackEventHandler(Upnp_EventType eType, const void* pEvent, void* pCookie)
{
    LoggerWrapper::GetInstance()->Write(10, "UPnPCallbackEventHandler %d start PIDLOG2 %d", int(eType), int(getpid()));
    switch (eType)
    {
    case UPNP_CONTROL_ACTION_REQUEST:
        HX_NOT_BUILT("UPnPCallbackEventHandler action request");
        break;
    case UPNP_DISCOVERY_ADVERTISEMENT_ALIVE:
    case UPNP_DISCOVERY_SEARCH_RESULT:
        HX_NOT_BUILT("UPnPCallbackEventHandler discovery");
        break;
    case UPNP_EVENT_SUBSCRIPTION_REQUEST:
        HX_NOT_BUILT("UPnPCallbackEventHandler subscription request");
        break;
    case UPNP_EVENT_RENEWAL_COMPLETE:
    case UPNP_EVENT_SUBSCRIBE_COMPLETE:
    case UPNP_EVENT_UNSUBSCRIBE_COMPLETE:
    case UPNP_EVENT_AUTORENEWAL_FAILED:
    case UPNP_EVENT_SUBSCRIPTION_EXPIRED:
        HX_NOT_BUILT("UPnPCallbackEventHandler subscriptions");
        break;
    default:
        break;
    }
    return 0;
}

bool JobHandler_Hubrix::StartUPnPServices(IXML_Document* pDescription)
{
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

    DOMString sText = pDescription ? ixmlPrintDocument(pDescription) : nullptr;
    const size_t iSize = sText ? strlen(sText) : 0;
    if (sText)
    {
        StringUtils::CleanXml(sText);
        FileUtils::WriteBufferIntoFile("/tmp/hubrix.xml", sText, unsigned(iSize));
        // The text stays for the life of the process: the "device" request answers it.
        if (!g_pDeviceDescription)
        {
            g_pDeviceDescription = static_cast<char*>(malloc(iSize + 1));
            if (g_pDeviceDescription)
            {
                memcpy(g_pDeviceDescription, sText, iSize + 1);
                g_iDeviceDescriptionSize = int(iSize);
            }
        }
        ixmlFreeDOMString(sText);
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

void JobHandler_Hubrix::SubscribeUpnp()
{
    HX_NOT_BUILT("JobHandler_Hubrix::SubscribeUpnp");
}

void JobHandler_Hubrix::NotifyForeignMasters()
{
    HX_NOT_BUILT("JobHandler_Hubrix::NotifyForeignMasters");
}

void JobHandler_Hubrix::FetchForeignSlaveStatus(UPnPDevice* pPeer)
{
    HX_NOT_BUILT("JobHandler_Hubrix::FetchForeignSlaveStatus");
}
}  // namespace HX
