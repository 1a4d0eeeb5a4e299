#include "BtAdapter.h"

#include <bluetooth/hci_lib.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>
#include <poll.h>
#include <sys/un.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "KolderRoot.h"

namespace
{
// Simulated adapters are hci0 .. hci15.
const int kMaxSimulated = 16;

// The filters of the open simulated adapters, by descriptor.
std::mutex g_mutexFilters;
std::map<int, hci_filter> g_mapFilters;

std::string SimulatedPath(int iDevice)
{
    return KolderRoot::Path("/tmp/blesim/hci" + std::to_string(iDevice));
}

bool SimulatedExists(int iDevice)
{
    struct stat st;
    return iDevice >= 0 && iDevice < kMaxSimulated && stat(SimulatedPath(iDevice).c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

// "hciN" with N a plain decimal number; -1 otherwise.
int ParseName(const char* sName)
{
    if (!sName || strncmp(sName, "hci", 3) != 0 || !sName[3] || strlen(sName) > 5)
        return -1;
    int n = 0;
    for (const char* p = sName + 3; *p; p++)
    {
        if (*p < '0' || *p > '9')
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}
// Sends one HCI command to the simulated controller and waits for its Command Complete; events
// of other kinds that arrive meanwhile are dropped, as libbluetooth's request does.
int SimulatedCommand(int fd, uint16_t iOpcode, const uint8_t* pParams, uint8_t iLength, int iTimeoutMs)
{
    uint8_t packet[3 + 1 + 255];
    packet[0] = HCI_COMMAND_PKT;
    packet[1] = uint8_t(iOpcode & 0xFF);
    packet[2] = uint8_t(iOpcode >> 8);
    packet[3] = iLength;
    memcpy(packet + 4, pParams, iLength);
    if (send(fd, packet, 4 + iLength, MSG_NOSIGNAL) != ssize_t(4 + iLength))
        return -1;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    for (;;)
    {
        const long iLeft = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now()).count());
        if (iLeft <= 0)
        {
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd p{fd, POLLIN, 0};
        const int iReady = poll(&p, 1, int(iLeft));
        if (iReady < 0 && errno == EINTR)
            continue;
        if (iReady <= 0)
        {
            errno = iReady == 0 ? ETIMEDOUT : errno;
            return -1;
        }
        uint8_t event[HCI_MAX_EVENT_SIZE];
        const ssize_t n = recv(fd, event, sizeof(event), 0);
        if (n <= 0)
        {
            if (n == 0)
                errno = ENODEV;
            return -1;
        }
        // Command Complete: type, 0x0E, length, credits, opcode (2), status.
        if (n >= 7 && event[0] == HCI_EVENT_PKT && event[1] == EVT_CMD_COMPLETE &&
            (event[4] | (event[5] << 8)) == iOpcode)
        {
            if (event[6] != 0)
            {
                errno = EIO;
                return -1;
            }
            return 0;
        }
    }
}
}  // namespace

namespace BtAdapter
{
int GetRoute()
{
    if (!KolderRoot::IsSet())
        return hci_get_route(nullptr);
    for (int i = 0; i < kMaxSimulated; i++)
        if (SimulatedExists(i))
            return i;
    return -1;
}

int DevId(const char* sName)
{
    if (!KolderRoot::IsSet())
        return hci_devid(sName);
    const int n = ParseName(sName);
    return SimulatedExists(n) ? n : -1;
}

bool DevInfo(int iDevice, struct hci_dev_info& info)
{
    info.dev_id = uint16_t(iDevice);
    if (!KolderRoot::IsSet())
    {
        const int fd = socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, BTPROTO_HCI);
        if (fd < 0)
            return false;
        const bool bOk = ioctl(fd, HCIGETDEVINFO, reinterpret_cast<void*>(&info)) == 0;
        close(fd);
        return bOk;
    }
    if (!SimulatedExists(iDevice))
        return false;
    std::ifstream f(SimulatedPath(iDevice));
    std::string sAddress;
    f >> sAddress;
    bdaddr_t ba;
    if (bachk(sAddress.c_str()) < 0 || str2ba(sAddress.c_str(), &ba) < 0)
        return false;
    memset(info.name, 0, sizeof(info.name));
    snprintf(info.name, sizeof(info.name), "hci%d", iDevice);
    bacpy(&info.bdaddr, &ba);
    info.type = HCI_PRIMARY;
    info.flags = 1u << HCI_UP;
    return true;
}
}  // namespace BtAdapter

namespace BtAdapter
{
int OpenDev(int iDevice)
{
    if (!KolderRoot::IsSet())
        return hci_open_dev(iDevice);
    if (!SimulatedExists(iDevice))
    {
        errno = ENODEV;
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::string sPath = SimulatedPath(iDevice) + ".hci";
    if (sPath.size() >= sizeof(sa.sun_path))
    {
        close(fd);
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(sa.sun_path, sPath.c_str(), sPath.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
    {
        const int iErr = errno;
        close(fd);
        errno = iErr;
        return -1;
    }
    hci_filter filter{};
    std::lock_guard<std::mutex> lock(g_mutexFilters);
    g_mapFilters[fd] = filter;
    return fd;
}

int CloseDev(int fd)
{
    if (!KolderRoot::IsSet())
        return hci_close_dev(fd);
    {
        std::lock_guard<std::mutex> lock(g_mutexFilters);
        g_mapFilters.erase(fd);
    }
    return close(fd);
}

int LeSetScanParameters(int fd, uint8_t iType, uint16_t iInterval, uint16_t iWindow, uint8_t iOwnType,
                        uint8_t iFilterPolicy, int iTimeoutMs)
{
    if (!KolderRoot::IsSet())
        return hci_le_set_scan_parameters(fd, iType, htobs(iInterval), htobs(iWindow), iOwnType, iFilterPolicy,
                                          iTimeoutMs);
    const uint8_t params[7] = {iType,    uint8_t(iInterval & 0xFF), uint8_t(iInterval >> 8), uint8_t(iWindow & 0xFF),
                               uint8_t(iWindow >> 8), iOwnType, iFilterPolicy};
    return SimulatedCommand(fd, 0x200B, params, sizeof(params), iTimeoutMs);
}

int LeSetScanEnable(int fd, uint8_t iEnable, uint8_t iFilterDup, int iTimeoutMs)
{
    if (!KolderRoot::IsSet())
        return hci_le_set_scan_enable(fd, iEnable, iFilterDup, iTimeoutMs);
    const uint8_t params[2] = {iEnable, iFilterDup};
    return SimulatedCommand(fd, 0x200C, params, sizeof(params), iTimeoutMs);
}

int GetFilter(int fd, struct hci_filter& filter)
{
    if (!KolderRoot::IsSet())
    {
        socklen_t iLength = sizeof(filter);
        return getsockopt(fd, SOL_HCI, HCI_FILTER, &filter, &iLength);
    }
    std::lock_guard<std::mutex> lock(g_mutexFilters);
    auto it = g_mapFilters.find(fd);
    if (it == g_mapFilters.end())
    {
        errno = EBADF;
        return -1;
    }
    filter = it->second;
    return 0;
}

int SetFilter(int fd, const struct hci_filter& filter)
{
    if (!KolderRoot::IsSet())
        return setsockopt(fd, SOL_HCI, HCI_FILTER, &filter, sizeof(filter));
    std::lock_guard<std::mutex> lock(g_mutexFilters);
    auto it = g_mapFilters.find(fd);
    if (it == g_mapFilters.end())
    {
        errno = EBADF;
        return -1;
    }
    it->second = filter;
    return 0;
}
}  // namespace BtAdapter
