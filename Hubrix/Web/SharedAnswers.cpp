#include "Web/SharedAnswers.h"

#include "WakeSignal.h"

namespace
{
thread_local bool t_bMayShare = false;
}

namespace HX
{
std::shared_ptr<const SharedAnswers::Answer> SharedAnswers::Get(const std::string& sKey, const Build& fnBuild)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Form& form = m_mapForms[sKey];  // map nodes stay put while others are added or erased
    std::shared_ptr<Batch> pBatch;
    if (!form.pRunning)
    {
        // Nothing is being built: build at once.
        pBatch = std::make_shared<Batch>();
        pBatch->bStarted = true;
        form.pRunning = pBatch;
        RunBuild(lock, sKey, pBatch, fnBuild);
    }
    else if (!form.pNext)
    {
        // The running build may have read the state before this call: lead the next one, which
        // serves every request that comes until it starts. The form stays while it waits.
        pBatch = std::make_shared<Batch>();
        form.pNext = pBatch;
        pBatch->startCond.wait(lock, [&] { return pBatch->bStarted; });
        RunBuild(lock, sKey, pBatch, fnBuild);
    }
    else
    {
        pBatch = form.pNext;
        pBatch->iRequests++;
        lock.unlock();
        while (pBatch->iDone.load(std::memory_order_acquire) == 0)
            WakeSignal::FutexWait(pBatch->iDone, 0, nullptr);
    }
    return pBatch->pAnswer;
}

void SharedAnswers::RunBuild(std::unique_lock<std::mutex>& lock, const std::string& sKey,
                             const std::shared_ptr<Batch>& pBatch, const Build& fnBuild)
{
    ++m_iBuilds;
    lock.unlock();
    auto pBuilt = std::make_shared<Answer>();
    try
    {
        *pBuilt = fnBuild();
    }
    catch (...)
    {
        *pBuilt = Answer();
    }
    lock.lock();
    pBatch->pAnswer = pBuilt;
    // The batch that gathered meanwhile starts now: its requests all came after this build began.
    auto it = m_mapForms.find(sKey);
    Form& form = it->second;
    std::shared_ptr<Batch> pStarted = std::move(form.pNext);
    form.pNext.reset();
    form.pRunning = pStarted;
    if (pStarted)
        pStarted->bStarted = true;
    else
        m_mapForms.erase(it);
    lock.unlock();
    // Woken once the lock is free, so the next leader need not wait for it at once.
    pBatch->iDone.store(1, std::memory_order_release);
    if (pBatch->iRequests > 1)
        WakeSignal::FutexWakeAll(pBatch->iDone);
    if (pStarted)
        pStarted->startCond.notify_one();
}

unsigned long SharedAnswers::Builds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iBuilds;
}

size_t SharedAnswers::FormsInFlight() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mapForms.size();
}

int SharedAnswers::CallsInFlight(const std::string& sKey) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapForms.find(sKey);
    if (it == m_mapForms.end())
        return 0;
    const Form& form = it->second;
    return (form.pRunning ? form.pRunning->iRequests : 0) + (form.pNext ? form.pNext->iRequests : 0);
}

SharedAnswers::ThreadScope::ThreadScope() : m_bWas(t_bMayShare)
{
    t_bMayShare = true;
}

SharedAnswers::ThreadScope::~ThreadScope()
{
    t_bMayShare = m_bWas;
}

bool SharedAnswers::MayShare()
{
    return t_bMayShare;
}
}  // namespace HX
