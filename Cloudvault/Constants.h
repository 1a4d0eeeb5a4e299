// The library's exported constants: content types, item keys of the back ends' replies, the
// Google Drive chunk size, the transcoding-job values, and the names of the process-wide
// timed-store keys that the library and the engine share.
#ifndef CLOUDVAULT_CONSTANTS_H
#define CLOUDVAULT_CONSTANTS_H

#include <string>

namespace storage
{
struct Constants
{
    static const std::string sc_ContentTypeVideo;  // "video/mp4"
    static const std::string sc_ContentTypeImage;  // "image/jpeg"
    static const std::string sc_ItemDownloadLink;  // "webContentLink"
    static const std::string sc_ItemTitle;         // "title"
    static const std::string sc_ThumbnailLink;     // "thumbnailLink"
    static const std::string sc_ItemId;            // "id"
    static const std::string sc_ETag;              // "ETag"
    static const std::string sc_ThumbnailSuffix;   // "_tn.jpg"
    // Chunk size of the Google Drive chunked upload: 2.5 MiB, a multiple of 256 KiB.
    static const int sc_DefaultDataChunkSize = 2621440;
};

struct CXCE_Constants
{
    static const std::string scFormatInMjpeg;       // "is_mjpeg"
    static const std::string scFormatInMp4;         // "is_mp4"
    static const std::string scFormatInMOV;         // "is_mov"
    static const std::string scFormatOutMp4;        // "to_mp4"
    static const std::string scDestinationGDrive;   // "for_gdrive"
    static const std::string scDestinationOneDrive; // "for_onedrive"
    // The transcoding service's job endpoint; servers.conf "cxce_storage_server" replaces it.
    static const std::string scApiUrl;
    // Empty: the service's key is a setting (servers.conf "cxce_api_key"), read when a job record
    // is filled, never built into the program and never logged.
    static const std::string scApiKey;
};
}  // namespace storage

namespace util
{
// Names of the timed-store entries shared by the engine and the library, and the period after
// which every user asks for them again.
namespace TimedStoreKeys
{
constexpr const char* kAccessToken = "AccessToken";
constexpr const char* kRefreshToken = "RefreshToken";
constexpr const char* kFolderId = "FolderId";
constexpr const char* kStorageMethod = "PK_StorageMethod";
constexpr const char* kCooldownGDrive = "CooldownGDrive";
constexpr const char* kCooldownOneDrive = "CooldownOneDrive";
constexpr unsigned long kRefreshSeconds = 600;
}  // namespace TimedStoreKeys
}  // namespace util

#endif
