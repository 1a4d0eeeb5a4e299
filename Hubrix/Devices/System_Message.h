// HX::System_Message: a status message of a device or of the whole system.
//
// The list that holds it owns it and deletes it when it expires or is replaced.
#ifndef HUBRIX_DEVICES_SYSTEM_MESSAGE_H
#define HUBRIX_DEVICES_SYSTEM_MESSAGE_H

#include <time.h>

#include <string>

namespace HX
{
class System_Message
{
public:
    // The text (may be null) is copied; the tag is kept by address, so it must be a text that
    // lives as long as the message (a constant). A timeout of 0 gives no expiry, else the expiry
    // is now + iTimeout seconds.
    System_Message(int iStatus, const char* sText, int iTimeout, const char* sTag);
    ~System_Message();

    // A message keeps its tag by address and compares tags by address, so a tag must live as long
    // as any message. A tag made at run time (a Lua text, a job's name) is kept here instead: one
    // copy per distinct text for the life of the process; only a handful of tags exist.
    static const char* InternTag(const std::string& sTag);

    System_Message(const System_Message&) = delete;
    System_Message& operator=(const System_Message&) = delete;

    // True when the message has an expiry and now is at or past it.
    bool Expired(time_t tNow) const { return m_tExpiry != 0 && tNow >= m_tExpiry; }

    const char* m_szTag;     // kind of message; compared by address, never by its characters
    // How the message colours the device: a job status code (nsJobHandler::Job::JobStatus), kept
    // as int because callers also use -1 for plain information.
    int m_iJobStatus;
    char* m_szText;          // owned copy, may be null
    time_t m_tExpiry;        // absolute; 0 for never
};
}  // namespace HX

#endif
