// CircularBuffer: despite its name an unbounded first-in-first-out queue of owned pieces, with one
// header slot and the three flags a part upload reads. The producer pushes, the upload thread
// drains; every list and slot operation takes the queue's own recursive mutex, never while
// waiting for the other side.
#ifndef STORAGE_CIRCULARBUFFER_H
#define STORAGE_CIRCULARBUFFER_H

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "BufferContainer.h"
#include "KolderLock.h"
#include "kolder_pthread_mutex_t.h"

template <class T>
class CircularBuffer;

template <>
class CircularBuffer<BufferContainer*>
{
public:
    explicit CircularBuffer(const std::string& sName) : m_Mutex("CircularBuffer" + sName, false)
    {
        pthread_mutexattr_init(&m_attr);
        pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_cond_init(&m_cond, nullptr);
        m_Mutex.Init(&m_attr, &m_cond);
    }
    // Releases every queued container and the header.
    ~CircularBuffer()
    {
        for (BufferContainer* p : m_list)
            delete p;
        delete m_pHeader;
        pthread_cond_destroy(&m_cond);
        pthread_mutexattr_destroy(&m_attr);
    }
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    // Appends; the queue owns the container from now on.
    void push_back(BufferContainer* p)
    {
        KolderLock lock(&m_Mutex, __FILE__, __LINE__);
        m_list.push_back(p);
    }
    int Size()
    {
        KolderLock lock(&m_Mutex, __FILE__, __LINE__);
        return int(m_list.size());
    }
    BufferContainer* getHeader()
    {
        KolderLock lock(&m_Mutex, __FILE__, __LINE__);
        return m_pHeader;
    }
    // Replaces the slot's pointer; the container it held is not released (the caller took it).
    void setHeader(BufferContainer* p)
    {
        KolderLock lock(&m_Mutex, __FILE__, __LINE__);
        m_pHeader = p;
    }
    // Copies pHeader's bytes into the slot, making its container when the slot is empty. False
    // when the memory cannot be had.
    bool storeHeader(const unsigned char* pBytes, uint32_t iLength)
    {
        KolderLock lock(&m_Mutex, __FILE__, __LINE__);
        if (!m_pHeader)
            m_pHeader = new (std::nothrow) BufferContainer(nullptr, 0);
        return m_pHeader && (m_pHeader->setBuffer(pBytes, iLength) || iLength == 0);
    }
    // A header piece of a stream with a header: the first only marks the stream as opened (it is
    // never sent); a later one is copied into the slot and marks the header as stored. False when
    // the memory cannot be had.
    bool TakeHeaderPiece(const unsigned char* pBytes, uint32_t iLength)
    {
        if (!m_bFirstHeaderSeen)
        {
            m_bFirstHeaderSeen = true;
            return true;
        }
        if (!storeHeader(pBytes, iLength))
            return false;
        m_bHeaderStored = true;
        return true;
    }
    // Appends a copy of the piece; null or 0 appends an empty container, the end mark. False when
    // the memory cannot be had (nothing is appended).
    bool PushCopy(const unsigned char* pBytes, uint32_t iLength)
    {
        const bool bEnd = !pBytes || iLength == 0;
        BufferContainer* p = new (std::nothrow) BufferContainer(bEnd ? nullptr : pBytes, bEnd ? 0 : iLength);
        if (!p || (!bEnd && p->getSize() != iLength))
        {
            delete p;
            return false;
        }
        push_back(p);
        return true;
    }
    // Moves queued bytes into pDest, piece after piece, while they fit in iCapacity; a piece
    // larger than iCapacity is taken in slices when it comes first. Returns the bytes moved.
    // Nothing taken is lost: what does not fit stays at the front for the next part.
    size_t Drain(unsigned char* pDest, size_t iCapacity)
    {
        KolderLock lock(&m_Mutex, __FILE__, __LINE__);
        size_t n = 0;
        while (!m_list.empty())
        {
            BufferContainer* p = m_list.front();
            const size_t iSize = p->getSize();
            if (n + iSize > iCapacity)
            {
                if (n == 0)
                {
                    memcpy(pDest, p->getBuffer(), iCapacity);
                    p->dropFront(uint32_t(iCapacity));
                    n = iCapacity;
                }
                break;
            }
            if (iSize)
                memcpy(pDest + n, p->getBuffer(), iSize);
            n += iSize;
            m_list.pop_front();
            delete p;
        }
        return n;
    }

    std::atomic<bool> m_bFirstHeaderSeen{false};
    std::atomic<bool> m_bHeaderStored{false};
    std::atomic<bool> m_bEndOfStream{false};

private:
    std::list<BufferContainer*> m_list;
    BufferContainer* m_pHeader = nullptr;
    kolder_pthread_mutex_t m_Mutex;
    pthread_mutexattr_t m_attr;
    pthread_cond_t m_cond;
};

#endif
