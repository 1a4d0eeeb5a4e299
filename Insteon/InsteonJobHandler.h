// HX::InsteonJobHandler: the Insteon network's job handler.
//
// Only what the engine's Lua job watches and its port reset use is declared so far.
#ifndef INSTEON_INSTEONJOBHANDLER_H
#define INSTEON_INSTEONJOBHANDLER_H

#include "JobHandler.h"

namespace HX
{
class InsteonJobHandler : public nsJobHandler::JobHandler
{
public:
    // Sets a variable of the Insteon network device.
    void SetVariable(const char* sServiceId, const char* sVariable, const char* sValue);
};
}  // namespace HX

#endif
