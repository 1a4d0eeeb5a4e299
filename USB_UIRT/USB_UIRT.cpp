#include "USB_UIRT/USB_UIRT.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/HandledActions.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/ActionError.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "Platform/uuirtdrv/uuirtdrv.h"
#include "StringUtils.h"
#include "Devices/ProntoCodes.h"
#include "UsbSerialPorts.h"
#include "UserData/UserData.h"
#include "ZellConfig.h"
#include "USB_UIRT/IrServiceIds.h"

namespace HX
{
namespace
{
// The actions HandleActionRequest carries out: a raw code through the transceiver, or a button of an
// IR device's codeset.
const HandledAction kIrActions[] = {{kIrTransmitter, "SendProntoCode"}, {kIrDevice, "SendCode"}};
const char kOpeningMarker[] = "/var/run/opening_uuirt";
const char kDefaultDriver[] = "/usr/lib/uuirtdrv.so";
const char kEmptyLearn[] = "0000 006D 0000 0000";
constexpr uint64_t kWatchdogMs = 60000;
constexpr uint64_t kRestartMs = 3100;
constexpr size_t kLearnBufferSize = 2048;

// One transceiver per process: the library, its entry points and the open device.
void* g_hUUIRTLibrary = nullptr;
pfn_UUIRTOpenEx fnUUIRTOpenEx = nullptr;
pfn_UUIRTClose fnUUIRTClose = nullptr;
pfn_UUIRTGetDrvInfo fn_UUIRTGetDrvInfo = nullptr;
pfn_UUIRTGetUUIRTInfo fn_UUIRTGetUUIRTInfo = nullptr;
pfn_UUIRTGetUUIRTConfig fn_UUIRTGetUUIRTConfig = nullptr;
pfn_UUIRTSetUUIRTConfig fn_UUIRTSetUUIRTConfig = nullptr;
pfn_UUIRTSetReceiveCallback fn_UUIRTSetReceiveCallback = nullptr;
pfn_UUIRTTransmitIR fn_UUIRTTransmitIR = nullptr;
pfn_UUIRTLearnIR fn_UUIRTLearnIR = nullptr;
HUUHANDLE hDrvHandle = UUIRT_INVALID_HANDLE;
unsigned int drvVersion = 0;
char gLearnBuffer[kLearnBufferSize];
const int gIRCodeFormat = UUIRT_FORMAT_PRONTO;
// The driver whose device is open; the library's callbacks reach the engine through it.
std::atomic<USB_UIRT*> g_pDriver{nullptr};

// The library is run inside the engine: only a file that nobody but its owner (this process's
// user or root) can change is loaded.
bool TrustedLibrary(const std::string& sPath)
{
    struct stat st;
    if (stat(sPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Every learned code is Pronto text: words of four hexadecimal digits, one blank apart.
bool IsProntoText(const char* s)
{
    const size_t n = strnlen(s, kLearnBufferSize);
    if (n == 0 || n == kLearnBufferSize || (n + 1) % 5 != 0)
        return false;
    for (size_t i = 0; i < n; ++i)
        if ((i % 5 == 4) ? s[i] != ' ' : !isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

void RemoveMarker()
{
    unlink(KolderRoot::Path(kOpeningMarker).c_str());
}
}  // namespace

void* LoadLibrary(const char* sPath)
{
    if (!sPath)
        return nullptr;
    if (!TrustedLibrary(sPath))
    {
        LoggerWrapper::GetInstance()->Write(1, "USB_UIRT::LoadLibrary %s is missing or writable by others: not loaded",
                                            sPath);
        return nullptr;
    }
    void* h = dlopen(sPath, RTLD_NOW);
    if (!h)
        LoggerWrapper::GetInstance()->Write(1, "USB_UIRT::LoadLibrary %s", dlerror());
    return h;
}

bool FreeLibrary(void* hLibrary)
{
    return hLibrary && dlclose(hLibrary) == 0;
}

void* GetProcAddress(void* hLibrary, const char* sName)
{
    return hLibrary ? dlsym(hLibrary, sName) : nullptr;
}

void unLoadDLL()
{
    // The open device goes with the library that holds it.
    if (g_hUUIRTLibrary && fnUUIRTClose && hDrvHandle != UUIRT_INVALID_HANDLE)
        fnUUIRTClose(hDrvHandle);
    if (g_hUUIRTLibrary)
        FreeLibrary(g_hUUIRTLibrary);
    g_hUUIRTLibrary = nullptr;
    hDrvHandle = UUIRT_INVALID_HANDLE;
}

bool loadDLL()
{
    const std::string sDriver = ZellConfig("/etc/vesk/vesk.conf").m_mapParameters_Find("UUIRTDriver");
    const std::string sPath = sDriver.empty() ? kDefaultDriver : sDriver;
    if (sPath[0] != '/')
    {
        LoggerWrapper::GetInstance()->Write(1, "USB_UIRT::loadDLL UUIRTDriver must be an absolute path");
        return false;
    }
    g_hUUIRTLibrary = LoadLibrary(KolderRoot::Path(sPath).c_str());
    if (!g_hUUIRTLibrary)
        return false;
    bool bAll = true;
    auto get = [&bAll](const char* sName) {
        void* p = GetProcAddress(g_hUUIRTLibrary, sName);
        bAll = bAll && p;
        return p;
    };
    fnUUIRTOpenEx = reinterpret_cast<pfn_UUIRTOpenEx>(get("UUIRTOpenEx"));
    fnUUIRTClose = reinterpret_cast<pfn_UUIRTClose>(get("UUIRTClose"));
    fn_UUIRTGetDrvInfo = reinterpret_cast<pfn_UUIRTGetDrvInfo>(get("UUIRTGetDrvInfo"));
    fn_UUIRTGetUUIRTInfo = reinterpret_cast<pfn_UUIRTGetUUIRTInfo>(get("UUIRTGetUUIRTInfo"));
    fn_UUIRTGetUUIRTConfig = reinterpret_cast<pfn_UUIRTGetUUIRTConfig>(get("UUIRTGetUUIRTConfig"));
    fn_UUIRTSetUUIRTConfig = reinterpret_cast<pfn_UUIRTSetUUIRTConfig>(get("UUIRTSetUUIRTConfig"));
    fn_UUIRTSetReceiveCallback = reinterpret_cast<pfn_UUIRTSetReceiveCallback>(get("UUIRTSetReceiveCallback"));
    fn_UUIRTTransmitIR = reinterpret_cast<pfn_UUIRTTransmitIR>(get("UUIRTTransmitIR"));
    fn_UUIRTLearnIR = reinterpret_cast<pfn_UUIRTLearnIR>(get("UUIRTLearnIR"));
    if (!bAll)
    {
        unLoadDLL();
        return false;
    }
    return true;
}

void IRLearnCallback(unsigned int iProgress, unsigned int iQuality, unsigned long iFrequency, void* pUserData)
{
    USB_UIRT* pDriver = g_pDriver.load();
    if (pDriver && pDriver->m_pHost)
    {
        pDriver->m_pHost->m_iIrLearnProgress_set(iProgress);
        pDriver->m_pHost->m_iIrLearnQuality_set(iQuality);
        pDriver->m_pHost->m_iIrLearnFrequency_set(uint32_t(iFrequency));
    }
    LoggerWrapper::GetInstance()->Write(10, "UIRT-Learn Progress: %d%%, Signal = %d%%, Freq = %ld, UserData = %08x!!!\n",
                                        int(iProgress), int(iQuality & 0xff), long(iFrequency),
                                        unsigned(reinterpret_cast<uintptr_t>(pUserData)));
}

void IRReceiveCallback(char* sCode, void* pUserData)
{
    USB_UIRT* pDriver = g_pDriver.load();
    if (pDriver)
        pDriver->OurCallback(sCode);
    LoggerWrapper::GetInstance()->Write(10, "UIRT-IR Receive: Code = %s, UserData = %08x!!!\n", sCode ? sCode : "",
                                        unsigned(reinterpret_cast<uintptr_t>(pUserData)));
}

USB_UIRT::USB_UIRT(NetworkHost* pHost) : m_pHost(pHost), m_pDevice_Hubrix(nullptr) {}

USB_UIRT::~USB_UIRT()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(10, "USB_UIRT::~USB_UIRT");
    EndLearn(1);
    USB_UIRT* pThis = this;
    if (g_pDriver.compare_exchange_strong(pThis, nullptr))
        unLoadDLL();
    pLog->Write(10, "USB_UIRT::~USB_UIRT done");
}

void USB_UIRT::Reload() {}

void USB_UIRT::Shutdown()
{
    delete this;
}

bool USB_UIRT::OwnsDevice(Device_Basic* pDevice) const
{
    Device_Basic* pTransceiver = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    return pTransceiver && pDevice && (pDevice == pTransceiver || pDevice->m_pDevice_Basic_Parent == pTransceiver);
}

bool USB_UIRT::RouteAction(const NetworkAction& action)
{
    Device_Basic* pDevice = action.m_pDevice;
    const bool bIrService = action.m_sServiceId && strcmp(action.m_sServiceId, kIrDevice) == 0;
    // A top-level device's infrared service goes through the transceiver too.
    const bool bTopLevelIr = m_pDevice_Hubrix && m_pDevice_Hubrix->m_pDevice_Basic && pDevice &&
                             !pDevice->m_pDevice_Basic_Parent && bIrService;
    if (!OwnsDevice(pDevice) && !bTopLevelIr)
        return false;
    HandleActionRequest(action.m_pDevice_Hubrix, action.m_pWrapper);
    return true;
}

bool USB_UIRT::RemoveDevice(Device_Basic*, bool&)
{
    return false;
}

void USB_UIRT::ShowRunning(bool) {}

void USB_UIRT::OurCallback(const char*) {}

std::string USB_UIRT::FindPort()
{
    // The transceiver's own two product ids.
    return FindUsbSerialPorts("USB_UIRT::FindAlternatePorts", 10, {"vendor:0403 product:f850", "vendor:0403 product:f857"});
}

bool USB_UIRT::OpenPort(const char* sPort)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!sPort || !*sPort)
        return false;
    const std::string sMarker = KolderRoot::Path(kOpeningMarker);
    struct stat st;
    if (lstat(sMarker.c_str(), &st) == 0)
    {
        // The previous open never finished (the process ended while opening): skip the device once.
        RemoveMarker();
        pLog->Write(2, "USB_UIRT::OpenPort the last open of %s never finished; skipped this time", sPort);
        return false;
    }
    const int fdMarker = open(sMarker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fdMarker < 0)
    {
        pLog->Write(1, "USB_UIRT::OpenPort cannot create %s: %s", kOpeningMarker, strerror(errno));
        return false;
    }
    if (write(fdMarker, "1", 1) != 1)
        pLog->Write(2, "USB_UIRT::OpenPort cannot write %s", kOpeningMarker);
    close(fdMarker);
    pLog->Write(10, "USB_UIRT::OpenPort %s", sPort);

    if (g_hUUIRTLibrary)
        unLoadDLL();
    if (!loadDLL())
    {
        RemoveMarker();
        pLog->Write(1, "USB_UIRT::OpenPort ERROR: Unable to load uuirtdrv,dll!\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return false;
    }
    if (!fn_UUIRTGetDrvInfo(&drvVersion))
    {
        RemoveMarker();
        pLog->Write(1, "USB_UIRT::OpenPort ERROR: Unable to retrieve uuirtdrv version!\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        unLoadDLL();
        return false;
    }
    if (drvVersion != 0x0100)
    {
        RemoveMarker();
        pLog->Write(1, "USB_UIRT::OpenPort ERROR: Invalid uuirtdrv version!\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        unLoadDLL();
        return false;
    }
    // The library opens the device path on this machine.
    std::string sDevice = KolderRoot::Path(sPort);
    errno = 0;
    hDrvHandle = fnUUIRTOpenEx(&sDevice[0], 0, nullptr, nullptr);
    if (hDrvHandle == UUIRT_INVALID_HANDLE)
    {
        const int iErr = errno;
        RemoveMarker();
        switch (iErr)
        {
        case UUIRT_ERR_NO_DLL:
            pLog->Write(1, "USB_UIRT::OpenPort ERROR: Unable to find USB-UIRT Driver. Please make sure driver is Installed!\n");
            break;
        case UUIRT_ERR_NO_DEVICE:
            pLog->Write(1,
                        "USB_UIRT::OpenPort ERROR: Unable to connect to USB-UIRT device on %s!  Please ensure device is "
                        "connected to the computer!\n",
                        sPort);
            break;
        case UUIRT_ERR_NO_RESP:
            pLog->Write(1,
                        "USB_UIRT::OpenPort ERROR: Unable to communicate with USB-UIRT device %s!  Please check "
                        "connections and try again.  If you still have problems, try unplugging and reconnecting "
                        "your USB-UIRT.  If problem persists, contact Technical Support!\n",
                        sPort);
            break;
        case UUIRT_ERR_VERSION:
            pLog->Write(1,
                        "USB_UIRT::OpenPort ERROR: Your USB-UIRT's firmware is not compatible with this API DLL. "
                        "Please verify you are running the latest API DLL and that you're using the latest version "
                        "of USB-UIRT firmware!  If problem persists, contact Technical Support!\n");
            break;
        default:
            pLog->Write(1, "USB_UIRT::OpenPort ERROR: Unable to initialize USB-UIRT (unknown error)!\n");
            break;
        }
        unLoadDLL();
        return false;
    }
    g_pDriver = this;
    fn_UUIRTSetReceiveCallback(hDrvHandle, IRReceiveCallback, reinterpret_cast<void*>(uintptr_t(0xA5A5A5A5)));
    const int iTask = m_pHost ? m_pHost->AddStartupTask("OK", 4, "USB UIRT") : -1;
    if (m_pDevice_Hubrix && m_pDevice_Hubrix->m_pDevice_Interface)
        m_pDevice_Hubrix->m_pDevice_Interface->m_iStartupTask = iTask;
    RemoveMarker();
    return true;
}

bool USB_UIRT::Start()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pHost = m_pHost;
    int iDevice_Num = 0;
    std::string sPort;
    {
        KolderLock lock(pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        m_pDevice_Hubrix = pHost->FindDeviceByDeviceType(kUsbUirtType, false);
        if (m_pDevice_Hubrix && m_pDevice_Hubrix->m_pDevice_Basic)
        {
            iDevice_Num = m_pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num;
            const char* s = m_pDevice_Hubrix->m_pDevice_Basic->GetVariable(kUsbUirt, "ComPort", false);
            sPort = s ? s : "";
        }
        else
            m_pDevice_Hubrix = nullptr;
    }
    if (m_pDevice_Hubrix && !sPort.empty())
    {
        const bool bOpen = OpenPort(sPort.c_str());
        pLog->Write(10, "USB_UIRT::Start device %d port %s result %d", iDevice_Num, sPort.c_str(), int(bOpen));
        if (bOpen)
        {
            KolderLock lock(pHost->m_mutexVariable_get(), __FILE__, __LINE__);
            UserData* pUserData = pHost->m_pUserData_get();
            if (pUserData && pUserData->m_pJson_Root)
                json_object_object_add(pUserData->m_pJson_Root, "ir", json_object_new_int(1));
            // The transceiver is an IR transmitter too: the start-up adds the plug-in ones after it.
            if (pUserData)
                pUserData->m_sIrTransmitters += std::to_string(iDevice_Num) + ",";
            return true;
        }
        // The transceiver moved: only its own port is forgotten, the other networks' stay.
        m_pDevice_Hubrix->m_pDevice_Basic->SetVariable(kUsbUirt, "ComPort", "");
        pHost->Reload("USB UIRT on wrong port", true);
    }

    const std::string sFound = FindPort();
    bool bOpen = false;
    std::string sOpened;
    // One path at a time; the first that opens is the transceiver.
    for (const std::string& sPath : StringUtils::Split(sFound, ",", true))
    {
        bOpen = OpenPort(sPath.c_str());
        pLog->Write(10, "USB_UIRT::Start device %d new port %s result %d", iDevice_Num, sPath.c_str(), int(bOpen));
        if (bOpen)
        {
            sOpened = sPath;
            break;
        }
    }
    if (bOpen)
    {
        Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
        UserData* pUserData = pHost->m_pUserData_get();
        if (!pDevice && pUserData)
        {
            const std::string sAltID = std::to_string(pUserData->m_iPK_AccessPoint);
            pDevice = pUserData->CreateDevice(kUsbUirtType, sAltID.c_str(), "USB UIRT", "D_USB_UIRT.xml", nullptr,
                                              nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0);
            if (pDevice && !pDevice->m_bInvisible)
            {
                pDevice->m_bInvisible = true;
                pUserData->SetDeviceAttributeInDB(pDevice, "invisible", "1");
            }
        }
        if (pDevice)
            pDevice->SetVariable(kUsbUirt, "ComPort", sOpened.c_str());
        pHost->Reload("USB UIRT first connect", false);
        return true;
    }
    if (m_pDevice_Hubrix)
    {
        pLog->Write(2, "USB_UIRT::Start failed device %d port %s", iDevice_Num, sPort.c_str());
        const int iTask = pHost->AddStartupTask("Failed to initialize", 2, "USB UIRT");
        if (m_pDevice_Hubrix->m_pDevice_Interface)
            m_pDevice_Hubrix->m_pDevice_Interface->m_iStartupTask = iTask;
        return false;
    }
    pLog->Write(10, "USB_UIRT::Start not existant");
    return true;
}

bool USB_UIRT::SendIR(const char* sCode, int iRepeat)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!sCode)
        return false;
    if (m_bLearning)
        StopLearning();
    std::string sSend = sCode;
    if (sCode[0] == '5' || sCode[0] == '6')
    {
        const std::string sConverted = ConvertRC5_6(sCode);
        pLog->Write(10, "USB_UIRT::SendIR Converted %s to %s", sCode, sConverted.c_str());
        sSend = sConverted;
    }
    pLog->Write(10, "USB_UIRT::SendIR UsbUirt Sending with repeat %d: %s", iRepeat, sSend.c_str());
    if (fn_UUIRTTransmitIR && hDrvHandle != UUIRT_INVALID_HANDLE &&
        fn_UUIRTTransmitIR(hDrvHandle, &sSend[0], gIRCodeFormat, iRepeat, 0, nullptr, nullptr, nullptr))
        return true;
    pLog->Write(1, "USB_UIRT::SendIR transmit failed sending: %s", sSend.c_str());
    return false;
}

const HandledActionTable g_USB_UIRTActions = {"USB_UIRT", kIrActions, sizeof(kIrActions) / sizeof(kIrActions[0])};

void USB_UIRT::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper)
{
    if (!pWrapper)
        return;
    if (!IsHandledAction(g_USB_UIRTActions, pWrapper))
    {
        SetError(pWrapper, -115, "Unknown USB_UIRT Service");
        return;
    }
    if (pWrapper->ServiceEquals(kIrTransmitter) && pWrapper->ActionEquals("SendProntoCode"))
    {
        const char* sCode = pWrapper->m_Variable_Find("ProntoCode", false);
        if (sCode && SendIR(sCode, 5))
            return;
    }
    else if (pWrapper->ServiceEquals(kIrDevice) && pWrapper->ActionEquals("SendCode") && pDevice_Hubrix &&
             pDevice_Hubrix->m_pDevice_Basic)
    {
        const int iDevice_Num = pDevice_Hubrix->m_pDevice_Basic->m_iDevice_Num;
        int iCodeset = pWrapper->m_Variable_int_Find("Codeset", 0);
        if (iCodeset == 0)
        {
            KolderLock lock(m_pHost->m_mutexVariable_get(), __FILE__, __LINE__);
            iCodeset = pDevice_Hubrix->m_pDevice_Basic->GetVariable_int(kIrDevice, "Codeset", 0);
        }
        const char* sButton = pWrapper->m_Variable_Find("Button", false);
        std::string sCode;
        if (!sButton ||
            !m_pHost->FetchIrCodeCopy(iDevice_Num, iCodeset, atoi(sButton), true, sCode) ||
            sCode.empty())
        {
            SetError(pWrapper, -115, "Unknown USB_UIRT Codeset/Button");
            return;
        }
        if (!SendIR(sCode.c_str(), pWrapper->m_Variable_int_Find("Repeat", 3)))
            SetError(pWrapper, -115, "Cannot send code");
        return;
    }
    SetError(pWrapper, -115, "Unknown USB_UIRT Service");
}

void USB_UIRT::SetAbort(Learn* pLearn, int iValue)
{
    {
        std::lock_guard<std::mutex> lock(pLearn->mutexWait);
        __atomic_store_n(&pLearn->iAbort, iValue, __ATOMIC_SEQ_CST);
    }
    pLearn->cvWait.notify_all();
}

bool USB_UIRT::WaitClock(Learn* pLearn, uint64_t iStart, uint64_t iMs)
{
    std::unique_lock<std::mutex> lock(pLearn->mutexWait);
    while (__atomic_load_n(&pLearn->iAbort, __ATOMIC_SEQ_CST) == 0)
    {
        if (KolderClock::Milliseconds() - iStart >= iMs)
            return true;
        pLearn->cvWait.wait_for(lock, std::chrono::milliseconds(100));
    }
    return false;
}

void USB_UIRT::EndLearn(int iAbort)
{
    std::unique_ptr<Learn> pOld;
    {
        std::lock_guard<std::mutex> lock(m_mutexLearn);
        pOld = std::move(m_pLearn);
    }
    if (!pOld)
        return;
    if (__atomic_load_n(&pOld->iAbort, __ATOMIC_SEQ_CST) == 0)
        SetAbort(pOld.get(), iAbort);
    if (pOld->learnThread.joinable())
        pOld->learnThread.join();
    if (pOld->watchdogThread.joinable())
        pOld->watchdogThread.join();
}

bool USB_UIRT::StartLearning(int)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!fn_UUIRTLearnIR || hDrvHandle == UUIRT_INVALID_HANDLE)
        return false;
    // One learn at a time: the old one ends (and records its end) before the new one starts.
    std::lock_guard<std::mutex> lockStart(m_mutexStart);
    if (m_bLearning)
        pLog->Write(2, "USB_UIRT::StartLearning an existing learning thread is running");
    EndLearn(1);

    auto pLearn = std::make_unique<Learn>();
    pLearn->iGeneration = ++m_iGeneration;
    pLearn->iStartMs = KolderClock::Milliseconds();
    m_pHost->m_cIrLearning_set(1);
    m_pHost->m_iIrLearnProgress_set(0);
    m_pHost->m_iIrLearnQuality_set(0);
    m_pHost->m_iIrLearnFrequency_set(0);
    m_bLearning = true;
    Learn* p = pLearn.get();
    try
    {
        p->watchdogThread = std::thread([this, p] {
            LoggerWrapper::GetInstance()->Write(35, "PIDLOG %d start LearnWatchdogThread UIRT", int(getpid()));
            LearningWatchdogThread(p);
            LoggerWrapper::GetInstance()->Write(35, "PIDLOG %d stop LearnWatchdogThread UIRT", int(getpid()));
        });
    }
    catch (const std::system_error&)
    {
        pLog->Write(1, "USB_UIRT::StartLearning ERROR creating Learn Watchdog Thread");
    }
    try
    {
        p->learnThread = std::thread([this, p] {
            LoggerWrapper::GetInstance()->Write(35, "PIDLOG %d start LearnThread UIRT", int(getpid()));
            LearningThread(p);
            LoggerWrapper::GetInstance()->Write(35, "PIDLOG %d stop LearnThread UIRT", int(getpid()));
        });
    }
    catch (const std::system_error&)
    {
        m_pHost->m_cIrLearning_set(2);
        m_bLearning = false;
        pLog->Write(1, "USB_UIRT::StartLearning ERROR creating Learn Thread");
        SetAbort(p, 1);
    }
    std::lock_guard<std::mutex> lock(m_mutexLearn);
    m_pLearn = std::move(pLearn);
    return true;
}

bool USB_UIRT::StopLearning()
{
    m_pHost->m_cIrLearning_set(2);
    std::lock_guard<std::mutex> lock(m_mutexLearn);
    if (m_pLearn)
        SetAbort(m_pLearn.get(), 1);
    return true;
}

void USB_UIRT::LearningThread(Learn* pLearn)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    for (;;)
    {
        pLog->Write(10, "USB_UIRT::LearningThread Calling LearnIR...");
        // The buffer is the process's one; only one learn thread runs at a time.
        memset(gLearnBuffer, 0, sizeof(gLearnBuffer));
        const int bOk = fn_UUIRTLearnIR(hDrvHandle, UUIRT_FORMAT_PRONTO, gLearnBuffer, IRLearnCallback,
                                        reinterpret_cast<void*>(uintptr_t(0x5A5A5A5A)), &pLearn->iAbort, 0, nullptr,
                                        nullptr);
        gLearnBuffer[sizeof(gLearnBuffer) - 1] = '\0';
        int iAbort = __atomic_load_n(&pLearn->iAbort, __ATOMIC_SEQ_CST);
        char cState = 2;
        if (!bOk)
            pLog->Write(1, "USB_UIRT::LearningThread ERROR calling UUIRTLearnIR! ***\n");
        else if (iAbort > 0)
            pLog->Write(10, " USB_UIRT::LearningThread LEARN ABORTED ***");
        else if (strncmp(gLearnBuffer, kEmptyLearn, strlen(kEmptyLearn)) == 0)
        {
            // A code without bursts: listen again after a pause, the watchdog counting anew.
            // The pause counts from before the line, so whoever reads it knows the pause has begun.
            const uint64_t iPauseStart = KolderClock::Milliseconds();
            pLog->Write(10, "USB_UIRT::LearningThread restarting...");
            if (WaitClock(pLearn, iPauseStart, kRestartMs))
            {
                pLearn->iStartMs = KolderClock::Milliseconds();
                m_pHost->m_iIrLearnProgress_set(0);
                m_pHost->m_iIrLearnQuality_set(0);
                m_pHost->m_iIrLearnFrequency_set(0);
                continue;
            }
            iAbort = __atomic_load_n(&pLearn->iAbort, __ATOMIC_SEQ_CST);
            pLog->Write(10, " USB_UIRT::LearningThread LEARN ABORTED ***");
        }
        else if (!IsProntoText(gLearnBuffer))
            pLog->Write(1, "USB_UIRT::LearningThread the learned code is no Pronto text");
        else
        {
            cState = 3;
            m_pHost->m_szLastLearnedIr_set(gLearnBuffer);
            pLog->Write(10, "USB_UIRT::LearningThread Learned code device %s", gLearnBuffer);
        }
        // A learn stopped from outside already shows state 2; only its own end is recorded here.
        if (iAbort <= 0)
            m_pHost->m_cIrLearning_set(cState);
        if (pLearn->iGeneration == m_iGeneration)
            m_bLearning = false;
        SetAbort(pLearn, 1);
        return;
    }
}

void USB_UIRT::LearningWatchdogThread(Learn* pLearn)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(10, "USB_UIRT::LearningWatchdogThread starting");
    std::unique_lock<std::mutex> lock(pLearn->mutexWait);
    while (__atomic_load_n(&pLearn->iAbort, __ATOMIC_SEQ_CST) == 0)
    {
        if (KolderClock::Milliseconds() - pLearn->iStartMs >= kWatchdogMs)
        {
            pLog->Write(10, "USB_UIRT::LearningWatchdogThread Forceful expire of learn.");
            __atomic_store_n(&pLearn->iAbort, -1, __ATOMIC_SEQ_CST);
            break;
        }
        pLearn->cvWait.wait_for(lock, std::chrono::milliseconds(100));
    }
    pLog->Write(10, "USB_UIRT::LearningWatchdogThread stopping");
}
}  // namespace HX
