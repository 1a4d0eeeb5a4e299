#include "UsbSerialPorts.h"

#include <fstream>

#include "KolderRoot.h"
#include "LoggerWrapper.h"

namespace
{
const char kUsbSerialList[] = "/proc/tty/driver/usbserial";
// The list is read up to this many bytes: a few dozen adapters at most.
const size_t kUsbSerialMaxBytes = 9999;
// A port number longer than this is no port the kernel makes.
const size_t kMaxPortDigits = 4;

// The port number before a line's first ':', without leading blanks; empty when it is not a plain
// number, since it becomes part of a device path.
std::string PortNumber(const std::string& sLine)
{
    const size_t iColon = sLine.find(':');
    if (iColon == std::string::npos)
        return std::string();
    const size_t iStart = sLine.find_first_not_of(' ');
    if (iStart >= iColon)
        return std::string();
    std::string sNumber = sLine.substr(iStart, iColon - iStart);
    if (sNumber.size() > kMaxPortDigits || sNumber.find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    return sNumber;
}

bool HoldsOneOf(const std::string& sLine, const std::vector<std::string>& vectIds)
{
    for (const std::string& sIds : vectIds)
        if (sLine.find(sIds) != std::string::npos)
            return true;
    return false;
}
}  // namespace

std::string FindUsbSerialPorts(const char* sWho, int iLevel, const std::vector<std::string>& vectIds,
                               const std::function<bool(const std::string& sPort)>& fnAccept)
{
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    std::ifstream in(KolderRoot::Path(kUsbSerialList), std::ios::binary);
    if (!in)
    {
        pLog->Write(24, "%s USB SUPPORT DISABLED or compiled for wrong kernel", sWho);
        return std::string();
    }
    std::string sText(kUsbSerialMaxBytes, '\0');
    in.read(&sText[0], std::streamsize(kUsbSerialMaxBytes));
    sText.resize(size_t(in.gcount()));
    pLog->Write(iLevel, "%s file %d", sWho, int(sText.size()));
    pLog->Write(iLevel, "%s %d %s", sWho, int(sText.size()), sText.c_str());
    std::string sResult;
    size_t iStart = 0;
    int iLine = 0;
    while (iStart < sText.size())
    {
        size_t iEnd = sText.find('\n', iStart);
        if (iEnd == std::string::npos)
            iEnd = sText.size();
        const std::string sLine = sText.substr(iStart, iEnd - iStart);
        iStart = iEnd + 1;
        pLog->Write(iLevel, "%s line %d=%s", sWho, iLine++, sLine.c_str());
        if (!HoldsOneOf(sLine, vectIds))
            continue;
        const std::string sNumber = PortNumber(sLine);
        if (sNumber.empty())
        {
            pLog->Write(2, "%s skipping line %s", sWho, sLine.substr(0, 80).c_str());
            continue;
        }
        const std::string sPort = "/dev/ttyUSB" + sNumber;
        if (fnAccept && !fnAccept(sPort))
            continue;
        pLog->Write(iLevel, "%s %s", sWho, sNumber.c_str());
        sResult += (sResult.empty() ? "" : ",") + sPort;
    }
    return sResult;
}
