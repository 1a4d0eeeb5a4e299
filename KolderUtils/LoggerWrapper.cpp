#include "LoggerWrapper.h"

namespace HX
{
Logger* LoggerWrapper::m_pLogger = nullptr;
}  // namespace HX
