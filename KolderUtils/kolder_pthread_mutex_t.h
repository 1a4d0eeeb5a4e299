// kolder_pthread_mutex_t: a named POSIX mutex that remembers who took it last.
//
// Every shared structure is guarded by one of these and taken through KolderLock, which fills in
// the user records below. The mutex is recursive when its owner passes a recursive attribute to
// Init(); a condition variable passed to Init() serves KolderLock's condition waits.
#ifndef KOLDERUTILS_KOLDER_PTHREAD_MUTEX_T_H
#define KOLDERUTILS_KOLDER_PTHREAD_MUTEX_T_H

#include <pthread.h>

#include <mutex>
#include <string>

class kolder_pthread_mutex_t
{
public:
    // Names the mutex; with bInit calls Init(nullptr, nullptr) at once (a plain, non-recursive
    // mutex without a condition variable). Otherwise the owner calls Init() before first use.
    kolder_pthread_mutex_t(const std::string& sName, bool bInit);

    // Destroys the pthread mutex when it was initialised. No lock may be held on it.
    virtual ~kolder_pthread_mutex_t();

    kolder_pthread_mutex_t(const kolder_pthread_mutex_t&) = delete;
    kolder_pthread_mutex_t& operator=(const kolder_pthread_mutex_t&) = delete;

    // Initialises the pthread mutex with pAttr (may be null) and keeps pCond (may be null; not
    // owned, must outlive the mutex). Returns pthread_mutex_init's result; a second call returns 0
    // and changes nothing.
    int Init(pthread_mutexattr_t* pAttr, pthread_cond_t* pCond);

    // Copies the user records below consistently; safe from a thread that does not hold the mutex.
    void GetLastUser(std::string& sLastFile, int& iLastLine, std::string& sFirstFile, int& iFirstLine,
                     pthread_t& thread, int& iLastLockNum);

    // Records the taker; called by KolderLock while it holds the mutex.
    void SetLastUser(const std::string& sFile, int iLine, pthread_t thread, int iLockNum);

    bool m_bInitialized;
    int m_iLastLine;       // line of the last taker; 0 at first
    int m_iFirstLine;      // line of the outermost hold; 0 at first
    int m_iLastLockNum;    // tracking number of the last taker; 0 at first
    pthread_mutex_t m_mutex;
    std::string m_sLastFile;   // "NONE" at first
    std::string m_sFirstFile;  // "NONE" at first
    pthread_t m_thread;        // last taker; the constructing thread at first
    std::string m_sName;
    int m_iNumLocks;           // holds outstanding; changed only by a holder
    pthread_cond_t* m_pthread_cond;

private:
    // The user records are written by the holder but read by a thread that failed to get the
    // mutex (for its report); this guards the strings so such a read never sees one half-written.
    std::mutex m_recordMutex;
};

#endif
