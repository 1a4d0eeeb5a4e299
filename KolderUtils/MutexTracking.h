// MutexTracking: the process-wide registry of tracked KolderLocks, by lock number.
//
// It holds pointers only; each lock registers itself when it is constructed and leaves when it is
// destroyed. "maplock" guards the map and is held only briefly, never while waiting for a guarded
// mutex. Every function is static and works on the one instance, created on first use.
#ifndef KOLDERUTILS_MUTEXTRACKING_H
#define KOLDERUTILS_MUTEXTRACKING_H

#include <atomic>
#include <map>

#include "kolder_pthread_mutex_t.h"

class KolderLock;

class MutexTracking
{
public:
    // The registry, created on first use under m_MutexForGetInstance.
    static MutexTracking* GetInstance();

    // Take and give back "maplock".
    static void Lock();
    static void UnLock();

    // Returns the next lock number and raises it; the caller holds "maplock".
    static int GetNextLock();

    // Stores pLock under iNum. Returns 0. The caller holds "maplock".
    static int AddToMap(int iNum, KolderLock* pLock);

    // Erases the entry with number iNum (the pointer is not compared). Returns 0, or -1 when the
    // number is not in the map. The caller holds "maplock".
    static int RemoveFromMap(int iNum, KolderLock* pLock);

    // Number of registered locks; the caller holds "maplock".
    static int GetSize();

    // The map itself; the caller holds "maplock" while using it.
    static std::map<int, KolderLock*>& GetMap();

    // Destroys the registry ("maplock", the map). No tracked lock may be alive or be constructed
    // meanwhile; the next GetInstance creates a fresh one.
    static void Delete();

    MutexTracking(const MutexTracking&) = delete;
    MutexTracking& operator=(const MutexTracking&) = delete;

private:
    MutexTracking();

    int m_iNextLockNum;
    std::map<int, KolderLock*> m_mapLocks;
    kolder_pthread_mutex_t m_Mutex;  // "maplock"

    static std::atomic<MutexTracking*> m_pMutexTracking;
    static kolder_pthread_mutex_t m_MutexForGetInstance;
};

#endif
