// The link's S0 key material and random numbers under a temporary root. The link here is scripted:
// its frame Send is the seam through which the random-word request goes, so these tests hold
// whether the real serial link is built or not.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KolderClock.h"
#include "KolderUtils/tests/TempLog.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveNonce.h"
#include "ZWave/Link/ZWaveSerial.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveSerial_Security_test {

namespace
{
using Bytes = std::vector<uint8_t>;

// Answers the random-word request with m_answer (the module's response payload), or stays silent
// when it is empty; records what was asked.
class ScriptedLink : public HX::ZWaveSerial
{
public:
    ScriptedLink() : HX::ZWaveSerial(nullptr) {}

    int Connect() override { return 1; }
    void Disconnect() override {}
    using HX::ZWaveSerial::Send;
    int Send(const uint8_t*, unsigned int) override { return 0; }

    int Send(HX::ZWaveFrame* pFrame) override
    {
        pFrame->BuildData();
        m_iSends++;
        m_cFunctionID = pFrame->GetFunctionID();
        m_payload.assign(pFrame->m_pData, pFrame->m_pData + pFrame->m_iDataLen);
        m_sName = pFrame->m_sName;
        m_iExpectedReply = pFrame->ExpectedReply();
        m_iAckMs = pFrame->AckWaitMs();
        m_iReplyMs = pFrame->ReplyWaitMs();
        if (m_answer.empty())
            return sr_NoResponse;
        pFrame->m_pRes = new HX::ZW_GetRandomWord(nullptr, "gwf_random", 1, m_answer.data(), unsigned(m_answer.size()));
        return sr_OK;
    }

    Bytes m_answer;
    int m_iSends = 0;
    uint8_t m_cFunctionID = 0;
    Bytes m_payload;
    std::string m_sName;
    int m_iExpectedReply = 0, m_iAckMs = 0, m_iReplyMs = 0;
};

Bytes Ecb(const Bytes& key, const Bytes& block)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(32);
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), int(block.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n));
    return out;
}

std::string Hex(const Bytes& b, bool bUpper)
{
    std::string s;
    for (uint8_t c : b)
        s += StringUtils::Format(bUpper ? "%02X" : "%02x", c);
    return s;
}

class ZWaveSecurityTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        Write("/etc/vesk/PK_AccessPoint", "35012345");
    }

    void Write(const std::string& sPath, const std::string& sData)
    {
        std::ofstream(m_sDir + sPath, std::ios::binary) << sData;
    }

    Bytes Read(const std::string& sPath)
    {
        std::ifstream in(m_sDir + sPath, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::string KeyFile() const { return m_sDir + "/etc/vesk/keys"; }

    // A Network Key Set (0x98 0x06) as the decryption hands it over, with these key bytes.
    static std::unique_ptr<HX::ZW_ApplicationCommandHandler> KeySet(const Bytes& key)
    {
        auto p = std::make_unique<HX::ZW_ApplicationCommandHandler>(nullptr, "decrypted");
        p->m_cCommandClass = 0x98;
        p->m_cCommand = 0x06;
        p->m_cParamsLen = uint8_t(key.size());
        p->m_pParams = new uint8_t[key.size()];
        std::copy(key.begin(), key.end(), p->m_pParams);
        p->m_bValid = true;
        return p;
    }

    // No line of the log holds any 8 bytes of a key in hexadecimal.
    void ExpectNoKeyInLog(const Bytes& key)
    {
        for (const std::string& s : Lines())
            for (size_t i = 0; i + 8 <= key.size(); i += 8)
            {
                const Bytes part(key.begin() + i, key.begin() + i + 8);
                EXPECT_EQ(s.find(Hex(part, false)), std::string::npos) << s;
                EXPECT_EQ(s.find(Hex(part, true)), std::string::npos) << s;
            }
    }
};

TEST_F(ZWaveSecurityTest, FirstStartWritesAPrivateKeyFileWithTheDerivedKeysAndLogsNoKey)
{
    ScriptedLink link;
    ASSERT_TRUE(link.ConfirmSecurity(false));

    const Bytes file = Read("/etc/vesk/keys");
    ASSERT_EQ(file.size(), 48u);
    struct stat st;
    ASSERT_EQ(stat(KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const Bytes net(file.begin(), file.begin() + 16), auth(file.begin() + 16, file.begin() + 32),
        enc(file.begin() + 32, file.end());
    EXPECT_EQ(auth, Ecb(net, Bytes(16, 0x55)));
    EXPECT_EQ(enc, Ecb(net, Bytes(16, 0xAA)));

    Bytes a(16), e(16);
    ASSERT_TRUE(link.CopyKeys(false, a.data(), e.data()));
    EXPECT_EQ(a, auth);
    EXPECT_EQ(e, enc);
    // The temporary keys are those of the all-zero network key.
    ASSERT_TRUE(link.CopyKeys(true, a.data(), e.data()));
    EXPECT_EQ(a, Ecb(Bytes(16, 0), Bytes(16, 0x55)));
    EXPECT_EQ(e, Ecb(Bytes(16, 0), Bytes(16, 0xAA)));

    EXPECT_EQ(LinesWith("GenerateAesKeys starting for 35012345 time").size(), 1u);
    EXPECT_EQ(LinesWith("XXX-9 confirmsec done zniffer-net *** auth *** enc ***").size(), 1u);
    ExpectNoKeyInLog(net);
    ExpectNoKeyInLog(auth);
    ExpectNoKeyInLog(enc);

    // Loaded once: a second call neither reads nor writes, and a new link takes the same file.
    EXPECT_TRUE(link.ConfirmSecurity(false));
    EXPECT_EQ(Read("/etc/vesk/keys"), file);
    ScriptedLink again;
    ASSERT_TRUE(again.ConfirmSecurity(false));
    ASSERT_TRUE(again.CopyKeys(false, a.data(), e.data()));
    EXPECT_EQ(a, auth);
    EXPECT_EQ(Read("/etc/vesk/keys"), file);
    EXPECT_EQ(LinesWith("GenerateAesKeys starting").size(), 1u);
}

TEST_F(ZWaveSecurityTest, AKeyFileOfAnotherLengthLeavesTheKeysUnloaded)
{
    Write("/etc/vesk/keys", std::string(47, 'k'));
    ScriptedLink link;
    EXPECT_FALSE(link.ConfirmSecurity(false));
    const auto lines = LinesWith("ZWaveSerial::ConfirmSecurity cannot get aes keys ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("=47"), std::string::npos) << lines[0];
    EXPECT_EQ(LinesAtLevel(1).size(), 1u);
    Bytes a(16), e(16);
    EXPECT_FALSE(link.CopyKeys(false, a.data(), e.data()));
    EXPECT_EQ(Read("/etc/vesk/keys").size(), 47u);
}

TEST_F(ZWaveSecurityTest, WithoutASerialNumberNoKeyIsMade)
{
    std::filesystem::remove(m_sDir + "/etc/vesk/PK_AccessPoint");
    ScriptedLink link;
    EXPECT_FALSE(link.ConfirmSecurity(false));
    EXPECT_EQ(LinesWith("ZWaveSerial::ConfirmSecurity cannot generate keys").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(KeyFile()));
    EXPECT_EQ(link.m_iSerialNumber, 0);
}

TEST_F(ZWaveSecurityTest, HardwareKeyIsTheFileCutOrPaddedWithBlanksToSixteen)
{
    const struct
    {
        const char* sFile;
        const char* sKey;
    } cases[] = {{"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"}, {"abcde", "abcde           "}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sFile);
        Write("/etc/vesk/HW_Key", c.sFile);
        ScriptedLink link;
        ASSERT_TRUE(link.ConfirmSecurity(false));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(link.m_cHardwareKey), 16), c.sKey);
        EXPECT_EQ(link.m_iSerialNumber, 35012345);
        for (const std::string& s : Lines())
            EXPECT_EQ(s.find(c.sFile), std::string::npos) << s;
    }
}

TEST_F(ZWaveSecurityTest, ANetworkKeySetReplacesTheFileAndAForcedConfirmLoadsIt)
{
    ScriptedLink link;
    ASSERT_TRUE(link.ConfirmSecurity(false));
    const Bytes before = Read("/etc/vesk/keys");

    // A key of 15 bytes is refused and changes nothing.
    EXPECT_FALSE(link.GenerateAesKeys(KeySet(Bytes(15, 0x11)).get()));
    EXPECT_EQ(LinesWith("ZWaveSerial::GenerateAesKeys can't inherit length 15").size(), 1u);
    EXPECT_EQ(Read("/etc/vesk/keys"), before);

    const Bytes net = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                       0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    ASSERT_TRUE(link.GenerateAesKeys(KeySet(net).get()));
    Bytes expected = net;
    for (uint8_t c : {0x55, 0xAA})
    {
        const Bytes k = Ecb(net, Bytes(16, c));
        expected.insert(expected.end(), k.begin(), k.end());
    }
    EXPECT_EQ(Read("/etc/vesk/keys"), expected);
    EXPECT_EQ(LinesWith("GenerateAesKeys starting for 35012345 time").back().find("len:16") != std::string::npos, true);

    // The keys in memory change only with the forced confirmation.
    Bytes a(16), e(16);
    ASSERT_TRUE(link.CopyKeys(false, a.data(), e.data()));
    EXPECT_EQ(a, Bytes(before.begin() + 16, before.begin() + 32));
    EXPECT_TRUE(link.ConfirmSecurity(false));
    ASSERT_TRUE(link.CopyKeys(false, a.data(), e.data()));
    EXPECT_EQ(a, Bytes(before.begin() + 16, before.begin() + 32));
    ASSERT_TRUE(link.ConfirmSecurity(true));
    ASSERT_TRUE(link.CopyKeys(false, a.data(), e.data()));
    EXPECT_EQ(a, Bytes(expected.begin() + 16, expected.begin() + 32));
    EXPECT_EQ(e, Bytes(expected.begin() + 32, expected.end()));
    ExpectNoKeyInLog(expected);
}

TEST_F(ZWaveSecurityTest, AForcedConfirmNeverHandsOutHalfOfOneKeyAndHalfOfAnother)
{
    const Bytes netA(16, 0x21), netB(16, 0x42);
    auto FileOf = [](const Bytes& net) {
        std::string s(net.begin(), net.end());
        for (uint8_t c : {0x55, 0xAA})
        {
            const Bytes k = Ecb(net, Bytes(16, c));
            s.append(k.begin(), k.end());
        }
        return s;
    };
    const std::string fileA = FileOf(netA), fileB = FileOf(netB);
    Write("/etc/vesk/keys", fileA);
    ScriptedLink link;
    ASSERT_TRUE(link.ConfirmSecurity(false));

    std::atomic<bool> bStop{false};
    std::atomic<int> iTorn{0}, iCopies{0};
    std::thread reader([&] {
        Bytes a(16), e(16);
        while (!bStop)
        {
            ASSERT_TRUE(link.CopyKeys(false, a.data(), e.data()));
            const std::string s(a.begin(), a.end()), t(e.begin(), e.end());
            const bool bA = s == fileA.substr(16, 16) && t == fileA.substr(32, 16);
            const bool bB = s == fileB.substr(16, 16) && t == fileB.substr(32, 16);
            if (!bA && !bB)
                iTorn++;
            iCopies++;
            std::this_thread::yield();  // lets the writer have the lock now and then
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        Write("/etc/vesk/keys", i % 2 ? fileA : fileB);
        ASSERT_TRUE(link.ConfirmSecurity(true));
    }
    bStop = true;
    reader.join();
    EXPECT_EQ(iTorn, 0);
    EXPECT_GT(iCopies, 0);
}

TEST_F(ZWaveSecurityTest, RandomWordFromTheModuleIsAskedOnceAndMakesTheGeneratorReady)
{
    ScriptedLink link;
    link.m_answer = {0x01, 0x04, 0xDE, 0xAD, 0xBE, 0xEF};
    HX::ZWaveNonce nonce;
    uint8_t c;
    EXPECT_FALSE(link.GenerateNonce(&nonce));
    EXPECT_FALSE(link.GetRandomNumber(1, &c));
    EXPECT_EQ(link.m_iSends, 0);

    EXPECT_TRUE(link.InitializeRandomNumberGenerator());
    EXPECT_EQ(link.m_iSends, 1);
    EXPECT_EQ(link.m_cFunctionID, 0x1C);
    EXPECT_EQ(link.m_payload, Bytes({0x04}));
    EXPECT_EQ(link.m_sName, "ek_1");
    EXPECT_EQ(link.m_iExpectedReply, 2);
    EXPECT_EQ(link.m_iAckMs, 1000);
    EXPECT_EQ(link.m_iReplyMs, 1000);
    EXPECT_TRUE(LinesWith("soft rng").empty());
    EXPECT_TRUE(link.m_bRandomReady);

    KolderClock::Freeze(1700000000);
    ASSERT_TRUE(link.GenerateNonce(&nonce));
    EXPECT_EQ(nonce.m_dwSize, 8u);
    EXPECT_EQ(nonce.m_tCreated, time_t(1700000000));
    HX::ZWaveNonce other;
    ASSERT_TRUE(link.GenerateNonce(&other));
    EXPECT_FALSE(std::equal(nonce.m_pBlock, nonce.m_pBlock + 8, other.m_pBlock));

    EXPECT_TRUE(link.InitializeRandomNumberGenerator());
    EXPECT_EQ(link.m_iSends, 1);
}

TEST_F(ZWaveSecurityTest, SilentOrBrokenModuleFallsBackToSoftRngAndIsReadyAnyway)
{
    // Silent; a response of too few bytes; a failed response (status 0).
    for (const Bytes& answer : {Bytes{}, Bytes{0x01, 0x02, 0x11, 0x22}, Bytes{0x00, 0x04, 1, 2, 3, 4}})
    {
        ScriptedLink link;
        link.m_answer = answer;
        const size_t iBefore = LinesWith("ZWaveSerial::InitializeRandomNumberGenerator soft rng").size();
        EXPECT_TRUE(link.InitializeRandomNumberGenerator());
        EXPECT_EQ(LinesWith("ZWaveSerial::InitializeRandomNumberGenerator soft rng").size(), iBefore + 1);
        HX::ZWaveNonce nonce;
        EXPECT_TRUE(link.GenerateNonce(&nonce));
    }
    EXPECT_EQ(LinesAtLevel(2).size(), 3u);
}

TEST_F(ZWaveSecurityTest, RandomBytesNeverReach255)
{
    ScriptedLink link;
    ASSERT_TRUE(link.InitializeRandomNumberGenerator());
    Bytes block(100000);
    ASSERT_TRUE(link.GetRandomNumber(int(block.size()), block.data()));
    const std::set<uint8_t> seen(block.begin(), block.end());
    EXPECT_EQ(seen.count(255), 0u);
    EXPECT_EQ(seen.size(), 255u);  // every other value does come
    EXPECT_TRUE(link.GetRandomNumber(0, block.data()));
    EXPECT_FALSE(link.GetRandomNumber(-1, block.data()));
    EXPECT_FALSE(link.GetRandomNumber(4, nullptr));
}
}  // namespace

}  // namespace hxt_ZWaveSerial_Security_test
