#include "ZellConfig.h"

#include <stdlib.h>

#include "FileUtils.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace
{
// One entry line taken apart. The value ends at the first "//" of the line when that lies after
// the "=" (a "//" inside the key does not end the value).
struct Entry
{
    std::string sKey;
    std::string sValue;             // trimmed
    std::string::size_type iEq;     // position of the first "="
    std::string::size_type iEnd;    // end of the value part: the comment's "//" or the line's end
};

bool ParseLine(const std::string& sLine, Entry& e)
{
    if (sLine.empty() || sLine[0] == '#' || sLine[0] == '/')
        return false;
    e.iEq = sLine.find('=');
    if (e.iEq == std::string::npos)
        return false;
    std::string::size_type iComment = sLine.find("//");
    e.iEnd = (iComment == std::string::npos || iComment < e.iEq) ? sLine.size() : iComment;
    e.sKey = sLine.substr(0, e.iEq);
    StringUtils::TrimSpaces(e.sKey);
    e.sValue = sLine.substr(e.iEq + 1, e.iEnd - e.iEq - 1);
    StringUtils::TrimSpaces(e.sValue);
    return true;
}
}  // namespace

ZellConfig::ZellConfig(std::string sPath)
{
    SetDefaults();
    m_sConfigFile = sPath;
    std::vector<std::string> vectLines;
    FileUtils::ReadFileIntoVector(sPath, vectLines);
    ParseFile(vectLines);
}

ZellConfig::ZellConfig(const char* pText, unsigned iLength)
{
    SetDefaults();
    std::vector<std::string> vectLines;
    if (pText)
        StringUtils::Tokenize(std::string(pText), "\n", vectLines);
    for (std::string& s : vectLines)
        s = StringUtils::Replace(s, "\r", "");
    ParseFile(vectLines);
}

ZellConfig::~ZellConfig()
{
    m_mapChangedParameters.clear();
    m_mapParameters.clear();
}

void ZellConfig::SetDefaults()
{
    m_sZellRouter = "zellrouter";
    m_iPK_Device = 0;
    m_iZellRouterPort = 3450;
    m_iPK_Installation = -1;
}

void ZellConfig::ParseFile(std::vector<std::string>& vectLines)
{
    for (const std::string& sLine : vectLines)
    {
        Entry e;
        if (!ParseLine(sLine, e))
            continue;
        m_mapParameters[e.sKey] = e.sValue;
        m_mapChangedParameters[e.sKey] = false;
    }
    vectLines.clear();
    m_sZellRouter = ReadString("ZellRouter", m_sZellRouter);
    m_iZellRouterPort = ReadInteger("ZellRouterPort", m_iZellRouterPort);
    m_iPK_Device = ReadInteger("PK_Device", m_iPK_Device);
    m_iPK_Installation = ReadInteger("PK_Installation", m_iPK_Installation);
}

std::string ZellConfig::ReadString(std::string sKey, std::string sDefault)
{
    auto it = m_mapParameters.find(sKey);
    return it == m_mapParameters.end() ? sDefault : it->second;
}

int ZellConfig::ReadInteger(std::string sKey, int iDefault)
{
    auto it = m_mapParameters.find(sKey);
    return it == m_mapParameters.end() ? iDefault : atoi(it->second.c_str());
}

std::string ZellConfig::m_mapParameters_Find(std::string sKey)
{
    auto it = m_mapParameters.find(sKey);
    return it == m_mapParameters.end() ? std::string() : it->second;
}

bool ZellConfig::m_mapParameters_Exists(std::string sKey)
{
    return m_mapParameters.count(sKey) != 0;
}

void ZellConfig::AddString(std::string sKey, std::string sValue)
{
    m_mapChangedParameters[sKey] = true;
    m_mapParameters[sKey] = sValue;
}

void ZellConfig::AddInteger(std::string sKey, int iValue)
{
    AddString(sKey, StringUtils::itos(iValue));
}

bool ZellConfig::WriteSettings()
{
    // The file as it is now is the base, so lines another writer changed since construction stay
    // as they are unless this object changed the same key.
    std::vector<std::string> vectLines;
    FileUtils::ReadFileIntoVector(m_sConfigFile, vectLines);
    std::map<std::string, std::string> mapPending = m_mapParameters;

    for (std::string& sLine : vectLines)
    {
        Entry e;
        if (!ParseLine(sLine, e))
            continue;
        auto it = mapPending.find(e.sKey);
        if (it == mapPending.end())
            continue;  // not ours, or a second line of a key already handled
        std::string sNew = it->second;
        StringUtils::TrimSpaces(sNew);
        if (sNew != e.sValue && m_mapChangedParameters[e.sKey])
        {
            sLine = sLine.substr(0, e.iEq + 1) + sNew + sLine.substr(e.iEnd);
            HX::LoggerWrapper::GetInstance()->Write(1, "ZellConfig::WriteSettings modified %s=%s", e.sKey.c_str(),
                                                    sLine.c_str());
        }
        mapPending.erase(it);
    }
    for (const auto& kv : mapPending)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "ZellConfig::WriteSettings new %s=%s", kv.first.c_str(),
                                                kv.second.c_str());
        vectLines.push_back(kv.first + "=" + kv.second);
    }
    return FileUtils::WriteVectorToFile(m_sConfigFile, vectLines);
}
