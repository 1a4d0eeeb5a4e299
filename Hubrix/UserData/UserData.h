// HX::UserData: the installation's user data.
//
// Only what the job framework uses is declared so far: the variables data version that clients
// poll, and the receiver of the user data's own alarms (159 carries a finished job's report).
#ifndef HUBRIX_USERDATA_USERDATA_H
#define HUBRIX_USERDATA_USERDATA_H

#include <time.h>

#include "AlarmEvent.h"
#include "hxc.h"

struct json_object;

namespace HX
{
class Device_Basic;
class JobHandler_Hubrix;

class UserData : public AlarmEvent
{
public:
    // Delivers the user data's alarms; the receiver owns pData from then on.
    void AlarmCallback(int iType, void* pData) override;

    // Raises the variables data version by one and returns the new value; sReason is logged.
    int m_iDataVersion_Variables_incr(const char* sReason);

    // Used by the engine's start-up.
    // The user data of the engine (not owned); empty lists, nothing loaded, m_tLoadTime now.
    explicit UserData(JobHandler_Hubrix* pJobHandler);
    ~UserData() override;
    // Loads "/etc/vesk/user_data.json.lzo" or a backup and builds the objects; false when no
    // document can be loaded (the engine then does not start).
    virtual bool Load();
    // Start-up steps, called in this order after the engine built its devices.
    void ParseScenes2();
    void BuildShortData();
    void CleanupDevices();
    void CheckDeviceSync();
    void CreateStaticData();
    // Records the time the controller was down and starts the keep-alive alarm.
    void AddDownTime();
    // A top-level member as text (an integer as its decimal text); null when absent or of
    // another kind. Valid until the member changes.
    const char* GetTag(const char* sName);
    // Replaces a top-level member by a text (null deletes it); bDirty marks the document dirty.
    void SetTag(const char* sName, const char* sValue, bool bDirty);
    // The device with that number, or null.
    Device_Basic* m_hxc_Device_Basic_Find(int iDevice_Num);

    int m_iDataVersion_UserData = 0;
    time_t m_tLoadTime = 0;             // when the engine made the object
    bool m_bDirty = false;              // changed since the last commit
    bool m_bFahrenheit = true;
    bool m_bBuildChanged = false;       // the build differs from the one that wrote the document
    bool m_bNetPnP = false;
    bool m_bSecureUnit = false;
    hxc m_hxc_Device_Basic{nullptr, false, 5};  // devices by device number, in list order
    hxc m_hxc_Scene{nullptr, false, 5};         // scenes by scene number
    json_object* m_pJson_Root = nullptr;        // the document; null before load
    JobHandler_Hubrix* m_pJobHandler = nullptr;
};
}  // namespace HX

#endif
