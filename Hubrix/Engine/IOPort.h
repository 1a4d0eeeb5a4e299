// HX::IOPort: a device's TCP or serial port.
//
// Only what the Lua interface's port interception uses is declared so far: the connection state
// and the incoming-data lock with its condition, which the receive thread takes for every message
// it receives. Holding the lock from Lua keeps a message from being delivered elsewhere.
#ifndef HUBRIX_ENGINE_IOPORT_H
#define HUBRIX_ENGINE_IOPORT_H

#include <pthread.h>

#include <atomic>

#include "kolder_pthread_mutex_t.h"

namespace HX
{
class IOPort
{
public:
    enum ConnectionState
    {
        NOT_CONNECTED = 0,
        CONNECTING = 1,
        CONNECTED = 2,
        FAILED = 3
    };

    // A port not yet connected, its incoming-data lock initialised (plain) with its condition.
    IOPort();
    virtual ~IOPort();

    IOPort(const IOPort&) = delete;
    IOPort& operator=(const IOPort&) = delete;

    // True when the port is connected; a port still connecting is waited for up to 30 s.
    bool ConfirmSocketHandle();

    std::atomic<int> m_eConnectionState{NOT_CONNECTED};
    kolder_pthread_mutex_t m_mutexIncoming;  // "IOPort incoming": the incoming-data lock
    pthread_cond_t m_condIncoming;           // signalled when a parked reader got its message
};
}  // namespace HX

#endif
