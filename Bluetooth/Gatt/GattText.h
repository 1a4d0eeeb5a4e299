// The texts of the GATT model: how a UUID is written and compared, and how a value's bytes are
// shown in a log line. Every layer of the Bluetooth stack uses them, so they live at the bottom,
// beside the attributes they describe, and hold no state.
#ifndef BLUETOOTH_GATT_GATTTEXT_H
#define BLUETOOTH_GATT_GATTTEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace HX
{
// Case-insensitive equality of two UUID texts (no other normalisation).
bool CompareUUIDs(const std::string& sA, const std::string& sB);
// The 128-bit text (upper case) of a 16- or 32-bit UUID.
std::string hex2stdUUID(uint32_t iValue);
// Bytes as two lower-case hexadecimal digits each, separated by single blanks ("" for none).
std::string HexBytes(const unsigned char* pData, size_t iSize);
}  // namespace HX

#endif  // BLUETOOTH_GATT_GATTTEXT_H
