// HX::JobHandler_Hubrix: the engine's one central object.
//
// It is the central job handler (its loop runs on the main thread) and the receiver of the engine
// alarms. Only what the job framework uses is declared so far: the "Variable" mutex, the user data,
// the main alarm manager and the reload that ends the engine.
#ifndef HUBRIX_ENGINE_JOBHANDLER_HUBRIX_H
#define HUBRIX_ENGINE_JOBHANDLER_HUBRIX_H

#include "AlarmEvent.h"
#include "AlarmManager.h"
#include "JobHandler.h"
#include "kolder_pthread_mutex_t.h"

#include <string>

namespace HX
{
class UserData;
class RAServerSync;

class JobHandler_Hubrix : public nsJobHandler::JobHandler, public AlarmEvent
{
public:
    // Ends the engine in order so that the outside start script starts it again; sReason is
    // logged, bCritical overrides a long operation's request to allow critical reloads only.
    void Reload(const char* sReason, bool bCritical);

    kolder_pthread_mutex_t m_mutexVariable;  // "Variable": the device model, user data and lists
    UserData* m_pUserData;                   // owned
    AlarmManager* m_pAlarmManager;           // the main alarm manager; owned

    // Used by the user data.
    // Hands a new "ModeSetting" tag to the house-mode logic.
    void UpdatedModeSettings(const char* sValue);
    bool m_bUserDataReady = false;        // devices built: changes now raise the data versions
    int m_iPK_AccessPoint = 0;            // the controller's serial number
    std::string m_szUDN;                  // the controller's UDN
    int m_iUpnpDevice_Handle = -1;        // UPnP device host handle, -1 while not registered
    bool m_bNotifyForeignMasters = false; // peer masters are told of every variables change
    RAServerSync* m_pRAServerSync = nullptr;  // the server-sync object; owned
};
}  // namespace HX

// The engine object; null until the end of its constructor.
extern HX::JobHandler_Hubrix* g_pJobHandler_Hubrix;

// Used by the user data.
// True when the engine runs on batteries.
extern bool g_bRunningOnBatteries;
// The device category names by number 1 to 29 (index 0 unused).
extern const char* g_DeviceCategoryName[30];

#endif
