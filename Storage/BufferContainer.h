// BufferContainer: one owned copy of a piece of a stream, as the part-upload queue holds it.
#ifndef STORAGE_BUFFERCONTAINER_H
#define STORAGE_BUFFERCONTAINER_H

#include <cstdint>

class BufferContainer
{
public:
    // An empty container, then setBuffer(pBytes, iLength) (so null or 0 leaves it empty).
    BufferContainer(const unsigned char* pBytes, uint32_t iLength);
    ~BufferContainer();

    BufferContainer(const BufferContainer&) = delete;
    BufferContainer& operator=(const BufferContainer&) = delete;

    // Replaces the content with a copy of iLength bytes at pBytes. False (nothing changed) for
    // null or 0, or when the memory cannot be had (logged).
    bool setBuffer(const unsigned char* pBytes, uint32_t iLength);
    uint32_t getSize() const { return m_iSize; }
    const unsigned char* getBuffer() const { return m_pBuffer; }
    // Drops the first iBytes (at most the size): the rest of a piece a part could not hold whole.
    void dropFront(uint32_t iBytes);

    // The largest size any container of the process has held; only grows.
    static uint32_t m_maxBufferSize;

private:
    uint32_t m_iSize;
    unsigned char* m_pBuffer;
    unsigned char* m_pAlloc = nullptr;
};

#endif
