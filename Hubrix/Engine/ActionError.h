// HX::SetError: the error an action handler answers a UPnP action request with.
#ifndef HUBRIX_ENGINE_ACTIONERROR_H
#define HUBRIX_ENGINE_ACTIONERROR_H

namespace HX
{
class UPnPActionWrapper;

// Sets the request's error code and text (the first 179 characters, all the request holds).
// Nothing happens without a wrapper or a request. sText must not be null.
void SetError(UPnPActionWrapper* pWrapper, int iCode, const char* sText);
}  // namespace HX

#endif
