#include "ZWave/ZWave.h"

#include <stdint.h>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Job.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveNumbers.h"

namespace HX
{
void ZWave::Shutdown()
{
    delete this;
}

bool ZWave::OwnsDevice(Device_Basic* pDevice) const
{
    return IsUnder(pDevice, m_pDevice_Hubrix);
}

bool ZWave::RemoveDevice(Device_Basic* pDevice, bool& bResult)
{
    Device_Hubrix* pCompanion = pDevice ? pDevice->m_pDevice_Hubrix : nullptr;
    if (!pCompanion || !pCompanion->m_pZWaveNode || !OwnsDevice(pDevice))
        return false;
    bResult = pCompanion->m_pZWaveNode->ReceivedMessage_Remove(nullptr);
    return true;
}

void ZWave::ShowRunning(bool bRunning)
{
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->SetBlinking(bRunning ? 1 : 0, 0);
}

void ZWave::ClearComPort()
{
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->ClearComPort();
}

void ZWave::ShowSceneActive(int iScene_Num)
{
    // The alarm carries the scene's number, looked up when it fires: the scene may be deleted
    // before that.
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->PostAlarm(0, ZWAVE_ALARM_SCENE_ACTIVE, reinterpret_cast<void*>(intptr_t(iScene_Num)),
                                      false);
}

int ZWave::NetworkStatus()
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    return h ? int(h->m_eZWaveStatus) : 0;
}

void ZWave::SetJobCallback(int iJobID, int iCallback)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h || iJobID == 0)
        return;
    // The job may run on the manager's thread meanwhile; the manager's job mutex keeps it listed
    // (or among the finished jobs) while its number is given.
    KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
    nsJobHandler::Job* pJob = h->FindJob(iJobID);
    if (!pJob)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWave::SetJobCallback no job %d for callback %d", iJobID, iCallback);
        return;
    }
    pJob->m_iCallback_set(iCallback);
}
}  // namespace HX
