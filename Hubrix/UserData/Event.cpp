#include "UserData/Event.h"

#include "NotBuilt.h"

namespace HX
{
void Event::Evaluate(Device_Variable* pVariable, const char* sNewValue)
{
    HX_NOT_BUILT("Event::Evaluate");
}
}  // namespace HX
