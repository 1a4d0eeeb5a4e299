// The Insteon modem link's receive parser on arbitrary byte streams.
//
// The input's first byte says whether an extended send is in flight (bit 0) and how the rest is cut
// into reads (bits 1-7, plus one: the largest chunk); the rest arrives as reads of the receive
// thread, each appended to the buffer before ReceiveData runs. Every frame the parser makes is
// routed to a handler that drops it. Nothing may read or write outside the buffer, and the buffer's
// counts must always stay inside it.
//
// Reaches: HX::InsteonSerial::ReceivedFrame HX::InsteonFrame::GetInsteonFrame
#include <sanitizer/common_interface_defs.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonSerial.h"
#include "fuzz_root.h"

namespace
{
[[noreturn]] void Fail(const char* sWhat)
{
    __sanitizer_report_error_summary((std::string("fuzz_insteon: ") + sWhat).c_str());
    abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzRoot::Make("insteon");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 8192)
        return 0;
    HX::InsteonSerial link(nullptr);
    link.m_bExtendedSend = (pData[0] & 1) != 0;
    size_t iChunk = size_t(pData[0] >> 1) + 1;
    for (size_t i = 1; i < iSize;)
    {
        size_t n = std::min(iChunk, iSize - i);
        if (n > link.m_iFreeSpace)
            n = link.m_iFreeSpace;
        if (n == 0)
        {
            link.CheckPartialFrame();
            if (link.m_iFreeSpace == 0)
                Fail("the buffer stays full");
            continue;
        }
        memcpy(link.m_pReceiveBuffer + link.m_iBytesHeld, pData + i, n);
        link.m_iBytesHeld += unsigned(n);
        link.ReceiveData();
        i += n;
        if (link.m_iBytesHeld > HX::InsteonSerial::kReceiveBufferSize || link.m_iReadPosition > link.m_iBytesHeld ||
            link.m_iBytesHeld + link.m_iFreeSpace > HX::InsteonSerial::kReceiveBufferSize)
            Fail("buffer counts outside the buffer");
    }
    return 0;
}
