#include "arpcache.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "KolderRoot.h"

std::string arpcache_MACfromIP(std::string sIP)
{
    if (sIP.empty())
        return "";
    std::ifstream in(KolderRoot::Path("/proc/net/arp"));
    if (!in)
        return "";
    std::string sLine;
    std::getline(in, sLine);  // column titles
    while (std::getline(in, sLine))
    {
        // IP address, HW type, Flags, HW address, Mask, Device
        std::istringstream fields(sLine);
        std::string sAddr, sType, sFlags, sMac;
        if (!(fields >> sAddr >> sType >> sFlags >> sMac) || sAddr != sIP)
            continue;
        // An entry being resolved has flags 0x0 and an all-zero address: not an answer.
        unsigned long iFlags = std::strtoul(sFlags.c_str(), nullptr, 16);
        if ((iFlags & 0x2) && sMac != "00:00:00:00:00:00")
            return sMac;
    }
    return "";
}
