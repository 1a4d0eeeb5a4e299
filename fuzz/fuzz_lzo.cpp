// The LZO container reader on arbitrary bytes.
//
// Each input is the content of a ".lzo" file that a reader finds by the twin rule (it asks for
// "/etc/vesk/data", which is missing, and gets "/etc/vesk/data.lzo" decoded). The reader must never
// touch memory outside its buffers, must put a container that does not decode aside (never leave
// it where the next read tries it again), and what it decodes must survive a round trip through
// the compressor.
//
// The announced length is only the capacity of the output buffer: a container of ten bytes may
// announce 6,000,000 and decode to four. A stream of L bytes can never fill more than about 256 L
// bytes, so an announced length above 1024 L + 4096 (and within the reader's limit) is lowered to
// that bound before the file is written: the decoder takes the same path, only its buffer is
// smaller. Zeroing megabytes for every input would cap the fuzzer at about a thousand inputs a
// second.
//
// Reaches: LZO::Decompress
#include <sanitizer/common_interface_defs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileUtils.h"
#include "KolderRoot.h"
#include "LZO.h"
#include "fuzz_root.h"

namespace
{
const char kPlain[] = "/etc/vesk/data";          // the name a reader asks for
const char kContainer[] = "/etc/vesk/data.lzo";  // the twin it finds

// Reported through the sanitizers' channel: scripts/fuzz.sh closes the standard error stream
// (the code under test writes there) and keeps only that channel.
[[noreturn]] void Fail(const char* sWhat)
{
    __sanitizer_report_error_summary((std::string("fuzz_lzo: ") + sWhat).c_str());
    abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzRoot::Make("lzo");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    std::vector<unsigned char> file(pData, pData + iSize);
    if (iSize >= 4)
    {
        const uint64_t iAnnounced = uint64_t(file[0]) | uint64_t(file[1]) << 8 | uint64_t(file[2]) << 16 |
                                    uint64_t(file[3]) << 24;
        const uint64_t iBound = 1024 * uint64_t(iSize - 4) + 4096;
        if (iAnnounced <= LZO::kMaxDecodedLength && iAnnounced > iBound)
        {
            for (int i = 0; i < 4; ++i)
                file[size_t(i)] = uint8_t(iBound >> (8 * i));
        }
    }
    if (!FuzzRoot::PutFile(kContainer, file.data(), file.size()))
        Fail("cannot write the container file");

    uint32_t iRead = 0;
    char* pRead = FileUtils::ReadFileIntoBuffer(kPlain, iRead, true);
    const std::string sContainer = KolderRoot::Path(kContainer);
    if (pRead)
    {
        if (iRead == 0 || iRead > LZO::kMaxDecodedLength || pRead[iRead] != 0)
            Fail("decoded buffer breaks its contract");
        unsigned long iPacked = 0;
        unsigned char* pPacked = LZO::Compress(reinterpret_cast<unsigned char*>(pRead), iRead, &iPacked);
        if (!pPacked)
            Fail("decoded data does not compress");
        unsigned long iAgain = 0;
        unsigned char* pAgain = LZO::Decompress(pPacked, iPacked, &iAgain);
        if (!pAgain || iAgain != iRead || memcmp(pAgain, pRead, iRead) != 0)
            Fail("round trip changed the data");
        free(pAgain);
        free(pPacked);
        free(pRead);
    }
    else
    {
        if (iRead != 0)
            Fail("failed read reports a length");
        if (access(sContainer.c_str(), F_OK) == 0)
            Fail("corrupt container left in place");
    }
    unlink(sContainer.c_str());
    unlink((sContainer + ".bad").c_str());
    return 0;
}
