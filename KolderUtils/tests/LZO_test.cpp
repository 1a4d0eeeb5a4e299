// The container against an independent codec (Debian's python3-lzo), and damaged containers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "FileUtils.h"
#include "LZO.h"
#include "TempLog.h"

namespace
{
using Buffer = std::unique_ptr<unsigned char, void (*)(void*)>;

Buffer Compress(const std::string& s, unsigned long& iOut)
{
    return Buffer(LZO::Compress(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())), s.size(), &iOut),
                  free);
}

Buffer Decompress(const std::string& container, unsigned long& iOut)
{
    std::vector<unsigned char> copy(container.begin(), container.end());  // exact size for ASan
    return Buffer(LZO::Decompress(copy.data(), copy.size(), &iOut), free);
}

std::string Container(uint32_t n, const std::string& stream)
{
    std::string s(4, '\0');
    s[0] = char(n & 0xff);
    s[1] = char((n >> 8) & 0xff);
    s[2] = char((n >> 16) & 0xff);
    s[3] = char((n >> 24) & 0xff);
    return s + stream;
}

std::string Sample(size_t n)
{
    std::string s;
    std::mt19937 rng(7);
    while (s.size() < n)
        s += "{\"id\":" + std::to_string(rng() % 1000) + ",\"name\":\"Lamp " + std::to_string(rng() % 50) + "\"},";
    s.resize(n);
    return s;
}

void WriteAll(const std::string& sPath, const std::string& s)
{
    std::ofstream(sPath, std::ios::binary) << s;
}

// Runs a python3-lzo snippet; sys.argv[1] is the folder.
CommandRunner::Result Python(const std::string& sCode, const std::string& sDir)
{
    return CommandRunner::RunTool({HX_PYTHON3, "-c", "import lzo, struct, sys\n" + sCode, sDir});
}

class LzoTest : public TempLogTest
{
};

TEST_F(LzoTest, ContainerWrittenByPythonLzoDecodesHere)
{
    const std::string data = Sample(300000);
    WriteAll(m_sDir + "/plain", data);
    std::filesystem::create_directories(m_sDir + "/etc");
    CommandRunner::Result r = Python(
        "d = open(sys.argv[1] + '/plain', 'rb').read()\n"
        "open(sys.argv[1] + '/etc/x.json.lzo', 'wb').write(struct.pack('<I', len(d)) + lzo.compress(d, 1, False))\n",
        m_sDir);
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    uint32_t iSize = 0;
    std::unique_ptr<char, void (*)(void*)> p(FileUtils::ReadFileIntoBuffer("/etc/x.json", iSize, true), free);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(iSize, data.size());
    EXPECT_EQ(std::string(p.get(), iSize), data);
    EXPECT_EQ(p.get()[iSize], '\0');
}

TEST_F(LzoTest, ContainerWrittenHereDecodesWithPythonLzo)
{
    const std::string data = Sample(250001);
    WriteAll(m_sDir + "/plain", data);
    ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/out/x.lzo", data.data(), unsigned(data.size())));
    CommandRunner::Result r = Python(
        "c = open(sys.argv[1] + '/out/x.lzo', 'rb').read()\n"
        "n = struct.unpack('<I', c[:4])[0]\n"
        "d = lzo.decompress(c[4:], False, n)\n"
        "sys.exit(0 if d == open(sys.argv[1] + '/plain', 'rb').read() and c.endswith(b'\\x11\\x00\\x00') else 3)\n",
        m_sDir);
    EXPECT_EQ(r.iExitCode, 0) << r.sErr;
}

TEST_F(LzoTest, ShortAndEmptyInputsRoundTrip)
{
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(17), size_t(70000)})
    {
        std::string data = Sample(n);
        unsigned long iC = 0, iD = 0;
        Buffer c = Compress(data, iC);
        ASSERT_NE(c, nullptr);
        Buffer d = Decompress(std::string(reinterpret_cast<char*>(c.get()), iC), iD);
        ASSERT_NE(d, nullptr) << n;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(d.get()), iD), data);
    }
    // The empty input gives a 7-byte container that no reader accepts (it decodes to nothing).
    unsigned long iC = 0, iD = 0;
    Buffer c = Compress("", iC);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(iC, 7u);
    EXPECT_EQ(Decompress(std::string(reinterpret_cast<char*>(c.get()), iC), iD), nullptr);
    EXPECT_EQ(LinesWith("LZO::Decompress corrupt LZO failed result 0 size 0").size(), 1u);
}

TEST_F(LzoTest, IncompressibleInputFitsTheOutputBuffer)
{
    std::string data(200000, '\0');
    std::mt19937 rng(3);
    for (char& ch : data)
        ch = char(rng());
    unsigned long iC = 0, iD = 0;
    Buffer c = Compress(data, iC);
    ASSERT_NE(c, nullptr);
    EXPECT_GT(iC, data.size());
    Buffer d = Decompress(std::string(reinterpret_cast<char*>(c.get()), iC), iD);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.get()), iD), data);
}

TEST_F(LzoTest, LengthLimitIsSixMillion)
{
    std::string data(6000000, 'a');
    unsigned long iC = 0, iD = 0;
    Buffer c = Compress(data, iC);
    ASSERT_NE(c, nullptr);
    std::string container(reinterpret_cast<char*>(c.get()), iC);
    Buffer d = Decompress(container, iD);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(iD, 6000000u);

    EXPECT_EQ(Decompress(Container(6000001, container.substr(4)), iD), nullptr);
    EXPECT_EQ(LinesWith("LZO::Decompress corrupt LZO is too big 6000001").size(), 1u);
}

TEST_F(LzoTest, DamagedContainersFailCleanly)
{
    const std::string data = Sample(5000);
    unsigned long iC = 0, iD = 0;
    Buffer c = Compress(data, iC);
    const std::string good(reinterpret_cast<char*>(c.get()), iC);
    std::mt19937 rng(11);
    std::string garbage(3000, '\0');
    for (char& ch : garbage)
        ch = char(rng());

    const std::string cases[] = {
        "",                                               // nothing at all
        good.substr(0, 3),                                // not even a length
        good.substr(0, 4),                                // a length, no stream
        good.substr(0, good.size() / 2),                  // truncated stream
        good.substr(0, good.size() - 1),                  // end marker cut
        good + "x",                                       // bytes after the end marker
        Container(100, good.substr(4)),                   // decodes to more than announced
        Container(3000, garbage),                         // not a stream at all
        Container(0xffffffffu, good.substr(4)),           // absurd length
    };
    for (const std::string& s : cases)
    {
        iD = 99;
        EXPECT_EQ(Decompress(s, iD), nullptr) << s.size();
        EXPECT_EQ(iD, 0u);
    }
    EXPECT_FALSE(LinesWith("result -8").empty());  // bytes after the end marker
    EXPECT_FALSE(LinesWith("result -5").empty());  // output overrun
}

TEST_F(LzoTest, ShortStreamIsAcceptedWithItsDecodedLength)
{
    // The prefix announces more than the stream holds: accepted, the decoded length counts.
    const std::string data = Sample(1000);
    unsigned long iC = 0, iD = 0;
    Buffer c = Compress(data, iC);
    std::string container(reinterpret_cast<char*>(c.get()), iC);
    Buffer d = Decompress(Container(5000, container.substr(4)), iD);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(iD, 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.get()), iD), data);
}
}  // namespace
