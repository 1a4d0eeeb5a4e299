// HX::UPnPActionWrapper: the record every action handler receives: the UPnP action request, the
// description of the addressed service, and the id of the job a handler queued for it.
//
// The request stays its creator's (the UPnP library for network actions, the action router for
// the engine's own). A wrapper is used by one thread from creation to deletion and has no lock.
// Texts handed out belong to the request's argument document.
#ifndef HUBRIX_DEVICES_UPNPACTIONWRAPPER_H
#define HUBRIX_DEVICES_UPNPACTIONWRAPPER_H

struct s_UpnpActionRequest;
typedef struct s_UpnpActionRequest UpnpActionRequest;

namespace HX
{
class hxc;
class JobHandler_Hubrix;
class UPnPService;

class UPnPActionWrapper
{
public:
    // Wraps pRequest (not owned) and looks up the description of its service id in the engine's
    // list of service descriptions (none without an engine or when none is loaded). Job id 0.
    UPnPActionWrapper(UpnpActionRequest* pRequest, JobHandler_Hubrix* pJobHandler);

    UPnPActionWrapper(const UPnPActionWrapper&) = delete;
    UPnPActionWrapper& operator=(const UPnPActionWrapper&) = delete;

    // The action name equals sName exactly (case counts).
    bool ActionEquals(const char* sName);
    // The service id equals sServiceId exactly.
    bool ServiceEquals(const char* sServiceId);
    // The text of the first argument named sName that has a text value; when there is none (or
    // no argument document), "" with bEmptyIfMissing, else null.
    const char* m_Variable_Find(const char* sName, bool bEmptyIfMissing);
    // The argument's leading decimal number as atoi reads it (text not starting with a number
    // gives 0); iDefault when the argument is missing or empty.
    int m_Variable_int_Find(const char* sName, int iDefault);
    // The argument is present and equals sText.
    bool VariableEquals(const char* sName, const char* sText);
    // Adds the output argument sName = sValue to the result document (made on the first call,
    // its root the action name + "Response" in the service type's namespace, "Unknown Service"
    // without a description). On failure the request gets error 501 "Internal Error"; arguments
    // added before stay.
    void AddResponse(const char* sName, const char* sValue);
    // Appends every argument that has a text value to pList, in document order: pointer = a
    // strdup'd copy of the value (the list's owner frees it), key -1, name = the argument name,
    // extra -1.
    void ConvertArguments(hxc* pList);

    UpnpActionRequest* m_pUpnp_Action_Request;  // not owned
    UPnPService* m_pUPnPService;                // description of the request's service, or null
    int m_iJobID = 0;                           // the job a handler queued; 0 when none
};
}  // namespace HX

#endif
