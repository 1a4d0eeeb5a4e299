#include "Lua/HxImplementation.h"

namespace HX
{
HxImplementation::HxImplementation(JobHandler_Hubrix* pJobHandler_Hubrix, const char* sFileName)
    : m_pJobHandler_Hubrix(pJobHandler_Hubrix), m_sFileName(sFileName ? sFileName : "")
{
}

HxImplementation::~HxImplementation() {}
}  // namespace HX
