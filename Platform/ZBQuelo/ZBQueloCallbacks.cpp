// The library's own callbacks: weak and empty, so that a program linking the library without
// defining them still links. The engine's definitions replace them.
#include "ZBQuelo.h"

extern "C" {

__attribute__((weak)) int ZBQueloMessageReceivedCallback(uint16_t, uint16_t, uint8_t, uint8_t, uint16_t, uint16_t,
                                                         uint8_t, uint16_t, uint16_t, uint8_t*)
{
    return 0;
}

__attribute__((weak)) int ZBQueloMessageSentCallback(uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t, uint16_t,
                                                     uint8_t*, uint8_t)
{
    return 0;
}

__attribute__((weak)) void ZBQueloJoinCallback(uint16_t, uint8_t*, uint16_t, uint8_t, uint8_t) {}

}  // extern "C"
