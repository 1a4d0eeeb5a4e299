// WakeSignal: wakes every thread waiting for a change, none of which has a mutex to take again.
//
// A condition variable hands its waiters back their mutex one at a time: when one change releases
// a hundred waiters, each must be scheduled in turn to take and give back the mutex before the
// next can, and on a busy machine that queue alone takes tens of milliseconds. Waiters here only
// watch a change counter (a futex), so one wake-up lets them all run at once; each then looks at
// the state it waits on under whatever lock that state needs, in parallel with the others.
//
// The counter is read when a Waiter is made, before the waiter looks at the state: a change that
// comes after that look raises the counter, and the wait then ends at once. A move of KolderClock
// (tests) wakes every waiter too, as it wakes condition waits, so that each sees its deadline.
#ifndef KOLDERUTILS_WAKESIGNAL_H
#define KOLDERUTILS_WAKESIGNAL_H

#include <time.h>

#include <atomic>
#include <cstdint>

class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Called after the state changed: ends every wait of a Waiter made before the call.
    void WakeAll();

    // One thread's wait, registered from its construction (make it before looking at the state)
    // until its destruction. The signal must outlive it.
    class Waiter
    {
    public:
        explicit Waiter(WakeSignal& signal);
        ~Waiter();
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;

        // Waits until WakeAll has been called since the construction or the last Wait, or until
        // KolderClock::Milliseconds() reaches iDeadlineMs (a span: a setting of the wall clock
        // changes nothing). Returns 0 when woken, ETIMEDOUT when the deadline has passed. Look at
        // the state again after a 0: a move of the test clock wakes too.
        int Wait(uint64_t iDeadlineMs);

    private:
        WakeSignal& m_signal;
        uint32_t m_iSeen;
    };

    // The two system calls beneath, for a flag of one's own that waiters must see without a mutex:
    // FutexWait sleeps while word still holds iSeen, at most pTimeout (relative; null: no bound),
    // and may return early (a signal, a spurious wake): look at the word again. FutexWakeAll wakes
    // every thread sleeping on word; change the word first.
    static void FutexWait(std::atomic<uint32_t>& word, uint32_t iSeen, const timespec* pTimeout);
    static void FutexWakeAll(std::atomic<uint32_t>& word);

private:
    std::atomic<uint32_t> m_iGeneration{0};  // raised by every WakeAll; the futex word
    std::atomic<int> m_iWaiters{0};          // Waiters alive: WakeAll skips the system call without
    int m_iClockListener;
};

#endif
