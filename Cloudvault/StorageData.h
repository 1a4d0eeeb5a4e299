// The records that cross the library's interface: one upload job (InputData_s with its content
// Data_s and optional transcoding job CXCEData) and its result (OutputData_s). All are plain
// values owned by the caller; the member order is part of the interface the engine and the
// recorder are built against.
#ifndef CLOUDVAULT_STORAGEDATA_H
#define CLOUDVAULT_STORAGEDATA_H

#include <stdint.h>

#include <string>
#include <vector>

namespace storage
{
// Storage types (InputData_s::storageType and the media service's PK_StorageType).
enum StorageType
{
    StorageTypeImage = 3,
    StorageTypeVideo = 4
};

// Storage methods of an account (its PK_StorageMethod): which adapter uploads for it. 4 and 6
// have no back end; any other value is the media storage itself, which this library does not
// handle.
enum StorageMethod
{
    StorageMethodGoogleDrive = 3,
    StorageMethodOneDrive = 5,
    StorageMethodCyphre = 7
};

// What to upload. With a non-empty path the file is read and size is the length given to the
// back end; otherwise size bytes are read from buffer. Thumbnails are always made from buffer.
// The caller keeps the bytes (or the file) until the adapter call returns.
struct Data_s
{
    const unsigned char* buffer = nullptr;
    uint32_t size = 0;
    std::string path;
};

// A Cyphre transcoding job: each text is the multipart field named beside it, apiKey is sent as
// "Authorization: Token token=" + key, apiUrl is where the job is posted.
struct CXCEData
{
    std::string fileName;                // "file_name"
    std::string formatIn;                // "fmt_in"
    std::string formatOut;               // "fmt_out"
    std::string destinationType;         // "destination_type"
    std::string destinationFolder;       // "destination_folder"
    std::string destinationCredentials;  // "destination_credentials"
    std::string apiKey;
    std::string apiUrl;

    // True when any one of the eight texts is empty: then no transcoding job is made.
    bool empty() const;
};

// One upload job. Every caller sets storageType, data.buffer and data.size (they start at 0).
// Copying copies data.buffer as a pointer; the bytes stay the caller's.
struct InputData_s
{
    std::string server;        // main media-service host (no scheme)
    std::string backupServer;  // tried when the main one fails
    std::string account;       // PK_Account in decimal
    std::string user;          // PK_User in decimal
    std::string fileSuffix;    // ".jpg", ".mp4"
    std::string device;        // PK_AccessPoint in decimal, also the device login name
    std::string hwKey;         // the device login's password: a secret, never logged
    int32_t storageType = 0;   // StorageType; every other value is refused by the adapters
    Data_s data;
    std::vector<std::string> headers;  // extra header lines of a video upload (Cyphre only)
    CXCEData cxce;                     // optional transcoding job (Cyphre only)
};

// The result of one upload.
struct OutputData_s
{
    std::string pkStore;  // PK_Store of the registration
    std::string key;      // Key of the registration
    std::string server;   // the host that accepted the registration
    std::string error;    // only the Cyphre adapter writes one
    uint32_t code = 0;    // carried along; nothing in the system gives it a meaning
};
}  // namespace storage

#endif
