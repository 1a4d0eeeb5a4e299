#include "Engine/ActionError.h"

#include <string>

#include <upnp/upnp.h>

#include "Devices/UPnPActionWrapper.h"

namespace HX
{
namespace
{
// The request's error text holds 179 characters and its terminator.
const size_t kErrorTextCapacity = 179;
}  // namespace

void SetError(UPnPActionWrapper* pWrapper, int iCode, const char* sText)
{
    UpnpActionRequest* pRequest = pWrapper ? pWrapper->m_pUpnp_Action_Request : nullptr;
    if (!pRequest)
        return;
    UpnpActionRequest_set_ErrCode(pRequest, iCode);
    UpnpActionRequest_strcpy_ErrStr(pRequest, std::string(sText).substr(0, kErrorTextCapacity).c_str());
}
}  // namespace HX
