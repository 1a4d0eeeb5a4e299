// Shared pieces of the Insteon link tests: a job handler that keeps the frames routed to it, and a
// link whose raw writes are recorded and whose receive buffer the test fills.
#ifndef INSTEON_TESTS_INSTEONTESTSUPPORT_H
#define INSTEON_TESTS_INSTEONTESTSUPPORT_H

#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonSerial.h"

using Bytes = std::vector<unsigned char>;

class KeepingHandler : public HX::InsteonJobHandler
{
public:
    KeepingHandler() : HX::InsteonJobHandler(nullptr) {}
    ~KeepingHandler() override
    {
        m_mapInsteonNode.clear();  // the tests' own nodes
        for (HX::InsteonFrame* p : m_frames)
            delete p;
    }
    void ReceivedFrame(HX::InsteonFrame* pFrame) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_frames.push_back(pFrame);
    }
    void FailedToReceiveFrame() override { ++m_iFailed; }
    std::vector<unsigned char> Commands()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<unsigned char> v;
        for (HX::InsteonFrame* p : m_frames)
            v.push_back(p->GetCommandID());
        return v;
    }
    std::mutex m_mutex;
    std::vector<HX::InsteonFrame*> m_frames;
    std::atomic<int> m_iFailed{0};
};

class RecordingLink : public HX::InsteonSerial
{
public:
    using HX::InsteonSerial::InsteonSerial;
    using HX::InsteonSerial::Send;
    int Send(const unsigned char* pBuffer, int iLength) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_writes.emplace_back(pBuffer, pBuffer + iLength);
        return iLength;
    }
    // What the receive thread does after a read: append, then parse.
    void Feed(const Bytes& bytes)
    {
        unsigned int n = std::min<unsigned int>(unsigned(bytes.size()), m_iFreeSpace);
        memcpy(m_pReceiveBuffer + m_iBytesHeld, bytes.data(), n);
        m_iBytesHeld += n;
        ReceiveData();
    }
    size_t Writes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_writes.size();
    }
    std::mutex m_mutex;
    std::vector<Bytes> m_writes;
};

#endif
