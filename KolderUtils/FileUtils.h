// FileUtils: the file toolbox that every component uses. Static functions only, no state.
//
// Every path argument is a fixed path of the system as the board spells it ("/etc/vesk/...");
// each function puts the process root in front (KolderRoot::Path) before it touches the file.
// Paths that come back (FindFiles, FindDirectories, GetSymlincDest) are in the same spelling, so
// they can be handed to these functions again.
//
// Buffers returned by the readers are allocated with malloc, belong to the caller (release with
// free) and, unless said otherwise, are followed by one zero byte that the size does not count.
//
// Whole-file writes (WriteBufferIntoFile, WriteVectorToFile, PUCopyFile) replace a regular file
// atomically: the bytes go to a hidden temporary name in the same folder, are flushed to the disk
// (fsync) and renamed over the target, and the folder is synced. A power cut or a failed write
// therefore leaves either the old file or the new one, never a mixture or nothing. Targets that
// are not regular files (device nodes, pipes) are written in place.
#ifndef KOLDERUTILS_FILEUTILS_H
#define KOLDERUTILS_FILEUTILS_H

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class FileUtils
{
public:
    // A growing byte block built with Append. The data is not followed by a zero byte.
    class FileUtilsDataBlock
    {
    public:
        // Empty block; bDeleteData says whether the destructor releases the data.
        explicit FileUtilsDataBlock(bool bDeleteData);
        ~FileUtilsDataBlock();
        FileUtilsDataBlock(const FileUtilsDataBlock&) = delete;
        FileUtilsDataBlock& operator=(const FileUtilsDataBlock&) = delete;

        // Grows the data by exactly dwLength bytes (realloc) and copies pData to its end. When
        // the memory cannot be had the block is left as it was.
        void Append(char* pData, unsigned int dwLength);
        // Releases the data; m_pBlock becomes null. The count is left alone.
        void Free();

        uint32_t m_dwSize;    // bytes held
        char* m_pBlock;       // malloc block, null while empty
        bool m_bDeleteData;   // the destructor calls Free
    };

    // One part of a multipart form for ReadURL. The pointers are the caller's; nothing is owned.
    struct structPostVariables
    {
        structPostVariables()
            : m_pName(nullptr), m_pValue(nullptr), m_pContentType(nullptr), m_pFileName(nullptr), m_dwLength(0)
        {
        }
        const char* m_pName;         // the field's name; a part without one is skipped
        const char* m_pValue;        // the content; a part without one is skipped
        const char* m_pContentType;  // null for none
        const char* m_pFileName;     // the file name announced for the part, null for none
        uint32_t m_dwLength;         // bytes of m_pValue; 0: a text up to its zero byte, and ReadURL
                                     // writes the length it found back here
    };

    // Seen-set of the directory search: (device, inode) of every entry met.
    typedef std::map<std::pair<uint64_t, uint64_t>, bool> SeenMap;

    FileUtils() = delete;

    // ---- Whole files ----

    // Creates or replaces the file with exactly these bytes; missing folders are made. False for
    // an empty path, a failed open (logged) or a short write (logged; the old file stays); errno
    // then tells why (ENOSPC, EROFS, ...).
    static bool WriteBufferIntoFile(std::string sPath, const char* pData, unsigned int iLength);
    static bool WriteTextFile(std::string sPath, const std::string& sText);
    // Replaces the file as a whole with mode 0600 (for secrets): no folder is made and nothing is
    // logged. False when it could not be written; the old file then stays.
    static bool WritePrivateFile(std::string sPath, const std::string& sData);
    // The process id as "%d", no line end.
    static bool WritePidIntoFile(std::string sPath);
    // Each text followed by "\n". When the file cannot be opened the folder is made and the open
    // tried once more; false when that fails too. Write errors after the open are not reported.
    static bool WriteVectorToFile(std::string sPath, std::vector<std::string>& vectLines);

    // The file's content up to its first zero byte; false, sText unchanged, when nothing was read.
    static bool ReadTextFile(std::string sPath, std::string& sText);
    // Appends the non-empty lines of the file, then removes every carriage return from every text
    // of the list (also those it held before). A missing file adds nothing.
    static void ReadFileIntoVector(std::string sPath, std::vector<std::string>& vectLines);
    // Reads in pieces of 1,024 bytes (for files whose status gives no usable size). The result
    // is not followed by a zero byte; null and size 0 when nothing was read.
    static char* CatFileIntoBuffer(std::string sPath, unsigned int& iSize);

    // The whole file plus a zero byte, size set to the content length; null (size 0) when nothing
    // could be read. With bCheckLzo a path whose extension is "lzo" is decoded as a compressed
    // container, and a path that does not open is replaced by its ".lzo" twin. bSilent changes
    // nothing.
    static char* ReadFileIntoBuffer(std::string sPath, uint32_t& iSize, bool bCheckLzo = false,
                                    bool bSilent = false);
    // The decoded content of the compressed container at sPath; null when it is missing (size
    // untouched) or corrupt (size 0). A corrupt file is moved aside to sPath + ".bad", so it is not
    // read again but can still be rescued.
    static char* ReadCompressedFileIntoBuffer(std::string sPath, uint32_t& iSize);
    // Compresses into a container and writes it with WriteBufferIntoFile.
    static bool WriteCompressedBufferIntoFile(std::string sPath, const char* pData, unsigned int iLength);
    // Unpacks the gzip-compressed tar archive at sPath into its own folder (tar, no shell) and then
    // empties the archive. True when tar succeeded.
    static bool DecompressFile(std::string sPath);

    // ---- Facts about a path (stat follows links) ----

    // The status can be read (one trailing "/" removed first, so "/" itself is false).
    static bool FileExists(std::string sPath);
    static bool DirExists(std::string sPath);
    // Size by seeking to the end; 0 when it does not open.
    static int FileSize(std::string sPath);
    // Size from the status; 0 when it cannot be read.
    static int64_t FileSize64(std::string sPath);
    // Modification time; 0 when the status cannot be read.
    static time_t FileDate(std::string sPath);
    // Modification time less one trailing slash; -1 when the status cannot be read.
    static time_t GetLastModifiedDate(std::string sPath);
    // A folder's modification time, local, as "YYYYMMDDhhmmss"; "" for anything else.
    static std::string GetLastModifiedDateStr(std::string sPath);
    // The inode number; -1 when the status cannot be read.
    static int GetInode(std::string sPath);
    // The device number a device file stands for; 0 when the status cannot be read.
    static uint64_t GetLinuxDeviceId(std::string sPath);
    // The link's folder + "/" + the link text (the text alone when it is absolute); "" when the
    // path is not a readable link.
    static std::string GetSymlincDest(std::string sPath);

    // ---- Names and paths (pure text, nothing is touched) ----

    // The characters after the last dot of the whole text, A-Z lowered; "" without a dot.
    static std::string FindExtension(std::string sPath);
    // The path less "." + extension when there is a non-empty extension.
    static std::string FileWithoutExtension(std::string sPath);
    // Trailing slashes removed, then everything from the last slash on; "" when no slash is left.
    static std::string BasePath(std::string sPath);
    // The last component (a final slash left out); without bKeepExtension less its last ".ext".
    // A path of 2 characters or fewer comes back unchanged.
    static std::string FilenameWithoutPath(std::string sPath, bool bKeepExtension = false);
    static std::string IncludeTrailingSlash(std::string sPath);
    static std::string ExcludeTrailingSlash(std::string sPath);
    // A safe file name: outer blanks trimmed, characters that a file system or a shell would take
    // specially replaced. bKeepSlashes keeps "/"; bApostrophes also turns ' and : into blanks.
    static std::string ValidFileName(std::string sName, bool bKeepSlashes = false, bool bApostrophes = false);
    // A safe identifier ("Living Room: Lamp #2" gives "Living_Room_Lamp_Num2").
    static std::string ValidCPPName(std::string sName);

    // ---- Folders, files and programs ----

    // Creates every folder along the path (backslashes count as slashes); failures are ignored.
    static void MakeDir(std::string sPath);
    // Deletes a file; with "*" or "?" in the name first every matching file directly in its
    // folder. The result is that of deleting the literal path (false for a pattern).
    static bool DelFile(std::string sPath);
    // Removes, directly in the folder, the temporary files that replacing writes of this process
    // kind left when they were killed ("." + name + ".tmp" + pid + "_" + n), except those of a
    // process that is still alive. Returns how many were removed.
    static int RemoveStaleTemporaries(std::string sFolder);
    // Removes the path and everything below it, not following links. Always true.
    static bool DelDir(std::string sPath);
    // Copies a file with the source's permission bits, making the target's folder.
    static bool PUCopyFile(std::string sSource, std::string sTarget);
    // Starts the program of a command line (words split at blanks, at most 31) without a shell and
    // without waiting. False for an empty line or a program that cannot be started.
    static bool LaunchProcessInBackground(std::string sCommandLine);
    // True when sAllowedFolder + sRequestedFile names an existing file that lies, after resolving
    // links and "..", directly inside the allowed folder.
    static bool ValidateFilePath(std::string& sRequestedFile, const char* sAllowedFolder);
    // The comparison behind ValidateFilePath: the canonical path starts with the allowed folder
    // and has no further slash.
    static bool VerifyFilePath(const char* sCanonicalPath, const char* sAllowedFolder);

    // ---- URL fetches (one libcurl handle per call, nothing shared: any thread, many at once) ----

    // One HTTP(S) request. Returns the body as a new malloc buffer (the caller frees it) and its
    // length in iSize; one zero byte, not counted, always follows the body (bTerminate asks for
    // it). Null and iSize 0 on failure. Success is a transfer without error and a 2xx status; a 2xx answer with
    // no body gives a non-null empty buffer (iSize 0). A 3xx answer is not followed and counts as a
    // failure, as do 4xx and 5xx. Only http and https URLs are fetched; TLS peers and host names are
    // verified (KolderTls).
    // sUser/sPass: credentials for Basic or Digest authentication, each sent only when non-empty.
    // iTimeout: seconds for the whole transfer; 0 or below means the default, 60 s while
    // "/tmp/.using_3g" exists, else 15 s. iUnused is not read.
    // piResult (may be null): libcurl's error number when the transfer failed, else the status.
    // pPostVariables/iNumPostVariables: the parts of a multipart form post (see
    // structPostVariables); parts without name or value are skipped.
    // sSession: when not empty, the headers "BruloSession:<session>" and an empty "Expect:".
    // sMethod: when not empty, the request method.
    static char* ReadURL(std::string sUrl, unsigned int& iSize, bool bTerminate = false, std::string sUser = "",
                         std::string sPass = "", int iTimeout = -1, int iUnused = 0, int* piResult = nullptr,
                         structPostVariables* pPostVariables = nullptr, int iNumPostVariables = 0,
                         std::string sSession = "", std::string sMethod = "");
    // ReadURL (no form, session or method) of sUrl and, when that gives null, of sBackupUrl. The
    // form arguments are not used.
    // A URL of a placeholder server (IsPlaceholderUrl) is not fetched: ReadURL gives null with
    // piResult CURLE_COULDNT_RESOLVE_HOST, as the lookup would, and says so once per host at
    // level 2 instead of logging a failure at every request.
    static char* ReadURL(std::string sUrl, std::string sBackupUrl, unsigned int& iSize, bool bTerminate = false,
                         std::string sUser = "", std::string sPass = "", int iTimeout = -1, int iUnused = 0,
                         int* piResult = nullptr, structPostVariables* pPostVariables = nullptr,
                         int iNumPostVariables = 0);
    // True when the URL's host (or a bare host name) lies in the reserved "invalid" domain: the
    // built-in names of the servers that a controller uses before any are set up (a demo has none
    // by design). No request to such a host can succeed.
    static bool IsPlaceholderUrl(const std::string& sUrl);

    // ---- Directory search ----

    // Appends the files of sFolder whose names match sFileSpec (tab-separated alternatives with
    // "*" and "?"; empty matches every file), optionally through all subfolders. Names beginning
    // with "." are neither listed nor entered; links are followed, and a seen-set of (device,
    // inode) keeps link loops from repeating. iMaxResults 0 is no limit. True only when the list
    // grew past iMaxResults and the search stopped; pSeen may be null.
    static bool FindFiles(std::list<std::string>& listFiles, std::string sFolder, std::string sFileSpec,
                          bool bRecursive = false, bool bFullPaths = false, int iMaxResults = 0,
                          std::string sPrefix = "", SeenMap* pSeen = nullptr);
    // The same for the subfolders.
    static bool FindDirectories(std::list<std::string>& listDirectories, std::string sFolder,
                                bool bRecursive = false, bool bFullPaths = false, int iMaxResults = 0,
                                std::string sPrefix = "", SeenMap* pSeen = nullptr);
    // True when sPath lies on the proc file system, or its file system cannot be asked.
    static bool BlackListedFileSystem(std::string sPath);
};

#endif
