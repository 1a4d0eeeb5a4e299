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
#include "UserData/Event.h"
#include "UserData/ForeignQuelo.h"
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

UserData::UserData(JobHandler_Hubrix* pJobHandler_Hubrix)
    : m_iPK_AccessPoint(0),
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
      m_hxc_Device_Basic(&pJobHandler_Hubrix->m_mutexVariable, false, 50),
      m_hxc_Scene(&pJobHandler_Hubrix->m_mutexVariable, false, 20),
      m_hxc_Event(&pJobHandler_Hubrix->m_mutexVariable, false, 20),
      m_hxc_Room(&pJobHandler_Hubrix->m_mutexVariable, false, 10),
      m_hxc_Section(&pJobHandler_Hubrix->m_mutexVariable, false, 5),
      m_hxc_Remote(&pJobHandler_Hubrix->m_mutexVariable, false, 5),
      m_hxc_ForeignQuelo(&pJobHandler_Hubrix->m_mutexVariable, false, 5),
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
    SetLive(this, true);
}

UserData::~UserData()
{
    // The saves that alarms handed over first (a deferred write's copy is in none of the others);
    // the watchdog's last words name what these saves could not write (a flash that stopped
    // answering holds them in the kernel): forgotten only once they are done, before anything goes.
    m_saveThread.Stop();
    CommitToDatabase(true, false);
    SetLive(this, false);
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    DeleteDevicesAndScenes();
    // The triggers are the user data's; the variables that hooked them went with the devices.
    Event::DeleteAll(m_hxc_Event);
    for (int i = 0; i < m_hxc_ForeignQuelo.m_iCount; ++i)
        delete static_cast<ForeignQuelo*>(m_hxc_ForeignQuelo.m_pPointers[i]);
    m_hxc_ForeignQuelo.Free(false);
    free(m_pStaticText);
    m_pStaticText = nullptr;
    Device_Basic::HoldJson(m_pJson_Devices, nullptr);
    Device_Basic::HoldJson(m_pJson_Scenes, nullptr);
    if (m_pJson_Root)
        json_object_put(m_pJson_Root);
    json_object_put(m_pJson_Static);
    json_object_put(m_pJson_Short);
}

kolder_pthread_mutex_t* UserData::MutexVariable()
{
    return &m_pJobHandler->m_mutexVariable;
}

AlarmManager* UserData::GetAlarmManager()
{
    return m_pJobHandler->m_pAlarmManager;
}

bool UserData::EngineQuit()
{
    return m_pJobHandler->m_bQuit;
}

bool UserData::EngineReady()
{
    return m_pJobHandler->m_bUserDataReady;
}

Device_Basic* UserData::m_hxc_Device_Basic_Find(int iDevice_Num)
{
    return static_cast<Device_Basic*>(m_hxc_Device_Basic.GetInt(iDevice_Num));
}

void* UserData::MemBreak(int& iDiff)
{
    char* p = static_cast<char*>(sbrk(0));
    iDiff = int(p - m_pMem_Start);
    return p;
}
}  // namespace HX
