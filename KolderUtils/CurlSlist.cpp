#include "CurlSlist.h"

#include <curl/curl.h>

namespace curl
{
CurlSlist::CurlSlist() : m_pList(nullptr) {}

CurlSlist::~CurlSlist()
{
    if (m_pList)
        curl_slist_free_all(m_pList);
}

CurlSlist& CurlSlist::append(const std::string& sLine)
{
    // On failure libcurl returns null and leaves the old list as it was: keep it.
    curl_slist* pHead = curl_slist_append(m_pList, sLine.c_str());
    if (pHead)
        m_pList = pHead;
    return *this;
}

std::string CurlSlist::toString() const
{
    std::string s;
    for (const curl_slist* p = m_pList; p; p = p->next)
    {
        s += p->data;
        s += '\n';
    }
    return s;
}
}  // namespace curl
