// curl::CurlSlist: owns a libcurl list of request header lines (for Curl::setHttpHeader).
//
// The list must stay alive and unchanged until every request that uses it has ended.
#ifndef KOLDERUTILS_CURLSLIST_H
#define KOLDERUTILS_CURLSLIST_H

#include <string>

struct curl_slist;

namespace curl
{
class CurlSlist
{
public:
    // Empty list.
    CurlSlist();
    // Frees the list; a list never appended to is left alone.
    ~CurlSlist();
    CurlSlist(const CurlSlist&) = delete;
    CurlSlist& operator=(const CurlSlist&) = delete;

    // Appends a copy of the line. When libcurl cannot (no memory) the list stays as it was and the
    // line is missing from it.
    CurlSlist& append(const std::string& sLine);

    // Every line in order, each followed by "\n"; "" for an empty list.
    std::string toString() const;

private:
    friend class Curl;

    curl_slist* m_pList;  // null while empty
};
}  // namespace curl

#endif
