// The UPnP library's virtual-directory callbacks over the two file folders, and the sweep that
// closes virtual files a client left open.
//
// A handle given to the library is either a FILE* held in hxc_File or an hxvd_FileBuffer held in
// hxc_FileBuffer; a handle is recognised only by finding it in one of the two lists, under the
// lists' mutex ("Variable"), so a stale or forged handle is never dereferenced.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LZO.h"
#include "LoggerWrapper.h"
#include "Web/hxvd.h"

namespace
{
// Holds the virtual-file lists' mutex when one is bound (the engine binds "Variable").
class ListsLock
{
public:
    ListsLock()
    {
        if (hxc_File.m_pMutex)
            m_pLock.reset(new KolderLock(hxc_File.m_pMutex, __FILE__, __LINE__));
    }

private:
    std::unique_ptr<KolderLock> m_pLock;
};

const int kLeakSeconds = 300;

// Releases a buffer record and what it owns (never the in-memory root description).
void FreeBuffer(hxvd_FileBuffer* pBuffer)
{
    if (pBuffer->m_pStart != g_pDeviceDescription)
        free(pBuffer->m_pStart);
    free(pBuffer->m_pName);
    delete pBuffer;
}

const char* Folder1()
{
    return g_pRootWebDirectory ? g_pRootWebDirectory : "/etc/vesk-hxdl/";
}

const char* Folder2()
{
    return g_pRootWebDirectory2 ? g_pRootWebDirectory2 : "/etc/vesk-hx/";
}

// A place a virtual file's bytes may come from.
struct Source
{
    std::string sPath;  // the file in its folder (board spelling)
    bool bCompressed;   // a ".lzo" twin, served decompressed
    struct stat st;     // the file's own status
};

// Where sName may be read, in the order both the file information and the opening try them: the
// plain file of either folder, then a ".lzo" twin of either folder; only regular files that lie
// inside their folder.
std::vector<Source> Sources(const std::string& sName)
{
    std::vector<Source> vectSources;
    for (const bool bCompressed : {false, true})
        for (const char* sFolder : {Folder1(), Folder2()})
        {
            Source source;
            source.sPath = hxvd_resolve(sFolder, bCompressed ? sName + ".lzo" : sName);
            source.bCompressed = bCompressed;
            // The resolver also names the plain path when only its twin exists.
            if (!source.sPath.empty() && stat(KolderRoot::Path(source.sPath).c_str(), &source.st) == 0 &&
                S_ISREG(source.st.st_mode))
                vectSources.push_back(source);
        }
    return vectSources;
}

// The decoded length a ".lzo" container announces in its first four bytes (little-endian, see
// LZO.h); 0 for a file no reader would decode to anything: too short to hold data, or announcing
// nothing or more than a reader accepts.
uint32_t AnnouncedLength(const std::string& sPath)
{
    unsigned char abyHead[5];
    FILE* pFile = fopen(KolderRoot::Path(sPath).c_str(), "rb");
    if (!pFile)
        return 0;
    const size_t iRead = fread(abyHead, 1, sizeof(abyHead), pFile);
    fclose(pFile);
    if (iRead < sizeof(abyHead))
        return 0;
    const uint32_t iLength = uint32_t(abyHead[0]) | uint32_t(abyHead[1]) << 8 | uint32_t(abyHead[2]) << 16 |
                             uint32_t(abyHead[3]) << 24;
    return iLength <= LZO::kMaxDecodedLength ? iLength : 0;
}
}  // namespace

int hxvd_get_info_upnp(const char* sPath, UpnpFileInfo* pInfo, const void* pCookie)
{
    // Only "/hxvd/" names are files; data requests are answered on port 3480 alone. A control point
    // that reads a service description gets exactly what port 3480 would serve for the same name.
    if (!sPath || !pInfo || strncmp(sPath, "/hxvd/", 6) != 0)
        return -1;
    // The source hxvd_open will read, so the length announced is that of the bytes served; a
    // twin's decoded length is the one its container announces, without decoding it here.
    off_t iLength = -1;
    time_t tModified = 0;
    for (const Source& source : Sources(sPath + 6))
    {
        const uint32_t iSize = source.bCompressed ? AnnouncedLength(source.sPath) : 0;
        if (source.bCompressed && iSize == 0)
            continue;
        iLength = source.bCompressed ? off_t(iSize) : source.st.st_size;
        tModified = source.st.st_mtime;
        break;
    }
    if (iLength < 0)
        return -1;
    UpnpFileInfo_set_FileLength(pInfo, iLength);
    UpnpFileInfo_set_LastModified(pInfo, tModified);
    UpnpFileInfo_set_IsDirectory(pInfo, 0);
    UpnpFileInfo_set_IsReadable(pInfo, 1);
    UpnpFileInfo_set_ContentType(pInfo, "text/xml");
    return 0;
}

UpnpWebFileHandle hxvd_open(const char* sPath, enum UpnpOpenFileMode eMode, const void* pCookie)
{
    if (!sPath)
        return nullptr;
    const std::string sName = strncmp(sPath, "/hxvd/", 6) == 0 ? std::string(sPath + 6) : std::string(sPath);
    const std::string sPath1 = std::string(Folder1()) + sName;
    HX::LoggerWrapper::GetInstance()->Write(10, "hxvd_open %s", sPath1.c_str());
    // The folders hold the controller's own files: nobody on the network may write them.
    if (eMode != UPNP_READ)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "hxvd_open %s refused: virtual files are read-only", sPath1.c_str());
        return nullptr;
    }

    const time_t tNow = KolderClock::Now();
    char* pBytes = nullptr;
    uint32_t iSize = 0;
    for (const Source& source : Sources(sName))
    {
        if (!source.bCompressed)
        {
            FILE* pFile = fopen(KolderRoot::Path(source.sPath).c_str(), "rb");
            if (!pFile)
                continue;
            ListsLock lock;
            if (hxc_File.Assign(pFile, int(tNow), sName.c_str(), false, 0) >= 0)
                return pFile;
            fclose(pFile);
            return nullptr;
        }
        iSize = 0;
        pBytes = FileUtils::ReadCompressedFileIntoBuffer(source.sPath, iSize);
        if (pBytes && iSize > 0)
            break;
        // A twin that decompresses to nothing counts as missing.
        free(pBytes);
        pBytes = nullptr;
    }
    if (!pBytes && sName == "/description.xml" && g_pDeviceDescription && g_iDeviceDescriptionSize > 0)
    {
        pBytes = g_pDeviceDescription;
        iSize = uint32_t(g_iDeviceDescriptionSize);
    }
    if (!pBytes)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "hxvd_open %s can't decompress", (sPath1 + ".lzo").c_str());
        return nullptr;
    }
    hxvd_FileBuffer* pBuffer = new hxvd_FileBuffer;
    pBuffer->m_pStart = pBytes;
    pBuffer->m_pCurrent = pBytes;
    pBuffer->m_iSize = int(iSize);
    ListsLock lock;
    if (hxc_FileBuffer.Assign(pBuffer, int(tNow), sName.c_str(), false, 0) < 0)
    {
        FreeBuffer(pBuffer);
        return nullptr;
    }
    return pBuffer;
}

int hxvd_read(UpnpWebFileHandle hFile, char* pBuffer, size_t iLength, const void* pCookie)
{
    ListsLock lock;
    if (hxc_File.Exists(hFile) >= 0 && hFile)
        return int(fread(pBuffer, 1, iLength, static_cast<FILE*>(hFile)));
    if (hxc_FileBuffer.Exists(hFile) >= 0 && hFile)
    {
        hxvd_FileBuffer* pFileBuffer = static_cast<hxvd_FileBuffer*>(hFile);
        size_t iLeft = size_t(pFileBuffer->m_pStart + pFileBuffer->m_iSize - pFileBuffer->m_pCurrent);
        size_t iCopy = iLength < iLeft ? iLength : iLeft;
        memcpy(pBuffer, pFileBuffer->m_pCurrent, iCopy);
        pFileBuffer->m_pCurrent += iCopy;
        return int(iCopy);
    }
    return -1;
}

int hxvd_write(UpnpWebFileHandle hFile, char* pBuffer, size_t iLength, const void* pCookie)
{
    // Files are only ever opened for reading and buffers are read-only.
    return -1;
}

int hxvd_seek(UpnpWebFileHandle hFile, off_t iOffset, int iOrigin, const void* pCookie)
{
    ListsLock lock;
    if (hFile && hxc_File.Exists(hFile) >= 0)
        return fseeko(static_cast<FILE*>(hFile), iOffset, iOrigin) == 0 ? 0 : -1;
    if (!hFile || hxc_FileBuffer.Exists(hFile) < 0)
        return -1;
    hxvd_FileBuffer* pFileBuffer = static_cast<hxvd_FileBuffer*>(hFile);
    // Buffers are small: only the low 32 bits of the offset count.
    const int64_t iLow = int32_t(uint32_t(uint64_t(iOffset)));
    int64_t iBase;
    switch (iOrigin)
    {
        case 0: iBase = 0; break;
        case 1: iBase = pFileBuffer->m_pCurrent - pFileBuffer->m_pStart; break;
        case 2: iBase = pFileBuffer->m_iSize; break;
        default: iBase = 0; break;
    }
    const int64_t iPosition = iOrigin >= 0 && iOrigin <= 2 ? iBase + iLow : 0;
    if (iPosition < 0 || iPosition > pFileBuffer->m_iSize)
        return -1;
    pFileBuffer->m_pCurrent = pFileBuffer->m_pStart + iPosition;
    return 0;
}

int hxvd_close(UpnpWebFileHandle hFile, const void* pCookie)
{
    ListsLock lock;
    if (!hFile)
        return -1;
    int iSlot = hxc_File.Exists(hFile);
    if (iSlot >= 0)
    {
        hxc_File.RemoveSlot(iSlot);
        return fclose(static_cast<FILE*>(hFile));
    }
    iSlot = hxc_FileBuffer.Exists(hFile);
    if (iSlot >= 0)
    {
        hxc_FileBuffer.RemoveSlot(iSlot);
        FreeBuffer(static_cast<hxvd_FileBuffer*>(hFile));
        return 0;
    }
    return -1;
}

void hxvd_check_for_leaks()
{
    ListsLock lock;
    const time_t tNow = KolderClock::Now();
    for (int i = 0; i < hxc_File.m_iCount; ++i)
    {
        if (!hxc_File.m_pPointers[i] || hxc_File.m_piKeys[i] <= 0 || tNow - hxc_File.m_piKeys[i] <= kLeakSeconds)
            continue;
        HX::LoggerWrapper::GetInstance()->Write(1, "hxvd_check_for_leaks slot %d", i);
        fclose(static_cast<FILE*>(hxc_File.RemoveSlot(i)));
    }
    for (int i = 0; i < hxc_FileBuffer.m_iCount; ++i)
    {
        if (!hxc_FileBuffer.m_pPointers[i] || hxc_FileBuffer.m_piKeys[i] <= 0 ||
            tNow - hxc_FileBuffer.m_piKeys[i] <= kLeakSeconds)
            continue;
        hxvd_FileBuffer* pBuffer = static_cast<hxvd_FileBuffer*>(hxc_FileBuffer.m_pPointers[i]);
        HX::LoggerWrapper::GetInstance()->Write(1, "hxvd_check_for_leaks slot %d filename %s string %s", i,
                                                pBuffer->m_pName ? pBuffer->m_pName : "(null)",
                                                hxc_FileBuffer.m_pszNames[i] ? hxc_FileBuffer.m_pszNames[i] : "(null)");
        hxc_FileBuffer.RemoveSlot(i);
        FreeBuffer(pBuffer);
    }
}
