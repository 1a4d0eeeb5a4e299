#include "Generic_IP_Camera_Manager/IPCamera.h"

#include "NotBuilt.h"

namespace HX
{
void IPCamera::GotAlert(bool bOk)
{
    HX_NOT_BUILT("IPCamera::GotAlert");
}
}  // namespace HX
