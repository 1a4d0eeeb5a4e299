#include "BufferContainer.h"

#include <cstdlib>
#include <cstring>

#include "LoggerWrapper.h"

uint32_t BufferContainer::m_maxBufferSize = 0;

BufferContainer::BufferContainer(const unsigned char* pBytes, uint32_t iLength) : m_iSize(0), m_pBuffer(nullptr)
{
    setBuffer(pBytes, iLength);
}

BufferContainer::~BufferContainer()
{
    free(m_pAlloc);
}

bool BufferContainer::setBuffer(const unsigned char* pBytes, uint32_t iLength)
{
    if (!pBytes || iLength == 0)
        return false;
    if (iLength > m_maxBufferSize)
        m_maxBufferSize = iLength;
    unsigned char* pNew = static_cast<unsigned char*>(malloc(iLength));
    if (!pNew)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "BufferContainer::setBuffer Insufficient memory");
        return false;
    }
    HX::LoggerWrapper::GetInstance()->Write(22, "BufferContainer::setBuffer Memory allocation %p",
                                            static_cast<void*>(pNew));
    memcpy(pNew, pBytes, iLength);
    free(m_pAlloc);
    m_pAlloc = m_pBuffer = pNew;
    m_iSize = iLength;
    return true;
}

void BufferContainer::dropFront(uint32_t iBytes)
{
    if (iBytes > m_iSize)
        iBytes = m_iSize;
    m_pBuffer += iBytes;
    m_iSize -= iBytes;
}
