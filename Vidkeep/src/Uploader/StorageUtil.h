// quelo::StorageUtil: small helpers of the uploaders. Paths are fixed paths and go through the
// root.
#ifndef VIDKEEP_UPLOADER_STORAGEUTIL_H
#define VIDKEEP_UPLOADER_STORAGEUTIL_H

#include <cstdio>
#include <memory>
#include <string>

namespace quelo
{
// The store's storage type of a recorded video, in every uploader's requests.
const int kStorageTypeVideo = 4;

class StorageUtil
{
public:
    StorageUtil() = delete;

    // The number in decimal.
    static std::string itos(int i);
    // True when the file's status can be read.
    static bool fileExists(const std::string& sPath);
    // The file's size in bytes; 0 when its status cannot be read.
    static unsigned long long fileSize(const std::string& sPath);
    // The text after the last "." of the whole path; the whole path when it holds none.
    static std::string parseFileExtension(const std::string& sPath);
    // Starts the stop-watch shared by the process.
    static void tic();
    // Seconds since the last tic().
    static double toc();
    // The current time in UTC as "%a, %d %b %Y %H:%M:%S GMT", English names.
    static std::string getDate();

    static double m_dStartTime;

    // Opens the file under the root for reading, bytes unchanged; null when it cannot.
    struct FileCloser
    {
        void operator()(FILE* p) const { fclose(p); }
    };
    static std::unique_ptr<FILE, FileCloser> openForReading(const std::string& sPath);
};
}  // namespace quelo

#endif
