#include "Web/HolePunching.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "CommandRunner.h"
#include "LoggerWrapper.h"
#include "Web/RemoteAccess.h"

namespace
{
const char kNatvex[] = "/usr/bin/Natvex";

std::atomic<bool> g_bHpInitialised{false};

void PauseBeforeNextTry()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(HX::kHolePunchingTryMs));
}

void CloseSocket(HX::hp_client_t& client)
{
    if (client.socket >= 0)
        close(client.socket);
    client.socket = -1;
}
}  // namespace

namespace HX
{
hp_client_t hp_client[kHolePunchingClients];
std::atomic<bool> run_busy{false};
int client_index = 0;
std::mutex hp_lock;

void hp_init()
{
    if (g_bHpInitialised.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(hp_lock);
    memset(hp_client, 0, sizeof hp_client);
    for (hp_client_t& client : hp_client)
        client.socket = -1;
}

int hp_get_free_client()
{
    for (int i = 0; i < kHolePunchingClients; ++i)
        if (!hp_client[i].in_use)
            return i;
    return -1;
}

int hp_get_free_port()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        pLog->Write(1, "HolePunching::hp_get_free_port: Error creating socket: %s", strerror(errno));
        return -1;
    }
    int iReuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &iReuse, sizeof iReuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int iPort = kHolePunchingFirstPort; iPort < kHolePunchingEndPort; ++iPort)
    {
        address.sin_port = htons(uint16_t(iPort));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        {
            // Free only at this moment: "Natvex" binds it itself.
            close(fd);
            return iPort;
        }
    }
    pLog->Write(1, "HolePunching::hp_get_free_port: no free port find in range %d-%d", kHolePunchingFirstPort,
                kHolePunchingEndPort);
    close(fd);
    return -1;
}

int hp_launch_client(int iSlot)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const hp_client_t& client = hp_client[iSlot];
    std::vector<std::string> argv{kNatvex, client.camera_port, client.camera_ip, std::to_string(client.local_port)};
    {
        std::lock_guard<std::mutex> lock(hp_lock);
        argv.emplace_back(client.candidate_list);
    }
    // The texts come from the request and the device: they go to the program as they are, but
    // only in the forms the program expects.
    if (!RemoteAccess::IsPortText(argv[1]) || !RemoteAccess::IsDeviceAddress(argv[2]))
    {
        pLog->Write(1, "HolePunching::hp_launch_client refuses camera port %s or camera ip %s", argv[1].c_str(),
                    argv[2].c_str());
        errno = EINVAL;
        return -1;
    }
    pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Command line is:%s %s %s %s \"%s\"", kNatvex,
                argv[1].c_str(), argv[2].c_str(), argv[3].c_str(), argv[4].c_str());
    errno = 0;
    if (!CommandRunner::StartProgram(argv))
    {
        if (errno == 0)
            errno = ENOENT;
        return -1;
    }
    return 0;
}

int hp_connect_to_client(int iSlot)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    hp_client_t& client = hp_client[iSlot];
    pLog->Write(35, "JobHandler_Hubrix::REQ_HolePunching Create socket...");
    CloseSocket(client);
    memset(&client.socket_address, 0, sizeof client.socket_address);
    pLog->Write(35, "HolePunching:hp_connect_to_client Load socket data...");
    // The any-address reaches this controller itself, where "Natvex" listens.
    client.socket_address.sin_family = AF_INET;
    client.socket_address.sin_addr.s_addr = htonl(INADDR_ANY);
    client.socket_address.sin_port = htons(uint16_t(client.local_port));
    for (int iTry = 0; iTry < kHolePunchingConnectTries; ++iTry)
    {
        // A socket whose connection was refused is not tried again: each try has a fresh one.
        if (client.socket < 0)
        {
            client.socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (client.socket < 0)
            {
                pLog->Write(1, "HolePunching:hp_connect_to_client Error creating socket: %s", strerror(errno));
                return -1;
            }
            pLog->Write(35, "HolePunching:hp_connect_to_client Try to set socket to nonblocking...");
            int iFlags = fcntl(client.socket, F_GETFL, 0);
            if (iFlags < 0 || fcntl(client.socket, F_SETFL, iFlags | O_NONBLOCK) < 0)
            {
                pLog->Write(1, "HolePunching:hp_connect_to_client Error setting socket to nonblocking, quit...");
                CloseSocket(client);
                return -1;
            }
        }
        pLog->Write(35, "HolePunching:hp_connect_to_client Try to connect to HP client on port:%d ...",
                    client.local_port);
        if (connect(client.socket, reinterpret_cast<sockaddr*>(&client.socket_address), sizeof client.socket_address) ==
                0 ||
            errno == EISCONN)
            return 0;
        // Still connecting on loopback: the next try's connect tells how it ended.
        if (errno != EINPROGRESS && errno != EALREADY)
            CloseSocket(client);
        PauseBeforeNextTry();
    }
    CloseSocket(client);
    return -1;
}

int hp_get_candidate_list(int iSlot)
{
    hp_client_t& client = hp_client[iSlot];
    char buffer[sizeof client.candidate_list];
    int iResult = -1;
    for (int iTry = 0; iTry < kHolePunchingReadTries && client.socket >= 0; ++iTry)
    {
        // One byte less than the field, so the list always ends with its zero byte.
        ssize_t iGot = recv(client.socket, buffer, sizeof buffer - 1, MSG_DONTWAIT);
        if (iGot > 0)
        {
            buffer[iGot] = 0;
            std::lock_guard<std::mutex> lock(hp_lock);
            // The list is text: it ends at its first zero byte, and the rest of the field is zero.
            const size_t iLength = strnlen(buffer, size_t(iGot));
            memcpy(client.candidate_list, buffer, iLength);
            memset(client.candidate_list + iLength, 0, sizeof client.candidate_list - iLength);
            iResult = 0;
            break;
        }
        PauseBeforeNextTry();
    }
    // The engine has nothing more to say to "Natvex": the connection ends with the read.
    CloseSocket(client);
    return iResult;
}
}  // namespace HX
