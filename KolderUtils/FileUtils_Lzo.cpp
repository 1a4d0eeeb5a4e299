// FileUtils: the whole-file reader with the ".lzo" twin rule, compressed files and archives.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "CommandRunner.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "LZO.h"
#include "LoggerWrapper.h"

namespace
{
// A container that does not decode is not read again: it is moved aside rather than deleted, so
// that damaged user data can still be rescued by hand. Only when it cannot be moved is it deleted.
void PutAsideCorrupt(const std::string& sPath)
{
    const std::string sLocal = KolderRoot::Path(sPath);
    if (rename(sLocal.c_str(), (sLocal + ".bad").c_str()) == 0)
        HX::LoggerWrapper::GetInstance()->Write(1, "FileUtils::ReadCompressedFileIntoBuffer kept corrupt LZO as %s.bad",
                                                sPath.c_str());
    else
        unlink(sLocal.c_str());
}
}  // namespace

char* FileUtils::ReadFileIntoBuffer(std::string sPath, uint32_t& iSize, bool bCheckLzo, bool bSilent)
{
    if (bCheckLzo && FindExtension(sPath) == "lzo")
        return ReadCompressedFileIntoBuffer(sPath, iSize);
    iSize = 0;
    if (sPath.empty())
        return nullptr;
    FILE* f = fopen(KolderRoot::Path(sPath).c_str(), "rb");
    if (f == nullptr)
        return bCheckLzo ? ReadCompressedFileIntoBuffer(sPath + ".lzo", iSize) : nullptr;
    long n = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    if (n < 0 || uint64_t(n) >= UINT32_MAX || fseek(f, 0, SEEK_SET) != 0)
    {
        fclose(f);
        return nullptr;
    }
    char* p = static_cast<char*>(malloc(size_t(n) + 1));
    if (p == nullptr)
    {
        fclose(f);
        return nullptr;
    }
    // A file that shrank since its length was taken gives what was there.
    size_t got = fread(p, 1, size_t(n), f);
    p[got] = '\0';
    fclose(f);
    iSize = uint32_t(got);
    return p;
}

char* FileUtils::ReadCompressedFileIntoBuffer(std::string sPath, uint32_t& iSize)
{
    uint32_t iRaw = 0;
    char* pRaw = ReadFileIntoBuffer(sPath, iRaw, false);
    if (pRaw == nullptr)
        return nullptr;
    if (iRaw <= 4)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "FileUtils::ReadCompressedFileIntoBuffer delete corrupt LZO: %s size %d",
                                                sPath.c_str(), int(iRaw));
        PutAsideCorrupt(sPath);
        free(pRaw);
        iSize = 0;
        return nullptr;
    }
    unsigned long iDecoded = 0;
    unsigned char* p = LZO::Decompress(reinterpret_cast<unsigned char*>(pRaw), iRaw, &iDecoded);
    free(pRaw);
    if (p == nullptr)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "FileUtils::ReadCompressedFileIntoBuffer delete corrupt LZO: %s",
                                                sPath.c_str());
        PutAsideCorrupt(sPath);
        iSize = 0;
        return nullptr;
    }
    iSize = uint32_t(iDecoded);
    return reinterpret_cast<char*>(p);
}

bool FileUtils::WriteCompressedBufferIntoFile(std::string sPath, const char* pData, unsigned int iLength)
{
    unsigned long iOut = 0;
    unsigned char* p =
        LZO::Compress(reinterpret_cast<unsigned char*>(const_cast<char*>(pData)), iLength, &iOut);
    if (p == nullptr)
        return false;
    bool ok = WriteBufferIntoFile(sPath, reinterpret_cast<const char*>(p), unsigned(iOut));
    free(p);
    return ok;
}

bool FileUtils::DecompressFile(std::string sPath)
{
    if (sPath.empty())
        return false;
    // An archive directly in "/" (or in the working folder) has an empty folder part.
    std::string sFolder = BasePath(sPath);
    if (sFolder.empty())
        sFolder = sPath[0] == '/' ? "/" : ".";
    // tar from an argument vector: the path never passes through a shell.
    CommandRunner::Result r = CommandRunner::RunTool(
        {"tar", "-C", IncludeTrailingSlash(KolderRoot::Path(sFolder)), "-zxvf", KolderRoot::Path(sPath)});
    if (r.iExitCode == 0)
        WriteBufferIntoFile(sPath, "", 0);
    HX::LoggerWrapper::GetInstance()->Write(10, "FileUtils::DecompressFile %d %s", r.iExitCode, sPath.c_str());
    return r.iExitCode == 0;
}
