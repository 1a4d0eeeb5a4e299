#include "ZWave/Link/ZWaveNonce.h"

#include <string.h>

namespace HX
{
ZWaveNonce_Pair::ZWaveNonce_Pair(const StringUtils::SelfDeletingDataBlock& first,
                                 const StringUtils::SelfDeletingDataBlock& second)
{
    Alloc(first.m_dwSize + second.m_dwSize);
    if (first.m_dwSize)
        memcpy(m_pBlock, first.m_pBlock, first.m_dwSize);
    if (second.m_dwSize)
        memcpy(m_pBlock + first.m_dwSize, second.m_pBlock, second.m_dwSize);
}
}  // namespace HX
