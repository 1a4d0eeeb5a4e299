#include "Generic_IP_Camera_Manager/MemoryBuffer.h"

#include <stdlib.h>
#include <string.h>

MemoryBuffer::~MemoryBuffer()
{
    free(m_pData);
}

bool MemoryBuffer::Reserve(unsigned iSize)
{
    if (iSize <= m_iCapacity)
        return true;
    size_t iNew = m_iCapacity ? m_iCapacity : 256;
    while (iNew < iSize)
        iNew *= 2;
    if (iNew > 0xffffffffu)
        iNew = iSize;
    void* p = realloc(m_pData, iNew);
    if (!p)
        return false;
    m_pData = static_cast<unsigned char*>(p);
    m_iCapacity = unsigned(iNew);
    return true;
}

unsigned MemoryBuffer::Append(const void* pBytes, unsigned iLength)
{
    const unsigned iOld = m_iSize;
    if (!pBytes || iLength == 0 || iLength > 0xffffffffu - m_iSize || !Reserve(m_iSize + iLength))
        return iOld;
    memcpy(m_pData + m_iSize, pBytes, iLength);
    m_iSize += iLength;
    return iOld;
}

bool MemoryBuffer::Insert(unsigned iOffset, const void* pBytes, unsigned iLength)
{
    if (iOffset > m_iSize || iLength > 0xffffffffu - m_iSize)
        return false;
    if (!pBytes || iLength == 0)
        return true;
    if (!Reserve(m_iSize + iLength))
        return false;
    memmove(m_pData + iOffset + iLength, m_pData + iOffset, m_iSize - iOffset);
    memcpy(m_pData + iOffset, pBytes, iLength);
    m_iSize += iLength;
    return true;
}

void MemoryBuffer::Truncate(unsigned iLength)
{
    if (m_iSize > iLength)
        m_iSize = iLength;
}

void MemoryBuffer::Clear()
{
    free(m_pData);
    m_pData = nullptr;
    m_iSize = 0;
    m_iCapacity = 0;
}

void MemoryBuffer::ShrinkToFit()
{
    if (m_iCapacity == m_iSize)
        return;
    if (m_iSize == 0)
    {
        Clear();
        return;
    }
    // A fresh block of the exact size, not an in-place shrink: the allocator may keep a shrunk
    // block's tail with it.
    void* p = malloc(m_iSize);
    if (!p)
        return;
    memcpy(p, m_pData, m_iSize);
    free(m_pData);
    m_pData = static_cast<unsigned char*>(p);
    m_iCapacity = m_iSize;
}
