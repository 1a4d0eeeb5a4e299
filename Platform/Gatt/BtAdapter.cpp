#include "BtAdapter.h"

#include <bluetooth/hci_lib.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "KolderRoot.h"

namespace
{
// Simulated adapters are hci0 .. hci15.
const int kMaxSimulated = 16;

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
