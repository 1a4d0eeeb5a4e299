#include "ZWave/ZWaveNonce.h"

#include "NotBuilt.h"

namespace HX
{
ZWaveNonce_Pair::ZWaveNonce_Pair(const StringUtils::SelfDeletingDataBlock& first,
                                 const StringUtils::SelfDeletingDataBlock& second)
{
    HX_NOT_BUILT("ZWaveNonce_Pair::ZWaveNonce_Pair");
}
}  // namespace HX
