#include "Generic_IP_Camera_Manager/StreamInfo.h"

StreamInfo::StreamInfo(const std::string& sName, const std::string& sSchemeField, const std::string& sPath,
                       unsigned int iIndex)
    : name(sName), path(sPath), scheme(sSchemeField.substr(0, sSchemeField.find(':'))), index(iIndex)
{
}

std::vector<std::string> StreamInfo::split(const std::string& sText, const std::string& sDelimiters)
{
    std::vector<std::string> listPieces;
    std::string::size_type start = 0;
    while (start <= sText.size())
    {
        std::string::size_type end = sText.find_first_of(sDelimiters, start);
        if (end == std::string::npos)
            end = sText.size();
        if (end > start)
            listPieces.push_back(sText.substr(start, end - start));
        start = end + 1;
    }
    return listPieces;
}

std::vector<StreamInfo> StreamInfo::getStreamsInfo(const std::string& sText)
{
    std::vector<StreamInfo> listStreams;
    const std::vector<std::string> listEntries = split(sText, ";");
    for (unsigned int i = 0; i < listEntries.size(); ++i)
    {
        const std::vector<std::string> fields = split(listEntries[i], ",");
        if (fields.size() == 3)
            listStreams.emplace_back(fields[0], fields[1], fields[2], i);
    }
    return listStreams;
}

const StreamInfo* StreamInfo::getStream(const std::vector<StreamInfo>& listStreams, const std::string& sName)
{
    for (const StreamInfo& stream : listStreams)
        if (stream.name == sName)
            return &stream;
    return nullptr;
}
