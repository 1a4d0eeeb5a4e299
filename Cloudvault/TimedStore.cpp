#include "TimedStore.h"

#include "KolderClock.h"

namespace util
{
TimedStore& TimedStore::getInstance()
{
    static TimedStore s_store;
    return s_store;
}

void TimedStore::storeData(const std::string& sKey, const std::string& sValue)
{
    timeval tv;
    KolderClock::NowTimeval(&tv);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapData[sKey] = std::make_pair(tv, sValue);
}

std::string TimedStore::getData(const std::string& sKey) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapData.find(sKey);
    return it == m_mapData.end() ? std::string() : it->second.second;
}

unsigned long TimedStore::elapsed(const timeval& tvStamp)
{
    return static_cast<unsigned long>(KolderClock::Now()) - static_cast<unsigned long>(tvStamp.tv_sec);
}

bool TimedStore::isTimeToRefresh(const std::string& sKey, unsigned long uSeconds) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapData.find(sKey);
    return it == m_mapData.end() || elapsed(it->second.first) >= uSeconds;
}

unsigned long TimedStore::getTimeUntilRefresh(const std::string& sKey, unsigned long uSeconds) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapData.find(sKey);
    if (it == m_mapData.end())
        return 0;
    const unsigned long uElapsed = elapsed(it->second.first);
    return uElapsed < uSeconds ? uSeconds - uElapsed : 0;
}
}  // namespace util
