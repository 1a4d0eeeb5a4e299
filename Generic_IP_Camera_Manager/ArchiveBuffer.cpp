#include "Generic_IP_Camera_Manager/ArchiveBuffer.h"

#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "KolderClock.h"
#include "NotBuilt.h"

namespace HX
{
std::atomic<int> g_iNumArchives{0};

ArchiveBuffer::ArchiveBuffer(RingBuffer* pRingBuffer, int iSeconds)
    : m_pRingBuffer(pRingBuffer), m_tTimeout(KolderClock::Now() + iSeconds), m_iSeconds(iSeconds)
{
    ++g_iNumArchives;
}

ArchiveBuffer::~ArchiveBuffer()
{
    --g_iNumArchives;
    if (m_iSlot >= 0)
        m_pRingBuffer->m_hxc_ArchiveBuffer.RemoveSlot(m_iSlot);
}

void ArchiveBuffer::Start(int iSlot)
{
    m_iSlot = iSlot;
    HX_NOT_BUILT("ArchiveBuffer::Start");
    // Without a writer nothing is sent: the archive ends failed, so the ring buffer can close it.
    m_eArchiveBufferState = AB_Failed;
}
}  // namespace HX
