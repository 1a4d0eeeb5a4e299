// HX::Alert: one alert of the installation, handed to the server sync for upload.
//
// Only its construction is declared so far.
#ifndef HUBRIX_USERDATA_ALERT_H
#define HUBRIX_USERDATA_ALERT_H

#include <string>

namespace HX
{
class JobHandler_Hubrix;
class Device_Basic;

class Alert
{
public:
    // Builds an alert; the caller posts it as user-data alarm 155, which owns it from then on.
    Alert(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice, int iEventType, int iSourceType,
          int iArgument, int iFormat, std::string sCode, int iSeverity, std::string sNewValue,
          std::string sDescription, std::string sUsers, std::string sIcon, bool bCopy, bool bQueueCopy);
    ~Alert();

    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;

    Device_Basic* m_pDevice;  // the device the alert is about; null for none
};
}  // namespace HX

#endif
