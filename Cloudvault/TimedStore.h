// util::TimedStore: the process-wide store of texts stamped with the time they were stored.
//
// There is one per process, and it lives in this library, so the engine's own code and the
// library's adapters see the same entries (the account's cloud settings, the throttling
// cool-downs; key names in Constants.h). Entries are never removed, only replaced by a newer
// storeData of the same key. Time is the system's one wall clock (KolderClock), so tests move it.
// Every operation takes the store's own mutex: the engine's server sync and the cameras' upload
// threads use it at the same time.
#ifndef CLOUDVAULT_TIMEDSTORE_H
#define CLOUDVAULT_TIMEDSTORE_H

#include <sys/time.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace util
{
class TimedStore
{
public:
    // The one instance, made on first use (safe from several threads) and destroyed at exit.
    static TimedStore& getInstance();

    TimedStore(const TimedStore&) = delete;
    TimedStore& operator=(const TimedStore&) = delete;

    // Stores sValue under sKey with the current time, replacing value and time of an entry.
    void storeData(const std::string& sKey, const std::string& sValue);

    // The stored value, or "" when the key is absent (the key is not created).
    std::string getData(const std::string& sKey) const;

    // True when the key is absent or at least uSeconds have passed since it was stored. A clock
    // set back before the stamp makes the entry due as well.
    bool isTimeToRefresh(const std::string& sKey, unsigned long uSeconds) const;

    // Seconds left until the entry is due; 0 when it is due or absent.
    unsigned long getTimeUntilRefresh(const std::string& sKey, unsigned long uSeconds) const;

private:
    TimedStore() = default;
    ~TimedStore() = default;

    // Seconds since the entry's stamp, as an unsigned number (huge when the clock went back).
    static unsigned long elapsed(const timeval& tvStamp);

    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<timeval, std::string>> m_mapData;
};
}  // namespace util

#endif
