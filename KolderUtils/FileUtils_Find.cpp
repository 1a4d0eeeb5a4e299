// FileUtils: the directory search.
#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <memory>

#include "FileUtils.h"
#include "KolderRoot.h"
#include "StringUtils.h"

namespace
{
const long kProcSuperMagic = 0x9FA0;

struct DirCloser
{
    void operator()(DIR* d) const { closedir(d); }
};

// What the walk needs to know of one entry.
enum class EntryKind
{
    Skip,    // seen before, vanished, or an unreadable or "." link
    Folder,  // a folder, or a link to one
    Other    // anything else, a link to a missing target included
};

// Classifies sName in the folder sLocalFolder (a path on this machine, ending in "/"). With a
// seen-set, an entry met before is skipped and a new one recorded. The set keys on device and
// inode together: inode numbers repeat across file systems (every mounted file system has its own
// inode 2), so the inode alone would skip entries that were never seen.
EntryKind Classify(const std::string& sLocalFolder, const char* sName, FileUtils::SeenMap* pSeen)
{
    const std::string sLocal = sLocalFolder + sName;
    struct stat st;
    if (lstat(sLocal.c_str(), &st) != 0)
        return EntryKind::Skip;
    if (pSeen)
    {
        auto key = std::make_pair(uint64_t(st.st_dev), uint64_t(st.st_ino));
        if (pSeen->count(key))
            return EntryKind::Skip;
        (*pSeen)[key] = true;
    }
    if (S_ISLNK(st.st_mode))
    {
        char sLink[4096];
        ssize_t n = readlink(sLocal.c_str(), sLink, sizeof(sLink) - 1);
        if (n < 0)
        {
            printf("Error reading link contents for symlink %s (%s).\n", KolderRoot::Strip(sLocal).c_str(),
                   strerror(errno));
            return EntryKind::Skip;
        }
        sLink[n] = '\0';
        if (strcmp(sLink, ".") == 0)
            return EntryKind::Skip;
        struct stat target;
        if (stat(sLocal.c_str(), &target) == 0)
            st = target;  // a link to a missing target keeps its own status: a file
    }
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool Matches(const std::string& sName, const std::string& sFileSpec)
{
    if (sFileSpec.empty())
        return true;
    const bool bStarEnd = sFileSpec.back() == '*';
    unsigned pos = 0;
    do
    {
        std::string sAlt = StringUtils::Tokenize(sFileSpec, "\t", pos);
        std::string sEscaped = StringUtils::BashPatternEscape(sAlt, "*?");
        if (fnmatch(sEscaped.c_str(), sName.c_str(), FNM_CASEFOLD) == 0 ||
            StringUtils::EndsWith(sName, sEscaped, true) ||
            (bStarEnd && StringUtils::StartsWith(sName, sFileSpec.substr(0, sFileSpec.size() - 1))))
            return true;
    } while (pos < sFileSpec.size());
    return false;
}

// Both searches share the walk; bFiles chooses what is listed.
bool Walk(std::list<std::string>& result, std::string sFolder, const std::string& sFileSpec, bool bFiles,
          bool bRecursive, bool bFullPaths, int iMaxResults, const std::string& sPrefix, FileUtils::SeenMap* pSeen)
{
    if (sFolder.empty() || sFolder.back() != '/')
        sFolder += '/';
    if (FileUtils::BlackListedFileSystem(sFolder))
        return false;
    std::unique_ptr<FileUtils::SeenMap> pOwnSeen;
    if (bRecursive && pSeen == nullptr)
    {
        pOwnSeen.reset(new FileUtils::SeenMap);
        pSeen = pOwnSeen.get();
    }
    const std::string sLocalFolder = KolderRoot::Path(sFolder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(sLocalFolder.c_str()));
    if (!dir)
        return false;
    const size_t iMax = iMaxResults > 0 ? size_t(iMaxResults) : 0;
    while (dirent* e = readdir(dir.get()))
    {
        const EntryKind kind = Classify(sLocalFolder, e->d_name, pSeen);
        if (kind == EntryKind::Skip || e->d_name[0] == '.')
            continue;
        const std::string sName = e->d_name;
        if (kind == EntryKind::Other)
        {
            if (!bFiles)
                continue;
            if (Matches(sName, sFileSpec))
                result.push_back((bFullPaths ? sFolder : sPrefix) + sName);
            if (iMax && result.size() > iMax)
                return true;
            continue;
        }
        if (!bFiles)
        {
            result.push_back((bFullPaths ? sFolder : sPrefix) + sName);
            if (iMax && result.size() > iMax)
                return true;
        }
        if (bRecursive && Walk(result, sFolder + sName, sFileSpec, bFiles, true, bFullPaths, iMaxResults,
                               sPrefix + sName + "/", pSeen))
            return true;
    }
    return false;
}
}  // namespace

bool FileUtils::FindFiles(std::list<std::string>& listFiles, std::string sFolder, std::string sFileSpec,
                          bool bRecursive, bool bFullPaths, int iMaxResults, std::string sPrefix, SeenMap* pSeen)
{
    return Walk(listFiles, sFolder, sFileSpec, true, bRecursive, bFullPaths, iMaxResults, sPrefix, pSeen);
}

bool FileUtils::FindDirectories(std::list<std::string>& listDirectories, std::string sFolder, bool bRecursive,
                                bool bFullPaths, int iMaxResults, std::string sPrefix, SeenMap* pSeen)
{
    return Walk(listDirectories, sFolder, "", false, bRecursive, bFullPaths, iMaxResults, sPrefix, pSeen);
}

bool FileUtils::BlackListedFileSystem(std::string sPath)
{
    struct statfs sfs;
    if (statfs(KolderRoot::Path(sPath).c_str(), &sfs) != 0)
    {
        printf("Error doing statfs on '%s'.\n", sPath.c_str());
        return true;
    }
    return long(sfs.f_type) == kProcSuperMagic;
}
