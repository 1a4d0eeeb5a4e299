// HX::NetworkHost: what a device network (Z-Wave, Zigbee, Insteon, Bluetooth LE, infrared, the
// cameras, cloud storage) may ask of the engine, and nothing more.
//
// It is the other side of HX::Network: the engine reaches a network through that door, a network
// reaches the engine through this one. The engine implements it and hands it to each network when
// it makes it; a network includes this header and the model headers it needs (Devices, UserData),
// never the engine's own class, so that a change inside the engine does not rebuild the networks.
// The model's objects (devices, alerts, scenes) and the job framework still carry the engine as
// an opaque JobHandler_Hubrix pointer: Engine() hands it to them and Of() turns it back into this
// face.
#ifndef HUBRIX_ENGINE_NETWORKHOST_H
#define HUBRIX_ENGINE_NETWORKHOST_H

#include <stdint.h>

#include <list>
#include <string>

#include "SessionKey.h"

class kolder_pthread_mutex_t;
struct _IXML_Element;

namespace nsJobHandler
{
class JobHandler;
}

namespace HX
{
class AlarmManager;
class Device_Basic;
class Device_Hubrix;
class Event;
class hxc;
class JobHandler_Hubrix;
class RAServerSync;
class Scene_Entry;
class System_Message;
class UserData;

class NetworkHost
{
public:
    NetworkHost() = default;
    NetworkHost(const NetworkHost&) = delete;
    NetworkHost& operator=(const NetworkHost&) = delete;

    // ---- The engine as the model takes it ----

    // The engine itself, opaque, for the model's objects and the job framework that are made with it.
    virtual JobHandler_Hubrix* Engine() = 0;
    // The face of an engine that a model object carries; null for null.
    static NetworkHost* Of(JobHandler_Hubrix* pEngine);

    // ---- The model and its lock ----

    // The user data (devices, rooms, scenes and their variables); null until the engine has loaded it.
    virtual UserData* m_pUserData_get() = 0;
    // The engine's main alarm manager, on which a network arms alarms of its own; null after the stop.
    virtual AlarmManager* m_pAlarmManager_get() = 0;
    // "Variable", the recursive mutex that guards the device model and the user data.
    virtual kolder_pthread_mutex_t* m_mutexVariable_get() = 0;

    // ---- Life of the engine ----

    // True once the engine's job loop is to end (a reload or a stop is under way).
    virtual bool m_bQuit_get() = 0;
    // Sets that flag, logging sReason; a network sets it when it cannot go on without a restart.
    virtual void m_bQuit_set(bool bQuit, const char* sReason) = 0;
    // True when a stop was asked from outside (SIGTERM): nothing is to wait for a device any more.
    virtual bool m_bStopAsked_get() = 0;
    // True once the start-up steps are done.
    virtual bool m_bStartupDone_get() = 0;
    // Restarts the engine in order (the outside start script starts it again); sReason is logged, and
    // bCritical passes even while a long operation allows critical reloads only. False when refused.
    virtual bool Reload(const char* sReason, bool bCritical) = 0;
    // Reloads iSeconds from now on the engine's alarm thread; sReason must outlive the alarm.
    virtual void ReloadLater(int iSeconds, const char* sReason) = 0;
    // A long operation (a backup, a heal, a reset) allows only critical reloads while it runs.
    virtual void m_bReloadCriticalOnly_set(bool bValue) = 0;
    // The start-up task list; every change of a task goes through here so that the shown line follows.
    virtual hxc* m_hxc_StartupTasks_getincr() = 0;
    // Adds a start-up task (the text is copied) with a status and a tag; its slot, -1 when not stored.
    virtual int AddStartupTask(const char* sText, int iStatus, const char* sTag) = 0;
    // Adds a system-wide message, owned from then on; a tag replaces the messages of the same tag.
    virtual void AddMessage(System_Message* pMessage, const char* sTag) = 0;
    // The engine's own job queue (with its central mutex m_ThreadMutex), for work shown as the
    // engine's jobs (a camera's stream, an archive) and for its own quitting test.
    virtual nsJobHandler::JobHandler* Jobs() = 0;

    // ---- The controller's identity ----

    // The serial number, 0 when unknown.
    virtual int m_iPK_AccessPoint_get() = 0;
    // The account number, 0 when unknown.
    virtual int m_iPK_Account_get() = 0;
    // The hardware key, a secret: never logged.
    virtual const std::string& m_sHW_Key_get() = 0;
    // The server sync, which knows where the account's files are kept; null before it is made.
    virtual RAServerSync* m_pRAServerSync_get() = 0;
    // A session key from the authentication servers, one request of the engine at a time.
    virtual std::string GetSessionKey(GSKerr& error, const char* server, int kind, const char* id, const char* secret,
                                      std::string& sessionId, std::string& sessionServer, std::list<int>& permissions,
                                      bool force) = 0;
    // A session key for sServer logged in as this controller; the error code, the session id and host.
    virtual GSKerr GetDeviceSessionKey(const std::string& sServer, bool bForce, std::string& sSession,
                                       std::string& sHost) = 0;

    // ---- Devices ----

    // Creates a device at run time, or updates the one that matches (see the engine's CreateDevice);
    // the device, or null when none was made.
    virtual Device_Basic* CreateDevice(const char* sDeviceType, const char* sAltID, const char* sDescription,
                                       const char* sUpnpDevFilename, const char* sDevJsonFilename,
                                       const char* sUpnpImplFilename, const char* sIP, const char* sMac,
                                       const char* sHidden, const char* sInvisible, int iDevice_Num_Parent,
                                       int iRoom_Num, int iPlugin_Num, const char* sVariables, int iPnpID,
                                       const char* sNoChildSync, const char* sReserved, bool bReload,
                                       bool bNoDupId) = 0;
    // Brings a device made at run time up as the start-up would (its companion, its plug-in).
    virtual Device_Hubrix* StartRuntimeDevice(Device_Basic* pDevice) = 0;
    // The run-time companion of the device with that number, or null.
    virtual Device_Hubrix* m_hxc_Device_Hubrix_Find(int iDevice_Num) = 0;
    // Gives pDevice, made since the start, a bare run-time companion listed in the engine's device
    // map (freed by the engine at exit) unless it has one; its companion, null when it is not listed.
    virtual Device_Hubrix* m_hxc_Device_Hubrix_AddBare(Device_Basic* pDevice) = 0;
    // The first companion whose device has exactly this type (top-level ones only with bTopLevelOnly).
    virtual Device_Hubrix* FindDeviceByDeviceType(const char* sDeviceType, bool bTopLevelOnly) = 0;
    // Runs an action whose answer nobody reads (a scene entry, a delayed turn-off); the error code.
    virtual int RunActionAndRelease(Device_Basic* pDevice, const char* sServiceId, const char* sAction,
                                    hxc* pArguments, Event* pEvent = nullptr, Scene_Entry* pScene_Entry = nullptr) = 0;
    // Assigns new devices to the kits they belong to, now.
    virtual void CheckKits() = 0;
    // The same on the engine's alarm thread, as soon as it is free.
    virtual void CheckKitsLater() = 0;
    // Untrips pDevice's sensor iSeconds from now, once however often it is asked.
    virtual void ResetTripLater(int iSeconds, Device_Basic* pDevice) = 0;
    // Records a pairing run's progress for the status request.
    virtual void UpdatePairingStatus(int iProtocol, bool bAdd, int iJob, int iPairingStatus, int iDevice_Num,
                                     int iDeviceStatus, int iPK_KitDevice, int iAdded, int iRemoved) = 0;

    // ---- Serial ports ----

    // The device that uses the serial port sPort, or null.
    virtual Device_Basic* SerialPortInUse(const char* sPort) = 0;
    // Makes the networks forget the ports they remembered; called right before a network reloads.
    virtual void ResetAllPorts() = 0;

    // ---- Infrared learning ----

    // The learning state (0 idle, 1 learning, 2 failed or stopped, 3 learned).
    virtual void m_cIrLearning_set(char cState) = 0;
    // The learning progress (percent) shown to the user.
    virtual void m_iIrLearnProgress_set(uint32_t iPercent) = 0;
    // The learnt signal's quality (percent).
    virtual void m_iIrLearnQuality_set(uint32_t iPercent) = 0;
    // The learnt signal's carrier frequency (Hz).
    virtual void m_iIrLearnFrequency_set(uint32_t iHz) = 0;
    // Replaces the last learned code by a copy (null: none).
    virtual void m_szLastLearnedIr_set(const char* sCode) = 0;
    // The code text of a codeset's button, copied (the codeset is fetched first when needed); false
    // when there is none.
    virtual bool FetchIrCodeCopy(int iDevice_Num, int iCodeset, int iButton, bool bUseDeviceCodes,
                                 std::string& sCode) = 0;

    // ---- Requests ----

    // Replaces a request handler's answer by a malloc'd copy of sText of type sType.
    static void SetRequestAnswer(char*& pAnswer, int& iAnswerLength, std::string& sAnswerType, const char* sText,
                                 const char* sType);
    // Gives the child element sName of a request's action element the text sValue, made when missing;
    // false for a null name or value.
    static bool SetChildNode(_IXML_Element* pNode, const char* sName, const char* sValue);

protected:
    // The engine ends through its own type, never through this face.
    virtual ~NetworkHost() = default;
};
}  // namespace HX

#endif
