// The text forms of what the radio carries: an EUI-64 address and a payload's bytes, as the logs,
// the device table and the user data write them. The radio adapter and the frames need them as
// much as the nodes do, so they live here, below every layer that uses them, and hold no state.
#ifndef ZIGBEE_ZIGBEETEXT_H
#define ZIGBEE_ZIGBEETEXT_H

#include <string>

namespace HX
{
// The text form of an EUI-64 (byte 0 the least significant): 16 lower-case hexadecimal digits,
// byte 7 first; "" for a null pointer.
std::string eui64ToHexString(const unsigned char* pEui64);
// The hex text of a payload: " xx" for each byte, "" for none.
std::string ZigbeeMsg2String(int iLength, const unsigned char* pData);
}  // namespace HX

#endif  // ZIGBEE_ZIGBEETEXT_H
