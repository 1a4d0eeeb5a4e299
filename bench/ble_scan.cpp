// bench_ble_scan: LE advertising reports handled per second by the scan job, against the same
// stream of events read and discarded by a bare loop on the socket, in turn, round by round. A
// controller thread stands for adapter hci0 (as the tests' simulated controller does): it answers
// the scan commands and, once scanning is enabled, sends its events as fast as the socket takes
// them, then closes the link. Also prints the memory the scan results take for 1,000 distinct
// addresses (heap in use after the scan minus before).
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <malloc.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Bluetooth/Jobs/BLEJob_Scan.h"
#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "bench_root.h"

namespace
{
const char kUsage[] =
    "usage: bench_ble_scan [rounds] [events]\n"
    "  Streams LE advertising events from a controller thread to the scan job and to a bare read\n"
    "  loop, in turn. Prints reports/s of each with the ratio, and the bytes the scan results take\n"
    "  for 1,000 distinct addresses. Defaults: 3 rounds, 20000 events.\n";
using Clock = std::chrono::steady_clock;

// One LE advertising report event for the address number i (of iDistinct), with a name.
std::vector<uint8_t> Event(int i, int iDistinct)
{
    const int n = i % iDistinct;
    const char sName[] = "Sensor";
    std::vector<uint8_t> data = {0x02, 0x01, 0x06, uint8_t(1 + sizeof(sName) - 1), 0x09};
    data.insert(data.end(), sName, sName + sizeof(sName) - 1);
    std::vector<uint8_t> ev = {0x04, 0x3E, 0, 0x02, 1, 0x00, 0x00, uint8_t(n & 0xFF), uint8_t(n >> 8), 0x33, 0x44,
                               0x55, 0xC4, uint8_t(data.size())};
    ev.insert(ev.end(), data.begin(), data.end());
    ev.push_back(0xC4);  // RSSI
    ev[2] = uint8_t(ev.size() - 3);
    return ev;
}

// Adapter hci0 under the root: answers each command with Command Complete and streams iEvents
// events after an enable, then closes the link.
class Controller
{
public:
    Controller(const std::string& sDir)
    {
        std::filesystem::create_directories(sDir + "/tmp/blesim");
        std::ofstream(sDir + "/tmp/blesim/hci0") << "00:1A:7D:DA:71:13\n";
        m_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof(sa.sun_path), "%s/tmp/blesim/hci0.hci", sDir.c_str());
        bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        listen(m_fd, 4);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Controller()
    {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    std::atomic<int> m_iEvents{20000};
    std::atomic<int> m_iDistinct{1000};

private:
    void Serve()
    {
        for (;;)
        {
            const int fd = accept(m_fd, nullptr, nullptr);
            if (fd < 0)
                return;
            uint8_t cmd[300];
            ssize_t n;
            while ((n = recv(fd, cmd, sizeof(cmd), 0)) >= 4)
            {
                const uint8_t done[] = {0x04, 0x0E, 0x04, 0x01, cmd[1], cmd[2], 0x00};
                send(fd, done, sizeof(done), MSG_NOSIGNAL);
                if (cmd[1] == 0x0C && cmd[2] == 0x20 && n >= 5 && cmd[4] == 1)
                {
                    const int iEvents = m_iEvents, iDistinct = m_iDistinct;
                    for (int i = 0; i < iEvents; ++i)
                    {
                        const std::vector<uint8_t> ev = Event(i, iDistinct);
                        if (send(fd, ev.data(), ev.size(), MSG_NOSIGNAL) < 0)
                            break;
                    }
                    break;
                }
            }
            close(fd);
        }
    }
    int m_fd;
    std::thread m_thread;
};

double ScanJob(HX::Bluetooth* pBluetooth, int iEvents)
{
    HX::BLEJob_Scan job(pBluetooth->m_pBluetoothJobHandler, "ble_scan", "", nullptr, 600,
                        HX::BLEJob_Scan::DiscoveryFilter_General);
    const auto t0 = Clock::now();
    job.Run();
    return iEvents / std::chrono::duration<double>(Clock::now() - t0).count();
}

// The same stream with nothing done to it: enable, then read until the link closes.
double BareLoop(const std::string& sDir, int iEvents)
{
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    snprintf(sa.sun_path, sizeof(sa.sun_path), "%s/tmp/blesim/hci0.hci", sDir.c_str());
    const auto t0 = Clock::now();
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
        return 0;
    const uint8_t enable[] = {0x01, 0x0C, 0x20, 0x02, 0x01, 0x01};
    send(fd, enable, sizeof(enable), MSG_NOSIGNAL);
    uint8_t buf[HCI_MAX_EVENT_SIZE];
    while (read(fd, buf, sizeof(buf)) > 0)
    {
    }
    close(fd);
    return iEvents / std::chrono::duration<double>(Clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv)
{
    int iRounds = 3;
    int iEvents = 20000;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&iRounds, 1).Number(&iEvents, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
    if (iRounds < 1 || iEvents < 1)
    {
        fputs(kUsage, stderr);
        return 2;
    }
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>{0, 1, 0});  // level 1
    {
        Controller controller(sDir);
        controller.m_iEvents = iEvents;
        HX::Bluetooth* pBluetooth = HX::Bluetooth::createInstance(nullptr, nullptr);
        pBluetooth->m_iHCIDevice = 0;
        pBluetooth->m_sHCIDevice = "hci0";
        bench::Samples job, bare;
        bench::Interleave(iRounds, job, [&] { return ScanJob(pBluetooth, iEvents); }, bare,
                          [&] { return BareLoop(sDir, iEvents); });
        printf("bench_ble_scan: %d advertising events per round, 1000 distinct addresses\n", iEvents);
        bench::PrintPair("scan job", job, "bare read loop", bare, "reports/s");

        // The scan results of 1,000 distinct addresses.
        controller.m_iEvents = 1000;
        pBluetooth->m_pBluetoothDeviceTable->m_mapScanResults.clear();
        malloc_trim(0);
        const size_t iBefore = mallinfo2().uordblks;
        ScanJob(pBluetooth, 1000);
        const size_t iAfter = mallinfo2().uordblks;
        const size_t iEntries = pBluetooth->m_pBluetoothDeviceTable->m_mapScanResults.size();
        // A sanitized build's allocator does not report to mallinfo: the map's own accounting then
        // stands alone (a tree node of two strings and its links, plus text beyond the strings'
        // inline buffers).
        size_t iAccounted = 0;
        for (auto& entry : pBluetooth->m_pBluetoothDeviceTable->m_mapScanResults)
        {
            iAccounted += sizeof(entry) + 4 * sizeof(void*);
            if (entry.first.capacity() > 15)
                iAccounted += entry.first.capacity() + 1;
            if (entry.second.capacity() > 15)
                iAccounted += entry.second.capacity() + 1;
        }
        printf("  scan results: %zu entries, heap in use grew by %zu bytes, the map accounts for %zu bytes"
               " (%.0f bytes per entry)\n",
               iEntries, iAfter > iBefore ? iAfter - iBefore : 0, iAccounted,
               iEntries ? double(iAccounted) / double(iEntries) : 0.0);
        HX::Bluetooth::deleteInstance();
    }
    bench::EndTempRoot(sDir);
    return 0;
}
