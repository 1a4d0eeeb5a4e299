// The Z-Wave link's receive parser on arbitrary bytes from the line.
//
// Input byte 0 sets how the bytes are cut into reads (1 to 64 bytes each); the rest arrives as the
// receive thread would put it into the buffer, never past the free space the parser leaves. One
// interception for application commands stays registered, so matching runs too. Whatever arrives,
// the parser reads nothing outside what it holds, always leaves room for the next read, and keeps
// its counts consistent.
//
// Reaches: HX::ZWaveSerial::ReceivedFrame HX::ZWaveSerial::GetFrameMatches
#include <sanitizer/common_interface_defs.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "fuzz_root.h"

namespace
{
[[noreturn]] void Fail(const char* sWhat)
{
    __sanitizer_report_error_summary((std::string("fuzz_zwave_link: ") + sWhat).c_str());
    abort();
}

// A link whose port writes nowhere.
class NullLink : public HX::ZWaveSerial
{
public:
    NullLink() : HX::ZWaveSerial(nullptr) {}
    int Connect() override { return 1; }
    void Disconnect() override {}
    using HX::ZWaveSerial::Send;
    int Send(const uint8_t*, unsigned int iLength) override { return int(iLength); }
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzRoot::Make("zwave_link");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 4096)
        return 0;
    const unsigned int iChunk = 1u + (pData[0] % 64u);
    NullLink link;
    HX::GetFramePending pending(&link, 0x04, 0, 0, 0, true);
    link.InterceptFrame(&pending);
    size_t i = 1;
    while (i < iSize)
    {
        if (link.m_iFreeSpace == 0)
            Fail("no room left to read into");
        const unsigned int n = std::min<unsigned int>({iChunk, link.m_iFreeSpace, unsigned(iSize - i)});
        // A copy of exactly the bytes read, so the sanitizer sees a read past them.
        memcpy(link.m_pReceiveBuffer + link.m_iBytesHeld, pData + i, n);
        link.m_iBytesHeld += n;
        link.m_iFreeSpace -= n;
        i += n;
        link.ReceiveData();
        if (link.m_iBytesHeld + link.m_iFreeSpace != HX::ZWaveSerial::kReceiveBufferSize)
            Fail("bytes held and free space do not add up");
        if (link.m_pReadPosition < link.m_pReceiveBuffer ||
            link.m_pReadPosition > link.m_pReceiveBuffer + link.m_iBytesHeld)
            Fail("read position outside the bytes held");
        delete link.GetFrame(&pending, 0);
    }
    return 0;
}
