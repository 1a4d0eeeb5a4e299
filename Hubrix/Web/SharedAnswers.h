// SharedAnswers: one build of an answer for every request of the same form that waits for it.
//
// Clients poll the same status and data answers all the time, and one change releases many parked
// long polls at once. Built one request at a time, each answer is the same bytes built again
// under "Variable" while the others wait for that lock. Here a request takes the answer of a build
// that began after the request itself arrived, whichever request ran it. Such an answer has read
// the state no earlier than the request would have on its own, so sharing never hands out a stale
// answer, and no change has to invalidate anything: nothing is kept between requests. A build
// already running when a request arrives may have read the state before the request came, so
// that request waits for the next build, which then serves every request that arrived meanwhile.
// Builds of one form run one after another; different forms do not wait for each other.
//
// The caller must hold no lock that a build takes: a request waits here for another request's
// build. The request parser calls the handlers holding nothing; other callers build alone.
#ifndef HUBRIX_WEB_SHAREDANSWERS_H
#define HUBRIX_WEB_SHAREDANSWERS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace HX
{
class SharedAnswers
{
public:
    // One built answer: the handler's result, the answer's bytes and its type.
    struct Answer
    {
        int iResult = 0;
        bool bText = false;  // an answer was set (it may be empty)
        std::string sText;
        std::string sType;
    };
    using Build = std::function<Answer()>;

    SharedAnswers() = default;
    SharedAnswers(const SharedAnswers&) = delete;
    SharedAnswers& operator=(const SharedAnswers&) = delete;

    // The answer of the form sKey from a build that began after this call began: run by this call
    // (fnBuild) or by a concurrent call of the same form. sKey must name everything the answer
    // depends on besides the state fnBuild reads. A build that throws answers with result 0.
    std::shared_ptr<const Answer> Get(const std::string& sKey, const Build& fnBuild);

    // How many builds have run since construction, and how many forms have a build running or
    // waiting (0 once every build has ended: nothing is held between requests).
    unsigned long Builds() const;
    size_t FormsInFlight() const;
    // How many calls of the form sKey wait for a build that has not ended (the running one or the next).
    int CallsInFlight(const std::string& sKey) const;

    // Marks the calling thread, for the life of the object, as one that holds no lock when it
    // calls a handler (a web-server worker in the request parser): only such threads share.
    class ThreadScope
    {
    public:
        ThreadScope();
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

    private:
        bool m_bWas;
    };
    // True inside a ThreadScope of the calling thread.
    static bool MayShare();

private:
    // The requests that one build serves. Its first request (the leader) runs the build once the
    // build before it has ended; the others wait for its end. They wait on a flag of their own, not
    // on a condition of m_mutex: one build's end lets all of them go at once, where a condition
    // would hand them the mutex back one after another.
    struct Batch
    {
        bool bStarted = false;  // the leader may build (under m_mutex)
        int iRequests = 1;      // the requests it serves, its leader included (under m_mutex)
        std::condition_variable startCond;
        std::atomic<uint32_t> iDone{0};  // 1 once pAnswer is set; never changes again
        std::shared_ptr<const Answer> pAnswer;
    };
    struct Form
    {
        std::shared_ptr<Batch> pRunning;  // being built; it may have read the state before a newcomer came
        std::shared_ptr<Batch> pNext;     // collecting the requests that came during pRunning's build
    };

    // Runs fnBuild for pBatch, the running batch of the form sKey, and stores its answer; then
    // makes the batch that gathered meanwhile the running one, or forgets the form when none did.
    // Called with the lock held, which is given up during the build and is free on return. Wakes
    // pBatch's requests and the leader of the batch that started.
    void RunBuild(std::unique_lock<std::mutex>& lock, const std::string& sKey, const std::shared_ptr<Batch>& pBatch,
                  const Build& fnBuild);

    mutable std::mutex m_mutex;  // a leaf: no other lock is taken while it is held
    std::map<std::string, Form> m_mapForms;
    unsigned long m_iBuilds = 0;
};
}  // namespace HX

#endif
