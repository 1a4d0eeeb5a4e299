// Zigbee frames from the radio on arbitrary bytes.
//
// The input's first byte chooses the profile (bit 0: ZDO, else Home Automation) and the cluster
// (for ZDO, bit 7 picks the answer range 0x8000 and bits 1-6 the cluster within it, so every
// cluster the ZDO handler parses is reachable); the rest is both the payload of one message frame
// (parsed at once, records and all) and a byte stream for the coordinator link's deframer.
// Neither may read outside its buffer, and every attribute record must hold exactly the value
// bytes it claims.
//
// Reaches: HX::ZigbeeFrame::ParseZCLFrame HX::ZigbeeFrame::ParseZDOFrame
#include <sanitizer/common_interface_defs.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "ZBQueloFraming.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "fuzz_root.h"

namespace
{
[[noreturn]] void Fail(const char* sWhat)
{
    __sanitizer_report_error_summary((std::string("fuzz_zigbee: ") + sWhat).c_str());
    abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzRoot::Make("zigbee");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 1 + 0xFFFF)
        return 0;
    uint16_t iProfile = (pData[0] & 1) ? 0 : 0x0104;
    uint16_t iCluster = iProfile == 0 ? (uint16_t)(((pData[0] & 0x80) ? 0x8000 : 0) | ((pData[0] >> 1) & 0x3F))
                                      : (uint16_t)(pData[0] >> 1);
    size_t iLength = iSize - 1;
    // An exact-size copy: the sanitizers see a read one byte past it.
    std::unique_ptr<unsigned char[]> payload(iLength ? new unsigned char[iLength] : nullptr);
    if (iLength)
        memcpy(payload.get(), pData + 1, iLength);
    {
        HX::ZigbeeFrame frame(HX::ZIGBEE_FRAME_MESSAGE, 0x1a2b, iProfile, iCluster, 1, 1, 0, 0, 0, 0, 0,
                              (uint16_t)iLength, payload.get());
        for (const HX::ZigbeeZCLAttrStatus* r : frame.m_vZCLAttrStatus)
        {
            if (r->m_iSize < 0 || (r->m_iSize > 0) != (r->m_pValue != nullptr))
                Fail("record size and value disagree");
            if (r->m_iSize > 0 && !r->m_bValid)
                Fail("invalid record with a value");
        }
    }
    size_t iBodies = 0;
    ZBQueloFraming::Deframer deframer(
        [&](const uint8_t* p, size_t n) {
            if (n == 0 || n > ZBQueloFraming::kMaxBody)
                Fail("deframer body size");
            iBodies++;
        },
        nullptr);
    deframer.Feed(payload.get(), iLength);
    if (iBodies != deframer.m_iGood)
        Fail("deframer count");
    return 0;
}
