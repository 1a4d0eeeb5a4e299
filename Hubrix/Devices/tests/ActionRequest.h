// An action request record of the UPnP library, as the engine's action handlers receive it, for
// tests that hand actions over directly. The library's record does not free its documents, so
// this one frees both the request's and the answer's.
#ifndef HUBRIX_DEVICES_TESTS_ACTIONREQUEST_H
#define HUBRIX_DEVICES_TESTS_ACTIONREQUEST_H

#include <gtest/gtest.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <string>

namespace hxtest
{
class ActionRequest
{
public:
    // sDocument is the whole argument document; none for a null text.
    ActionRequest(const char* sServiceId, const char* sAction, const char* sDocument)
    {
        m_pRequest = UpnpActionRequest_new();
        UpnpActionRequest_strcpy_ActionName(m_pRequest, sAction);
        UpnpActionRequest_strcpy_ServiceID(m_pRequest, sServiceId);
        IXML_Document* pDoc = nullptr;
        if (sDocument)
        {
            EXPECT_EQ(ixmlParseBufferEx(sDocument, &pDoc), IXML_SUCCESS);
        }
        UpnpActionRequest_set_ActionRequest(m_pRequest, pDoc);
    }
    ~ActionRequest()
    {
        if (IXML_Document* p = UpnpActionRequest_get_ActionRequest(m_pRequest))
            ixmlDocument_free(p);
        if (IXML_Document* p = UpnpActionRequest_get_ActionResult(m_pRequest))
            ixmlDocument_free(p);
        UpnpActionRequest_delete(m_pRequest);
    }
    ActionRequest(const ActionRequest&) = delete;
    ActionRequest& operator=(const ActionRequest&) = delete;

    // The argument document of sAction of the service type sServiceType holding sArguments (its
    // argument elements).
    static std::string Document(const char* sAction, const char* sServiceType, const std::string& sArguments)
    {
        return std::string("<u:") + sAction + " xmlns:u=\"" + sServiceType + "\">" + sArguments + "</u:" + sAction +
               ">";
    }

    int ErrCode() { return UpnpActionRequest_get_ErrCode(m_pRequest); }
    std::string ErrStr() { return UpnpActionRequest_get_ErrStr_cstr(m_pRequest); }

    UpnpActionRequest* m_pRequest;
};
}  // namespace hxtest

#endif
