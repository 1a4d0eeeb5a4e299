#include "Insteon/InsteonJobHandler.h"

#include "NotBuilt.h"

namespace HX
{
void InsteonJobHandler::SetVariable(const char* sServiceId, const char* sVariable, const char* sValue)
{
    HX_NOT_BUILT("InsteonJobHandler::SetVariable");
}
}  // namespace HX
