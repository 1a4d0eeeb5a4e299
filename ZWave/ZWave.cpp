#include "ZWave/ZWave.h"

#include "Job.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Manager/ZWaveJobHandler.h"

namespace HX
{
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
