// A listening TCP socket on 127.0.0.1 on a port the system picks: the stand-in for equipment or a
// server in tests and benchmarks.
#ifndef KOLDERUTILS_TESTS_LOOPBACK_H
#define KOLDERUTILS_TESTS_LOOPBACK_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The listening socket (backlog 4), its port in *piPort; -1 when none could be made.
inline int ListenOnLoopback(int* piPort)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    {
        close(fd);
        return -1;
    }
    *piPort = ntohs(a.sin_port);
    return fd;
}

#endif
