// The link on the controller peer's line for the peer tests: what it would hand to the manager is
// kept for the test, which takes it with Next.
#ifndef ZWAVE_TESTS_ZWAVETAPLINK_H
#define ZWAVE_TESTS_ZWAVETAPLINK_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"

namespace zwtest
{
class TapLink : public HX::ZWaveSerial_CSerial
{
public:
    using ZWaveSerial_CSerial::ZWaveSerial_CSerial;
    ~TapLink() override
    {
        Disconnect();
        for (HX::ZWaveFrame* p : m_dequeFrames)
            delete p;
    }

    // The next frame handed over, waiting up to iMs; null when none came.
    HX::ZWaveFrame* Next(int iMs)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Cond.wait_for(lock, std::chrono::milliseconds(iMs), [this] { return !m_dequeFrames.empty(); });
        if (m_dequeFrames.empty())
            return nullptr;
        HX::ZWaveFrame* p = m_dequeFrames.front();
        m_dequeFrames.pop_front();
        return p;
    }

protected:
    void GiveToManager(HX::ZWaveFrame* pFrame) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_dequeFrames.push_back(pFrame);
        m_Cond.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::deque<HX::ZWaveFrame*> m_dequeFrames;
};

}  // namespace zwtest

#endif
