#include "Constants.h"

namespace storage
{
const std::string Constants::sc_ContentTypeVideo = "video/mp4";
const std::string Constants::sc_ContentTypeImage = "image/jpeg";
const std::string Constants::sc_ItemDownloadLink = "webContentLink";
const std::string Constants::sc_ItemTitle = "title";
const std::string Constants::sc_ThumbnailLink = "thumbnailLink";
const std::string Constants::sc_ItemId = "id";
const std::string Constants::sc_ETag = "ETag";
const std::string Constants::sc_ThumbnailSuffix = "_tn.jpg";
const int Constants::sc_DefaultDataChunkSize;

const std::string CXCE_Constants::scFormatInMjpeg = "is_mjpeg";
const std::string CXCE_Constants::scFormatInMp4 = "is_mp4";
const std::string CXCE_Constants::scFormatInMOV = "is_mov";
const std::string CXCE_Constants::scFormatOutMp4 = "to_mp4";
const std::string CXCE_Constants::scDestinationGDrive = "for_gdrive";
const std::string CXCE_Constants::scDestinationOneDrive = "for_onedrive";
const std::string CXCE_Constants::scApiUrl = "https://cxce.cyphre.com/jobs";
const std::string CXCE_Constants::scApiKey = "";
}  // namespace storage
