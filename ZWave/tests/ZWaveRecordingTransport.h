// A Z-Wave transport for link tests that keeps what arrives instead of parsing it, so the bytes on
// the line can be checked without the link's parser.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ZWave/Link/ZWaveSerial_CSerial.h"

namespace zwtest
{
class RecordingTransport : public HX::ZWaveSerial_CSerial
{
public:
    using HX::ZWaveSerial_CSerial::ZWaveSerial_CSerial;

    void ReceiveData() override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_received.insert(m_received.end(), m_pReceiveBuffer, m_pReceiveBuffer + m_iBytesHeld);
        m_iBytesHeld = 0;
        m_iFreeSpace = kReceiveBufferSize;
    }

    // Waits up to iTimeoutMs for at least iCount bytes; returns what came.
    std::vector<uint8_t> Received(size_t iCount, int iTimeoutMs)
    {
        for (int i = 0; i < iTimeoutMs / 10; ++i)
        {
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (m_received.size() >= iCount)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard<std::mutex> g(m_mutex);
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::vector<uint8_t> m_received;
};
}  // namespace zwtest
