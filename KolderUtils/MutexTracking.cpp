#include "MutexTracking.h"

std::atomic<MutexTracking*> MutexTracking::m_pMutexTracking{nullptr};
kolder_pthread_mutex_t MutexTracking::m_MutexForGetInstance("MutexTracking::GetInstance", true);

MutexTracking::MutexTracking() : m_iNextLockNum(1), m_Mutex("maplock", true) {}

MutexTracking* MutexTracking::GetInstance()
{
    MutexTracking* p = m_pMutexTracking.load(std::memory_order_acquire);
    if (p)
        return p;
    pthread_mutex_lock(&m_MutexForGetInstance.m_mutex);
    p = m_pMutexTracking.load(std::memory_order_relaxed);
    if (!p)
    {
        p = new MutexTracking();
        m_pMutexTracking.store(p, std::memory_order_release);
    }
    pthread_mutex_unlock(&m_MutexForGetInstance.m_mutex);
    return p;
}

void MutexTracking::Lock()
{
    pthread_mutex_lock(&GetInstance()->m_Mutex.m_mutex);
}

void MutexTracking::UnLock()
{
    pthread_mutex_unlock(&GetInstance()->m_Mutex.m_mutex);
}

int MutexTracking::GetNextLock()
{
    return GetInstance()->m_iNextLockNum++;
}

int MutexTracking::AddToMap(int iNum, KolderLock* pLock)
{
    GetInstance()->m_mapLocks[iNum] = pLock;
    return 0;
}

int MutexTracking::RemoveFromMap(int iNum, KolderLock* /*pLock*/)
{
    return GetInstance()->m_mapLocks.erase(iNum) ? 0 : -1;
}

int MutexTracking::GetSize()
{
    return int(GetInstance()->m_mapLocks.size());
}

std::map<int, KolderLock*>& MutexTracking::GetMap()
{
    return GetInstance()->m_mapLocks;
}

void MutexTracking::Delete()
{
    pthread_mutex_lock(&m_MutexForGetInstance.m_mutex);
    MutexTracking* p = m_pMutexTracking.exchange(nullptr);
    pthread_mutex_unlock(&m_MutexForGetInstance.m_mutex);
    delete p;  // the map empties and "maplock" is destroyed with it
}
