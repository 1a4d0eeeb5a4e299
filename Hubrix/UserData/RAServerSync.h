// HX::RAServerSync: uploads alerts, job notifications and the device inventory to the servers.
//
// Only what the user data's alarms call is declared so far.
#ifndef HUBRIX_USERDATA_RASERVERSYNC_H
#define HUBRIX_USERDATA_RASERVERSYNC_H

namespace HX
{
class Alert;
struct JobNotificationData;

class RAServerSync
{
public:
    // One send attempt; takes the alert over.
    void SendAlert(Alert* pAlert);
    // One send attempt; takes the record over.
    void SendJobNotification(JobNotificationData* pData);
    // The device inventory upload (to the second server with bAlternative).
    void SyncDevice(bool bAlternative);
};
}  // namespace HX

#endif
