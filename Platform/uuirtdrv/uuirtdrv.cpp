// The stand-in of the transceiver's driver library, for machines without the real one.
//
// It exports the nine entry points of uuirtdrv.h. The "device" handed to UUIRTOpenEx is a table of
// device behaviour, one directive a line, read again at every call so that a test can change the
// device while it runs:
//   open <errno>                       the open fails with this errno (hexadecimal, e.g. 20000002)
//   transmit fail                      every transmit fails
//   learn <ms> <quality> <freq> <code> one learn: progress 25/50/75/100 spread over <ms>, then the
//                                      code (the rest of the line) in the buffer; each learn call
//                                      takes the next such line, and without one it waits for the
//                                      abort word and returns an empty buffer
//   receive <code>                     handed to the receive callback when it is registered
// Every call the device sees is appended to the table's path + ".log" ("transmit <repeat>
// <code>", "learn", "learn aborted <word>"). A table that is gone is an unplugged device: opens and
// transmits fail.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "uuirtdrv.h"

#ifndef UUIRTDRV_VERSION
#define UUIRTDRV_VERSION 0x0100
#endif

namespace
{
struct Device
{
    std::string sPath;
    int iLearnsTaken = 0;
};

std::mutex g_mutex;

bool ReadTable(const std::string& sPath, std::vector<std::string>& lines)
{
    std::ifstream in(sPath);
    if (!in)
        return false;
    std::string s;
    while (std::getline(in, s))
        lines.push_back(s);
    return true;
}

void Log(const Device* pDevice, const std::string& sLine)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::ofstream(pDevice->sPath + ".log", std::ios::app) << sLine << "\n";
}

// The lines of the table starting with sKey + " ", without the key.
std::vector<std::string> Directives(const std::vector<std::string>& lines, const std::string& sKey)
{
    std::vector<std::string> out;
    for (const std::string& s : lines)
        if (s.compare(0, sKey.size() + 1, sKey + " ") == 0)
            out.push_back(s.substr(sKey.size() + 1));
    return out;
}

int Abort(int* pAbort)
{
    return pAbort ? __atomic_load_n(pAbort, __ATOMIC_SEQ_CST) : 0;
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) HUUHANDLE UUIRTOpenEx(char* sDevice, int, void*, void*)
{
    std::vector<std::string> lines;
    if (!sDevice || !ReadTable(sDevice, lines))
    {
        errno = UUIRT_ERR_NO_DEVICE;
        return UUIRT_INVALID_HANDLE;
    }
    for (const std::string& s : Directives(lines, "open"))
    {
        const unsigned long iErr = strtoul(s.c_str(), nullptr, 16);
        if (iErr != 0)
        {
            errno = int(iErr);
            return UUIRT_INVALID_HANDLE;
        }
    }
    Device* pDevice = new Device;
    pDevice->sPath = sDevice;
    Log(pDevice, "open");
    return pDevice;
}

__attribute__((visibility("default"))) int UUIRTClose(HUUHANDLE hHandle)
{
    if (!hHandle || hHandle == UUIRT_INVALID_HANDLE)
        return 0;
    delete static_cast<Device*>(hHandle);
    return 1;
}

__attribute__((visibility("default"))) int UUIRTGetDrvInfo(unsigned int* pVersion)
{
    if (!pVersion)
        return 0;
    *pVersion = UUIRTDRV_VERSION;
    return 1;
}

__attribute__((visibility("default"))) int UUIRTGetUUIRTInfo(HUUHANDLE, void*)
{
    return 0;
}

__attribute__((visibility("default"))) int UUIRTGetUUIRTConfig(HUUHANDLE, uint32_t* pConfig)
{
    if (pConfig)
        *pConfig = 0;
    return pConfig != nullptr;
}

__attribute__((visibility("default"))) int UUIRTSetUUIRTConfig(HUUHANDLE, uint32_t)
{
    return 1;
}

__attribute__((visibility("default"))) int UUIRTSetReceiveCallback(HUUHANDLE hHandle, PUUCALLBACKPROC pCallback,
                                                                   void* pUserData)
{
    if (!hHandle || hHandle == UUIRT_INVALID_HANDLE)
        return 0;
    std::vector<std::string> lines;
    if (pCallback && ReadTable(static_cast<Device*>(hHandle)->sPath, lines))
        for (std::string& s : Directives(lines, "receive"))
            pCallback(&s[0], pUserData);
    return 1;
}

__attribute__((visibility("default"))) int UUIRTTransmitIR(HUUHANDLE hHandle, char* sCode, int iFormat, int iRepeat,
                                                           int, void*, void*, void*)
{
    if (!hHandle || hHandle == UUIRT_INVALID_HANDLE || !sCode || iFormat != UUIRT_FORMAT_PRONTO)
        return 0;
    Device* pDevice = static_cast<Device*>(hHandle);
    std::vector<std::string> lines;
    if (!ReadTable(pDevice->sPath, lines) || !Directives(lines, "transmit").empty())
        return 0;
    Log(pDevice, "transmit " + std::to_string(iRepeat) + " " + sCode);
    return 1;
}

__attribute__((visibility("default"))) int UUIRTLearnIR(HUUHANDLE hHandle, int iFormat, char* pBuffer,
                                                        PLEARNCALLBACKPROC pProgress, void* pUserData, int* pAbort,
                                                        unsigned int, void*, void*)
{
    if (!hHandle || hHandle == UUIRT_INVALID_HANDLE || !pBuffer || iFormat != UUIRT_FORMAT_PRONTO)
        return 0;
    Device* pDevice = static_cast<Device*>(hHandle);
    Log(pDevice, "learn");
    std::vector<std::string> lines;
    std::vector<std::string> learns;
    if (ReadTable(pDevice->sPath, lines))
        learns = Directives(lines, "learn");
    const int iLearn = pDevice->iLearnsTaken++;
    if (iLearn < int(learns.size()))
    {
        std::istringstream in(learns[size_t(iLearn)]);
        long iMs = 0;
        unsigned iQuality = 0;
        unsigned long iFrequency = 0;
        in >> iMs >> iQuality >> iFrequency;
        std::string sCode;
        std::getline(in >> std::ws, sCode);
        for (unsigned iStep = 1; iStep <= 4; ++iStep)
        {
            for (long i = 0; i < iMs / 4; i += 5)
            {
                if (Abort(pAbort) != 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (Abort(pAbort) != 0)
                break;
            if (pProgress)
                pProgress(iStep * 25, iQuality, iFrequency, pUserData);
        }
        if (Abort(pAbort) == 0)
        {
            // The caller's buffer holds 2,048 characters.
            snprintf(pBuffer, 2048, "%s", sCode.c_str());
            return 1;
        }
    }
    while (Abort(pAbort) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An aborted learn returns with an empty buffer; the caller reads the abort word.
    Log(pDevice, "learn aborted " + std::to_string(Abort(pAbort)));
    pBuffer[0] = '\0';
    return 1;
}
}
