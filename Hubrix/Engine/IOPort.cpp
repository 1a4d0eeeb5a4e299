#include "Engine/IOPort.h"

#include "NotBuilt.h"

namespace HX
{
IOPort::IOPort() : m_mutexIncoming("IOPort incoming", false)
{
    pthread_cond_init(&m_condIncoming, nullptr);
    m_mutexIncoming.Init(nullptr, &m_condIncoming);
}

IOPort::~IOPort()
{
    pthread_cond_destroy(&m_condIncoming);
}

bool IOPort::ConfirmSocketHandle()
{
    if (m_eConnectionState == CONNECTED)
        return true;
    if (m_eConnectionState == CONNECTING)
        HX_NOT_BUILT("IOPort::ConfirmSocketHandle waiting for the connection");
    return false;
}
}  // namespace HX
