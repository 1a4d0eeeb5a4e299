#include "Lua/HxImplementation.h"

#include "NotBuilt.h"

namespace HX
{
HxImplementation::HxImplementation(JobHandler_Hubrix* pJobHandler_Hubrix, const char* sFileName)
    : m_pJobHandler_Hubrix(pJobHandler_Hubrix), m_sFileName(sFileName ? sFileName : "")
{
}

HxImplementation::~HxImplementation() {}

bool HxImplementation::Parse()
{
    HX_NOT_BUILT("HxImplementation::Parse");
    return false;
}

std::string HxImplementation::GenerateLua()
{
    HX_NOT_BUILT("HxImplementation::GenerateLua");
    return "";
}
}  // namespace HX
