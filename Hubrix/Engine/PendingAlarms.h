// Taking back the data of alarms that will never be delivered: at teardown, what is still pending
// in a stopped alarm manager was posted by its owners, and its data would otherwise be lost.
#ifndef HUBRIX_ENGINE_PENDINGALARMS_H
#define HUBRIX_ENGINE_PENDINGALARMS_H

#include "AlarmManager.h"
#include "KolderLock.h"

namespace HX
{
// Removes every pending alarm of type iType (for pReceiver; any receiver when null) from the
// manager and hands its data to release, in the order they were posted.
template <class Release>
void TakePendingAlarms(AlarmManager* pManager, int iType, AlarmEvent* pReceiver, Release release)
{
    if (!pManager)
        return;
    KolderLock lock(&pManager->m_AlarmMutex, __FILE__, __LINE__);
    auto& alarms = pManager->m_listAlarmInfo;
    for (auto it = alarms.begin(); it != alarms.end();)
    {
        if (it->m_iType != iType || (pReceiver && it->m_pAlarmEvent != pReceiver))
        {
            ++it;
            continue;
        }
        void* pData = it->m_pData;
        it = alarms.erase(it);
        release(pData);
    }
}
}  // namespace HX

#endif
