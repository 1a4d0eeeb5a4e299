// utils::json::Parser: reads values out of one JSON reply by dotted path (see JsonPath). It keeps
// no parsed state: every call parses the held text anew, which suits the small replies it reads.
#ifndef CLOUDVAULT_PARSER_H
#define CLOUDVAULT_PARSER_H

#include <string>
#include <vector>

namespace utils
{
namespace json
{
class Parser
{
public:
    // Keeps a copy of sJson.
    explicit Parser(const std::string& sJson);
    ~Parser();

    // The value at the dotted path sKey as JsonPath::stringValue() gives it; "" for an empty key
    // (without parsing), for text that is not JSON and for a path that finds nothing.
    std::string extractKey(const std::string& sKey);

    // The text of a JSON array holding one object with one string member per key whose value is
    // not empty, in key order: [] for no keys, [{}] when none is found. Values are inserted as
    // they stand, unescaped. The integer is not read.
    std::string extractKeys(const std::vector<std::string>& vKeys, int iUnused = 0);

private:
    std::string m_sJson;
};
}  // namespace json
}  // namespace utils

#endif
