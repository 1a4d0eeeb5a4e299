// HX::InsteonJobHandler: the Insteon network's job handler.
//
// Only what the engine's Lua job watches use is declared so far.
#ifndef INSTEON_INSTEONJOBHANDLER_H
#define INSTEON_INSTEONJOBHANDLER_H

#include "JobHandler.h"

namespace HX
{
class InsteonJobHandler : public nsJobHandler::JobHandler
{
};
}  // namespace HX

#endif
