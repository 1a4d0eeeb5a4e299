// Frames from the Z-Wave controller module on arbitrary bytes.
//
// Input byte 0 gives the frame type (bit 0: response), byte 1 the function id, the rest is the
// payload, copied to a buffer of exactly its size. Whatever the length bytes inside it claim, the
// parsed frame may read nothing outside the payload, and what it keeps must be as long as it says.
//
// Reaches: HX::ZWaveFrame::GetZWaveFrame
#include <sanitizer/common_interface_defs.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "fuzz_root.h"

namespace
{
[[noreturn]] void Fail(const char* sWhat)
{
    __sanitizer_report_error_summary((std::string("fuzz_zwave_frames: ") + sWhat).c_str());
    abort();
}

// Reads every kept byte, so that a too-short copy shows as an overflow.
unsigned Touch(const uint8_t* p, unsigned int iLength)
{
    unsigned iSum = 0;
    for (unsigned int i = 0; i < iLength; i++)
        iSum += p[i];
    return iSum;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzRoot::Make("zwave_frames");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2 || iSize > 2 + 255)
        return 0;
    const uint8_t cType = pData[0] & 1;
    const uint8_t cFunctionID = pData[1];
    const unsigned int iLength = (unsigned int)(iSize - 2);
    std::unique_ptr<uint8_t[]> pPayload(iLength ? new uint8_t[iLength] : nullptr);
    if (iLength)
        memcpy(pPayload.get(), pData + 2, iLength);

    std::unique_ptr<HX::ZWaveFrame> pFrame(
        HX::ZWaveFrame::GetZWaveFrame(nullptr, cType, cFunctionID, pPayload.get(), iLength));
    if (!pFrame)
        Fail("the factory gave no frame");
    volatile unsigned iSink = Touch(pFrame->m_pData, pFrame->m_iDataLen);
    pFrame->GetFunctionID();
    pFrame->ExpectedReply();
    if (auto p = dynamic_cast<HX::ZW_ApplicationCommandHandler*>(pFrame.get()))
    {
        if (p->m_bValid && p->m_cParamsLen + 2u > iLength)
            Fail("application command keeps more parameters than arrived");
        iSink = iSink + Touch(p->m_pParams, p->m_cParamsLen);
    }
    if (auto p = dynamic_cast<HX::ZW_GetRandomWord*>(pFrame.get()))
        iSink = iSink + Touch(p->m_pRandom, p->m_pRandom ? p->m_cCount : 0);
    if (auto p = dynamic_cast<HX::ZW_ApplicationUpdate*>(pFrame.get()))
        if (p->m_vectCommandClasses.size() > iLength)
            Fail("application update keeps more classes than arrived");
    if (auto p = dynamic_cast<HX::ZW_SetLearnMode*>(pFrame.get()))
        if (p->m_vectInfo.size() != (p->m_bValid ? p->m_cInfoLen : 0u))
            Fail("learn-mode information is not as long as it says");
    (void)iSink;
    return 0;
}
