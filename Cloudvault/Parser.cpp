#include "Parser.h"

#include "JsonPath.h"

namespace utils
{
namespace json
{
Parser::Parser(const std::string& sJson) : m_sJson(sJson) {}

Parser::~Parser() = default;

std::string Parser::extractKey(const std::string& sKey)
{
    if (sKey.empty())
        return "";
    JsonPath path(m_sJson);
    return path.getItem(sKey).stringValue();
}

std::string Parser::extractKeys(const std::vector<std::string>& vKeys, int /*iUnused*/)
{
    std::string sResult = "[";
    if (!vKeys.empty())
    {
        JsonPath path(m_sJson);
        sResult += "{";
        for (const std::string& sKey : vKeys)
        {
            const std::string sValue = path.getItem(sKey).stringValue();
            path.clear();
            if (!sValue.empty())
                sResult += "\"" + sKey + "\":\"" + sValue + "\",";
        }
        if (sResult.back() == ',')
            sResult.pop_back();
        sResult += "}";
    }
    sResult += "]";
    return sResult;
}
}  // namespace json
}  // namespace utils
