// A minimal Z-Wave controller module at the far end of a pseudo-terminal pair, for the benchmarks
// that time the link against it: a thread reads what the host writes, cuts it into data frames
// (dropping the host's ACKs and any other single bytes) and writes back what the benchmark's
// answer function returns for each frame. Header only: every bench/*.cpp is its own program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench
{
class ZWaveModule
{
public:
    using Bytes = std::vector<uint8_t>;
    // The bytes to write back for one whole data frame of the host (SOF, length, ..., checksum);
    // nothing is written when it returns none.
    using Answer = std::function<Bytes(const Bytes& frame)>;

    // Opens sPath, the module's end of the pair, and starts answering on it.
    ZWaveModule(const std::string& sPath, Answer answer)
        : m_fd(open(sPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)), m_answer(std::move(answer))
    {
        m_thread = std::thread([this] { Loop(); });
    }

    ~ZWaveModule() { Stop(); }

    ZWaveModule(const ZWaveModule&) = delete;
    ZWaveModule& operator=(const ZWaveModule&) = delete;

    // Stops answering and closes the module's end; the benchmark calls it once its figures are
    // taken, before the link goes away.
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        m_bStop = true;
        m_thread.join();
        close(m_fd);
    }

private:
    void Loop()
    {
        Bytes stream;
        while (!m_bStop)
        {
            pollfd pfd = {m_fd, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0)
                continue;
            uint8_t buf[512];
            const ssize_t r = read(m_fd, buf, sizeof(buf));
            if (r <= 0)
                continue;
            stream.insert(stream.end(), buf, buf + r);
            while (!stream.empty())
            {
                if (stream[0] != 0x01)
                {
                    stream.erase(stream.begin());
                    continue;
                }
                if (stream.size() < 2 || stream.size() < size_t(stream[1]) + 2)
                    break;
                const Bytes frame(stream.begin(), stream.begin() + stream[1] + 2);
                stream.erase(stream.begin(), stream.begin() + long(frame.size()));
                const Bytes answer = m_answer(frame);
                if (!answer.empty() && write(m_fd, answer.data(), answer.size()) < 0)
                    return;
            }
        }
    }

    std::atomic<bool> m_bStop{false};
    int m_fd;
    Answer m_answer;
    std::thread m_thread;
};
}  // namespace bench
