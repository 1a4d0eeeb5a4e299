// bench_ble_gatt: characteristic reads per second through a Bluetooth node (a command executed
// waiting, and one executed without waiting whose completion is awaited) and through the GATT
// bearer alone, against the same Read Request / Read Response exchanged directly on a socket
// pair, in turn, round by round. A minimal ATT responder thread answers every read. Prints
// min/median/max and the ratio of each against the direct exchange, and the latency of the
// not-waiting path next to the 100 ms step of the waiting one.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "KolderLock.h"
#include "bench_root.h"
#include "gatt.h"

namespace
{
const char kUsage[] =
    "usage: bench_ble_gatt [rounds] [reads] [waiting reads]\n"
    "  Reads one characteristic through a Bluetooth node (not waiting, and waiting in 100 ms steps),\n"
    "  through the GATT bearer, and directly on a socket pair, in turn. Prints reads/s of each with\n"
    "  the ratio against the direct exchange, and us per read. Defaults: 3 rounds, 300 reads, 5\n"
    "  waiting reads.\n";

const char kAddress[] = "C4:7C:8D:6A:0B:99";
using Clock = std::chrono::steady_clock;

// Answers every Read Request on fd with a 4-byte value until the peer goes.
void Respond(int fd)
{
    uint8_t buf[64];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof(buf), 0)) > 0)
    {
        if (buf[0] != ATT_OP_READ_REQ)
            continue;
        const uint8_t answer[] = {ATT_OP_READ_RESP, 1, 2, 3, 4};
        if (send(fd, answer, sizeof(answer), MSG_NOSIGNAL) != ssize_t(sizeof(answer)))
            break;
    }
    close(fd);
}

// The peripheral the node connects to: a socket under the root, each link greeted as the GATT
// library expects and answered by its own responder thread.
class Peripheral
{
public:
    explicit Peripheral(const std::string& sDir)
    {
        const std::string sFolder = sDir + "/tmp/blesim";
        std::filesystem::create_directories(sFolder);
        m_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof(sa.sun_path), "%s/%s", sFolder.c_str(), kAddress);
        bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        listen(m_fd, 4);
        m_thread = std::thread([this] {
            int c;
            while ((c = accept(m_fd, nullptr, nullptr)) >= 0)
            {
                const uint8_t greeting[] = {'B', 'L', 'N', 'K', 23, 0, 4, 0};
                send(c, greeting, sizeof(greeting), MSG_NOSIGNAL);
                std::thread(Respond, c).detach();
            }
        });
    }
    ~Peripheral()
    {
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
    }

private:
    int m_fd;
    std::thread m_thread;
};

// Waits for one completion signalled from the loop thread.
struct Signal
{
    std::mutex m;
    std::condition_variable cv;
    bool bDone = false;
    void Set()
    {
        std::lock_guard<std::mutex> lock(m);
        bDone = true;
        cv.notify_one();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return bDone; });
        bDone = false;
    }
};

bool Completed(bool, HX::BluetoothNode*, HX::BluetoothCommand*, void* pData, void*)
{
    static_cast<Signal*>(pData)->Set();
    return true;
}

// Reads per second of iReads reads of the node's handle 3, each executed without waiting.
double NodeNotWaiting(HX::BluetoothNode* pNode, int iReads)
{
    Signal signal;
    const auto t0 = Clock::now();
    for (int i = 0; i < iReads; ++i)
    {
        HX::BluetoothCommand* p = HX::BluetoothCommand::CreateCommandCharacteristicReadByHandler(pNode, 3);
        p->m_pCallback = &Completed;
        p->m_pCallbackData = &signal;
        if (p->Execute(false, 5))
            signal.Wait();
        HX::BluetoothCommand::DeleteCommand(pNode, p, false);
    }
    return iReads / std::chrono::duration<double>(Clock::now() - t0).count();
}

double NodeWaiting(HX::BluetoothNode* pNode, int iReads)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < iReads; ++i)
    {
        HX::BluetoothCommand* p = HX::BluetoothCommand::CreateCommandCharacteristicReadByHandler(pNode, 3);
        p->Execute(true, 5);
        HX::BluetoothCommand::DeleteCommand(pNode, p, false);
    }
    return iReads / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BearerRead(guint8, const guint8*, guint16, gpointer pData)
{
    static_cast<Signal*>(pData)->Set();
}

double Bearer(GAttrib* pAttrib, int iReads)
{
    Signal signal;
    const auto t0 = Clock::now();
    for (int i = 0; i < iReads; ++i)
        if (gatt_read_char(pAttrib, 3, &BearerRead, &signal))
            signal.Wait();
    return iReads / std::chrono::duration<double>(Clock::now() - t0).count();
}

// The same exchange with no library at all: a blocking write and read on a socket pair.
double Direct(int fd, int iReads)
{
    uint8_t req[3];
    const uint16_t iReq = enc_read_req(3, req, sizeof(req));
    uint8_t buf[64];
    const auto t0 = Clock::now();
    for (int i = 0; i < iReads; ++i)
    {
        send(fd, req, iReq, MSG_NOSIGNAL);
        recv(fd, buf, sizeof(buf), 0);
    }
    return iReads / std::chrono::duration<double>(Clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv)
{
    int iRounds = 3;
    int iReads = 300;
    int iWaitingReads = 5;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&iRounds, 1).Number(&iReads, 1).Number(&iWaitingReads, 1).Read();
        rc >= 0)
        return rc;
    bench::Cleanup::Install();
    if (iRounds < 1 || iReads < 1 || iWaitingReads < 1)
    {
        fputs(kUsage, stderr);
        return 2;
    }
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>{0, 1, 1, 0, 0});  // levels 1 and 2
    int iResult = 0;
    {
        Peripheral peripheral(sDir);
        HX::Bluetooth* pBluetooth = HX::Bluetooth::createInstance(nullptr, nullptr);
        pthread_t loop;
        pthread_create(&loop, nullptr, &HX::Bluetooth::MainTread, pBluetooth);
        pthread_detach(loop);
        while (!pBluetooth->m_bLoopRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto* pNode = new HX::BluetoothNode(pBluetooth, kAddress, false);
        pNode->Connect(nullptr);
        const auto tEnd = Clock::now() + std::chrono::seconds(5);
        auto Connected = [&] {
            KolderLock lock(pNode->JobMutex(), __FILE__, __LINE__);
            return pNode->m_bConnected;
        };
        while (!Connected() && Clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int pair[2];
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
        std::thread direct(Respond, pair[1]);
        int bearerPair[2];
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, bearerPair);
        std::thread bearerPeer(Respond, bearerPair[1]);
        GIOChannel* pIo = g_io_channel_unix_new(bearerPair[0]);
        g_io_channel_set_close_on_unref(pIo, TRUE);
        GAttrib* pAttrib = g_attrib_new(pIo, ATT_DEFAULT_LE_MTU, FALSE);
        if (!Connected())
        {
            fputs("bench_ble_gatt: the node did not connect\n", stderr);
            iResult = 1;
        }
        else
        {
            bench::Samples notWaiting, waiting, bearer, directA, directB, directC;
            bench::Interleave(iRounds, notWaiting, [&] { return NodeNotWaiting(pNode, iReads); }, directA,
                              [&] { return Direct(pair[0], iReads); });
            bench::Interleave(iRounds, bearer, [&] { return Bearer(pAttrib, iReads); }, directB,
                              [&] { return Direct(pair[0], iReads); });
            bench::Interleave(iRounds, waiting, [&] { return NodeWaiting(pNode, iWaitingReads); }, directC,
                              [&] { return Direct(pair[0], iReads); });
            printf("reads of one characteristic, %d rounds of %d (%d waiting)\n", iRounds, iReads, iWaitingReads);
            bench::PrintPair("node, command not waiting", notWaiting, "direct Read Request/Response", directA,
                             "reads/s");
            bench::PrintPair("GATT bearer alone", bearer, "direct Read Request/Response", directB, "reads/s");
            bench::PrintPair("node, command waiting (100 ms steps)", waiting, "direct Read Request/Response",
                             directC, "reads/s");
            printf("  %-44s %11.1f us (median), against the waiting step of 100000 us\n",
                   "latency of a read not waiting", notWaiting.Median() > 0 ? 1e6 / notWaiting.Median() : 0);
        }
        g_attrib_unref(pAttrib);
        g_io_channel_unref(pIo);
        shutdown(pair[0], SHUT_RDWR);
        close(pair[0]);
        direct.join();
        bearerPeer.join();
        delete pNode;
        pBluetooth->StopThread();
        HX::Bluetooth::deleteInstance();
    }
    bench::EndTempRoot(sDir);
    return iResult;
}
