// The S0 reference of the Z-Wave tests (ZWave/tests/data/s0_reference.py: AES-128 of
// python3-cryptography, the MAC written out there) and hexadecimal texts to talk to it.
#ifndef ZWAVE_TESTS_S0REFERENCE_H
#define ZWAVE_TESTS_S0REFERENCE_H

#include <stdint.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zwtest
{
using Bytes = std::vector<uint8_t>;

const char kNetworkKey[] = "0102030405060708090a0b0c0d0e0f10";
const char kInclusionKey[] = "00000000000000000000000000000000";
const char kSenderNonce[] = "a1a2a3a4a5a6a7a8";

inline std::string Hex(const uint8_t* p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i)
    {
        snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
    }
    return s;
}
inline std::string Hex(const Bytes& v) { return Hex(v.data(), v.size()); }
inline Bytes FromHex(const std::string& s)
{
    Bytes v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    return v;
}

// The reference's answer (its first line) to the arguments, all hexadecimal.
inline std::string Reference(const std::string& sArgs)
{
    const std::string sCommand =
        std::string(HX_PYTHON3) + " " + HX_TEST_DATA_DIR + "/s0_reference.py " + sArgs + " 2>&1";
    FILE* p = popen(sCommand.c_str(), "r");
    if (!p)
        return "(no reference)";
    std::string s;
    char buf[512];
    while (fgets(buf, sizeof(buf), p))
        s += buf;
    pclose(p);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Writes the key file of the link under sRoot: the network key sNetworkKey and the keys S0 derives
// from it, as the reference derives them. False when the reference gave no 48 bytes.
inline bool WriteKeyFile(const std::string& sRoot, const char* sNetworkKey = kNetworkKey)
{
    const Bytes keys = FromHex(Reference(std::string("keys ") + sNetworkKey));
    if (keys.size() != 48)
        return false;
    std::filesystem::create_directories(sRoot + "/etc/vesk");
    std::ofstream(sRoot + "/etc/vesk/keys", std::ios::binary).write(reinterpret_cast<const char*>(keys.data()), 48);
    return true;
}
}  // namespace zwtest

#endif
