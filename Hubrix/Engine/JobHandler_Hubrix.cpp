#include "Engine/JobHandler_Hubrix.h"

#include <curl/curl.h>
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include "Bluetooth/Bluetooth.h"
#include "Devices/DelayedActionRequest.h"
#include "Devices/Device_Basic.h"
#include "Devices/PnPDefinition.h"
#include "Devices/PendingSubscription.h"
#include "Devices/UPnPDevice.h"
#include "Devices/System_Message.h"
#include "Engine/PendingAlarms.h"
#include "Devices/UPnPService.h"
#include "Engine/EngineGlobals.h"
#include "Engine/EngineJobListener.h"
#include "Engine/Device_Hubrix.h"
#include "FileUtils.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Insteon/Insteon.h"
#include "LoggerWrapper.h"
#include "Lua/HxImplementation.h"
#include "Lua/LuaInterface.h"
#include "USB_UIRT/USB_UIRT.h"
#include "UserData/Alert.h"
#include "UserData/Energy.h"
#include "UserData/RAServerSync.h"
#include "UserData/UserData.h"
#include "Web/hxvd.h"
#include "ZWave/ZWave.h"
#include "Zigbee/Zigbee.h"

namespace
{
// The plug-in server the engine talks to until the servers configuration names another.
const char* const kPluginServer = "plugins.example.invalid";
// The provisioning host until "ProvisionServer" of the settings names another.
const char* const kProvisionServer = "provision.example.invalid";
const char* const kCodesetServer = "codesets.example.invalid";

// atoi of a small identity file; 0 when it cannot be read.
int ReadNumberFile(const char* sPath)
{
    uint32_t iSize = 0;
    char* pBuffer = FileUtils::ReadFileIntoBuffer(sPath, iSize);
    if (!pBuffer)
        return 0;
    int iValue = atoi(pBuffer);
    free(pBuffer);
    return iValue;
}
}  // namespace

namespace HX
{
namespace
{
// The typed member that holds pNetwork goes back to null.
void ForgetNetwork(JobHandler_Hubrix& hx, const Network* pNetwork)
{
    if (pNetwork == hx.m_pZWave)
        hx.m_pZWave = nullptr;
    else if (pNetwork == hx.m_pInsteon)
        hx.m_pInsteon = nullptr;
    else if (pNetwork == hx.m_pZigbee)
        hx.m_pZigbee = nullptr;
    else if (pNetwork == hx.m_pBluetooth)
        hx.m_pBluetooth = nullptr;
    else if (pNetwork == hx.m_pUSB_UIRT)
        hx.m_pUSB_UIRT = nullptr;
    else if (pNetwork == hx.m_pGeneric_IP_Camera_Manager)
        hx.m_pGeneric_IP_Camera_Manager = nullptr;
}
}  // namespace

// The door's one shared helper lives with the engine's side of it (Network.h is a header alone).
bool Network::IsUnder(Device_Basic* pDevice, const Device_Hubrix* pNetworkDevice)
{
    Device_Basic* pTop = pDevice ? pDevice->m_pDevice_Basic_TopMost() : nullptr;
    return pTop && pNetworkDevice && pTop == pNetworkDevice->m_pDevice_Basic;
}

NetworkList JobHandler_Hubrix::Networks() const
{
    NetworkList networks;
    networks.Add(m_pZWave);
    networks.Add(m_pInsteon);
    networks.Add(m_pZigbee);
    networks.Add(m_pBluetooth);
    networks.Add(m_pUSB_UIRT);
    networks.Add(m_pGeneric_IP_Camera_Manager);
    return networks;
}

JobHandler_Hubrix::JobHandler_Hubrix(bool bExitAfterInit)
    : nsJobHandler::JobHandler(this),
      m_mutexVariable("Variable", false),
      m_iPK_AccessPoint(0),
      m_iPK_Account(0),
      m_iStartupTask_Download(-1),
      m_iNextServiceNum(1),
      m_iUpnpDiscoveryInterval(600),
      m_bStartupDone(false),
      m_bReloadPending(false),
      m_bNight(false),
      m_bUserDataReady(false),
      m_bUpnpDeviceAdded(false),
      m_bReprovision(false),
      m_bUpnpScanning(false),
      m_bNotifyForeignMasters(false),
      m_cIrLearning(0),
      m_tLastTimeCheck(0),
      m_iUpnpDeviceHandle(-1),
      m_iUpnpClientHandle(-1),
      m_pUserData(nullptr),
      m_pAlarmManager(nullptr),
      m_pAlarmManager2(nullptr),
      m_pLuaInterface_Global(nullptr),
      m_pRAServerSync(nullptr),
      m_pWebServer(nullptr),
      m_ZellConfig_Services("/etc/vesk/services.conf"),
      m_ZellConfig_Servers("/etc/vesk/servers.conf"),
      m_pZWave(nullptr),
      m_pInsteon(nullptr),
      m_pZigbee(nullptr),
      m_pBluetooth(nullptr),
      m_pUSB_UIRT(nullptr),
      m_pGeneric_IP_Camera_Manager(nullptr),
      m_pEnergy(nullptr),
      m_hxc_Device_Hubrix(&m_mutexVariable, false, 5),
      m_hxc_HxImplementation(&m_mutexVariable, false, 5),
      m_hxc_UPnPService(&m_mutexVariable, false, 5),
      m_hxc_RequestHandler(&m_mutexVariable, false, 5),
      m_hxc_StartupTasks(&m_mutexVariable, false, 5),
      m_hxc_Files(&m_mutexVariable, false, 5),
      m_hxc_Plugins(&m_mutexVariable, false, 5),
      m_hxc_IOPort_InUse(&m_mutexVariable, false, 5),
      m_hxc_StaticData(&m_mutexVariable, false, 5),
      m_hxc_UPnPDevice(&m_mutexVariable, false, 5),
      m_hxc_LuaInterface_Global(&m_mutexVariable, false, 5),
      m_hxc_System_Message(&m_mutexVariable, true, 5),
      m_hxc_PnPDefinitions(&m_mutexVariable, false, 5),
      m_iStatusState(1),
      m_iStatusDataVersion(0),
      m_szStatusText("Starting up, please wait..."),
      m_mutexSession("Session", false),
      m_bReloadCriticalOnly(false),
      m_bExitAfterInit(bExitAfterInit),
      m_bStartupComplete(false),
      m_hxc_IrCodesets(&m_mutexVariable, false, 5)
{
    // The process-wide lists of open files and of Lua interfaces are guarded by "Variable" too.
    hxc_FileBuffer.m_pMutex = &m_mutexVariable;
    hxc_File.m_pMutex = &m_mutexVariable;
    hxc_Inode_Size.m_pMutex = &m_mutexVariable;
    LuaInterface::m_hxc_LuaInterface.m_pMutex = &m_mutexVariable;

    // The engine runs its jobs one at a time on the thread of its job loop (the main thread).
    m_bMultiThreaded = false;
    free(g_pRootWebDirectory);
    g_pRootWebDirectory = strdup("/etc/vesk-hxdl/");
    free(g_pRootWebDirectory2);
    g_pRootWebDirectory2 = strdup("/etc/vesk-hx/");
    m_sPluginServer = kPluginServer;
    m_sPluginServer2 = kPluginServer;
    m_sProvisionServer = kProvisionServer;
    m_sCodesetServer = kCodesetServer;
    m_sCodesetServer2 = kCodesetServer;
    {
        // The settings may name other plug-in and provisioning hosts (a test's local servers among
        // them).
        ZellConfig settings("/etc/vesk/vesk.conf");
        const std::string sServer = settings.m_mapParameters_Find("PluginServer");
        const std::string sServer2 = settings.m_mapParameters_Find("PluginServer2");
        const std::string sProvisionServer = settings.m_mapParameters_Find("ProvisionServer");
        const std::string sCodesetServer = settings.m_mapParameters_Find("CodesetServer");
        const std::string sCodesetServer2 = settings.m_mapParameters_Find("CodesetServer2");
        if (!sCodesetServer.empty())
            m_sCodesetServer = sCodesetServer;
        if (!sCodesetServer2.empty())
            m_sCodesetServer2 = sCodesetServer2;
        if (!sServer.empty())
            m_sPluginServer = sServer;
        if (!sServer2.empty())
            m_sPluginServer2 = sServer2;
        if (!sProvisionServer.empty())
            m_sProvisionServer = sProvisionServer;
        // Event reporting is permitted unless the configuration turns it off.
        const std::string sPermissionsEvent = settings.m_mapParameters_Find("Permissions_Event");
        m_bPermissions_Event = sPermissionsEvent.empty() || atoi(sPermissionsEvent.c_str()) != 0;
    }

    m_pAlarmManager = new AlarmManager();
    m_pAlarmManager->Start(2, 1);
    m_pAlarmManager2 = new AlarmManager();
    m_pAlarmManager2->Start(2, 1);

    m_pRAServerSync = new RAServerSync(this);

    m_iPK_AccessPoint = ReadNumberFile("/etc/vesk/PK_AccessPoint");
    m_iPK_Account = ReadNumberFile("/etc/vesk/PK_Account");
    m_szUDN = "uuid:" + GenerateUUID(m_iPK_AccessPoint, 0, false);

    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::JobHandler_Hubrix");

    pthread_mutexattr_init(&m_attrVariable);
    pthread_mutexattr_settype(&m_attrVariable, PTHREAD_MUTEX_RECURSIVE);
    pthread_cond_init(&m_condVariable, nullptr);
    m_mutexVariable.Init(&m_attrVariable, &m_condVariable);
    m_mutexSession.Init(nullptr, nullptr);

    // Before any job: the job framework tells the engine about its jobs through this listener.
    EngineJobListener::Install();
    g_pJobHandler_Hubrix = this;
    m_pJobHandler_Hubrix = this;
}

// The ordered teardown. The user data is saved while the alarm managers still exist, and every
// deferred write still queued on the main manager is written before the managers go, so that a
// stop never drops saved data. The watchdog runs from early on: whatever blocks below, the
// process is gone within 7.1 s. A process that outlives the object cancels it at the end.
JobHandler_Hubrix::~JobHandler_Hubrix()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pthread_cond_broadcast(&m_condVariable);
    m_signalVariables.WakeAll();
    // No further engine or user-data alarm is delivered while the engine is torn down.
    m_pAlarmManager->m_bRunning = false;

    // Before the saves: a flash that stops answering holds the saving thread in the kernel, and
    // only the watchdog then ends the process. A stop without a reload (a start-up that failed)
    // has none yet.
    if (!g_WatchDogFlag)
        StartWatchDog();
    SavePendingSceneCommands();
    if (m_pUserData)
    {
        WritePendingUserData();
        // Written at once; a flash that refuses it is tried briefly, and the log says what is lost.
        m_pUserData->SaveForStop();
    }
    pLog->Write(10, "JobHandler_Hubrix::~JobHandler_Hubrix %p", static_cast<void*>(this));
    m_bQuit_set(true, "~JobHandler_Hubrix");

    m_pAlarmManager->Stop();
    m_pAlarmManager2->Stop();
    // A commit made above without the quit flag went to the deferred-write alarm: write it now.
    WritePendingUserData();
    StopThread(-1);
    StopMongoose();
    // The order of jobs and networks: the jobs end first (every one aborted, the done ones
    // deleted), the networks after them. Network objects that show their work as a listed job of
    // this handler (camera streams and archives) may outlive that job here: they keep its id with
    // the pointer and set it only while the handler still has it (SetJobStatus).
    WaitForJobsToFinish(true, 5);

    delete m_pRAServerSync;
    m_pRAServerSync = nullptr;
    pLog->Write(10, "JobHandler_Hubrix::~JobHandler_Hubrix jobs finished");

    // Each network is forgotten before it stops: whatever reaches the engine while a network
    // ends (a report, a scene's indicator) finds no network rather than one half gone.
    for (Network* pNetwork : Networks())
    {
        ForgetNetwork(*this, pNetwork);
        pNetwork->Shutdown();
    }
    delete m_pEnergy;
    m_pEnergy = nullptr;
    // Only now: the camera manager's ring-buffer readers run transfers until it is deleted, and
    // libcurl's shared state must outlive every transfer.
    curl_global_cleanup();
    json_object_put(m_pJson_RecordedActions);
    m_pJson_RecordedActions = nullptr;
    pLog->Write(10, "JobHandler_Hubrix::~JobHandler_Hubrix plugins finished");

    // An offline alert still waiting for its hour goes with the devices it is about; the manager
    // has stopped, so every record it still holds is ours.
    TakePendingAlarms(m_pAlarmManager, UserData::ALARM_COMM_FAILURE, nullptr, [](void* p) {
        if (auto* pRecord = static_cast<CommFailureRecord*>(p))
        {
            delete pRecord->m_pAlert;
            delete pRecord;
        }
    });
    TakePendingAlarms(m_pAlarmManager, ALARM_ACCEPT_SUBSCRIPTION, this,
                      [](void* p) { delete static_cast<PendingSubscription*>(p); });
    TakePendingAlarms(m_pAlarmManager, ALARM_DELAYED_ACTION, this,
                      [](void* p) { delete static_cast<DelayedActionRequest*>(p); });
    delete m_pAlarmManager;
    m_pAlarmManager = nullptr;
    delete m_pAlarmManager2;
    m_pAlarmManager2 = nullptr;
    delete m_pLuaInterface_Global;
    m_pLuaInterface_Global = nullptr;
    delete m_pLuaInterface_Pnp;
    m_pLuaInterface_Pnp = nullptr;
    for (int i = 0; i < m_hxc_PnPDefinitions.m_iCount; ++i)
        delete static_cast<PnPDefinition*>(m_hxc_PnPDefinitions.m_pPointers[i]);
    m_hxc_PnPDefinitions.Free(false);

    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        m_hxc_StartupTasks.Free(true);  // the task texts are strdup copies
        for (int i = 0; i < m_hxc_LuaInterface_Global.m_iCount; ++i)
            delete static_cast<LuaInterface*>(m_hxc_LuaInterface_Global.m_pPointers[i]);
        for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
            delete static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]);
        for (int i = 0; i < m_hxc_HxImplementation.m_iCount; ++i)
            delete static_cast<HxImplementation*>(m_hxc_HxImplementation.m_pPointers[i]);
        for (int i = 0; i < m_hxc_UPnPService.m_iCount; ++i)
            delete static_cast<UPnPService*>(m_hxc_UPnPService.m_pPointers[i]);
        // The static documents: the published static data holds its own references.
        for (int i = 0; i < m_hxc_StaticData.m_iCount; ++i)
            json_object_put(static_cast<json_object*>(m_hxc_StaticData.m_pPointers[i]));
        for (int i = 0; i < m_hxc_UPnPDevice.m_iCount; ++i)
            delete static_cast<UPnPDevice*>(m_hxc_UPnPDevice.m_pPointers[i]);
        for (int i = 0; i < m_hxc_RequestHandler.m_iCount; ++i)
            delete static_cast<LuaRequestHandler*>(m_hxc_RequestHandler.m_pPointers[i]);
        for (int i = 0; i < m_hxc_System_Message.m_iCount; ++i)
            delete static_cast<System_Message*>(m_hxc_System_Message.m_pPointers[i]);
        for (int i = 0; i < m_hxc_IrCodesets.m_iCount; ++i)
            FreeIrCodeset(static_cast<hxc*>(m_hxc_IrCodesets.m_pPointers[i]), true);
        m_hxc_LuaInterface_Global.Free(false);
        m_hxc_Device_Hubrix.Free(false);
        m_hxc_HxImplementation.Free(false);
        m_hxc_UPnPService.Free(false);
        m_hxc_StaticData.Free(false);
        m_hxc_UPnPDevice.Free(false);
        m_hxc_IrCodesets.Free(false);
        m_hxc_RequestHandler.Free(false);
        m_hxc_System_Message.Free(false);
        // The plug-in lists hold json-c references of records and file entries.
        for (hxc* pList : {&m_hxc_Plugins, &m_hxc_Files})
        {
            for (int i = 0; i < pList->m_iCount; ++i)
                json_object_put(static_cast<json_object*>(pList->m_pPointers[i]));
            pList->Free(false);
        }
    }

    delete m_pUserData;
    m_pUserData = nullptr;
    // After the user data: its devices point at these.
    for (int i = 0; i < m_hxc_UPnPDevice.m_iCount; ++i)
        delete static_cast<UPnPDevice*>(m_hxc_UPnPDevice.m_pPointers[i]);
    m_hxc_UPnPDevice.Free(false);

    free(g_pRootWebDirectory);
    g_pRootWebDirectory = nullptr;
    free(g_pRootWebDirectory2);
    g_pRootWebDirectory2 = nullptr;
    free(g_pDeviceDescription);
    pLog->Write(10, "JobHandler_Hubrix::~JobHandler_Hubrix finished web directory");
    pLog->Write(10, "JobHandler_Hubrix::~JobHandler_Hubrix upnp finished");
    g_pDeviceDescription = nullptr;
    g_iDeviceDescriptionSize = 0;

    // The lists outside the object must not keep a mutex that is about to go.
    hxc_FileBuffer.m_pMutex = nullptr;
    hxc_File.m_pMutex = nullptr;
    hxc_Inode_Size.m_pMutex = nullptr;
    LuaInterface::m_hxc_LuaInterface.m_pMutex = nullptr;
    if (g_pJobHandler_Hubrix == this)
        g_pJobHandler_Hubrix = nullptr;

    // The "Variable" mutex itself is destroyed with its member; its condition and attribute here.
    pthread_cond_destroy(&m_condVariable);
    pthread_mutexattr_destroy(&m_attrVariable);

    // A process that outlives its engine object must not be killed by the stop's watchdog, nor
    // keep its thread writing to a logger the process may free next.
    if (!g_bWatchDogUntilExit)
        CancelWatchDog();
}
}  // namespace HX
