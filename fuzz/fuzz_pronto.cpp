// The infrared code conversions on arbitrary text, as a plug-in or a client may hand them over.
// Neither conversion may read outside the text, divide by zero or write past what it builds; a
// GC100 answer always starts with the carrier and the repeat count.
//
// Reaches: ConvertPronto ConvertRC5_6
#include <sanitizer/common_interface_defs.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "Devices/ProntoCodes.h"
#include "fuzz_root.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzRoot::Make("pronto");  // the conversions log
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    const std::string sInput(reinterpret_cast<const char*>(pData), iSize);
    ConvertRC5_6(sInput);
    std::string sCode = sInput, sGc100;
    if (ConvertPronto(sCode, sGc100) && sGc100.find(",2,") == std::string::npos)
    {
        __sanitizer_report_error_summary("fuzz_pronto: a GC100 answer without its repeat count");
        abort();
    }
    return 0;
}
