#include "UserData/Alert.h"

#include "NotBuilt.h"

namespace HX
{
Alert::Alert(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice, int iEventType, int iSourceType,
             int iArgument, int iFormat, std::string sCode, int iSeverity, std::string sNewValue,
             std::string sDescription, std::string sUsers, std::string sIcon, bool bCopy, bool bQueueCopy)
    : m_pDevice(pDevice)
{
    HX_NOT_BUILT("Alert::Alert");
}

Alert::~Alert() {}
}  // namespace HX
