#include "Devices/System_Message.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <set>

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

const char* System_Message::InternTag(const std::string& sTag)
{
    static std::mutex s_Mutex;
    static std::set<std::string> s_setTags;
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_setTags.insert(sTag).first->c_str();
}

System_Message::~System_Message()
{
    free(m_szText);
}
}  // namespace HX
