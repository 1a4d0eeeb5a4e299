#include "kolder_pthread_mutex_t.h"

kolder_pthread_mutex_t::kolder_pthread_mutex_t(const std::string& sName, bool bInit)
    : m_bInitialized(false),
      m_iLastLine(0),
      m_iFirstLine(0),
      m_iLastLockNum(0),
      m_mutex(),
      m_sLastFile("NONE"),
      m_sFirstFile("NONE"),
      m_thread(pthread_self()),
      m_sName(sName),
      m_iNumLocks(0),
      m_pthread_cond(nullptr)
{
    if (bInit)
        Init(nullptr, nullptr);
}

kolder_pthread_mutex_t::~kolder_pthread_mutex_t()
{
    if (m_bInitialized)
        pthread_mutex_destroy(&m_mutex);
}

int kolder_pthread_mutex_t::Init(pthread_mutexattr_t* pAttr, pthread_cond_t* pCond)
{
    if (m_bInitialized)
        return 0;
    int rc = pthread_mutex_init(&m_mutex, pAttr);
    m_bInitialized = true;
    m_pthread_cond = pCond;
    return rc;
}

void kolder_pthread_mutex_t::GetLastUser(std::string& sLastFile, int& iLastLine, std::string& sFirstFile,
                                         int& iFirstLine, pthread_t& thread, int& iLastLockNum)
{
    std::lock_guard<std::mutex> g(m_recordMutex);
    sLastFile = m_sLastFile;
    iLastLine = m_iLastLine;
    sFirstFile = m_sFirstFile;
    iFirstLine = m_iFirstLine;
    thread = m_thread;
    iLastLockNum = m_iLastLockNum;
}

void kolder_pthread_mutex_t::SetLastUser(const std::string& sFile, int iLine, pthread_t thread, int iLockNum)
{
    std::lock_guard<std::mutex> g(m_recordMutex);
    m_iLastLine = iLine;
    m_sLastFile = sFile;
    if (m_iNumLocks == 0)
    {
        m_iFirstLine = iLine;
        m_sFirstFile = sFile;
    }
    m_thread = thread;
    m_iLastLockNum = iLockNum;
}
