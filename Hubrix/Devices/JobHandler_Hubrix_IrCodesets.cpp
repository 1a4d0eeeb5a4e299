// Infrared codesets: the per-codeset files of the codeset download servers, the basic codeset
// files of the plug-in servers (cached in "/tmp/"), the codeset lists in memory, and the start-up
// pass that gives every IR device the files of its codeset.
//
// A codeset server is outside the system: a downloaded file is used for its codes only. A file
// that carries Lua is refused and counts as missing, so that no server can run code in the engine.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <upnp/ixml.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Lua/PluginServer.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LZO.h"
#include "LoggerWrapper.h"
#include "Lua/HxImplementation.h"
#include "Lua/ImplAction.h"
#include "Lua/ImplService.h"
#include "StringUtils.h"
#include "Devices/IrNumbers.h"
#include "UserData/UserData.h"
#include "USB_UIRT/IrServiceIds.h"
#include "Devices/DeviceNumbers.h"

namespace HX
{
namespace
{
// A basic codeset file in the cache is read only up to this size (compressed).
const off_t kMaxCacheFile = 8 * 1024 * 1024;

// The elements of an implementation file that hold Lua.
const char* const kLuaElements[] = {"functions", "startup", "incoming", "run", "job"};

// True when the XML text holds an element that carries Lua; a text that is no XML counts as
// carrying it (it cannot be checked).
bool CarriesLua(const char* pText)
{
    IXML_Document* pDocument = nullptr;
    if (!pText || ixmlParseBufferEx(pText, &pDocument) != IXML_SUCCESS || !pDocument)
        return true;
    bool bLua = false;
    for (const char* sName : kLuaElements)
    {
        IXML_NodeList* pList = ixmlDocument_getElementsByTagName(pDocument, sName);
        if (pList)
        {
            bLua = bLua || ixmlNodeList_length(pList) > 0;
            ixmlNodeList_free(pList);
        }
    }
    ixmlDocument_free(pDocument);
    return bLua;
}

// The downloaded bytes of a codeset file are a compressed container of XML without Lua.
bool AcceptableCodesetFile(const char* pData, unsigned iSize, const char* sFileName)
{
    auto* pLog = LoggerWrapper::GetInstance();
    unsigned long iLength = 0;
    unsigned char* pText =
        LZO::Decompress(reinterpret_cast<unsigned char*>(const_cast<char*>(pData)), iSize, &iLength);
    if (!pText)
    {
        pLog->Write(1, "JobHandler_Hubrix::DownloadCodeset %s is no compressed file, refused", sFileName);
        return false;
    }
    const bool bLua = CarriesLua(reinterpret_cast<char*>(pText));
    free(pText);
    if (bLua)
        pLog->Write(1, "JobHandler_Hubrix::DownloadCodeset %s carries Lua or is no XML, refused", sFileName);
    return !bLua;
}

// True when the implementation file of a codeset, as the engine would read it, carries Lua.
bool ImplementationCarriesLua(const std::string& sFileName)
{
    std::string sBuiltinPath;
    uint32_t iSize = 0;
    char* pText = Device_Hubrix::ReadDeviceFile(sFileName, sBuiltinPath, iSize);
    if (!pText)
        return false;  // missing: Parse reports it
    const bool bLua = CarriesLua(pText);
    free(pText);
    if (bLua)
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::FetchIrCodeset %s carries Lua, refused",
                                            sFileName.c_str());
    return bLua;
}

// The decoded text of a cached basic codeset file. A link or anything else than a regular file
// is not followed; a file that does not decode is removed. False when there is no usable file.
bool ReadCacheFile(const std::string& sPath, std::string& sText)
{
    const std::string sLocal = KolderRoot::Path(sPath);
    const int fd = open(sLocal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxCacheFile)
    {
        close(fd);
        return false;
    }
    std::vector<unsigned char> data(size_t(st.st_size));
    size_t iRead = 0;
    while (iRead < data.size())
    {
        const ssize_t n = read(fd, data.data() + iRead, data.size() - iRead);
        if (n <= 0)
            break;
        iRead += size_t(n);
    }
    close(fd);
    unsigned long iLength = 0;
    unsigned char* pText = iRead == data.size() ? LZO::Decompress(data.data(), iRead, &iLength) : nullptr;
    if (!pText)
    {
        unlink(sLocal.c_str());
        return false;
    }
    sText.assign(reinterpret_cast<char*>(pText), iLength);
    free(pText);
    return true;
}

// Replaces the cache file by the bytes given: a new name opened exclusively and without following
// links, renamed over the old entry, so that a link planted at the name is replaced, never
// followed.
bool WriteCacheFile(const std::string& sPath, const char* pData, size_t iSize)
{
    static std::atomic<unsigned> s_iCounter{0};
    const std::string sLocal = KolderRoot::Path(sPath);
    const std::string sTemp = sLocal + ".new" + std::to_string(getpid()) + "_" + std::to_string(s_iCounter++);
    const int fd = open(sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::FetchBasicIrCodesets cannot write %s: %s",
                                            sPath.c_str(), strerror(errno));
        return false;
    }
    size_t iDone = 0;
    while (iDone < iSize)
    {
        const ssize_t n = write(fd, pData + iDone, iSize - iDone);
        if (n <= 0)
            break;
        iDone += size_t(n);
    }
    const bool bOk = close(fd) == 0 && iDone == iSize && rename(sTemp.c_str(), sLocal.c_str()) == 0;
    if (!bOk)
        unlink(sTemp.c_str());
    return bOk;
}

// The codeset list of a number in the engine's lists, made and added when there is none (bMade
// set then). The caller holds "Variable" (pMutex), which the new list takes too.
hxc* CodesetList(hxc& lists, kolder_pthread_mutex_t* pMutex, int iCodeset, bool& bMade)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "ZZZ-1 %d", iCodeset);
    auto* pList = static_cast<hxc*>(lists.GetInt(iCodeset));
    pLog->Write(22, "ZZZ-1b %p", static_cast<void*>(pList));
    bMade = !pList;
    if (bMade)
    {
        pList = new hxc(pMutex, false, 10);
        lists.Assign(pList, iCodeset, nullptr, false, 0);
    }
    return pList;
}

// One line "codeset,button=code=toggle"; false for a line to skip.
bool ParseBasicLine(const std::string& sLine, int& iCodeset, int& iButton, std::string& sCode, std::string& sToggle)
{
    const size_t iComma = sLine.find(',');
    const size_t iEquals = iComma == std::string::npos ? std::string::npos : sLine.find('=', iComma + 1);
    if (iEquals == std::string::npos)
        return false;
    if (!IrNumbers::Parse(sLine.substr(0, iComma), 1, 999999999, iCodeset) ||
        !IrNumbers::Parse(sLine.substr(iComma + 1, iEquals - iComma - 1), -999999999, 999999999, iButton) ||
        iButton == 0)
        return false;
    const size_t iSecond = sLine.find('=', iEquals + 1);
    sCode = sLine.substr(iEquals + 1, iSecond == std::string::npos ? std::string::npos : iSecond - iEquals - 1);
    sToggle = iSecond == std::string::npos ? "" : sLine.substr(iSecond + 1);
    return !sCode.empty();
}
}  // namespace

void JobHandler_Hubrix::FreeIrCodeset(hxc* pList, bool bDelete)
{
    if (!pList)
        return;
    for (int i = 0; i < pList->m_iCount; ++i)
    {
        if (pList->m_piExtras[i] == 1)
            free(pList->m_pPointers[i]);
    }
    pList->Free(false);
    if (bDelete)
        delete pList;
}

bool JobHandler_Hubrix::DownloadCodeset(const char* sFileName)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!sFileName || !Device_Hubrix::IsBareName(sFileName))
        return false;
    const std::string sPath = std::string("/codesets/") + sFileName;
    unsigned iSize = 0;
    char* pData = FileUtils::ReadURL("https://" + m_sCodesetServer + sPath, "https://" + m_sCodesetServer2 + sPath,
                                     iSize, false, "", "", -1);
    if (!pData || iSize == 0)
    {
        free(pData);
        pLog->Write(1, "JobHandler_Hubrix::DownloadCodeset %s", sFileName);
        return false;
    }
    bool bResult = AcceptableCodesetFile(pData, iSize, sFileName) &&
                   FileUtils::WriteBufferIntoFile(std::string(PluginServer::kDownloadFolder) + sFileName, pData, iSize);
    free(pData);
    return bResult;
}

hxc* JobHandler_Hubrix::FetchIrCodeset(int iCodeset, Device_Hubrix* pDevice, bool bRefetch)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (iCodeset <= 0)
    {
        pLog->Write(1, "JobHandler_Hubrix::FetchIrCodeset codeset:%d has no services", iCodeset);
        return nullptr;
    }
    hxc* pList = nullptr;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        bool bMade = false;
        pList = CodesetList(m_hxc_IrCodesets, &m_mutexVariable, iCodeset, bMade);
        // A list that exists is the answer at once, unless it is to be filled anew.
        if (!bMade && !bRefetch)
            return pList;
        if (bRefetch)
            FreeIrCodeset(pList, false);
        pLog->Write(22, "ZZZ-3 %d", iCodeset);
    }

    // The file and network work runs without the lock (unless the caller holds it).
    const std::string sFile = "I_Codeset_" + std::to_string(iCodeset) + ".xml.lzo";
    if (bRefetch || !FileUtils::FileExists(PluginServer::kDownloadFolder + sFile))
    {
        DownloadCodeset(sFile.c_str());
        pLog->Write(10, "JobHandler_Hubrix::FetchIrCodeset fetching %d", iCodeset);
    }
    const std::string sImplName = sFile.substr(0, sFile.size() - 4);
    const bool bLua = ImplementationCarriesLua(sImplName);

    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    HxImplementation* pImpl = nullptr;
    if (!bLua)
    {
        // Two first fetches of one codeset may overlap: the registry makes one implementation,
        // and the list is filled by the first of them only.
        pImpl = m_hxc_HxImplementation_Find(sImplName.c_str(), true);
        if (pImpl && pImpl->m_bNotParsed)
            pImpl->Parse();
    }
    if (!pImpl || pImpl->m_hxc_ImplService.IsEmpty())
    {
        pLog->Write(1, "JobHandler_Hubrix::FetchIrCodeset codeset:%d has no services", iCodeset);
        return nullptr;
    }
    if (pList->IsEmpty())
    {
        for (int s = 0; s < pImpl->m_hxc_ImplService.m_iCount; ++s)
        {
            auto* pService = static_cast<ImplService*>(pImpl->m_hxc_ImplService.m_pPointers[s]);
            for (int a = 0; pService && a < pService->m_hxc_ImplAction.m_iCount; ++a)
            {
                auto* pAction = static_cast<ImplAction*>(pService->m_hxc_ImplAction.m_pPointers[a]);
                if (pAction && pAction->m_bIr && pAction->m_iButton != 0)
                    pList->Assign(pAction, pAction->m_iButton, nullptr, false, 0);
            }
        }
    }
    return pList;
}

std::string JobHandler_Hubrix::FetchBasicIrCodesets(int iType, int iManufacturer)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sName = std::to_string(iType) + "_" + std::to_string(iManufacturer) + ".cs.lzo";
    const std::string sPath = "/tmp/" + sName;
    std::string sText;
    if (!ReadCacheFile(sPath, sText))
    {
        pLog->Write(10, "JobHandler_Hubrix::FetchBasicIrCodesets fetching %d/%d", iType, iManufacturer);
        const std::string sUrlPath = "/codesets/" + sName;
        unsigned iSize = 0;
        char* pData = FileUtils::ReadURL("https://" + m_sPluginServer + sUrlPath,
                                         "https://" + m_sPluginServer2 + sUrlPath, iSize, true, "", "", -1);
        if (!pData || iSize == 0)
        {
            free(pData);
            return "";
        }
        WriteCacheFile(sPath, pData, iSize);
        unsigned long iLength = 0;
        unsigned char* pText = LZO::Decompress(reinterpret_cast<unsigned char*>(pData), iSize, &iLength);
        free(pData);
        if (!pText)
        {
            pLog->Write(1, "JobHandler_Hubrix::FetchBasicIrCodesets corrupt LZO: %d/%d", iType, iManufacturer);
            unlink(KolderRoot::Path(sPath).c_str());
            return "";
        }
        sText.assign(reinterpret_cast<char*>(pText), iLength);
        free(pText);
    }

    std::string sResult;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    int iPrevious = 0;
    hxc* pList = nullptr;
    for (const std::string& sLine : StringUtils::Split(sText, "\r\n", true))
    {
        int iCodeset = 0, iButton = 0;
        std::string sCode, sToggle;
        if (!ParseBasicLine(sLine, iCodeset, iButton, sCode, sToggle))
            continue;
        if (!pList || iCodeset != iPrevious)
        {
            iPrevious = iCodeset;
            sResult += std::to_string(iCodeset) + ",";
            bool bMade = false;
            pList = CodesetList(m_hxc_IrCodesets, &m_mutexVariable, iCodeset, bMade);
        }
        char* sCopy = strdup(sToggle.c_str());
        if (pList->Assign(sCopy, iButton, sCode.c_str(), false, 1) < 0)
            free(sCopy);
    }
    return sResult;
}

void JobHandler_Hubrix::FetchIrCodesets()
{
    struct Wanted
    {
        int iDevice_Num;
        int iCodeset;
    };
    std::vector<Wanted> vectWanted;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        for (int i = 0; m_pUserData && i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(m_pUserData->m_hxc_Device_Basic.m_pPointers[i]);
            if (!pDevice || pDevice->m_bDeleted || pDevice->m_iCategory_Num != CATEGORY_AV)
                continue;
            if (pDevice->m_pIODevice && pDevice->m_pIODevice->GetVariable_int(kIrDevice, "ProprietaryCodeset", 0) == 1)
                continue;
            const int iCodeset = pDevice->GetVariable_int(kIrDevice, "Codeset", 0);
            if (iCodeset <= 0)
                continue;
            const std::string sNumber = std::to_string(iCodeset);
            const std::string sDescription = "D_Codeset_" + sNumber + ".xml.lzo";
            if (pDevice->m_sUpnpDevFilename != sDescription)
            {
                if (pDevice->m_sUpnpDevFilename == "D_IrDevice1.xml" && m_pAlarmManager)
                    m_pAlarmManager->AddRelativeAlarm(5, this, ALARM_DELAYED_RELOAD, const_cast<char*>("generic_ir_dev"),
                                                      false, false);
                pDevice->m_sUpnpDevFilename_set(sDescription, true);
                pDevice->m_sUpnpImplFilename_set("I_Codeset_" + sNumber + ".xml.lzo", true);
            }
            vectWanted.push_back({pDevice->m_iDevice_Num, iCodeset});
        }
    }

    bool bDownloaded = false;
    for (const Wanted& w : vectWanted)
    {
        const std::string sNumber = std::to_string(w.iCodeset);
        for (const char* sKind : {"D_Codeset_", "I_Codeset_"})
        {
            const std::string sFile = sKind + sNumber + ".xml.lzo";
            if (!FileUtils::FileExists(PluginServer::kDownloadFolder + sFile) && DownloadCodeset(sFile.c_str()))
                bDownloaded = true;
        }
        if (!bDownloaded)
            FetchIrCodeset(w.iCodeset, nullptr, false);
    }
    if (bDownloaded)
        Reload("Codeset_change", false);
}
}  // namespace HX
