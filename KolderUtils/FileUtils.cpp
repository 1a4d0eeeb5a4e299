#include "FileUtils.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <libgen.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "CommandRunner.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "WriteAll.h"

namespace
{
std::string Local(const std::string& sPath)
{
    return KolderRoot::Path(sPath);
}

// Replaces a file as a whole.
//
// Why: the controller loses power without warning, and a file rewritten in place can be found
// empty or half written afterwards. So the new bytes go to a hidden temporary name in the same
// folder (same file system, so the rename is atomic), are flushed with fsync, and only then renamed
// over the target; the folder is synced so the rename itself survives. A reader sees the old file
// or the new one. A failure at any step removes the temporary file and leaves the target alone.
//
// Targets that exist and are not regular files (device nodes, pipes, files under /proc or /sys)
// cannot be replaced by a rename and are written in place. A symbolic link is followed and its
// target replaced. When no temporary file can be made beside the target (a folder we may not
// write) but the target itself may be written, it is written in place as before.
class ReplacingWriter
{
public:
    ReplacingWriter() = default;
    ReplacingWriter(const ReplacingWriter&) = delete;
    ReplacingWriter& operator=(const ReplacingWriter&) = delete;
    ~ReplacingWriter() { Abort(); }

    // Opens for writing. iMode < 0 keeps the mode of an existing target (new files get 0666 less
    // the umask); otherwise the file gets iMode. On failure errno tells why.
    bool Open(const std::string& sLocal, int iMode = -1)
    {
        m_sTarget = sLocal;
        struct stat st;
        if (lstat(sLocal.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        {
            char sReal[PATH_MAX];
            if (realpath(sLocal.c_str(), sReal) != nullptr)
                m_sTarget = sReal;
        }
        bool bExists = stat(m_sTarget.c_str(), &st) == 0;
        if (bExists && !S_ISREG(st.st_mode))
            return OpenInPlace(iMode);

        static std::atomic<unsigned> s_counter{0};
        std::string::size_type slash = m_sTarget.rfind('/');
        std::string sDir = slash == std::string::npos ? std::string() : m_sTarget.substr(0, slash + 1);
        std::string sName = slash == std::string::npos ? m_sTarget : m_sTarget.substr(slash + 1);
        m_sTemp = sDir + "." + sName + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(s_counter++);
        // A file of a given mode is created with it, so a private file is never readable by others,
        // not even for the moment before fchmod.
        m_fd = open(m_sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, iMode >= 0 ? mode_t(iMode) : 0666);
        if (m_fd < 0)
        {
            int err = errno;
            m_sTemp.clear();
            if (bExists && access(m_sTarget.c_str(), W_OK) == 0 && OpenInPlace(iMode))
                return true;
            errno = err;
            return false;
        }
        if (iMode >= 0)
            fchmod(m_fd, mode_t(iMode));
        else if (bExists)
            fchmod(m_fd, st.st_mode & 07777);
        return true;
    }

    // Writes all bytes; false on a short write, nWritten telling how many went out.
    bool Write(const char* p, size_t n, size_t& nWritten) { return WriteAll(m_fd, p, n, &nWritten); }

    // Flushes and puts the file in place. False (target untouched when replacing) on failure.
    bool Commit()
    {
        if (m_fd < 0)
            return false;
        bool ok = fsync(m_fd) == 0 || errno == EINVAL;  // pipes and some devices cannot be synced
        ok = close(m_fd) == 0 && ok;
        m_fd = -1;
        if (m_sTemp.empty())
            return ok;
        if (ok && rename(m_sTemp.c_str(), m_sTarget.c_str()) == 0)
        {
            m_sTemp.clear();
            SyncFolder();
            return true;
        }
        Abort();
        return false;
    }

    void Abort()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        if (!m_sTemp.empty())
            unlink(m_sTemp.c_str());
        m_sTemp.clear();
    }

private:
    bool OpenInPlace(int iMode)
    {
        m_sTemp.clear();
        m_fd = open(m_sTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd >= 0 && iMode >= 0)
            fchmod(m_fd, mode_t(iMode));
        return m_fd >= 0;
    }

    void SyncFolder()
    {
        std::string::size_type slash = m_sTarget.rfind('/');
        std::string sDir = slash == std::string::npos ? "." : slash == 0 ? "/" : m_sTarget.substr(0, slash);
        int fd = open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
        {
            fsync(fd);
            close(fd);
        }
    }

    std::string m_sTarget;  // the file that is replaced (a link's target)
    std::string m_sTemp;    // the temporary name; empty when writing in place
    int m_fd = -1;
};

int RemoveEntry(const char* sPath, const struct stat*, int iFlag, struct FTW*)
{
    if (iFlag == FTW_DP || iFlag == FTW_D)
        rmdir(sPath);
    else
        unlink(sPath);
    return 0;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// FileUtilsDataBlock

FileUtils::FileUtilsDataBlock::FileUtilsDataBlock(bool bDeleteData)
    : m_dwSize(0), m_pBlock(nullptr), m_bDeleteData(bDeleteData)
{
}

FileUtils::FileUtilsDataBlock::~FileUtilsDataBlock()
{
    if (m_bDeleteData)
        Free();
}

void FileUtils::FileUtilsDataBlock::Append(char* pData, unsigned int dwLength)
{
    if (dwLength == 0)
        return;
    char* p = static_cast<char*>(realloc(m_pBlock, size_t(m_dwSize) + dwLength));
    if (p == nullptr)
        return;
    memcpy(p + m_dwSize, pData, dwLength);
    m_pBlock = p;
    m_dwSize += dwLength;
}

void FileUtils::FileUtilsDataBlock::Free()
{
    free(m_pBlock);
    m_pBlock = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Whole files

bool FileUtils::WriteBufferIntoFile(std::string sPath, const char* pData, unsigned int iLength)
{
    if (sPath.empty())
        return false;
    ReplacingWriter w;
    if (!w.Open(Local(sPath)))
    {
        MakeDir(BasePath(sPath));
        if (!w.Open(Local(sPath)))
        {
            const int err = errno;
            HX::LoggerWrapper::GetInstance()->Write(1, "FileUtils::WriteBufferIntoFile cannot write to %s err %s",
                                                    sPath.c_str(), strerror(err));
            errno = err;
            return false;
        }
        HX::LoggerWrapper::GetInstance()->Write(2, "FileUtils::WriteBufferIntoFile created path %s",
                                                BasePath(sPath).c_str());
    }
    size_t nWritten = 0;
    bool ok = w.Write(pData, iLength, nWritten) && w.Commit();
    if (!ok)
    {
        // The system's reason goes beside the counts (a full or read-only flash is told apart),
        // and stays in errno for the caller.
        const int err = errno;
        w.Abort();
        HX::LoggerWrapper::GetInstance()->Write(1, "FileUtils::WriteBufferIntoFile wrote to %s %d insetad of %d: %s",
                                                sPath.c_str(), int(nWritten), int(iLength), strerror(err));
        errno = err;
    }
    return ok;
}

bool FileUtils::WritePrivateFile(std::string sPath, const std::string& sData)
{
    if (sPath.empty())
        return false;
    ReplacingWriter w;
    if (!w.Open(Local(sPath), 0600))
        return false;
    size_t nWritten = 0;
    bool ok = w.Write(sData.data(), sData.size(), nWritten) && w.Commit();
    if (!ok)
        w.Abort();
    return ok;
}

bool FileUtils::WriteTextFile(std::string sPath, const std::string& sText)
{
    return WriteBufferIntoFile(sPath, sText.data(), unsigned(sText.size()));
}

bool FileUtils::WritePidIntoFile(std::string sPath)
{
    std::string s = StringUtils::itos(int(getpid()));
    return WriteBufferIntoFile(sPath, s.data(), unsigned(s.size()));
}

bool FileUtils::WriteVectorToFile(std::string sPath, std::vector<std::string>& vectLines)
{
    std::string sAll;
    for (const std::string& s : vectLines)
    {
        sAll += s;
        sAll += '\n';
    }
    // A failed write is reported: the old file stays whole, and a caller that saves settings must
    // not take them as saved.
    return WriteBufferIntoFile(sPath, sAll.data(), unsigned(sAll.size()));
}

bool FileUtils::ReadTextFile(std::string sPath, std::string& sText)
{
    uint32_t iSize = 0;
    char* p = ReadFileIntoBuffer(sPath, iSize, false);
    if (p == nullptr)
        return false;
    sText = p;
    free(p);
    return true;
}

void FileUtils::ReadFileIntoVector(std::string sPath, std::vector<std::string>& vectLines)
{
    uint32_t iSize = 0;
    char* p = ReadFileIntoBuffer(sPath, iSize, false);
    if (p != nullptr)
    {
        StringUtils::Tokenize(std::string(p), "\n", vectLines);
        free(p);
    }
    for (std::string& s : vectLines)
        s = StringUtils::Replace(s, "\r", "");
}

char* FileUtils::CatFileIntoBuffer(std::string sPath, unsigned int& iSize)
{
    iSize = 0;
    if (sPath.empty())
        return nullptr;
    FILE* f = fopen(Local(sPath).c_str(), "rb");
    if (f == nullptr)
        return nullptr;
    FileUtilsDataBlock block(false);
    char buf[1024];
    size_t n;
    do
    {
        n = fread(buf, 1, sizeof(buf), f);
        if (n > 0)
            block.Append(buf, unsigned(n));
    } while (n == sizeof(buf));
    fclose(f);
    iSize = block.m_dwSize;
    return block.m_pBlock;
}

// ---------------------------------------------------------------------------------------------
// Facts about a path

bool FileUtils::FileExists(std::string sPath)
{
    if (!sPath.empty() && sPath.back() == '/')
        sPath.pop_back();
    struct stat st;
    return !sPath.empty() && stat(Local(sPath).c_str(), &st) == 0;
}

bool FileUtils::DirExists(std::string sPath)
{
    if (!sPath.empty() && sPath.back() == '/')
        sPath.pop_back();
    struct stat st;
    return !sPath.empty() && stat(Local(sPath).c_str(), &st) == 0 && (st.st_mode & 0x4000) != 0;
}

int FileUtils::FileSize(std::string sPath)
{
    FILE* f = sPath.empty() ? nullptr : fopen(Local(sPath).c_str(), "rb");
    if (f == nullptr)
        return 0;
    long n = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : 0;
    fclose(f);
    return n < 0 ? 0 : int(n);
}

int64_t FileUtils::FileSize64(std::string sPath)
{
    struct stat st;
    if (sPath.empty() || stat(Local(sPath).c_str(), &st) != 0)
        return 0;
    return int64_t(st.st_size);
}

time_t FileUtils::FileDate(std::string sPath)
{
    struct stat st;
    if (sPath.empty() || stat(Local(sPath).c_str(), &st) != 0)
        return 0;
    return st.st_mtime;
}

time_t FileUtils::GetLastModifiedDate(std::string sPath)
{
    sPath = ExcludeTrailingSlash(sPath);
    struct stat st;
    if (sPath.empty() || stat(Local(sPath).c_str(), &st) != 0)
        return -1;
    return st.st_mtime;
}

std::string FileUtils::GetLastModifiedDateStr(std::string sPath)
{
    sPath = ExcludeTrailingSlash(sPath);
    struct stat st;
    if (sPath.empty() || stat(Local(sPath).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "";
    time_t t = st.st_mtime;
    struct tm tm;
    localtime_r(&t, &tm);
    return StringUtils::Format("%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                               tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int FileUtils::GetInode(std::string sPath)
{
    struct stat st;
    if (sPath.empty() || stat(Local(sPath).c_str(), &st) != 0)
        return -1;
    return int(st.st_ino);
}

uint64_t FileUtils::GetLinuxDeviceId(std::string sPath)
{
    struct stat st;
    if (sPath.empty() || stat(Local(sPath).c_str(), &st) != 0)
        return 0;
    return uint64_t(st.st_rdev);
}

std::string FileUtils::GetSymlincDest(std::string sPath)
{
    if (sPath.empty())
        return "";
    char sLink[4096];
    ssize_t n = readlink(Local(sPath).c_str(), sLink, sizeof(sLink) - 1);
    if (n < 0)
        return "";
    sLink[n] = '\0';
    // A link holding an absolute path names its target directly; only a relative one is relative
    // to the link's own folder.
    if (sLink[0] == '/')
        return sLink;
    std::unique_ptr<char, void (*)(void*)> pCopy(strdup(sPath.c_str()), free);
    return std::string(dirname(pCopy.get())) + "/" + sLink;
}

// ---------------------------------------------------------------------------------------------
// Names and paths

std::string FileUtils::FindExtension(std::string sPath)
{
    std::string::size_type dot = sPath.rfind('.');
    if (dot == std::string::npos)
        return "";
    return StringUtils::ToLower(sPath.substr(dot + 1));
}

std::string FileUtils::FileWithoutExtension(std::string sPath)
{
    std::string sExt = FindExtension(sPath);
    if (sExt.empty())
        return sPath;
    return sPath.substr(0, sPath.size() - sExt.size() - 1);
}

std::string FileUtils::BasePath(std::string sPath)
{
    while (!sPath.empty() && sPath.back() == '/')
        sPath.pop_back();
    std::string::size_type slash = sPath.rfind('/');
    if (slash == std::string::npos)
        return "";
    return sPath.substr(0, slash);
}

std::string FileUtils::FilenameWithoutPath(std::string sPath, bool bKeepExtension)
{
    if (sPath.size() <= 2)
        return sPath;
    std::string sName = sPath;
    if (sName.back() == '/')
        sName.pop_back();
    std::string::size_type slash = sName.rfind('/');
    if (slash != std::string::npos)
        sName = sName.substr(slash + 1);
    if (bKeepExtension)
        return sName;
    if (sName.size() < 2)
        return sName;
    std::string::size_type dot = sName.rfind('.', sName.size() - 2);
    if (dot == std::string::npos)
        return sName;
    return sName.substr(0, dot);
}

std::string FileUtils::IncludeTrailingSlash(std::string sPath)
{
    if (sPath.empty() || sPath.back() == '/' || sPath.back() == '\\')
        return sPath;
    return sPath + "/";
}

std::string FileUtils::ExcludeTrailingSlash(std::string sPath)
{
    if (!sPath.empty() && (sPath.back() == '/' || sPath.back() == '\\'))
        sPath.pop_back();
    return sPath;
}

std::string FileUtils::ValidFileName(std::string sName, bool bKeepSlashes, bool bApostrophes)
{
    StringUtils::TrimSpaces(sName);
    sName = StringUtils::Replace(sName, "\\", " ");
    if (!bKeepSlashes)
        sName = StringUtils::Replace(sName, "/", " ");
    static const char* const s_always[][2] = {{"`", "'"}, {"|", " "}, {">", " "}, {"<", " "},
                                              {"\"", "'"}, {"*", "'"}, {"?", ""}};
    for (const auto& r : s_always)
        sName = StringUtils::Replace(sName, r[0], r[1]);
    if (bApostrophes)
    {
        sName = StringUtils::Replace(sName, "'", " ");
        sName = StringUtils::Replace(sName, ":", " ");
    }
    return sName;
}

std::string FileUtils::ValidCPPName(std::string sName)
{
    StringUtils::TrimSpaces(sName);
    // In this order: "__" twice folds runs of up to four underscores.
    static const char* const s_steps[][2] = {
        {" ", "_"}, {":", "_"},  {"=", "_"},  {",", "_"},  {"@", "_"},  {"-", ""},  {"/", ""},
        {"#", "Num"}, {"*", ""}, {"$", ""},   {".", ""},   {"\"", ""},  {"(", "_"}, {")", "_"},
        {"?", "_"}, {"!", "_"},  {"<", "_"},  {">", ""},   {"__", "_"}, {"__", "_"}, {"%", ""},
        {"&", ""},  {"+", ""},   {"'", ""},   {"\xEF\xBF\xBD", ""}};
    for (const auto& r : s_steps)
        sName = StringUtils::Replace(sName, r[0], r[1]);
    std::string::size_type b = sName.find_first_not_of('_');
    if (b == std::string::npos)
        return "";
    std::string::size_type e = sName.find_last_not_of('_');
    return sName.substr(b, e - b + 1);
}

// ---------------------------------------------------------------------------------------------
// Folders, files and programs

void FileUtils::MakeDir(std::string sPath)
{
    if (sPath.empty())
        return;
    sPath = StringUtils::Replace(sPath, "\\", "/");
    if (sPath.back() != '/')
        sPath += '/';
    const std::string sLocal = Local(sPath);
    for (std::string::size_type i = 1; i < sLocal.size(); ++i)
        if (sLocal[i] == '/')
            mkdir(sLocal.substr(0, i).c_str(), 0777);
}

int FileUtils::RemoveStaleTemporaries(std::string sFolder)
{
    const std::string sLocal = IncludeTrailingSlash(KolderRoot::Path(sFolder));
    DIR* pDir = opendir(sLocal.c_str());
    if (!pDir)
        return 0;
    int iRemoved = 0;
    while (dirent* pEntry = readdir(pDir))
    {
        // The names ReplacingWriter gives: "." + target name + ".tmp" + pid + "_" + counter.
        const std::string sName = pEntry->d_name;
        const std::string::size_type iTmp = sName.rfind(".tmp");
        if (sName.size() < 2 || sName[0] != '.' || iTmp == std::string::npos || iTmp < 2)
            continue;
        const char* p = sName.c_str() + iTmp + 4;
        char* pEnd = nullptr;
        errno = 0;
        const long iPid = strtol(p, &pEnd, 10);
        if (pEnd == p || *pEnd != '_' || errno != 0 || iPid <= 0 || iPid > INT_MAX)
            continue;
        const char* pCounter = pEnd + 1;
        if (!*pCounter || strspn(pCounter, "0123456789") != strlen(pCounter))
            continue;
        if (iPid == long(getpid()) || kill(pid_t(iPid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        const std::string sPath = sLocal + sName;
        if (lstat(sPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (unlink(sPath.c_str()) == 0)
        {
            ++iRemoved;
            HX::LoggerWrapper::GetInstance()->Write(2, "FileUtils::RemoveStaleTemporaries removed %s%s",
                                                    sFolder.c_str(), sName.c_str());
        }
    }
    closedir(pDir);
    return iRemoved;
}

bool FileUtils::DelFile(std::string sPath)
{
    HX::LoggerWrapper::GetInstance()->Write(10, "FileUtils::DelFile %s", sPath.c_str());
    if (sPath.find_first_of("*?") != std::string::npos)
    {
        // A pattern needs a folder: one without any would search the root of the file system.
        std::string sFolder = BasePath(sPath);
        if (sFolder.empty() && !sPath.empty() && sPath[0] == '/')
            sFolder = "/";
        if (!sFolder.empty())
        {
            std::list<std::string> listFiles;
            FindFiles(listFiles, sFolder, FilenameWithoutPath(sPath, true), false, true, 0, "", nullptr);
            for (const std::string& s : listFiles)
                if (s.find_first_of("*?") == std::string::npos)
                    DelFile(s);
        }
    }
    return !sPath.empty() && unlink(Local(sPath).c_str()) == 0;
}

bool FileUtils::DelDir(std::string sPath)
{
    // As "rm -rf" does, refuse the top of the tree.
    std::string s = sPath;
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    if (s.empty())
        return true;
    nftw(Local(sPath).c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return true;
}

bool FileUtils::PUCopyFile(std::string sSource, std::string sTarget)
{
    MakeDir(BasePath(sTarget));
    if (sSource.empty() || sTarget.empty())
        return false;
    FILE* in = fopen(Local(sSource).c_str(), "rb");
    if (in == nullptr)
        return false;
    struct stat st;
    int iMode = fstat(fileno(in), &st) == 0 ? int(st.st_mode & 07777) : -1;
    ReplacingWriter w;
    if (!w.Open(Local(sTarget), iMode))
    {
        fclose(in);
        return false;
    }
    std::unique_ptr<char[]> pBuf(new char[1000000]);
    bool ok = true;
    while (true)
    {
        size_t n = fread(pBuf.get(), 1, 1000000, in);
        if (n == 0)
        {
            ok = !ferror(in);
            break;
        }
        size_t nWritten = 0;
        if (!w.Write(pBuf.get(), n, nWritten))
        {
            ok = false;
            break;
        }
    }
    fclose(in);
    return ok && w.Commit();
}

bool FileUtils::LaunchProcessInBackground(std::string sCommandLine)
{
    if (sCommandLine.empty())
        return false;
    std::vector<std::string> words;
    std::string::size_type i = 0;
    while (true)
    {
        i = sCommandLine.find_first_not_of(" \t", i);
        if (i == std::string::npos)
            break;
        if (words.size() == 30)
        {
            words.push_back(sCommandLine.substr(i));  // the 31st word takes the rest of the line
            break;
        }
        std::string::size_type e = sCommandLine.find_first_of(" \t", i);
        words.push_back(sCommandLine.substr(i, e == std::string::npos ? std::string::npos : e - i));
        if (e == std::string::npos)
            break;
        i = e;
    }
    if (words.empty())
        return false;
    fprintf(stderr, "Found %d arguments\n", int(words.size()) + 1);
    for (size_t k = 0; k < words.size(); ++k)
        fprintf(stderr, "Argument %d: %s\n", int(k) + 1, words[k].c_str());
    // The runner execs the words as they stand (no shell), keeps board programs under the root
    // and collects the child when it ends.
    if (!CommandRunner::StartProgram(words))
    {
        fprintf(stderr, "Error starting %s, err: %s\n", words[0].c_str(), "cannot be run");
        return false;
    }
    return true;
}

bool FileUtils::ValidateFilePath(std::string& sRequestedFile, const char* sAllowedFolder)
{
    const std::string sAllowed = sAllowedFolder ? sAllowedFolder : "";
    const std::string sJoined = sAllowed + sRequestedFile;
    HX::LoggerWrapper::GetInstance()->Write(35, "FileUtils::ValidateFilePath sRequestedFile: %s", sJoined.c_str());
    char sReal[PATH_MAX];
    if (sJoined.empty() || realpath(Local(sJoined).c_str(), sReal) == nullptr)
    {
        HX::LoggerWrapper::GetInstance()->Write(35, "FileUtils::ValidateFilePath Could not find canonical path for request");
        return false;
    }
    // Compare in the board's spelling: take the (resolved) root off again. A path that resolved
    // to somewhere outside the root is outside every allowed folder.
    std::string sCanonical = sReal;
    if (KolderRoot::IsSet())
    {
        char sRoot[PATH_MAX];
        std::string sRootReal = realpath(KolderRoot::Get().c_str(), sRoot) ? sRoot : KolderRoot::Get();
        if (sCanonical.compare(0, sRootReal.size(), sRootReal) == 0 && sCanonical.size() > sRootReal.size() &&
            sCanonical[sRootReal.size()] == '/')
            sCanonical = sCanonical.substr(sRootReal.size());
        else
            sCanonical.clear();
    }
    if (!VerifyFilePath(sCanonical.c_str(), sAllowed.c_str()))
    {
        HX::LoggerWrapper::GetInstance()->Write(2, "FileUtils::ValidateFilePath Attempt to access non authorized path");
        return false;
    }
    HX::LoggerWrapper::GetInstance()->Write(35, "FileUtils::ValidateFilePath Access authorized to %s",
                                            sRequestedFile.c_str());
    return true;
}

bool FileUtils::VerifyFilePath(const char* sCanonicalPath, const char* sAllowedFolder)
{
    if (sCanonicalPath == nullptr || sAllowedFolder == nullptr)
        return false;
    size_t L = strlen(sAllowedFolder);
    if (L > 0 && sAllowedFolder[L - 1] == '/')
        --L;
    if (strlen(sCanonicalPath) < L || strncmp(sCanonicalPath, sAllowedFolder, L) != 0)
    {
        HX::LoggerWrapper::GetInstance()->Write(2, "FileUtils::VerifyFilePath requested and allowed paths differ");
        return false;
    }
    const char* pLast = strrchr(sCanonicalPath, '/');
    return pLast != nullptr && size_t(pLast - sCanonicalPath) == L;
}
