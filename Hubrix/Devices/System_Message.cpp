#include "Devices/System_Message.h"

#include <stdlib.h>
#include <string.h>

#include "KolderClock.h"

namespace HX
{
System_Message::System_Message(int iStatus, const char* sText, int iTimeout, const char* sTag)
    : m_szTag(sTag),
      m_iJobStatus(iStatus),
      m_szText(sText ? strdup(sText) : nullptr),
      m_tExpiry(iTimeout ? KolderClock::Now() + iTimeout : 0)
{
}

System_Message::~System_Message()
{
    free(m_szText);
}
}  // namespace HX
