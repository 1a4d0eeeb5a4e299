#include "Web/SharedAnswers.h"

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
    form.iUsers++;
    std::shared_ptr<Batch> pBatch, pStarted;
    if (!form.pRunning)
    {
        // Nothing is being built: build at once.
        pBatch = std::make_shared<Batch>();
        pBatch->bStarted = true;
        form.pRunning = pBatch;
        pStarted = RunBuild(lock, form, pBatch, fnBuild);
    }
    else if (!form.pNext)
    {
        // The running build may have read the state before this call: lead the next one, which
        // serves every request that comes until it starts.
        pBatch = std::make_shared<Batch>();
        form.pNext = pBatch;
        pBatch->startCond.wait(lock, [&] { return pBatch->bStarted; });
        pStarted = RunBuild(lock, form, pBatch, fnBuild);
    }
    else
    {
        pBatch = form.pNext;
        pBatch->doneCond.wait(lock, [&] { return pBatch->bDone; });
    }
    std::shared_ptr<const Answer> pAnswer = pBatch->pAnswer;
    if (--form.iUsers == 0)
        m_mapForms.erase(sKey);
    lock.unlock();
    // Woken once the lock is free, so they need not wait for it at once.
    if (pStarted)
    {
        pBatch->doneCond.notify_all();
        if (pStarted != pBatch)
            pStarted->startCond.notify_one();
    }
    return pAnswer;
}

std::shared_ptr<SharedAnswers::Batch> SharedAnswers::RunBuild(std::unique_lock<std::mutex>& lock, Form& form,
                                                              const std::shared_ptr<Batch>& pBatch,
                                                              const Build& fnBuild)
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
    pBatch->bDone = true;
    // The batch that gathered meanwhile starts now: its requests all came after this build began.
    form.pRunning = form.pNext;
    form.pNext.reset();
    if (!form.pRunning)
        return pBatch;
    form.pRunning->bStarted = true;
    return form.pRunning;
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
    return it == m_mapForms.end() ? 0 : it->second.iUsers;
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
