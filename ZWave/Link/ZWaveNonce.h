// HX::ZWaveNonce and HX::ZWaveNonce_Pair: the S0 nonces exchanged with a node, and the 16-byte
// initialisation vector built from two of them (sender's first) for one AES operation.
#ifndef ZWAVE_ZWAVENONCE_H
#define ZWAVE_ZWAVENONCE_H

#include <time.h>

#include "StringUtils.h"

namespace HX
{
class ZWaveNonce : public StringUtils::SelfDeletingDataBlock
{
public:
    ZWaveNonce() = default;
    virtual ~ZWaveNonce() = default;

    time_t m_tCreated = 0;  // when the controller generated it; nonces do not expire
};

class ZWaveNonce_Pair : public StringUtils::SelfDeletingDataBlock
{
public:
    // The bytes of first followed by those of second.
    ZWaveNonce_Pair(const StringUtils::SelfDeletingDataBlock& first, const StringUtils::SelfDeletingDataBlock& second);
};
}  // namespace HX

#endif
