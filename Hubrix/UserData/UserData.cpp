#include "UserData/UserData.h"

#include <json-c/json.h>
#include <net/if.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "UserData/Scene.h"

namespace HX
{
namespace
{
// The three polled versions start from the clock, so that a client that kept a version across a
// restart of the engine does not take the new document for the one it has.
int32_t VersionSeed()
{
    return int32_t((KolderClock::Now() % 1000000) * 1000);
}

kolder_pthread_mutex_t* MutexOf(JobHandler_Hubrix* pEngine, UserData::NoEngine* pNoEngine)
{
    return pEngine ? &pEngine->m_mutexVariable : &pNoEngine->m_mutexVariable;
}

void ReadMac(unsigned char* pMac)
{
    memset(pMac, 0, 6);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    strncpy(ifr.ifr_name, "eth0", IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFHWADDR, &ifr) == 0)
        memcpy(pMac, ifr.ifr_hwaddr.sa_data, 6);
    close(fd);
}
}  // namespace

UserData::NoEngine::NoEngine() : m_mutexVariable("Variable", false)
{
    pthread_mutexattr_init(&m_attr);
    pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_cond_init(&m_cond, nullptr);
    m_mutexVariable.Init(&m_attr, &m_cond);
}

UserData::NoEngine::~NoEngine()
{
    m_AlarmManager.Stop();
    pthread_cond_destroy(&m_cond);
    pthread_mutexattr_destroy(&m_attr);
}

UserData::UserData(JobHandler_Hubrix* pJobHandler_Hubrix)
    : m_pNoEngine(pJobHandler_Hubrix ? nullptr : new NoEngine),
      m_iPK_AccessPoint(0),
      m_iPK_Section_Next(1),
      m_iPK_Room_Next(1),
      m_iDevice_Num_Next(1),
      m_iDevice_Num_Max(1),
      m_iScene_Num_Next(1),
      m_iDataVersion_UserData(VersionSeed()),
      m_iDataVersion_Variables(m_iDataVersion_UserData),
      m_iDataVersion_Variables_Short(m_iDataVersion_UserData),
      m_iDataVersion_Static(0),
      m_iModel(0),
      m_tLoadTime(int32_t(KolderClock::Now())),
      m_bZWave_Heal(false),
      m_bSecureUnit(false),
      m_cHouseMode(0),
      m_hxc_Device_Basic(MutexOf(pJobHandler_Hubrix, m_pNoEngine.get()), false, 50),
      m_hxc_Scene(MutexOf(pJobHandler_Hubrix, m_pNoEngine.get()), false, 20),
      m_hxc_Event(MutexOf(pJobHandler_Hubrix, m_pNoEngine.get()), false, 20),
      m_hxc_Room(MutexOf(pJobHandler_Hubrix, m_pNoEngine.get()), false, 10),
      m_hxc_Section(MutexOf(pJobHandler_Hubrix, m_pNoEngine.get()), false, 5),
      m_hxc_Remote(MutexOf(pJobHandler_Hubrix, m_pNoEngine.get()), false, 5),
      m_hxc_ForeignQuelo(MutexOf(pJobHandler_Hubrix, m_pNoEngine.get()), false, 5),
      m_pJson_Root(nullptr),
      m_pJson_Devices(nullptr),
      m_pJson_Scenes(nullptr),
      m_pJson_Static(json_object_new_object()),
      m_pJson_StaticData(json_object_new_array()),
      m_pJson_Short(json_object_new_object()),
      m_bDirty(false),
      m_bFahrenheit(true),
      m_bBuildChanged(false),
      m_bNetPnP(true),
      m_bDeviceNumChanged(false),
      m_pJobHandler(pJobHandler_Hubrix),
      m_fLongitude(0),
      m_fLatitude(0),
      m_pStaticText(nullptr),
      m_iStaticTextLen(0),
      m_pMem_Start(static_cast<char*>(sbrk(0)))
{
    memset(m_acGeneratedScenes, 0, sizeof(m_acGeneratedScenes));
    json_object_object_add(m_pJson_Static, "static_data", m_pJson_StaticData);
    json_object_object_add(m_pJson_Short, "full", json_object_new_int(1));
    ReadMac(m_acMAC);
}

UserData::~UserData()
{
    CommitToDatabase(true, false);
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    for (int i = 0; i < m_hxc_Device_Basic.m_iCount; ++i)
        delete static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
    m_hxc_Device_Basic.Free(false);
    for (int i = 0; i < m_hxc_Scene.m_iCount; ++i)
        delete static_cast<Scene*>(m_hxc_Scene.m_pPointers[i]);
    m_hxc_Scene.Free(false);
    // Triggers and peer controllers are owned by their own components, which empty these lists
    // before the user data goes; only the slots are left to release here.
    m_hxc_Event.Free(false);
    m_hxc_ForeignQuelo.Free(false);
    free(m_pStaticText);
    m_pStaticText = nullptr;
    if (m_pJson_Root)
        json_object_put(m_pJson_Root);
    json_object_put(m_pJson_Static);
    json_object_put(m_pJson_Short);
    lock.Release();
    // Alarms of a user data on its own may still be pending; their data is ours to release.
    if (m_pNoEngine)
    {
        m_pNoEngine->m_AlarmManager.Stop();
        KolderLock alarms(&m_pNoEngine->m_AlarmManager.m_AlarmMutex);
        for (AlarmInfo& info : m_pNoEngine->m_AlarmManager.m_listAlarmInfo)
        {
            if (info.m_pAlarmEvent == this && info.m_iType == ALARM_WRITE && info.m_pData)
            {
                UserDataWriteRecord* pRecord = static_cast<UserDataWriteRecord*>(info.m_pData);
                free(pRecord->m_pData);
                delete pRecord;
            }
        }
        m_pNoEngine->m_AlarmManager.m_listAlarmInfo.clear();
    }
}

kolder_pthread_mutex_t* UserData::MutexVariable()
{
    return MutexOf(m_pJobHandler, m_pNoEngine.get());
}

AlarmManager* UserData::GetAlarmManager()
{
    return m_pJobHandler ? m_pJobHandler->m_pAlarmManager : &m_pNoEngine->m_AlarmManager;
}

bool UserData::EngineQuit()
{
    return m_pJobHandler ? bool(m_pJobHandler->m_bQuit) : m_pNoEngine->m_bQuit;
}

bool UserData::EngineReady()
{
    return m_pJobHandler ? m_pJobHandler->m_bUserDataReady : m_pNoEngine->m_bUserDataReady;
}

void* UserData::MemBreak(int& iDiff)
{
    char* p = static_cast<char*>(sbrk(0));
    iDiff = int(p - m_pMem_Start);
    return p;
}
}  // namespace HX
