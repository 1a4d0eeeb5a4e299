// StreamInfo: one entry of a camera's stream list, the Camera1 variable "Streams".
//
// The list is text of entries separated by ";", each entry three fields separated by ",": the
// stream's name, its scheme field (the scheme, optionally ":" and more, such as a port) and its
// path on the camera, e.g. "rtsp,rtsp:554,/live.sdp;flv,http,/video.flv". Empty entries and
// empty fields vanish in the split; an entry left with other than three fields is skipped but
// keeps its place in the numbering, so the index of an entry stays its position in the list.
// Nothing is trimmed. Entries are plain values, copied freely; no state is shared.
#ifndef GENERIC_IP_CAMERA_MANAGER_STREAMINFO_H
#define GENERIC_IP_CAMERA_MANAGER_STREAMINFO_H

#include <string>
#include <vector>

class StreamInfo
{
public:
    // The scheme is sSchemeField up to its first ":" (all of it when it has none).
    StreamInfo(const std::string& sName, const std::string& sSchemeField, const std::string& sPath,
               unsigned int iIndex);

    // The pieces of sText between any of the characters of sDelimiters; empty pieces dropped.
    static std::vector<std::string> split(const std::string& sText, const std::string& sDelimiters);

    // The entries of a "Streams" text in their order; empty for an empty or malformed text.
    static std::vector<StreamInfo> getStreamsInfo(const std::string& sText);

    // The first entry named exactly sName (case matters), or null. The pointer is into listStreams.
    static const StreamInfo* getStream(const std::vector<StreamInfo>& listStreams, const std::string& sName);

    std::string name;    // first field
    std::string path;    // third field, unchanged
    std::string scheme;  // second field up to its first ":"
    unsigned int index;  // position among the non-empty entries, from 0
};

#endif
