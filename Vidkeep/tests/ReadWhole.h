// The whole content of a file as bytes ("" when it cannot be read), for the recorder's tests.
#ifndef VIDKEEP_TESTS_READWHOLE_H
#define VIDKEEP_TESTS_READWHOLE_H

#include <fstream>
#include <sstream>
#include <string>

namespace vktest
{
inline std::string ReadWhole(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace vktest

#endif
