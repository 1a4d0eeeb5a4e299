// HX::JobHandler_Hubrix: the engine's one central object.
//
// It is the central job handler (its loop runs on the main thread, one job at a time) and the
// receiver of the engine alarms. It owns the device-model mutex "Variable", the session mutex
// "Session", the service and server configurations, the controller's identity, the engine's
// lists, the two alarm managers, the user data, the server sync and the device networks.
//
// Life: main constructs it (the two alarm-manager threads start, nothing is loaded), calls Run
// (the start-up sequence, then the job loop until a reload or shutdown) and deletes it.
//
// The class is declared here only; its member functions live in source files named after what
// they do, in the folder of the subsystem they belong to (Engine/JobHandler_Hubrix_Run.cpp,
// Engine/JobHandler_Hubrix_Lookups.cpp, Web/JobHandler_Hubrix_Mongoose.cpp, ...).
//
// Locking: "Variable" is recursive and guards the device model, the user data and every list
// below; a component's own mutex is taken before it. "Session" (plain) serialises session-key
// fetches.
#ifndef HUBRIX_ENGINE_JOBHANDLER_HUBRIX_H
#define HUBRIX_ENGINE_JOBHANDLER_HUBRIX_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "AlarmEvent.h"
#include "AlarmManager.h"
#include "Engine/EngineGlobals.h"
#include "Engine/Network.h"
#include "Engine/NetworkHost.h"
#include "Engine/PairingStatus.h"
#include "JobHandler.h"
#include "SessionKey.h"
#include "WakeSignal.h"
#include "ZellConfig.h"
#include "hxc.h"
#include "kolder_pthread_mutex_t.h"

struct json_object;
struct _IXML_Document;
struct _IXML_Element;
struct _IXML_Node;
struct mg_context;
struct mg_connection;
struct mg_request_info;
struct s_UpnpActionRequest;
typedef struct s_UpnpActionRequest UpnpActionRequest;
struct s_UpnpSubscriptionRequest;
typedef struct s_UpnpSubscriptionRequest UpnpSubscriptionRequest;
struct s_UpnpDiscovery;
typedef struct s_UpnpDiscovery UpnpDiscovery;

namespace HX
{
class Bluetooth;
class Child_Devices;
class DelayedActionRequest;
class Device_Basic;
class Device_Hubrix;
class Energy;
class Event;
class ForeignQuelo;
class ForeignQueloSlaveDevice;
class Generic_IP_Camera_Manager;
class HxImplementation;
class Insteon;
class LuaInterface;
class MacIP;
class MultiCodeIr;
class PnPDefinition;
class PendingSubscription;
class RAServerSync;
class Scene;
class Scene_Entry;
class Timer;
class System_Message;
class UPnPActionWrapper;
class UPnPDevice;
class UPnPVariable;
class USB_UIRT;
class UserData;
class ZWave;
class Zigbee;

// One Lua request handler: the data request "hr_" + name calls this function of this interface.
struct LuaRequestHandler
{
    LuaInterface* m_pLuaInterface = nullptr;  // not owned
    std::string m_sFunction;                  // the global Lua function
};

class JobHandler_Hubrix : public nsJobHandler::JobHandler, public AlarmEvent, public NetworkHost
{
public:
    // Sets up what exists before anything is loaded: the mutexes, the two configuration files,
    // the lists, the identity read from "/etc/vesk/PK_AccessPoint" and "/etc/vesk/PK_Account"
    // (0 when missing), the UDN, the server sync, and the two alarm managers with their threads
    // running. bExitAfterInit makes Run end with a reload once the start-up steps are done. Stores
    // the object in g_pJobHandler_Hubrix as its last step.
    explicit JobHandler_Hubrix(bool bExitAfterInit);

    // Stops the alarm managers and the job loop, then frees what the object owns. Clears
    // g_pJobHandler_Hubrix when it still points here.
    ~JobHandler_Hubrix() override;

    // The start-up sequence followed by the job loop, on the calling (main) thread. Returns when
    // the start-up stops (no user data, a failed step) or when the job loop ends.
    void Run() override;

    // What the process exits with after Run: 0, or 1 when the start-up stopped on a failure (no
    // user data, no device description, services that would not start), so that the start script
    // and a user see it. The reload that the device networks' start asks for exits with 0.
    int m_iExitStatus = 0;

    // Why Run returned before its job loop (a failed step, a reload the start-up asked for, the
    // zwave_id run), as one sentence for standard error; "" when the job loop ran. main writes it,
    // so that no start ends without saying why on the terminal as well as in the log.
    std::string m_sStartupEnd;

    // Logs the change and sets the thread base's quit flag, which ends the job loop.
    void m_bQuit_set(bool bQuit, const char* sReason) override;

    // The face the device networks see (Engine/NetworkHost.h); the members not declared elsewhere here.
    JobHandler_Hubrix* Engine() override { return this; }
    UserData* m_pUserData_get() override { return m_pUserData; }
    AlarmManager* m_pAlarmManager_get() override { return m_pAlarmManager; }
    kolder_pthread_mutex_t* m_mutexVariable_get() override { return &m_mutexVariable; }
    bool m_bQuit_get() override { return m_bQuit; }
    bool m_bStopAsked_get() override { return m_bStopAsked; }
    bool m_bStartupDone_get() override { return m_bStartupDone; }
    void ReloadLater(int iSeconds, const char* sReason) override;
    int m_iPK_AccessPoint_get() override { return m_iPK_AccessPoint; }
    int m_iPK_Account_get() override { return m_iPK_Account; }
    const std::string& m_sHW_Key_get() override { return m_sHW_Key; }
    RAServerSync* m_pRAServerSync_get() override { return m_pRAServerSync; }
    void CheckKitsLater() override;
    void ResetTripLater(int iSeconds, Device_Basic* pDevice) override;
    void m_iIrLearnProgress_set(uint32_t iPercent) override { m_iIrLearnProgress = iPercent; }
    void m_iIrLearnQuality_set(uint32_t iPercent) override { m_iIrLearnQuality = iPercent; }
    void m_iIrLearnFrequency_set(uint32_t iHz) override { m_iIrLearnFrequency = iHz; }
    nsJobHandler::JobHandler* Jobs() override;

    // Ends the engine in order so that the outside start script starts it again; sReason is
    // logged, bCritical overrides a long operation's request to allow critical reloads only.
    // Before the start-up is done it only sets the quit flag. While the user data's deferred
    // write is pending it is tried again 1 s later as "PendingWrite". Otherwise it starts the
    // shutdown watchdog (the process is gone 7.1 s later at the latest) before anything that can
    // block, saves dirty user data, tells each device network and stops the main alarm manager.
    // Callable from any thread.
    // False only when refused (critical-only mode and bCritical false).
    bool Reload(const char* sReason, bool bCritical) override;

    // A reload never drops what the flash refused: it saves dirty user data first and, while the
    // save fails (a full or read-only flash), waits, trying again with a growing pause (up to a
    // minute) as "PendingWrite", the engine running and answering meanwhile. A critical reload
    // waits so for at most kCriticalSaveWaitSeconds, then goes on and logs what it could not save.
    // The save before a reload waits for "Variable" at most 2 s and for a write under way at most
    // 3 s: a lock or a write that does not come (a stuck thread, a flash that stopped answering)
    // lets the reload go on, and a "deadlock" reload takes them only when they are free, so that
    // no lock keeps the engine from its restart. Each try of that save runs under the watchdog,
    // which a try that came back refused withdraws while the reload waits. A stop
    // asked from outside (m_bStopAsked, SIGTERM) does not wait: the user data's stop save tries
    // briefly and logs what it could not save. Called by the user data when a save works again,
    // so that a waiting reload goes on at once.
    void UserDataSaved();
    std::atomic<bool> m_bStopAsked{false};

    // Long operations set it while they run: only critical reloads are honoured meanwhile. A
    // reload refused meanwhile runs as "Flag cleared" when the mode is cleared.
    void m_bReloadCriticalOnly_set(bool bValue) override;

    // Body of the shutdown watchdog thread: waits 7.1 s, dumps the held locks into the log and
    // kills its own process with SIGKILL. Never returns while g_WatchDogFlag is set, unless
    // CancelWatchDog ends the wait first.
    static void* WatchDogRoutine(void* pUnused);

    // Cancels a running shutdown watchdog, waits until its thread is gone and clears
    // g_WatchDogFlag. For a stop that the process survives (an engine object destroyed in a test
    // or benchmark); the destructor calls it unless g_bWatchDogUntilExit is set.
    static void CancelWatchDog();

    // The engine's alarm dispatcher; called on an alarm manager's thread. Takes over pData where
    // the alarm type owns its data; ignores types it does not know.
    void AlarmCallback(int iType, void* pData) override;

    // Alarm types of the engine (its AlarmEvent receiver); others use their own numbers.
    enum
    {
        ALARM_SCENE_ENTRY = 2,
        ALARM_SCENE_CONTINUE = 3,
        ALARM_GLOBAL_LUA = 4,
        ALARM_DEVICE_LUA = 5,
        ALARM_SCENE_TIMER = 6,
        ALARM_VALID_TIME = 8,
        ALARM_DELAYED_RELOAD = 9,
        ALARM_DOWNLOAD_FILES = 10,
        ALARM_CHECK_LEAKS = 12,
        ALARM_MEMORY = 13,
        ALARM_CHECK_TIME = 15,
        ALARM_UPNP_SEARCH = 16,
        ALARM_SUBSCRIBE_UPNP = 17,
        ALARM_PROVISION = 19,
        ALARM_DAY_NIGHT = 20,
        ALARM_NOTIFY_MASTERS = 21,
        ALARM_REGISTER_PEER = 22,
        ALARM_FETCH_PEER = 23,
        ALARM_SYSTEM_MESSAGES = 24,
        ALARM_IR_CODESETS = 25,
        ALARM_IR_IDENTIFY = 26,
        ALARM_IR_SIMULATE = 27,
        ALARM_ADD_BUTTON = 28,
        ALARM_REMOVE_BUTTON = 29,
        ALARM_ENERGY_TEXT = 30,
        ALARM_MULTI_IR = 31,
        ALARM_PERSISTENT_NOTIFICATIONS = 32,
        ALARM_SYNC_PLUGINS = 33,
        ALARM_UPGRADE_DONE = 34,
        ALARM_ADD_BUTTON_HELD = 37,
        ALARM_LOG_IP_REQUEST = 38,
        ALARM_DELAYED_ACTION = 39,
        ALARM_ENERGY_DOCUMENT = 40,
        ALARM_NIGHTLY = 41,
        ALARM_FETCH_KITS = 42,
        ALARM_CHECK_KITS = 43,
        ALARM_HOUSE_MODES = 44,
        ALARM_COUNT_DEVICES = 45,
        ALARM_READ_ALERTS = 46,
        ALARM_DELAY_ARM = 47,
        ALARM_SENSOR_TRIP = 48,
        ALARM_RESET_TRIP = 49,
        ALARM_FORCE_SUCCESS = 50,
        ALARM_SYNC_PLUGINS_BRULO = 51,
        ALARM_KEEP_ALIVE = 52,
        ALARM_RESTART_WEB = 53,
        ALARM_RUN_SCENE = 54,
        ALARM_ACCEPT_SUBSCRIPTION = 55,
        ALARM_TRIP_FILTER_END = 200,
        ALARM_AUTO_INSTALL = 201
    };

    // ---- Lookups and UDNs (the caller holds "Variable" where it needs a stable list) ----

    // The first companion in m_hxc_Device_Hubrix whose device has exactly this device type; with
    // bTopLevelOnly companions of child devices are skipped. Null for an empty or null type.
    Device_Hubrix* FindDeviceByDeviceType(const char* sDeviceType, bool bTopLevelOnly) override;

    // The value of a variable of the device with that number, read with atoi; iDefault when
    // the device or the variable is missing or empty.
    int GetVariable_int(int iDevice_Num, const char* sServiceId, const char* sVariable, int iDefault);

    // The first discovered UPnP device whose IP address equals sIp; null when none.
    UPnPDevice* m_hxc_UPnPDevice_FindByIp(const char* sIp);

    // The implementation registered under sFileName (a trailing ".lzo" is ignored when the name
    // is longer than ".lzo" itself). With bCreate a missing one is made and registered. Null when
    // none is found and none is made.
    HxImplementation* m_hxc_HxImplementation_Find(const char* sFileName, bool bCreate);

    // The state variable of a parsed service description; null when either is unknown.
    UPnPVariable* UPnPVariable_Find(const char* sServiceId, const char* sVariable);

    // Records the name of a file that could not be loaded (the start-up then downloads at once).
    void m_sMissingFile_set(const char* sFileName);

    // Appends a scene's Lua code (Base64 text when bEncoded) to the global scene and trigger code
    // as the function "scene_<number>". Called by the scene parse under "Variable".
    void m_sGlobalLua_ScenesEvents_Append(Scene* pScene, const char* sCode, bool bEncoded);
    // The same for a trigger's Lua condition, as the function "event_<number>".
    void m_sGlobalLua_ScenesEvents_Append(Event* pEvent, const char* sCode, bool bEncoded);

    // The UDN body for the controller iPK_AccessPoint and the number iNumber (0: the controller
    // itself; a device number; a scene number with bScene): a fixed prefix, iNumber in lower-case
    // hexadecimal padded to 4 digits, "-", the controller number padded to 12 digits. Longer
    // numbers are kept whole. Callers put "uuid:" in front.
    static std::string GenerateUUID(int iPK_AccessPoint, int iNumber, bool bScene);

    // ---- Start-up steps of the engine's subsystems (each in its subsystem's folder) ----

    // Fetches the description and plug-in files the devices need and flash lacks.
    void FetchMissingFiles();
    // Reads the plug-and-play definitions into m_hxc_PnPDefinitions.
    void ParsePnPFile();
    // Appends the default variables of "KitDevice_Variable.json" to their definitions; after a
    // build change also writes them into the state lists of the devices made from them.
    void ParseCustomDeviceVariables();
    // Sets (service, variable, value) in the state list of every device whose "pnp" is iPnp.
    void FixPnpVariables(int iPnp, const char* sService, const char* sVariable, const char* sValue);
    // One run-time wrapper per described device, then their services and implementations.
    void CreateDevice_Hubrix();
    void CreateAllServices();
    void ParseAllServices();
    void CreateAllImplementations();
    void ParseAllImplementations();
    // The wrapper of one described device, its description loaded (or the device marked offline)
    // and registered by number and UDN; the device's own wrapper is taken when it has one. Null
    // for a device without description file or a peer's plug-in device.
    Device_Hubrix* CreateDevice_Hubrix(Device_Basic* pDevice);
    // What the start-up steps above do for the devices there were, done for one device made
    // later (a node a network included, a child a network reported): its wrapper, services and
    // implementations, so that its actions are taken at once. A device brought up already is
    // left as it is; before the start-up has built the devices only a bare wrapper is made (and
    // listed by number), which the start-up then loads with the others. The device's wrapper, or
    // null. Takes "Variable".
    Device_Hubrix* StartRuntimeDevice(Device_Basic* pDevice) override;
    // The controller's root UPnP description; null when it cannot be built. Freed by the caller.
    _IXML_Document* BuildDeviceSpecification();
    // The root description printed as it is served (malloc'd, owned by the caller; the XML text
    // cleaned); null for a null document or when it cannot be printed.
    static char* PrintDeviceSpecification(_IXML_Document* pDescription);
    // Starts the UPnP device host and control point with the printed root description (from
    // PrintDeviceSpecification; taken over, may be null); false on failure. The printed
    // description stays in g_pDeviceDescription until the engine is destroyed.
    bool StartUPnPServices(char* pPrinted);
    // Appends one device element per scene (from "D_Scene1.xml") to the controller's device
    // element; 0 when no deviceList can be made.
    int AddScenesToTree(_IXML_Element* pDevice);
    // The description document of one scene, owned by the caller; null when it cannot be made.
    _IXML_Document* GetSceneDocument(Scene* pScene);
    // Takes a subscription to one service of one device: marks the service as subscribed and,
    // after the subscriber has had time to read the library's answer, accepts it (alarm 55);
    // refused for an unknown UDN. Takes "Variable".
    void HandleSubscriptionRequest(const UpnpSubscriptionRequest* pRequest);
    // Accepts a subscription that HandleSubscriptionRequest deferred (alarm 55): sends the current
    // values of the service's described variables as the initial event. Takes "Variable".
    void AcceptSubscription(const PendingSubscription& subscription);
    // One advertisement or search answer heard by the control point: filtered, throttled to one
    // per discovery interval, recorded, matched by MAC, then handed to the second stage.
    void HandleUPnPDiscovery1(const UpnpDiscovery* pDiscovery);
    // Fetches and reads the description of pDevice; brings a model device's files, control URLs
    // and embedded devices up to date, or tries plug-and-play for a device without one. Always 0.
    int HandleUPnPDiscovery2(UPnPDevice* pDevice, bool bSecondPass);
    // One device element of a description: control URLs, service files, embedded devices
    // (recursively, collected as children of the model device). True when something changed.
    bool HandleUPnPDiscovery3(UPnPDevice* pDevice, _IXML_Element* pElement, Child_Devices* pChild_Devices,
                              bool bSecondPass, int iDevice_Num_Topmost);
    // Fetches a description file named by a network device into the download folder: 1 stored,
    // 0 refused or failed, -1 already present. Only "D_"/"S_" names ending ".xml" or ".json"
    // (".lzo" allowed) are stored: the folder holds the code the engine loads at start.
    int ConfirmUpnpFile(UPnPDevice* pDevice, const char* sFile);
    // Makes "D_FUP_<udn>.xml" from a device element: 1 written, -1 already present.
    int ConfirmForeignUpnpDeviceFile(UPnPDevice* pDevice, _IXML_Element* pElement);
    // The URL a file name of pDevice is fetched from; "" when there is none or it is refused.
    std::string UpnpFileUrl(UPnPDevice* pDevice, const char* sFile);
    // The plug-and-play definition a device found on the network matches (texts empty when not
    // known; the device type is given only for UPnP devices), or null; the matching credential
    // pair comes back in sUser and sPassword.
    PnPDefinition* FindPnPDefinition(const char* sIP, const char* sMac, const char* sManufacturer, const char* sModel,
                                     const char* sModelNumber, const char* sDeviceType, const char* sFriendlyName,
                                     std::string& sUser, std::string& sPassword);
    // Engine alarm 1: nothing to do, the library advertises by itself.
    void SendAdvertisements();
    // Starts the device networks and serial ports; false asks the start-up to reload.
    bool StartPlugins();
    // Creates and compiles the Lua interfaces; true in every case.
    bool CreateLuaInterfaces();
    // Migrates the user data after the build changed.
    void VersionFixup();
    // The web server on port 3480; true when it listens.
    bool StartMongoose();
    void StopMongoose();
    // Re-arms the delayed scene entries saved at the last stop.
    void GetPendingSceneCommands();
    // Computes day or night and arms the next re-evaluation.
    void GetDayNight();
    // Arms the nightly maintenance for the next 02:00 local time.
    void SetNightlyMaintenanceCallback();
    // The start-up task list; every change of a task goes through here so the shown line follows.
    hxc* m_hxc_StartupTasks_getincr() override;
    // Adds a start-up task (the text is copied) with a status and a tag, under "Variable"; returns
    // its slot, -1 when it could not be stored.
    int AddStartupTask(const char* sText, int iStatus, const char* sTag) override;
    // Applies the user data's log codes to the state variables.
    void ParseLogCodes(json_object* pCodes);
    // Sets the temperature unit as the log icon of the temperature state variables.
    void SetSpecialIcons();

    // Hands a new "ModeSetting" tag of the user data to the house-mode logic.
    void UpdatedModeSettings(const char* sValue);

    // ---- Work that the engine alarms hand to other subsystems ----

    // Plug-in and description file downloads; re-arms alarm 10 daily.
    void DownloadFiles();
    // Arms alarm 22 for every discovered peer controller not yet registered.
    void SubscribeUpnp();
    // Provisions the controller with the maker's servers.
    void Provision();
    // The controller's identifier ("MAC" of "/etc/vesk/vesk.conf"); a controller without one gets
    // the current time in seconds, stored there, so the text stays the same afterwards.
    std::string GetMacAddress();
    // Fetches the server list and stores it as "/etc/vesk/servers.conf"; with bReload a stored list
    // is followed by Reload("New servers"). False when nothing usable came back (the old list stays).
    bool GetServers(bool bReload);
    // SessionKey::GetSessionKey with the same arguments and result, serialised on "Session": one
    // session-key request of the engine at a time, whatever thread asks, network requests included.
    // Without an authentication server of the kind it fails with kNoAuthServer as the client does,
    // but says so once in the log (level 2) instead of on the console at every call.
    std::string GetSessionKey(GSKerr& error, const char* server, int kind, const char* id, const char* secret,
                              std::string& sessionId, std::string& sessionServer, std::list<int>& permissions,
                              bool force) override;
    // The session-key error of a controller without an authentication server in servers.conf.
    static constexpr GSKerr kNoAuthServer = 4;
    // The log level of a request to the plugin server that failed: 1, a fault, or 10 while the
    // server is the built-in placeholder (none set up; ReadURL said so once at level 2).
    int PluginServerLevel() const;
    // GetSessionKey for sServer (a host or a selector) logged in as this controller (its serial
    // number and hardware key); the error code, with the session id and the server to use.
    GSKerr GetDeviceSessionKey(const std::string& sServer, bool bForce, std::string& sSession,
                               std::string& sHost) override;
    // Tells the peer masters that this controller's data changed.
    void NotifyForeignMasters();
    // Fetches the status of a peer controller.
    void FetchForeignSlaveStatus(UPnPDevice* pPeer);
    // Brings one mirrored device up to date from its object in a peer's status answer; returns
    // the variables data version after the update.
    int ProcessForeignSlaveStatus(ForeignQueloSlaveDevice* pMirror, json_object* pDevice);
    // Fetches a peer controller's device list and makes the mirrored devices match it; reloads
    // the engine when the children changed.
    void FetchForeignSlaveUserData(UPnPDevice* pPeer, ForeignQuelo* pForeignQuelo);
    // Recomputes the system line from the messages and start-up tasks.
    void UpdateSystemMessagesTasks();
    // Infrared: codeset downloads, learning and multi-code sending.
    // Sends the Pronto code sIr through pDevice when it is an infrared transmitter, else through
    // the transmitter it is attached to ("SendProntoCode"). True when a transmitter was asked.
    bool SendIR(Device_Basic* pDevice, const char* sIr);
    // Asks pDevice's transmitter (or pDevice itself without one) to send button iButton of its own
    // codeset ("SendCode").
    void SendIR(Device_Basic* pDevice, int iButton);
    // The code text of a button: the device's override ("ir" array of its node) when
    // bUseDeviceCodes, else the codeset's entry (codeset 0: the device's "Codeset"); buttons 2 and
    // 3 fall back to button 1. Null when none. The text belongs to the user data or the codeset
    // list: read it under "Variable". A first use of a codeset downloads it: callers that hold
    // "Variable" use FetchIrCodeCopy instead.
    const char* FetchIrCode(int iDevice_Num, int iCodeset, int iButton, bool bUseDeviceCodes);
    // FetchIrCode for callers that do not hold "Variable": every codeset the resolution may reach
    // is fetched first without the lock, then the code is resolved under it and copied. False
    // when there is no code.
    bool FetchIrCodeCopy(int iDevice_Num, int iCodeset, int iButton, bool bUseDeviceCodes,
                         std::string& sCode) override;
    // Stores or updates the override of one button in the device's "ir" array and writes the user
    // data. Empty or null texts and 0 numbers leave those members as they were. The caller holds
    // "Variable".
    void AssignCode(Device_Basic* pDevice, int iButton, const char* sCode, const char* sToggle, int iButtonSource,
                    int iCodeset);
    // One file of the codeset download servers into "/etc/vesk-hxdl/"; false when none answered
    // or the file carries Lua (refused). Runs without "Variable".
    bool DownloadCodeset(const char* sFileName);
    // The codeset list of a codeset number (in m_hxc_IrCodesets), built from its implementation
    // file on first use or with bRefetch; null when the implementation has no services. pDevice
    // is not used.
    hxc* FetchIrCodeset(int iCodeset, Device_Hubrix* pDevice, bool bRefetch);
    // Fills codeset lists from the basic codeset file of a device type and manufacturer (cached
    // in "/tmp/"); the numbers read, each followed by ",", or "" on failure.
    std::string FetchBasicIrCodesets(int iType, int iManufacturer);
    // Empties a codeset list (the texts it owns freed, action records left to their
    // implementation) and, with bDelete, deletes it. Null is harmless.
    static void FreeIrCodeset(hxc* pList, bool bDelete);
    void FetchIrCodesets();
    void IdentifyLearned();
    void SimulateIrLearn(int iCode);
    void DoMultiCodeIr(MultiCodeIr* pMultiCodeIr);
    // The learning state (0 idle, 1 learning, 2 failed or stopped, 3 learned), set under
    // "Variable"; advances the identify state.
    void m_cIrLearning_set(char cState) override;
    // Replaces the last learned code by a copy (null: none).
    void m_szLastLearnedIr_set(const char* sCode) override;
    // The button of an infrared codeset that carries an audio/video action: layout is the
    // codeset's layout (0 TV ... 10 Home Control), serviceId and action are compared exactly and
    // case-sensitively. 0 when that layout has no such button. Uses no state of the engine.
    static int ConvertUpnpToButton(int layout, const char* serviceId, const char* action);
    // The delayed part of the IP-request log (network access); owns pMacIP.
    void LogIpRequest(MacIP* pMacIP);
    // Nightly maintenance (02:00) and the device counters of the status request.
    void NightlyMaintenance();
    void CountDevices();
    // Saves the delayed scene entries still pending, for the next start.
    void SavePendingSceneCommands();
    // Kits: fetch the definitions, assign devices.
    void FetchKits();
    void CheckKits() override;
    // Fetches "kit2" from the device server (or its alternate). A failure on the device server is
    // followed by one try on the alternate, and the result stays false.
    bool DoFetchKits(const char* sMark, bool bAlternate);
    // Reads KitDevice.json: the document (the caller puts it) and its entries by PK_KitDevice in
    // mapEntries (borrowed from the document); null when the table is missing or broken.
    json_object* FetchKitDevices(std::map<int, json_object*>& mapEntries);
    // Copies each slot's KitDevice entry into it (texts, integers, and "Name" as its text); false
    // at the first slot whose type is unknown.
    bool MatchKitDeviceTemplates(json_object* pSlots, std::map<int, json_object*>& mapEntries);
    // Store new kit lists (taken over), keeping the devices assigned to the same slots before.
    // False, with the stored lists as they were, for lists the user data's rules refuse.
    bool DoFetchKits(json_object* pKits);
    bool DoFetchExtraDevices(json_object* pSlots);
    // Fills the slots of "ExtraDevices"; true when a device was added.
    bool CheckExtraDevices();
    // The slot's "DeviceID" array without numbers that name no device (made when missing).
    json_object* ValidateDeviceArray(json_object* pArray, const char* sName, json_object* pOwner);
    // House modes: apply the current mode; carry out a delayed mode change.
    void CheckHouseModes();
    void CallBackDelayArm();
    // Gives pDevice its default mode setting when its HaDevice1 "ModeSetting" is empty, and
    // applies the default's part of the current house mode.
    void CheckHouseModes(Device_Basic* pDevice);
    // With pWrapper (the gateway's "SetHouseMode": "Mode", "Delay"), changes the house mode, at
    // once or after a delay, and applies each device's part of it; a Mode missing or 0 changes
    // nothing. Without it, the breach pass: every device with a part for the current mode reacts
    // (Device_Basic::Breach). iBreachKind: 0 for the action, 12 or 13 from a sensor.
    void SetHouseMode_Breach(UPnPActionWrapper* pWrapper, int iBreachKind);
    // The part of house mode cMode in a mode setting text ("1:;2:A;..."): after the first "<m>:" up
    // to ";" or the end, at most 9 characters. False (sPart empty) when the text has no "<m>:".
    static bool GetHouseModeSetting(uint8_t cMode, const char* sSetting, std::string& sPart);
    // Replaces the part of cMode in sSetting by sPart and sets it as pDevice's HaDevice1
    // "ModeSetting" (change path); nothing when sSetting has no part for cMode.
    void UpdateHouseModeSetting(Device_Basic* pDevice, const char* sSetting, uint8_t cMode, const char* sPart);
    // The device's default mode setting: its HaDevice1 "CustomDefaultMode", else the one of its
    // category. False when it has none.
    bool GetDefaultMode(Device_Basic* pDevice, std::string& sDefault);
    // Resets pDevice's part of cMode in its "ModeSetting" to the default's (the whole default when
    // the device has no "ModeSetting").
    void SetToDefaultMode(Device_Basic* pDevice, uint8_t cMode);
    // Installs the built-in list of plug-ins ("6196:34061,8840") that are missing or older than
    // asked; reloads when one was installed.
    void AutoInstallPlugins();

    // ---- Plug-ins (Lua/JobHandler_Hubrix_Plugins.cpp, Lua/JobHandler_Hubrix_PluginFiles.cpp) ----
    // A plug-in record is one element of the user data's "InstalledPlugins2"; m_hxc_Plugins holds a
    // json-c reference of each installed record (key its number, name its Title), m_hxc_Files
    // one of each file entry (key the plug-in, name its path below a file folder). Both are
    // guarded by "Variable". Requests to the plug-in server are made without holding it.

    // Fetches the record of iPlugin (at sVersion when not null or empty) and stores it in place of
    // the installed one, removing the local copies of its files. Without bForce an installed
    // plug-in is left alone (true, nothing fetched). *ppRecord (may be null) gets the stored record
    // (the user data's; valid under "Variable" until the record is replaced). False when the
    // server gave nothing usable; the user data is then unchanged.
    bool DownloadPlugin(int iPlugin, const char* sVersion, json_object** ppRecord, bool bForce);
    // DownloadPlugin with force; a plug-in not installed before is listed and gets its devices.
    bool InstallPlugin(int iPlugin, const char* sVersion, const char* sVariables);
    // Lists a downloaded plug-in that is not listed yet (the list takes its own reference to the
    // user data's record) and creates its devices; true when it was listed now.
    bool ListNewPlugin(int iPlugin, const char* sVariables, const char* sDeviceFile);
    // True when the plug-in is installed at sVersion or newer; without a version, true when it is
    // installed at all, and a pin (TargetVersion) is removed.
    bool CheckIfPluginExist(int iPlugin, const char* sVersion);
    // Deletes the plug-in's devices and replaces its records by null; reloads. False for 0 or a
    // plug-in not installed.
    bool DeletePlugin(int iPlugin);
    // Creates the devices a record lists ("Devices"), skipping the one whose device file is
    // sDeviceFile. False when the record has no id or no device list.
    bool AddDevicesForPlugin(json_object* pRecord, const char* sVariables, const char* sDeviceFile);
    // The record's "Version"; true when present and not 0.
    static bool GetPluginVersionJson(json_object* pRecord, int& iVersion);
    // The "Version" of a scene's "Remote" object; true when both exist.
    static bool GetRemoteVersionJson(json_object* pScene, int& iVersion);
    // The versions the plug-in server reports; false when it gives none.
    bool GetPluginVersionOnline(int iPlugin, int& iVersion);
    bool GetRemoteVersionOnline(int iRemote, int& iVersion);
    // The gateway actions of the plug-ins; errors go into the wrapper's request.
    void CreatePlugin(UPnPActionWrapper* pWrapper);
    void DeletePlugin(UPnPActionWrapper* pWrapper);
    void CreatePluginDevice(UPnPActionWrapper* pWrapper);
    // The version fix-up from the older plug-in list "InstalledPlugins".
    void ConvertLumo4Plugins();
    // Start-up scan helpers: registers a record's file entries; appends a static-data file.
    void FetchMissingFiles_Files(int iPlugin, json_object* pFiles);
    void FetchMissingPlugin_Static_Data(const char* sFileName);
    // True when the path (below a file folder) exists in the download or the built-in folder,
    // plain or as ".lzo"; false for a path that leaves those folders.
    static bool HublFileExists(const char* sPath);
    // Downloads entry iIndex of m_hxc_Files; true when it was written.
    bool DownloadFile(int iIndex);

    // Sends SIGHUP to the network-monitor daemon "Uplinkd" (found by name in "/proc" under the
    // root, no shell); does nothing when it does not run. Used when the engine is up and when it
    // goes down.
    void SignalNetworkMonitor();

    // ---- Fields ----

    kolder_pthread_mutex_t m_mutexVariable;  // "Variable": recursive, with m_condVariable

    std::string m_sGlobalLua_ScenesEvents;   // generated Lua of scenes and events
    std::string m_sMissingFile;              // the last file that failed to load; "" when none
    std::string m_sPluginServer;             // the plug-in server
    std::string m_sPluginServer2;            // the plug-in server, second choice
    std::string m_sCodesetServer;            // the infrared codeset download server
    std::string m_sCodesetServer2;           // the codeset download server, second choice

    int m_iPK_AccessPoint;                   // serial number, 0 when unknown
    int m_iPK_Account;                       // account number, 0 when unknown
    int m_iStartupTask_Download;             // slot of the download step's task, -1
    int m_iNextServiceNum;                   // numbers generated service entries, from 1
    int m_iUpnpDiscoveryInterval;            // seconds, 600

    bool m_bStartupDone;                     // the start-up steps are done; Reload stops fully
    bool m_bReloadPending;                   // a non-critical reload was refused meanwhile
    bool m_bNight;                           // night (true) or day
    int32_t m_tSunrise = 0;                  // next sunrise (seconds since 1970), kept by GetDayNight
    int32_t m_tSunset = 0;                   // next sunset (seconds since 1970), kept by GetDayNight
    bool m_bUserDataReady;                   // the devices are built; the user data raises versions
    // The start-up built every device's wrapper, services and implementations; a device made
    // later is brought up as it is made (StartRuntimeDevice).
    std::atomic<bool> m_bDevicesBuilt{false};
    bool m_bUpnpDeviceAdded;                 // UPnP discovery added a device; no more searches
    bool m_bReprovision;                     // the provisioning text differs from the user data's
    bool m_bUpnpScanning;                    // user-data tag "UpnpScanning" begins with "1"
    std::atomic<bool> m_bAbortUPnP{false};   // the user data refused a UPnP device: discovery stops
    bool m_bNotifyForeignMasters;            // peer masters are told of every variables change

    char m_cIrLearning;                      // IR learning state; under "Variable"
    std::string m_sLastLearnedIr;            // the last learned IR code, "" for none; under "Variable"
    char m_cIrToggle = 0;                    // the toggle bit of all codes with an alternative
    // Identify state: 0 idle, 1 waiting for a learned code, 2 learning failed, 3 identified,
    // 4 asking the plug-in server, 5 identify failed. Under "Variable", as is m_sIrIdentify: the
    // codesets list of "identify" ("" for none), after a successful identification the server's
    // answer.
    char m_cIrIdentify = 0;
    std::string m_sIrIdentify;
    // The learn figures, written by the transceiver's progress callback without a lock.
    std::atomic<uint32_t> m_iIrLearnProgress{0};   // percent
    std::atomic<uint32_t> m_iIrLearnQuality{0};    // percent
    std::atomic<uint32_t> m_iIrLearnFrequency{0};  // Hz

    time_t m_tLastTimeCheck;                 // last clock check; start of Run at first
    std::map<int, PairingStatus> m_mapPairingStatus;  // by protocol number
    std::string m_szUDN;                     // "uuid:" + GenerateUUID(m_iPK_AccessPoint, 0, false)
    int m_iUpnpDeviceHandle;                 // UPnP device host handle, -1 while unregistered
    int m_iUpnpClientHandle;                 // UPnP control point handle, -1 while unregistered

    UserData* m_pUserData;                   // owned; made by Run
    AlarmManager* m_pAlarmManager;           // owned; every engine alarm but 38
    AlarmManager* m_pAlarmManager2;          // owned; only alarm 38
    std::string m_sHW_Key;                   // "/etc/vesk/HW_Key", trimmed; never logged
    std::string m_sSyncProvision;            // "sync_provision" of the services configuration
    LuaInterface* m_pLuaInterface_Global;    // owned; the scenes and events Lua
    RAServerSync* m_pRAServerSync;           // owned
    mg_context* m_pWebServer;                // the web server on port 3480, null when stopped

    ZellConfig m_ZellConfig_Services;        // "/etc/vesk/services.conf"
    ZellConfig m_ZellConfig_Servers;         // "/etc/vesk/servers.conf"

    // The device networks, each the one place its network is held; owned, null when absent. The
    // engine reaches them through Networks(), and a network's own methods through its member.
    ZWave* m_pZWave;
    Insteon* m_pInsteon;
    Zigbee* m_pZigbee;
    Bluetooth* m_pBluetooth;
    USB_UIRT* m_pUSB_UIRT;
    Generic_IP_Camera_Manager* m_pGeneric_IP_Camera_Manager;
    Energy* m_pEnergy;  // owned, null when absent; not a network

    // The networks that run, in start order: Z-Wave, Insteon, Zigbee, Bluetooth, infrared, cameras.
    NetworkList Networks() const;

    // The engine's lists, all guarded by "Variable".
    hxc m_hxc_Device_Hubrix;          // Device_Hubrix by device number, name the UDN; owned
    hxc m_hxc_HxImplementation;       // HxImplementation by file name (no ".lzo"); owned
    hxc m_hxc_UPnPService;            // parsed service descriptions by service id; owned
    hxc m_hxc_RequestHandler;         // LuaRequestHandler by "hr_" request id, first wins; owned
    hxc m_hxc_StartupTasks;           // task text (strdup), key its status, name its tag
    hxc m_hxc_Files;                  // files collected by the plug-in fetch
    hxc m_hxc_Plugins;                // installed plug-ins by number
    hxc m_hxc_IOPort_InUse;           // I/O ports claimed by implementations
    hxc m_hxc_StaticData;             // parsed static JSON by file name
    hxc m_hxc_UPnPDevice;             // devices found by UPnP discovery; owned
    hxc m_hxc_LuaInterface_Global;    // further global Lua interfaces by name; owned
    hxc m_hxc_System_Message;         // system-wide messages; reuses empty slots
    hxc m_hxc_PnPDefinitions;         // PnPDefinition by PK_KitDevice, in file order; owned
    LuaInterface* m_pLuaInterface_Pnp = nullptr;  // "pnp": the probes of "network_pnp.lua"; owned

    int m_iStatusState;                  // state of the line shown to users: 1, 2, 4 or -1
    int m_iStatusDataVersion;            // data version at which the line was chosen
    std::string m_szStatusText;          // the line shown to users
    // The device counters of the status answer, kept by CountDevices (visible devices only).
    int m_iLightsOn = 0;
    int m_iLightsOff = 0;
    int m_iDoorsLocked = 0;
    int m_iDoorsUnlocked = 0;
    int m_iSensorsTripped = 0;
    int m_iSensorsNotTripped = 0;
    int m_iFailedDevices = 0;
    int m_iVisibleDevices = 0;
    int m_iPartitionsActive = 0;
    int m_iPartitionsNotActive = 0;

    std::set<std::string> m_setFilesToDownload;  // files the plug-in fetch is downloading

    // Used by the device model.

    // True when a device other than pDevice is named exactly sName; sNewName is then sName, a blank
    // and one more than the highest n of the names "sName n" (else sName itself). Takes "Variable".
    bool CheckAndGetNameIfExist(const std::string& sName, std::string& sNewName, Device_Basic* pDevice);

    // Runs one action through the action router as if a user had asked for it; the outcome is in
    // pRequest (storage of the caller, who frees its result document). Returns the error code,
    // 0 for success. pDevice null addresses the gateway; the arguments may be null.
    int RunAction(Device_Basic* pDevice, const char* sServiceId, const char* sAction, hxc* pArguments,
                  UpnpActionRequest* pRequest, Event* pEvent, Scene_Entry* pScene_Entry);

    // The action router: carries out the action pRequest asks for (from the network, from Lua or
    // built by the engine). The outcome is in pRequest: error code and text, result document.
    // With ppWrapper, an action record that reached a handler is handed back there and the caller
    // deletes it (its job id is the job the handler queued); otherwise the router deletes it, and
    // *ppWrapper stays null. pEvent and pScene_Entry name the trigger and scene entry that caused
    // the action (null for direct actions).
    void HandleActionRequest(UpnpActionRequest* pRequest, UPnPActionWrapper** ppWrapper, Event* pEvent,
                             Scene_Entry* pScene_Entry);

    // The gateway's own service: carries out pWrapper's action addressed to the controller; the
    // outcome is in the wrapper's request (401 "Invalid service/action/device" when not its own).
    // An action the gateway does not know succeeds without effect.
    void HandleActionRequest(UPnPActionWrapper* pWrapper);

    // The gateway action "SetGeoFence": records a user's geofence event (userId, event, GeofenceId,
    // deviceId) in the geotag, tells every scene, and at the user's home geotag switches the house
    // mode as the user data's presence rules say. Never an error: an unknown geotag is logged.
    void SetGeofence(UPnPActionWrapper* pWrapper);

    // Gateway actions that their own components carry out; each writes its outcome (error or
    // output arguments) into pWrapper's request.
    // "CreateDevice" and "ProcessChildDevices".
    void CreateDevice(UPnPActionWrapper* pWrapper);
    void ProcessChildDevices(UPnPActionWrapper* pWrapper);
    // "ImportUpnpDevice"; always 0.
    int ImportUpnpDevice(UPnPActionWrapper* pWrapper);
    // "LogIpRequest": hands the request to the IP-request log (at once or as alarm 38).
    void LogIpRequest(UPnPActionWrapper* pWrapper);

    // The engine-wide rules before a device action: relative setpoints become absolute, setpoints
    // outside the device's Range are refused, a dimmer switched on gets its last level. False
    // refuses the action with the request's error code and text set; the rewrites live in the
    // request only. pEvent and pScene_Entry are not used.
    bool ConfirmGlobalActionRules(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                                  Scene_Entry* pScene_Entry);
    // The follow-up actions after a device or gateway action (a mode change with setpoints also
    // sets the setpoints). pDevice_Hubrix null addresses the controller.
    void GlobalPostProcessingRules(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper);
    // Completes the answer after a handler: the post-processing rules, "JobID", output arguments
    // the handler left out (from the device's variables), and "OK" when there is no result yet.
    void ConfirmReturnArguments(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper);

    // An action for a device that mirrors a peer controller's device, and for an imported UPnP
    // device: handed to the peer as it came.
    void ForwardQueloAction(Device_Hubrix* pDevice_Hubrix, UpnpActionRequest* pRequest, UPnPActionWrapper** ppWrapper,
                            Event* pEvent, Scene_Entry* pScene_Entry);
    void ForwardUPnPAction(Device_Hubrix* pDevice_Hubrix, UpnpActionRequest* pRequest, UPnPActionWrapper** ppWrapper,
                           Event* pEvent, Scene_Entry* pScene_Entry);
    // Sends the action of pRequest as the infrared code of pDevice's codeset; true when sent.
    bool SendIR(Device_Basic* pDevice, UpnpActionRequest* pRequest);

    // The scene recorder: while m_bRecordingScene is set and the list exists, the action router
    // appends every action it handles to m_pJson_RecordedActions (a JSON array, owned; null until
    // the first recording). Both are touched only under "Variable".
    bool m_bRecordingScene = false;
    json_object* m_pJson_RecordedActions = nullptr;

    // Creates a device at run time, or updates the existing one that matches (with bNoDupId, a
    // child of the same parent with the same altid). Texts may be null (not given); sHidden,
    // sInvisible and sNoChildSync set their attribute when they hold a non-zero number; sReserved
    // is not used. bReload restarts the engine when a new device or plug-in was created. Returns
    // the device, or null when none was created.
    Device_Basic* CreateDevice(const char* sDeviceType, const char* sAltID, const char* sDescription,
                               const char* sUpnpDevFilename, const char* sDevJsonFilename,
                               const char* sUpnpImplFilename, const char* sIP, const char* sMac, const char* sHidden,
                               const char* sInvisible, int iDevice_Num_Parent, int iRoom_Num, int iPlugin_Num,
                               const char* sVariables, int iPnpID, const char* sNoChildSync, const char* sReserved,
                               bool bReload, bool bNoDupId) override;

    // Used by the device networks.

    // The device that uses the serial port sPort: the Z-Wave, Zigbee or Insteon network device
    // whose "ComPort" it is, else a device whose HaDevice1 "IODevice" names a serial-port device
    // with that "path". Null when none (also for a null sPort). Takes no lock.
    Device_Basic* SerialPortInUse(const char* sPort) override;
    // Makes the Insteon and Z-Wave networks and the USB-UIRT forget the port they remembered
    // (the Zigbee port stays); the stacks call it right before they reload the engine.
    void ResetAllPorts() override;
    // Records a pairing run's progress for the status request: a new iJob clears the protocol's
    // devices, a non-zero device status or kit number replaces the device's. Takes "Variable".
    void UpdatePairingStatus(int iProtocol, bool bAdd, int iJob, int iPairingStatus, int iDevice_Num,
                             int iDeviceStatus, int iPK_KitDevice, int iAdded, int iRemoved) override;

    // Used by the Lua host.

    // Makes the data request "hr_" + sRequestName call the global Lua function sFunction of
    // pLuaInterface. A name registered before keeps its first handler (the dispatcher takes the
    // first slot of a name); the record is the engine's and is freed at its end.
    void RegisterHandler(LuaInterface* pLuaInterface, const char* sFunction, const char* sRequestName);

    // A Lua job watch on the engine's own jobs and on the Z-Wave and Insteon networks' job handlers
    // when those networks exist (iDevice 0: the jobs of every device). Returns the watch's slot in
    // the engine's list.
    int RegisterWatch(int iDevice, LuaInterface* pLuaInterface, const char* sFunction) override;

    // RunAction with a request of its own, whose result is released; for actions whose answer
    // nobody reads (scene entries, restore points, the delayed turn-off of alarm 39). Returns the
    // error code.
    int RunActionAndRelease(Device_Basic* pDevice, const char* sServiceId, const char* sAction, hxc* pArguments,
                            Event* pEvent = nullptr, Scene_Entry* pScene_Entry = nullptr) override;

    bool m_bPermissions_Event = true;  // configuration "Permissions_Event": logCode alerts are sent

    // Used by the service descriptions.
    // Document utilities (Devices/JobHandler_Hubrix_Xml.cpp): pure functions of their arguments, no
    // lock; callers that walk a shared document hold "Variable". "Text of an element" is the value
    // of its first child when that child is a text node.

    // The first direct child element named sName; when none and bSearch, the same search below
    // each direct child in order (a child's whole subtree before the next child). Null when none.
    static _IXML_Element* GetChildNodeByName(_IXML_Node* pNode, const char* sName, bool bSearch);
    // The attribute sName of the element pNode, or null. Attributes have no attributes, so
    // bSearch finds nothing more.
    static _IXML_Node* GetChildAttrByName(_IXML_Node* pNode, const char* sName, bool bSearch);
    // The first direct child that has, anywhere below it, an element "name" whose text is sText;
    // when none and bSearch, the same below each direct child in order. Null when none.
    static _IXML_Element* GetChildNodeWithName(_IXML_Node* pNode, const char* sText, bool bSearch);
    // pDevice itself when its direct child "UDN" has the text sUDN, else the first match among the
    // "device" children of its "deviceList", searched the same way. Null when none.
    static _IXML_Element* FindDeviceByUdn(_IXML_Element* pDevice, const char* sUDN);
    // SetChildNode, which gives a child element a text, is NetworkHost's.
    // The first object of the JSON array whose member "id" is the integer iId, its position in
    // *piIndex when piIndex is given. Null when none (or pArray is no array).
    static json_object* GetArrayWithId(json_object* pArray, int iId, int* piIndex);

    // Lookups of the device wrappers (no lock of their own).
    // The first wrapper whose key is the device number, or null.
    Device_Hubrix* m_hxc_Device_Hubrix_Find(int iDevice_Num) override;
    // A bare wrapper for a device made since the start, listed under its number (see NetworkHost).
    Device_Hubrix* m_hxc_Device_Hubrix_AddBare(Device_Basic* pDevice) override;
    // The first wrapper whose name is exactly sUDN, or null.
    Device_Hubrix* m_hxc_Device_Hubrix_ByUDN(const char* sUDN);

    // Puts pMessage into the message list pList (the system list or a device's), which owns it
    // from then on; with a tag, the messages of that list with the same tag pointer are freed
    // first. Then the shown line is chosen again. Takes "Variable".
    void AddMessage(hxc* pList, System_Message* pMessage, const char* sTag);
    // Adds a system-wide message (owned from then on) as above, raises the variables data version
    // and, for a message with an expiry, arms the user data's alarm that raises it again then.
    void AddMessage(System_Message* pMessage, const char* sTag) override;

    // Looks up job iJobID in the job handler that owns pDevice (the Z-Wave or Insteon network's
    // for their devices, else the engine's own) and calls fn with it, or with null when there is
    // none, while that handler's mutex is held: the purge may delete the job as soon as the lock
    // goes, so no job pointer leaves the lock. fn must not wait for other threads. True when the
    // job was found.
    bool FindJob(Device_Basic* pDevice, int iJobID, const std::function<void(nsJobHandler::Job*)>& fn);
    // The job handler's own lookups stay visible beside the form above.
    using nsJobHandler::JobHandler::FindJob;

    // The index of the element of pArray that is pValue itself (by identity, not by content);
    // -1 when none or pArray is no array.
    static int json_object_array_find(json_object* pArray, json_object* pValue);

private:
    // ---- Fields that only the engine's own functions read ----

    kolder_pthread_mutex_t m_mutexSession;   // "Session": plain, no condition
    pthread_cond_t m_condVariable;           // broadcast when data versions change and at reload
    pthread_mutexattr_t m_attrVariable;      // the recursive attribute "Variable" was made with
    std::string m_sDeviceSpecFile;           // the root description's file name
    std::string m_sIPAddress;                // the controller's address as UPnP uses it
    std::string m_sProvisionServer;          // the host that hands out the server list
    bool m_bReloadCriticalOnly;              // only critical reloads are honoured
    std::atomic<bool> m_bReloadWaitsForSave{false};  // a retry of a reload waiting for the save is armed
    std::atomic<int> m_iReloadSaveWaitSeconds{0};    // its pause, doubled at each failed try
    std::atomic<bool> m_bReloadWaitCritical{false};  // a critical reload is among those waiting
    std::atomic<uint64_t> m_iCriticalWaitStartMs{0}; // when it began to wait (KolderClock ms), 0: none
    bool m_bExitAfterInit;                   // end with a reload after the start-up steps
    bool m_bStartupComplete;                 // set with m_bStartupDone
    // Whether the absence of authentication servers was logged since servers were last found.
    std::atomic<bool> m_bNoAuthServerSaid{false};
    // IR codeset lists by codeset number, owned. A list is keyed by button: a slot whose extra is
    // 1 holds a malloc'd toggle text and its name the code (a basic codeset line); any other slot
    // holds an ImplAction of the codeset's implementation (not owned).
    hxc m_hxc_IrCodesets;
    // Set while a reload asked for by a peer's changed device list is on its way.
    bool m_bForeignReloadPending = false;

    // Start-up on batteries: only the first top-level Z-Wave network device, then the job loop.
    void RunOnBatteries();
    // Logs "JobHandler_Hubrix::Run <sStep> pMem %p/%d diff: %d" at level 10.
    void LogMemory(const char* sStep);
    // Logs every device and scene of the user data at level 9.
    void LogDevicesAndScenes();
    // Logs the "ready" summary line at level 3.
    void LogReady();
    // True when the user data reports a changed build.
    bool BuildChanged() const;
    // True when pDevice, just made by CreateDevice, is a device of the user data.
    bool NetworkDeviceCreated(Device_Basic* pDevice);

public:
    // Used by the request interface.
    //
    // Request handlers ("REQ handler" form): sParameters is the request's undecoded "parameters"
    // field, pParameters the other parameters (decoded; first match by name wins), sInputFormat the
    // "input_format" field. The handler puts a malloc'd answer (need not be NUL-terminated) in
    // pAnswer with its byte count in iAnswerLength, or leaves pAnswer null; sAnswerType comes in as
    // the requested "output_format" and the handler sets "text", "json", "xml", "html" or another
    // content type, or leaves it. Returns 1 when it answered (its own errors included), 0 when the
    // request is not handled (the client then gets nothing). The caller frees the answer.

    // Engine alarm posted when port 3480 cannot be bound: the web server is started again 10 s
    // later (RetryStartMongoose), and again after each failure, until it listens or the engine
    // quits. The engine's alarm dispatcher routes it; no data.
    static constexpr int ALARM_RETRY_MONGOOSE = 56;
    static constexpr int kRetryMongooseSeconds = 10;

    // Alarm ALARM_RETRY_MONGOOSE: stops the web server and starts it again (nothing while quitting).
    void RetryStartMongoose();

    // Stops the lighttpd web server that may hold port 3480: SIGTERM to the process whose id
    // "/var/run/lighttpd.pid" holds, only when "/proc/<id>/comm" names "lighttpd" (a stale pid
    // file never signals an unrelated process). True when a signal was sent.
    bool StopLighttpd();

    // The dispatcher of "/data_request": strips an "hx_" prefix from sId (in place), routes "hr_"
    // ids to the Lua handlers, answers "alive", "user_data", "reload", ... itself and calls the
    // handler the id names otherwise. The result is the handler's (1 answered, 0 not handled).
    // pConnection and pRequest may be null (handlers that need them are then not called).
    // pSharedAnswer, when given, may receive an answer that is shared and never changed (the held
    // user-data export) in place of pAnswer, which then stays null: the caller sends those bytes
    // as they stand instead of a copy of them.
    int HandleRequest(std::string& sId, const char* sParameters, hxc* pParameters, const char* sInputFormat,
                      char*& pAnswer, int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                      const mg_request_info* pRequest,
                      std::shared_ptr<const std::string>* pSharedAnswer = nullptr);

    // SetRequestAnswer, which request handlers use to set their answer, is NetworkHost's.

    // The request handlers of the table, in its order (REQ handler form).
    int REQ_StaticData(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                       int& iAnswerLength, std::string& sAnswerType);
    int REQ_Actions(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                    int& iAnswerLength, std::string& sAnswerType);
    int REQ_Invoke(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                   int& iAnswerLength, std::string& sAnswerType);
    int REQ_SData(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                  int& iAnswerLength, std::string& sAnswerType);
    int REQ_SUD(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                int& iAnswerLength, std::string& sAnswerType);
    int REQ_Status(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                   int& iAnswerLength, std::string& sAnswerType);
    int REQ_JobStatus(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                      int& iAnswerLength, std::string& sAnswerType);
    int REQ_CameraPort(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                       int& iAnswerLength, std::string& sAnswerType);
    int REQ_Device(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                   int& iAnswerLength, std::string& sAnswerType);
    int REQ_Room(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                 int& iAnswerLength, std::string& sAnswerType);
    int REQ_Scene(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                  int& iAnswerLength, std::string& sAnswerType);
    int REQ_IR(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
               int& iAnswerLength, std::string& sAnswerType);
    int REQ_DeviceIP(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                     int& iAnswerLength, std::string& sAnswerType);
    int REQ_File(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                 int& iAnswerLength, std::string& sAnswerType);
    int REQ_Lua(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                int& iAnswerLength, std::string& sAnswerType);
    int REQ_Action(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                   int& iAnswerLength, std::string& sAnswerType);
    // The workers of "action": one device (pDevice null: the controller), a comma list of device
    // numbers, whole categories. Each answers through pAnswer and returns 1.
    int REQ_Action(Device_Basic* pDevice, const char* sServiceId, const char* sAction, hxc* pParameters,
                   const char* sInputFormat, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType);
    int REQ_Action_Devices(const char* sServiceId, const char* sAction, const char* sDeviceList, hxc* pParameters,
                           const char* sInputFormat, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType);
    int REQ_Action_Category(const char* sServiceId, const char* sAction, const char* sCategoryList, hxc* pParameters,
                            const char* sInputFormat, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType);
    int REQ_VariableSet(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                        int& iAnswerLength, std::string& sAnswerType);
    int REQ_VariableGet(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                        int& iAnswerLength, std::string& sAnswerType);
    int REQ_VariableClear(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                          int& iAnswerLength, std::string& sAnswerType);
    int REQ_ObjectGet(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                      int& iAnswerLength, std::string& sAnswerType);
    int REQ_FindDevice(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                       int& iAnswerLength, std::string& sAnswerType);
    int REQ_ChildDevices(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                         int& iAnswerLength, std::string& sAnswerType);
    int REQ_ReSync(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                   int& iAnswerLength, std::string& sAnswerType);
    int REQ_UpdatePlugin(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                         int& iAnswerLength, std::string& sAnswerType);
    int REQ_Wget(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                 int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection);
    int REQ_FindUPnPDevices(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                            int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection);
    int REQ_StreamTunnel(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                         int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                         const mg_request_info* pRequest);
    int REQ_Relay(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                  int& iAnswerLength, std::string& sAnswerType);
    int REQ_HolePunching(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                         int& iAnswerLength, std::string& sAnswerType);
    int REQ_CameraLights(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                         int& iAnswerLength, std::string& sAnswerType);
    int REQ_IpRequests(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                       int& iAnswerLength, std::string& sAnswerType);
    int REQ_MasterRegistering(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                              int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection);
    int REQ_SlaveDataChanged(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                             int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection);
    int REQ_BlackListIp(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                        int& iAnswerLength, std::string& sAnswerType);
    int REQ_Provision(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                      int& iAnswerLength, std::string& sAnswerType);
    int REQ_LiveEnergyUsage(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                            int& iAnswerLength, std::string& sAnswerType);
    int REQTemperature(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                       int& iAnswerLength, std::string& sAnswerType);
    // Asks the relay script of the controller's own web server (port 80) to open a relay to
    // sIp (a dotted IPv4 address, optionally ":" and a port) and iPort, naming iDevice_Num when
    // above 0 and iTimeout (seconds) when above 0. True with sServer and iRelayPort set; false
    // with sError set, and nothing sent when the address or port does not pass the check. Blocks
    // up to 30 s; takes no lock.
    bool RelayInternal(const std::string& sIp, int iPort, std::string& sServer, int& iRelayPort, int iDevice_Num,
                       std::string& sError, int iTimeout);
    // Streams the answer of sUrl (http or https), status line and headers included, onto the
    // client's connection; without any answer the client gets a 404 head. iTimeout seconds for
    // the whole transfer, none when 0 or less (a client that stops reading still ends it).
    // Always 0 ("not handled": the request entry adds nothing).
    int wgetInternal(mg_connection* pConnection, const std::string& sUrl, const std::string& sUser,
                     const std::string& sPassword, int iTimeout);

    // The Lua request handlers: sId is the whole "hr_" id.
    int REQ_Handler(const char* sId, const char* sParameters, hxc* pParameters, const char* sInputFormat,
                    char*& pAnswer, int& iAnswerLength, std::string& sAnswerType);
    // Starts the shutdown watchdog thread (one at a time) and sets g_WatchDogFlag. bTrial: for a
    // reload's save before it decides whether to stop or to wait for the flash; such a start is
    // undone by WithdrawWatchDog. A start without it (a stop that goes on) is never undone in the
    // process (only CancelWatchDog ends it, for a process that outlives its engine object).
    static void StartWatchDog(bool bTrial = false);
    // Ends one trial start; the thread is cancelled and joined when no other trial and no stop
    // needs it, and g_WatchDogFlag cleared.
    static void WithdrawWatchDog();
    // Takes every deferred user-data write (alarm 152) still pending on the main alarm manager
    // and writes it now, oldest first, so that a stop never drops saved data.
    void WritePendingUserData();
    // True when the reload may go on: the user data is saved (or needs no save), "Variable" did
    // not come within the short wait, or a critical reload waited its bound; else arms the
    // reload's next try.
    bool SavedBeforeReload(const char* sReason, bool bCritical, std::string& sBusy);

    // Bodies of the engine's own alarm types.
    void AlarmGlobalLua();
    void AlarmSceneTimer(Timer* pTimer);
    void AlarmValidTime();
    void AlarmCheckTime();
    void AlarmUpnpSearch();
    void AlarmRegisterWithPeer(UPnPDevice* pPeer);
    // The address of a peer controller: its UPnP device's own, else that of the device standing
    // for it; empty when neither is known. Takes "Variable".
    std::string PeerIp(UPnPDevice* pPeer);
    void AlarmUpgradeDone();
    void AlarmResetTrip(Device_Basic* pDevice);
    void AlarmTripFilterEnd(Device_Basic* pDevice);
    void AlarmKeepAlive();

public:
    // Woken with every broadcast of m_condVariable. The long polls wait on it rather than on the
    // condition, so that one change lets them all go at once instead of one "Variable" take at a
    // time (see WakeSignal).
    WakeSignal m_signalVariables;
};
}  // namespace HX

#endif
