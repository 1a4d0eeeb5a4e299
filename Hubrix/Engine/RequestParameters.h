// Readers of a request's parameters: the list of name -> text that the web server and the remote
// access hand to every request handler. A handler may be called without any (null list).
#ifndef HUBRIX_ENGINE_REQUESTPARAMETERS_H
#define HUBRIX_ENGINE_REQUESTPARAMETERS_H

#include <stdlib.h>

#include <string>

#include "hxc.h"

namespace HX
{
// The parameter's text, or null when it was not given (or there is no list).
inline const char* Parameter(hxc* pParameters, const char* sName)
{
    return pParameters ? static_cast<const char*>(pParameters->GetString(sName)) : nullptr;
}

// The parameter's number as atoi reads it; 0 when it was not given.
inline int NumberParameter(hxc* pParameters, const char* sName)
{
    const char* s = Parameter(pParameters, sName);
    return s ? atoi(s) : 0;
}

// The parameter's text; "" when it was not given.
inline std::string TextParameter(hxc* pParameters, const char* sName)
{
    const char* s = Parameter(pParameters, sName);
    return s ? s : "";
}
}  // namespace HX

#endif
