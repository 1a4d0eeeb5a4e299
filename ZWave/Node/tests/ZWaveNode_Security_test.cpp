// S0 of a node against an independent reference (ZWave/tests/data/s0_reference.py, AES-128 of
// python3-cryptography with the MAC written out there): encapsulations the node makes are opened
// by the reference, encapsulations the reference makes are opened by the node. The link is a
// scripted one; the node's Nonce Report is handed to the link's interception while the Nonce Get
// is "sent".
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Link/ZWaveNonce.h"
#include "ZWave/tests/S0Reference.h"
#include "ZWave/tests/ZWaveNodeFixture.h"
#include "ZWave/tests/ZWaveScriptedLink.h"
#include "ZWave/tests/ZWaveScriptedModule.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_Security_test {

namespace
{
using Bytes = zwtest::Bytes;
using zwtest::FromHex;
using zwtest::Hex;
using zwtest::Reference;
using zwtest::kInclusionKey;
using zwtest::kNetworkKey;
using zwtest::kSenderNonce;

// A command that node cNodeID sent, as the link parses it.
HX::ZW_ApplicationCommandHandler* Received(HX::ZWaveJobHandler* pManager, uint8_t cNodeID, const Bytes& command)
{
    Bytes payload = {0x00, cNodeID, uint8_t(command.size())};
    payload.insert(payload.end(), command.begin(), command.end());
    return new HX::ZW_ApplicationCommandHandler(pManager, "test", 0, 0x04, payload.data(), unsigned(payload.size()));
}

Bytes CommandBytes(HX::ZWaveCommand* p)
{
    Bytes v = {p->m_cCommandClass, p->m_cCommand};
    v.insert(v.end(), p->m_cData, p->m_cData + p->m_cLength);
    return v;
}

Bytes ResultBytes(HX::ZW_ApplicationCommandHandler* p)
{
    Bytes v = {p->m_cCommandClass, p->m_cCommand};
    if (p->m_pParams)
        v.insert(v.end(), p->m_pParams, p->m_pParams + p->m_cParamsLen);
    return v;
}

class ZWaveNodeSecurityTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        ASSERT_TRUE(zwtest::WriteKeyFile(m_sDir));
        m_pLink = new zwtest::ScriptedLink();
        m_pManager->m_pZWaveSerial = m_pLink;
        m_pManager->m_cNodeID = 1;
        ASSERT_TRUE(m_pLink->ConfirmSecurity(false));
        m_pLink->m_vectSent.clear();
        m_pLock = Node(0, 4, 0x40, 0x03);
        m_pLock->m_bIsSecure = true;
        m_pLock->m_bNonceAck = true;
        m_pLock->m_mapCommandClasses_Add(0x98, HX::enumCommandClass_Support(1), nullptr);
        m_pLock->m_mapCommandClasses_Add(0x62, HX::enumCommandClass_Support(2), nullptr);
        m_pManager->m_mapZWaveNode_ByID[4] = m_pLock.get();
        // The lock answers every Nonce Get with m_sLockNonce.
        m_pLink->m_fnDuring = [this](HX::ZWaveFrame* pFrame) {
            if (std::string(pFrame->m_sName) == "ek_1" && !m_sLockNonce.empty())
            {
                Bytes report = {0x98, 0x80};
                const Bytes nonce = FromHex(m_sLockNonce);
                report.insert(report.end(), nonce.begin(), nonce.end());
                HX::ZWaveFrame* pReport = Received(m_pManager.get(), 4, report);
                if (!m_pLink->GetFrameMatches(pReport))
                    delete pReport;
            }
            if (auto* pSendData = dynamic_cast<HX::ZW_Send_Data*>(pFrame))
                if (pSendData->m_pZWaveCommand)
                {
                    m_vectSentCommands.push_back(CommandBytes(pSendData->m_pZWaveCommand));
                    m_vectSentOptions.push_back(pSendData->m_cTxOptions);
                }
        };
    }

    void TearDown() override
    {
        if (m_pManager)
        {
            m_pManager->m_mapZWaveNode_ByID.clear();
            m_pManager->m_pZWaveSerial = nullptr;
        }
        m_pLock.reset();
        delete m_pLink;
        ZWaveNodeTest::TearDown();
    }

    // The encapsulation parameters the node makes of inner (class, command, parameters); empty
    // when it refused.
    Bytes Encapsulate(const Bytes& inner)
    {
        auto* pCommand = new HX::ZWaveCommand(inner[0], inner[1], "t", inner.data() + 2, uint8_t(inner.size() - 2),
                                              HX::ZWaveCommand::ppc_None, false);
        HX::ZW_Send_Data frame(m_pManager.get(), "sd", m_pLock.get(), pCommand, 0x05, nullptr, false, true);
        if (!m_pLock->EncryptFrame(&frame, pCommand))
            return Bytes();
        EXPECT_EQ(frame.m_pZWaveCommand->m_cCommandClass, 0x98);
        EXPECT_EQ(frame.m_pZWaveCommand->m_cCommand, 0x81);
        EXPECT_TRUE(frame.m_bOwnsCommand);
        return Bytes(frame.m_pZWaveCommand->m_cData, frame.m_pZWaveCommand->m_cData + frame.m_pZWaveCommand->m_cLength);
    }

    // A Nonce Get of the lock answered; the nonce handed out, in hexadecimal.
    std::string NonceGet()
    {
        std::unique_ptr<HX::ZW_ApplicationCommandHandler> pGet(Received(m_pManager.get(), 4, {0x98, 0x40}));
        EXPECT_TRUE(m_pLock->HandlePollUpdate_Security_Nonce_Get(pGet.get()));
        return Hex(m_pLock->m_ZWaveNonce_Internal.m_pBlock, m_pLock->m_ZWaveNonce_Internal.m_dwSize);
    }

    // The lock's encapsulation of inner made by the reference for the controller's nonce.
    Bytes FromLock(const std::string& sControllerNonce, const std::string& sInner, const char* sKey = kNetworkKey)
    {
        return FromHex(Reference(std::string("encap ") + sKey + " " + kSenderNonce + " " + sControllerNonce +
                                 " 04 01 " + sInner));
    }

    // The node's decryption of the encapsulation params, as class, command and parameters in
    // hexadecimal; "null" when refused.
    std::string Decrypt(const Bytes& params)
    {
        Bytes command = {0x98, 0x81};
        command.insert(command.end(), params.begin(), params.end());
        std::unique_ptr<HX::ZW_ApplicationCommandHandler> pFrame(Received(m_pManager.get(), 4, command));
        std::unique_ptr<HX::ZW_ApplicationCommandHandler> pResult(m_pLock->DecryptMessage(pFrame.get(), false));
        if (!pResult)
            return "null";
        EXPECT_TRUE(pResult->m_bSecure);
        EXPECT_EQ(pResult->m_pZWaveNode, m_pLock.get());
        return Hex(ResultBytes(pResult.get()));
    }

    zwtest::ScriptedLink* m_pLink = nullptr;
    std::unique_ptr<HX::ZWaveNode> m_pLock;
    std::string m_sLockNonce = "0badc0de12345678";
    std::vector<Bytes> m_vectSentCommands;
    std::vector<int> m_vectSentOptions;
};

TEST_F(ZWaveNodeSecurityTest, EncapsulationsTheReferenceOpens)
{
    struct Case
    {
        const char* sWhat;
        std::string sInner;
        const char* sKey;        // the key the reference must open it with
        const char* sWrongKey;   // a key it must not open with
    };
    const std::string s44(88, '7');
    const std::vector<Case> cases = {
        {"Door Lock Operation Get", "6202", kNetworkKey, kInclusionKey},
        {"44 parameters", "7004" + s44, kNetworkKey, kInclusionKey},
        {"Network Key Set under the inclusion keys", "9806" + std::string(kNetworkKey), kInclusionKey, kNetworkKey},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sWhat);
        const Bytes params = Encapsulate(FromHex(c.sInner));
        ASSERT_EQ(params.size(), c.sInner.size() / 2 - 2 + 20);
        EXPECT_EQ(params[params.size() - 9], 0x0b) << "the receiver's nonce id is its first byte";
        EXPECT_EQ(Reference(std::string("decap ") + c.sKey + " " + m_sLockNonce + " 01 04 " + Hex(params)),
                  "00 " + c.sInner);
        EXPECT_EQ(Reference(std::string("decap ") + c.sWrongKey + " " + m_sLockNonce + " 01 04 " + Hex(params)),
                  "BADMAC");
    }
    // Each send asked the lock for a fresh nonce first, acknowledged, and the sender's nonces differ.
    ASSERT_EQ(m_vectSentCommands.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Hex(m_vectSentCommands[i]), "9840");
        EXPECT_EQ(m_vectSentOptions[i], 0x05);
    }
    EXPECT_NE(Hex(Encapsulate({0x62, 0x02})).substr(0, 16), Hex(Encapsulate({0x62, 0x02})).substr(0, 16));
    for (const std::string& s : Lines())
    {
        EXPECT_EQ(s.find("0xb 0xad 0xc0"), std::string::npos) << s;
        EXPECT_EQ(s.find(m_sLockNonce), std::string::npos) << s;
    }
}

TEST_F(ZWaveNodeSecurityTest, OversizedMissingNonceOrKeysAreRefused)
{
    EXPECT_TRUE(Encapsulate(FromHex("7004" + std::string(90, '1'))).empty());
    EXPECT_EQ(LinesWith("cannot handle oversized frames").size(), 1u);
    EXPECT_EQ(m_vectSentCommands.size(), 1u) << "the nonce was fetched before the size was judged";

    m_sLockNonce = "";  // the lock stays silent: interception times out on the moving clock
    {
        zwtest::ClockMover mover;
        const uint64_t tStart = KolderClock::Milliseconds();
        HX::ZWaveNonce nonce;
        EXPECT_FALSE(m_pLock->GetNonce(&nonce));
        EXPECT_GE(KolderClock::Milliseconds() - tStart, 11000u);
        EXPECT_TRUE(Encapsulate({0x62, 0x02}).empty());
    }
    KolderClock::Freeze(kNow);
    EXPECT_EQ(LinesWith("ZWaveNode::GetNonce node 4 failed").size(), 2u);
    EXPECT_EQ(LinesWith("cannot get nonce node 4 command class 0x62").size(), 1u);

    // A Nonce Report that is not 8 bytes is no nonce.
    m_sLockNonce = "01020304";
    HX::ZWaveNonce nonce;
    EXPECT_FALSE(m_pLock->GetNonce(&nonce));
    EXPECT_EQ(LinesWith("dropped a nonce report of 4 bytes").size(), 1u);
}

TEST_F(ZWaveNodeSecurityTest, WhichCommandsAreEncrypted)
{
    struct Case
    {
        uint8_t cClass, cCommand;
        const char* sName;
        bool bForce;
        bool bExpected;
    };
    const std::vector<Case> cases = {
        {0x98, 0x40, "", false, false}, {0x98, 0x80, "", false, false}, {0x98, 0x04, "", false, false},
        {0x98, 0x81, "", false, false}, {0x98, 0xC1, "", false, false}, {0x98, 0x05, "", false, true},
        {0x98, 0x05, "sec_sch_rep_noenc", false, false}, {0x98, 0x06, "", false, true},
        {0x62, 0x01, "", false, true}, {0x62, 0x01, "", true, false}, {0x25, 0x01, "", false, false},
    };
    for (const Case& c : cases)
    {
        HX::ZWaveCommand command(c.cClass, c.cCommand, c.sName, nullptr, 0, HX::ZWaveCommand::ppc_None, false);
        command.m_bForceUnsecure = c.bForce;
        EXPECT_EQ(m_pLock->IsSecureCommand(&command), c.bExpected)
            << std::hex << int(c.cClass) << " " << int(c.cCommand) << " " << c.sName;
    }
    m_pLock->m_bIsSecure = false;
    HX::ZWaveCommand get(0x62, 0x02, "", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
    EXPECT_FALSE(m_pLock->IsSecureCommand(&get));
}

TEST_F(ZWaveNodeSecurityTest, NonceGetsAreAnsweredWithFreshNoncesAndTheLastIsKept)
{
    const std::string sFirst = NonceGet();
    ASSERT_EQ(sFirst.size(), 16u);
    EXPECT_EQ(m_pLock->m_BackupNonce.m_dwSize, 0u) << "the first Nonce Get makes no backup";
    ASSERT_EQ(m_vectSentCommands.size(), 1u);
    EXPECT_EQ(Hex(m_vectSentCommands[0]), "9880" + sFirst);
    EXPECT_EQ(m_vectSentOptions[0], 0x05);
    EXPECT_EQ(m_pLink->m_vectSent.back(), "nonce_rep@4");
    EXPECT_FALSE(m_pLock->m_bSendingNonceReport);

    const std::string sSecond = NonceGet();
    EXPECT_NE(sSecond, sFirst);
    EXPECT_EQ(Hex(m_pLock->m_BackupNonce.m_pBlock, m_pLock->m_BackupNonce.m_dwSize), sFirst);

    // "NonceACK" 0: the report goes without acknowledgement.
    m_pLock->m_bNonceAck = false;
    NonceGet();
    EXPECT_EQ(m_vectSentOptions.back(), 0x04);

    // A report still queued for the lock answers instead: a new nonce, but no second report.
    auto* pQueued = new HX::ZWJob_SendData(
        m_pLock.get(), new HX::ZWaveCommand(0x98, 0x80, "nonc_rep", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
        m_pManager.get(), "nonc_rep", "", HX::ZWJob_SendData::sm_NoAck, 0, 0, nullptr);
    m_pManager->m_listJob_get().push_back(pQueued);
    const size_t iSent = m_vectSentCommands.size();
    const std::string sBefore = Hex(m_pLock->m_ZWaveNonce_Internal.m_pBlock, 8);
    const std::string sFourth = NonceGet();
    EXPECT_NE(sFourth, sBefore);
    EXPECT_EQ(Hex(m_pLock->m_BackupNonce.m_pBlock, 8), sBefore);
    EXPECT_EQ(m_vectSentCommands.size(), iSent);
    EXPECT_EQ(LinesWith("node 4 ignoring because of job").size(), 1u);
    m_pManager->m_listJob_get().clear();
    delete pQueued;
    for (const std::string& s : Lines())
        EXPECT_EQ(s.find(sFourth), std::string::npos) << s;
}

// While a heal is in its route stages (2 to 4) a Nonce Get goes unanswered; in its other stages
// it is answered as usual.
TEST_F(ZWaveNodeSecurityTest, NonceGetsWaitForTheHealsRouteStages)
{
    auto pHeal = std::make_unique<HX::ZWJob_HealNetwork>(m_pManager.get(), nullptr, "heal network", 0, 0, false, false,
                                                         0, 0, 7);
    m_pManager->m_listJob_get().push_back(pHeal.get());
    for (int iStage : {1, 2, 3, 4, 5})
    {
        pHeal->m_iStage = iStage;
        const size_t iSent = m_vectSentCommands.size();
        NonceGet();
        EXPECT_EQ(m_vectSentCommands.size(), iSent + (iStage >= 2 && iStage <= 4 ? 0 : 1)) << iStage;
    }
    m_pManager->m_listJob_get().clear();
    EXPECT_EQ(LinesWith("heal routes: ").size(), 3u);
}

TEST_F(ZWaveNodeSecurityTest, EncapsulationsFromTheLockAreOpenedOnceWithTheirNonce)
{
    // Made with the nonce just handed out.
    const std::string sNonce = NonceGet();
    const Bytes report = FromLock(sNonce, "6203ff000000fefe");
    EXPECT_EQ(Decrypt(report), "6203ff000000fefe");
    EXPECT_EQ(m_pLock->m_ZWaveNonce_Internal.m_dwSize, 0u) << "the nonce is spent";
    EXPECT_EQ(Decrypt(report), "null") << "a replay finds no nonce";
    EXPECT_EQ(LinesWith("ZWaveNode::DecryptMessage no nonce/keys").size(), 1u);

    // Made with the previous nonce: opened through the backup.
    const std::string sOld = NonceGet();
    const std::string sNew = NonceGet();
    EXPECT_EQ(Decrypt(FromLock(sOld, "6203000000")), "6203000000");
    EXPECT_EQ(LinesWith("failed and backup nonce is 0").size(), 1u);
    EXPECT_EQ(Decrypt(FromLock(sNew, "6203ff")), "6203ff");
    EXPECT_EQ(Decrypt(FromLock(sNew, "6203ff")), "null");
    EXPECT_EQ(LinesWith("no live nonce").size() + LinesWith("no nonce/keys").size(), 2u);

    // Exactly 20 bytes: a command without parameters.
    EXPECT_EQ(Decrypt(FromLock(NonceGet(), "6202")), "6202");
}

TEST_F(ZWaveNodeSecurityTest, ShortStaleForeignAndForgedEncapsulationsAreDropped)
{
    std::string sNonce = NonceGet();
    Bytes report = FromLock(sNonce, "6202");
    for (size_t n : {18u, 19u})
    {
        EXPECT_EQ(Decrypt(Bytes(report.begin(), report.begin() + n)), "null");
        EXPECT_EQ(LinesWith("encapsulation of " + std::to_string(n) + " bytes dropped").size(), 1u);
    }
    // A wrong nonce id.
    Bytes wrongID = report;
    wrongID[wrongID.size() - 9] ^= 0x01;
    EXPECT_EQ(Decrypt(wrongID), "null");
    // A forged MAC.
    Bytes forged = report;
    forged.back() ^= 0x80;
    EXPECT_EQ(Decrypt(forged), "null");
    EXPECT_EQ(LinesWith("XXX-ZWaveNode::DecryptMessage node 4").size(), 1u);
    // Still good: neither spent the nonce.
    EXPECT_EQ(Decrypt(report), "6202");

    // A nonce older than 10 s.
    sNonce = NonceGet();
    KolderClock::Advance(11000);
    EXPECT_EQ(Decrypt(FromLock(sNonce, "6202")), "null");
    EXPECT_GE(LinesWith("no live nonce").size(), 2u);
    for (const std::string& s : Lines())
        EXPECT_EQ(s.find(sNonce), std::string::npos) << s;
}

// Every prefix of an encapsulation (too short for its fields, or cut inside the inner command or
// the MAC) is dropped without a read past its end, and leaves the nonce for the whole one.
TEST_F(ZWaveNodeSecurityTest, EveryPrefixOfAnEncapsulationIsDropped)
{
    const Bytes report = FromLock(NonceGet(), "63030101");
    for (size_t n = 0; n < report.size(); ++n)
        EXPECT_EQ(Decrypt(Bytes(report.begin(), report.begin() + n)), "null") << n;
    EXPECT_EQ(Decrypt(report), "63030101");
}

TEST_F(ZWaveNodeSecurityTest, TheSameFrameDecryptedTwiceGivesTheSameCommand)
{
    const std::string sNonce = NonceGet();
    Bytes command = {0x98, 0x81};
    const Bytes report = FromLock(sNonce, "6203ff00");
    command.insert(command.end(), report.begin(), report.end());
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> pFrame(Received(m_pManager.get(), 4, command));
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> pFirst(m_pLock->DecryptMessage(pFrame.get(), false));
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> pSecond(m_pLock->DecryptMessage(pFrame.get(), false));
    ASSERT_TRUE(pFirst && pSecond);
    EXPECT_EQ(Hex(ResultBytes(pFirst.get())), "6203ff00");
    EXPECT_EQ(Hex(ResultBytes(pSecond.get())), "6203ff00");
    EXPECT_NE(pFirst->m_iFrameID, pSecond->m_iFrameID);
    EXPECT_EQ(Bytes(pFrame->m_pParams, pFrame->m_pParams + pFrame->m_cParamsLen), report) << "the frame is left as it came";
}

TEST_F(ZWaveNodeSecurityTest, InLearnModeOnlySecurityCommandsUnderTheInclusionKeys)
{
    m_pManager->m_bLearnMode = true;
    std::string sNonce = NonceGet();
    EXPECT_EQ(Decrypt(FromLock(sNonce, "9806" + std::string(kNetworkKey), kInclusionKey)),
              "9806" + std::string(kNetworkKey));
    // A door lock report that authenticates under the inclusion keys is not taken, and the
    // network keys do not open it either.
    sNonce = NonceGet();
    EXPECT_EQ(Decrypt(FromLock(sNonce, "6203ff", kInclusionKey)), "null");
    // The network keys still serve in learn mode.
    EXPECT_EQ(Decrypt(FromLock(sNonce, "6203ff")), "6203ff");
    for (const std::string& s : Lines())
        EXPECT_EQ(s.find("0x2 0x3 0x4 0x5 0x6"), std::string::npos) << s;
}

// The network device 1 and the node devices 5 to 8 (altids "5" to "8") below it.
const char kFourNodes[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":5,\"name\":\"A\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_BinaryLight1.xml\"},"
    "{\"id\":6,\"name\":\"B\",\"id_parent\":1,\"altid\":\"6\",\"device_file\":\"D_BinaryLight1.xml\"},"
    "{\"id\":7,\"name\":\"C\",\"id_parent\":1,\"altid\":\"7\",\"device_file\":\"D_BinaryLight1.xml\"},"
    "{\"id\":8,\"name\":\"D\",\"id_parent\":1,\"altid\":\"8\",\"device_file\":\"D_BinaryLight1.xml\"}]";

// The node's secure classes come only from its report under the network key: a plain report
// (anyone in radio range can send one with the node's id), listing classes or none, changes no
// class and no fact, and is logged; the report under the key is taken, the empty one too.
TEST_F(ZWaveNodeSecurityTest, SecureClassesOfTheNodeAndOfTheController)
{
    BuildNodes(kFourNodes);
    auto pLock = Node(5, 5, 0x40, 0x03);
    Lists(pLock.get(), {0x98, 0x62});
    HX::ZWaveCommand unlock(0x62, 0x01, "", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
    ASSERT_TRUE(pLock->HoldsPlainCommand(&unlock)) << "a lock not decided yet gets nothing in the clear";
    const std::string sClasses = Map(pLock.get());
    for (const Bytes& plain : {Bytes{0x98, 0x03, 0x00}, Bytes{0x98, 0x03, 0x00, 0x62, 0x63, 0xEF, 0x20}})
    {
        SCOPED_TRACE(Hex(plain.data(), unsigned(plain.size())));
        std::unique_ptr<HX::ZW_ApplicationCommandHandler> pPlain(Received(m_pManager.get(), 5, plain));
        pPlain->m_pZWaveNode = pLock.get();
        EXPECT_TRUE(pLock->HandlePollUpdate(pPlain.get(), nullptr));
        EXPECT_EQ(Map(pLock.get()), sClasses);
        EXPECT_FALSE(pLock->SecureClassesKnown());
        EXPECT_EQ(int(pLock->m_eSecureInclusion), HX::ZWaveNode::SecureInclusion_Unknown);
        EXPECT_EQ(Get(5, "SecureClassesRead"), "(missing)");
        EXPECT_EQ(Get(5, "SecureInclusion"), "(missing)");
        EXPECT_TRUE(pLock->HoldsPlainCommand(&unlock));
    }
    EXPECT_EQ(LinesWith("node 5 device 5 plain SECURITY_COMMANDS_SUPPORTED_REPORT dropped").size(), 2u);

    std::unique_ptr<HX::ZW_ApplicationCommandHandler> pReport(
        Received(m_pManager.get(), 4, {0x98, 0x03, 0x00, 0x62, 0x63, 0xEF, 0x20}));
    pReport->m_bSecure = true;
    EXPECT_TRUE(m_pLock->HandlePollUpdate_Security_Commands_Supported(pReport.get()));
    EXPECT_EQ(m_pLock->m_mapCommandClasses_Supported(0x62), 2);
    EXPECT_EQ(m_pLock->m_mapCommandClasses_Supported(0x63), 2);
    EXPECT_EQ(m_pLock->m_mapCommandClasses_Supported(0x20), 0);
    EXPECT_EQ(int(m_pLock->m_eSecureInclusion), HX::ZWaveNode::SecureInclusion_Secure);
    // The count of reports to follow and no class: a node that takes nothing under S0 says so.
    m_pLock->m_bSecureClassesKnown = false;
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> pNone(Received(m_pManager.get(), 4, {0x98, 0x03, 0x00}));
    pNone->m_bSecure = true;
    EXPECT_TRUE(m_pLock->HandlePollUpdate_Security_Commands_Supported(pNone.get()));
    EXPECT_TRUE(m_pLock->m_bSecureClassesKnown);
    EXPECT_EQ(LinesWith("bad SECURITY_COMMANDS_SUPPORTED_REPORT").size(), 0u);
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> pShort(Received(m_pManager.get(), 4, {0x98, 0x03}));
    EXPECT_TRUE(m_pLock->HandlePollUpdate_Security_Commands_Supported(pShort.get()));
    EXPECT_EQ(LinesWith("bad SECURITY_COMMANDS_SUPPORTED_REPORT").size(), 1u);

    std::list<nsJobHandler::Job*> jobs;
    int iStep = 1;
    EXPECT_EQ(m_pLock->config_GetSecureClasses(nullptr, jobs, iStep, false), 2);
    EXPECT_EQ(iStep, 2);  // the pipeline calls again with the advanced counter
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName.rfind("secure node 4", 0), 0u);
    EXPECT_EQ(m_pLock->config_GetSecureClasses(nullptr, jobs, iStep, true), 0) << "a secure node's step failed";
    EXPECT_EQ(m_pLock->config_GetSecureClasses(nullptr, jobs, iStep, false), 1);
    // A node not known to hold the key is decided by its own questions later; its configuration
    // goes on.
    EXPECT_EQ(pLock->config_GetSecureClasses(nullptr, jobs, iStep, true), 1);
    m_pLock->m_bIsSecure = false;
    iStep = 1;
    EXPECT_EQ(m_pLock->config_GetSecureClasses(nullptr, jobs, iStep, false), 1);
}


// What a node showed of the network key is kept in its device and read back before its classes at
// the next start: listing Security makes a node secure unless it showed it has no key; "no key"
// kept without the mark of today's evidence (an earlier engine decided it on one lost Nonce Report)
// is not taken; classes read under S0 before the fact was kept show the key; a report of its secure
// classes, even of none, is remembered.
TEST_F(ZWaveNodeSecurityTest, WhatANodeShowedOfTheKeyIsReadBackBeforeItsClasses)
{
    BuildNodes(
        "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
        "{\"id\":5,\"name\":\"A\",\"id_parent\":1,\"altid\":\"5\",\"device_file\":\"D_BinaryLight1.xml\"},"
        "{\"id\":6,\"name\":\"B\",\"id_parent\":1,\"altid\":\"6\",\"device_file\":\"D_BinaryLight1.xml\"},"
        "{\"id\":7,\"name\":\"C\",\"id_parent\":1,\"altid\":\"7\",\"device_file\":\"D_BinaryLight1.xml\"},"
        "{\"id\":8,\"name\":\"D\",\"id_parent\":1,\"altid\":\"8\",\"device_file\":\"D_BinaryLight1.xml\"},"
        "{\"id\":9,\"name\":\"E\",\"id_parent\":1,\"altid\":\"9\",\"device_file\":\"D_BinaryLight1.xml\"}]");
    using Node_ = HX::ZWaveNode;
    struct Row
    {
        int iDevice;
        const char* sStored;        // "SecureInclusion" kept, or none
        const char* sNoKeyShown;    // "SecureNoKeyShown" kept, or none
        const char* sCapabilities;  // Security (152) and a switch class (37), plain or secure
        const char* sClassesRead;   // "SecureClassesRead" kept, or none
        bool bSecure;
        int eInclusion;
        bool bKnown;
    };
    const Row rows[] = {
        {5, "0", "1", "211,28,0,4,16,1|37,152,", nullptr, false, Node_::SecureInclusion_NoKey, false},
        {6, "1", nullptr, "211,28,0,4,16,1|37,152,", "1", true, Node_::SecureInclusion_Secure, true},
        {7, nullptr, nullptr, "211,28,0,4,16,1|37,152,", nullptr, true, Node_::SecureInclusion_Unknown, false},
        {8, nullptr, nullptr, "211,28,0,4,16,1|37S,152,", nullptr, true, Node_::SecureInclusion_Secure, true},
        {9, "0", nullptr, "211,28,0,4,16,1|37,152,", "1", true, Node_::SecureInclusion_Unknown, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.iDevice);
        if (row.sStored)
            Set(row.iDevice, "SecureInclusion", row.sStored);
        if (row.sNoKeyShown)
            Set(row.iDevice, "SecureNoKeyShown", row.sNoKeyShown);
        if (row.sClassesRead)
            Set(row.iDevice, "SecureClassesRead", row.sClassesRead);
        Set(row.iDevice, "Capabilities", row.sCapabilities);
        auto pNode = Node(row.iDevice, uint8_t(row.iDevice), 0x10, 0x01);
        EXPECT_EQ(pNode->m_bIsSecure, row.bSecure);
        EXPECT_EQ(int(pNode->m_eSecureInclusion), row.eInclusion);
        EXPECT_EQ(pNode->SecureClassesKnown(), row.bKnown);
        EXPECT_EQ(pNode->m_mapCommandClasses_Supported(0x98), 1) << "the class stays listed";
        EXPECT_EQ(pNode->SecurityUndecided(), row.eInclusion == Node_::SecureInclusion_Unknown);
    }
    EXPECT_EQ(Get(8, "SecureInclusion"), "1") << "what the stored classes showed is kept";
    EXPECT_EQ(Get(7, "SecureInclusion"), "(missing)");
    EXPECT_EQ(LinesWith("node 9 was kept without the network key on weaker evidence").size(), 1u);
}

// A node that answers a Nonce Get holds the key; a node known secure stays so whatever it fails to
// do later; a node not known yet that is found without the key is commanded in the clear, which the
// log says once, and listing Security again does not make it secure.
TEST_F(ZWaveNodeSecurityTest, ANodeShowsTheKeyByAnsweringAndANodeWithItKeepsIt)
{
    ASSERT_FALSE(Encapsulate({0x62, 0x01, 0xFF}).empty());
    EXPECT_EQ(int(m_pLock->m_eSecureInclusion), HX::ZWaveNode::SecureInclusion_Secure);
    m_pLock->SecureInclusion_set(HX::ZWaveNode::SecureInclusion_NoKey, "a test");
    EXPECT_EQ(int(m_pLock->m_eSecureInclusion), HX::ZWaveNode::SecureInclusion_Secure);
    EXPECT_TRUE(m_pLock->m_bIsSecure);
    EXPECT_EQ(LinesWith("node 4 is secure and stays so, although a test").size(), 1u);

    auto pSwitch = Node(0, 5, 0x10, 0x01);
    pSwitch->m_mapCommandClasses_Add(0x98, HX::enumCommandClass_Support(1), nullptr);
    EXPECT_TRUE(pSwitch->m_bIsSecure);
    for (int i = 0; i < 2; ++i)
        pSwitch->SecureInclusion_set(HX::ZWaveNode::SecureInclusion_NoKey, "a test");
    EXPECT_FALSE(pSwitch->m_bIsSecure);
    pSwitch->m_mapCommandClasses_Add(0x98, HX::enumCommandClass_Support(1), nullptr);
    EXPECT_FALSE(pSwitch->m_bIsSecure);
    EXPECT_EQ(LinesWith("node 5 lists Security but has no network key (a test): it is commanded in the clear").size(),
              1u);
    HX::ZWaveCommand set(0x25, 0x01, "", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
    EXPECT_FALSE(pSwitch->IsSecureCommand(&set));
    EXPECT_FALSE(pSwitch->HoldsPlainCommand(&set));
}

// "No key" only on strong evidence: Nonce Gets acknowledged and never answered, begun at least
// kNoKeyStrikeSpacingMs apart, with a plain frame heard from the node after each. One lost Nonce
// Report, silences in a burst, or silences while nothing plain comes back decide nothing; until
// the third counted one a lock gets nothing of Door Lock or User Code in the clear; an answer
// starts the count over.
TEST_F(ZWaveNodeSecurityTest, NoKeyOnlyFromSilenceAtSeparateTimesWhileThePlainWayBackWorks)
{
    BuildNodes(kFourNodes);
    auto pLock = Node(5, 5, 0x40, 0x03);
    Lists(pLock.get(), {0x98, 0x86, 0x62, 0x63});
    const uint64_t t0 = KolderClock::Milliseconds();
    auto plain = [&]()
    {
        // A Version Command Class Report, plain: the node answers in the clear.
        std::unique_ptr<HX::ZW_ApplicationCommandHandler> p(Received(m_pManager.get(), 5, {0x86, 0x14, 0x98, 0x01}));
        p->m_pZWaveNode = pLock.get();
        pLock->HandlePollUpdate(p.get(), nullptr);
    };
    struct Step
    {
        int iSentAtS;     // the Nonce Get went out this many seconds after t0
        bool bPlainFirst;  // a plain frame from the node came in before it
        int iStrikes;
    };
    const Step steps[] = {
        {0, false, 1},   // one lost report: counted, nothing decided
        {20, false, 1},  // nothing plain heard since: the way back may be what fails
        {25, true, 2},
        {30, true, 2},   // too soon after the last
        {45, false, 3},  // the plain frame before the one too soon counts
    };
    HX::ZWaveCommand unlock(0x62, 0x01, "", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
    HX::ZWaveCommand code(0x63, 0x01, "PINSET", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.iSentAtS);
        EXPECT_TRUE(pLock->SecurityUndecided());
        EXPECT_TRUE(pLock->HoldsPlainCommand(&unlock));
        EXPECT_TRUE(pLock->HoldsPlainCommand(&code));
        if (step.bPlainFirst)
            plain();
        pLock->NonceGetUnanswered(t0 + uint64_t(step.iSentAtS) * 1000);
        EXPECT_EQ(pLock->m_iNoKeyStrikes, step.iStrikes);
    }
    EXPECT_EQ(int(pLock->m_eSecureInclusion), HX::ZWaveNode::SecureInclusion_NoKey);
    EXPECT_EQ(Get(5, "SecureInclusion"), "0");
    EXPECT_EQ(Get(5, "SecureNoKeyShown"), "1") << "decided on the evidence taken now";
    EXPECT_FALSE(pLock->SecurityUndecided());
    EXPECT_FALSE(pLock->HoldsPlainCommand(&unlock));
    EXPECT_FALSE(pLock->IsSecureCommand(&unlock));
    EXPECT_EQ(LinesWith("node 5 lists Security but has no network key").size(), 1u);

    // The fixture's lock answers its Nonce Get: the count starts over, the key is shown.
    m_pLock->NonceGetUnanswered(t0);
    m_pLock->PlainFrameReceived();
    m_pLock->NonceGetUnanswered(t0 + 20000);
    EXPECT_EQ(m_pLock->m_iNoKeyStrikes, 2);
    // Not asked again before the spacing after its last silence.
    KolderClock::Advance(20000 + HX::ZWaveNode::kNoKeyStrikeSpacingMs);
    ASSERT_FALSE(Encapsulate({0x62, 0x01, 0xFF}).empty());
    EXPECT_EQ(m_pLock->m_iNoKeyStrikes, 0);
    EXPECT_EQ(int(m_pLock->m_eSecureInclusion), HX::ZWaveNode::SecureInclusion_Secure);
}

// The engine asks an undecided node itself, one job at a time: the encrypted Security Commands
// Supported Get (its Nonce Get is the question), after an unanswered one a plain Get of a class the
// node lists outside S0, then the next question once the spacing allows; a decided node is asked
// nothing.
TEST_F(ZWaveNodeSecurityTest, TheEngineAsksAnUndecidedNodeItself)
{
    BuildNodes(kFourNodes);
    auto pLock = Node(5, 5, 0x40, 0x03);
    Lists(pLock.get(), {0x98, 0x86, 0x62});
    std::vector<std::string> sent;
    m_pManager->m_pInspect = [&](nsJobHandler::Job* pJob)
    {
        auto* pSend = dynamic_cast<HX::ZWJob_SendData*>(pJob);
        ASSERT_NE(pSend, nullptr);
        sent.push_back(pJob->m_sName + ": " + Hex(CommandBytes(pSend->m_pZWaveCommand)) +
                       (pSend->m_pZWaveCommand->m_bForceUnsecure ? " plain" : ""));
    };
    const uint64_t t0 = KolderClock::Milliseconds();
    EXPECT_GT(pLock->AskSecurity(), 0);
    pLock->NonceGetUnanswered(t0);  // the question's Nonce Get was heard and never answered
    EXPECT_GT(pLock->AskSecurity(), 0);
    pLock->PlainFrameReceived();    // the plain Get was answered
    const int iWait = pLock->AskSecurity();
    EXPECT_EQ(iWait, HX::ZWaveNode::kNoKeyStrikeSpacingMs / 1000);
    KolderClock::Advance(int64_t(iWait) * 1000);
    EXPECT_GT(pLock->AskSecurity(), 0);
    const std::vector<std::string> expected = {"sec_ask 5 N:5: 9802", "sec_probe 5 N:5: 861398 plain", "sec_ask 5 N:5: 9802"};
    EXPECT_EQ(sent, expected);

    // Decided: nothing more in this run.
    pLock->SecureInclusion_set(HX::ZWaveNode::SecureInclusion_NoKey, "a test");
    EXPECT_EQ(pLock->AskSecurity(), 0);
    EXPECT_EQ(sent.size(), expected.size());
    // "No key" on silence alone is asked once more at the next start, encrypted; then nothing.
    pLock.reset();
    auto pStarted = Node(5, 5, 0x40, 0x03);
    Lists(pStarted.get(), {0x98, 0x86, 0x62});
    EXPECT_EQ(int(pStarted->m_eSecureInclusion), HX::ZWaveNode::SecureInclusion_NoKey);
    EXPECT_EQ(pStarted->AskSecurity(), 0);
    ASSERT_EQ(sent.size(), expected.size() + 1);
    EXPECT_EQ(sent.back(), "sec_ask 5 N:5: 9802");
    EXPECT_EQ(pStarted->AskSecurity(), 0);
    EXPECT_EQ(sent.size(), expected.size() + 1);
    m_pManager->m_pInspect = nullptr;
}

// The silences counted towards "no key" are kept with the node, so that the next start (after a
// stop, a reload or a power cut) goes on counting rather than starting over; a damaged or hostile
// stored text is taken up to its first bad item and never decides by itself; an answer under the
// key clears them.
TEST_F(ZWaveNodeSecurityTest, TheCountOfSilencesGoesOnAfterARestart)
{
    BuildNodes(kFourNodes);
    const uint64_t t0 = KolderClock::Milliseconds();
    {
        auto pLock = Node(5, 5, 0x40, 0x03);
        Lists(pLock.get(), {0x98, 0x86, 0x62, 0x63});
        pLock->NonceGetUnanswered(t0);
        pLock->PlainFrameReceived();
        pLock->NonceGetUnanswered(t0 + 20000);
        EXPECT_EQ(pLock->m_iNoKeyStrikes, 2);
    }
    const std::string sKept = Get(5, "SecureNoKeyEvidence");
    EXPECT_EQ(std::count(sKept.begin(), sKept.end(), ','), 1) << sKept;
    KolderClock::Advance(20000);
    auto pAgain = Node(5, 5, 0x40, 0x03);
    Lists(pAgain.get(), {0x98, 0x86, 0x62, 0x63});
    EXPECT_EQ(pAgain->m_iNoKeyStrikes, 2);
    EXPECT_TRUE(pAgain->SecurityUndecided());
    // The plain way back works in this run too; the third silence decides.
    pAgain->PlainFrameReceived();
    pAgain->NonceGetUnanswered(KolderClock::Milliseconds());
    EXPECT_EQ(int(pAgain->m_eSecureInclusion), HX::ZWaveNode::SecureInclusion_NoKey);
    EXPECT_EQ(Get(5, "SecureInclusion"), "0");

    // Stored by hand or by a neighbour's tampering: never more than one short of a decision.
    const struct
    {
        const char* sStored;
        int iStrikes;
    } rows[] = {{"1766000000,1766000020,1766000040,1766000060", 2}, {"1766000000,x,1766000040", 1},
                {"99999999999999999999", 0}, {"-5", 0}, {"", 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.sStored);
        Set(6, "SecureNoKeyEvidence", row.sStored);
        auto pNode = Node(6, 6, 0x40, 0x03);
        EXPECT_EQ(pNode->m_iNoKeyStrikes, row.iStrikes);
        EXPECT_NE(int(pNode->m_eSecureInclusion), HX::ZWaveNode::SecureInclusion_NoKey);
    }
    // An answer under the key clears what was kept.
    m_pLock->NonceGetUnanswered(KolderClock::Milliseconds());
    EXPECT_NE(m_pLock->m_sNoKeyEvidence, "");
    KolderClock::Advance(HX::ZWaveNode::kNoKeyStrikeSpacingMs);
    ASSERT_FALSE(Encapsulate({0x62, 0x01, 0xFF}).empty());
    EXPECT_EQ(m_pLock->m_sNoKeyEvidence, "");
    EXPECT_EQ(m_pLock->m_iNoKeyStrikes, 0);
}

// An undecided node holds the send thread no longer than a node with the key takes to answer, and
// not again while its last Nonce Get went unanswered a moment ago; a node known secure is waited
// for as long as its report may take.
TEST_F(ZWaveNodeSecurityTest, AnUndecidedNodeIsWaitedForBrieflyAndNotAskedInABurst)
{
    BuildNodes(kFourNodes);
    auto pSwitch = Node(5, 5, 0x10, 0x01);
    Lists(pSwitch.get(), {0x98, 0x25, 0x86});
    EXPECT_TRUE(pSwitch->SecurityUndecided());
    m_pLock->SecureInclusion_set(HX::ZWaveNode::SecureInclusion_Secure, "a test");
    EXPECT_LE(pSwitch->NonceReportWaitMs(), 3000);
    EXPECT_GE(m_pLock->NonceReportWaitMs(), 10000);
    EXPECT_TRUE(pSwitch->NonceGetWorthAsking());
    pSwitch->NonceGetUnanswered(KolderClock::Milliseconds());
    EXPECT_FALSE(pSwitch->NonceGetWorthAsking());
    HX::ZWaveNonce nonce;
    EXPECT_FALSE(pSwitch->GetNonce(&nonce));
    EXPECT_EQ(LinesWith("node 5 left a Nonce Get unanswered less than 15 s ago: not asked again yet").size(), 1u);
    KolderClock::Advance(HX::ZWaveNode::kNoKeyStrikeSpacingMs);
    EXPECT_TRUE(pSwitch->NonceGetWorthAsking());
    // A secure node's report may be lost and it is asked at once again.
    m_pLock->NonceGetUnanswered(KolderClock::Milliseconds());
    EXPECT_TRUE(m_pLock->NonceGetWorthAsking());
}

// A code is a secret: a User Code Set that carries one goes in the clear to a node that lists
// Security only when the engine saw it included without the key ("SecurityFailed"); a lock taken
// for one without the key on its silence alone gets lock, unlock and clears in the clear, and a
// code is refused with the way to set one.
TEST_F(ZWaveNodeSecurityTest, ACodeGoesInTheClearOnlyToALockSeenIncludedWithoutTheKey)
{
    BuildNodes(kFourNodes);
    const uint8_t cSet[] = {2, 1, '1', '3', '5', '7'};
    const uint8_t cClear[] = {2, 0};
    // Marked "available" and still carrying the code: the code is on the air all the same.
    const uint8_t cAvailableWithCode[] = {2, 0, '1', '3', '5', '7'};
    HX::ZWaveCommand set(0x63, 0x01, "PINSET", cSet, sizeof(cSet), HX::ZWaveCommand::ppc_None, false);
    HX::ZWaveCommand availableWithCode(0x63, 0x01, "PINSET", cAvailableWithCode, sizeof(cAvailableWithCode),
                                       HX::ZWaveCommand::ppc_None, false);
    HX::ZWaveCommand clear(0x63, 0x01, "PINCLEAR", cClear, sizeof(cClear), HX::ZWaveCommand::ppc_None, false);
    HX::ZWaveCommand unlock(0x62, 0x01, "", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
    const struct
    {
        int iDevice;
        const char* sSecurityFailed;  // kept at inclusion, or none
        bool bRefused;
    } rows[] = {{5, nullptr, true}, {6, "0", true}, {7, "1", false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.iDevice);
        if (row.sSecurityFailed)
            Set(row.iDevice, "SecurityFailed", row.sSecurityFailed);
        auto pLock = Node(row.iDevice, uint8_t(row.iDevice), 0x40, 0x03);
        pLock->m_mapCommandClasses_Add(0x98, HX::enumCommandClass_Support(1), nullptr);
        Lists(pLock.get(), {0x86, 0x62, 0x63});
        pLock->SecureInclusion_set(HX::ZWaveNode::SecureInclusion_NoKey, "a test");
        const std::string sRefusal = pLock->CodeRefusal(&set);
        EXPECT_EQ(!sRefusal.empty(), row.bRefused);
        EXPECT_EQ(pLock->CodeRefusal(&availableWithCode), sRefusal);
        if (row.bRefused)
        {
            EXPECT_NE(sRefusal.find("Include the lock again with security"), std::string::npos) << sRefusal;
        }
        EXPECT_EQ(pLock->CodeRefusal(&clear), "");
        EXPECT_EQ(pLock->CodeRefusal(&unlock), "");
        EXPECT_FALSE(pLock->HoldsPlainCommand(&unlock));
    }
}

TEST_F(ZWaveNodeSecurityTest, TheDerivedKeyIsTheReferencesAndTheSameEachTime)
{
    BuildNodes("[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0}]");
    std::filesystem::create_directories(m_sDir + "/etc/vesk");
    std::ofstream(m_sDir + "/etc/vesk/PK_AccessPoint") << "30012345";
    std::ofstream(m_sDir + "/etc/vesk/HW_Key") << "HwKey-0123456";  // padded with blanks to 16
    ASSERT_TRUE(m_pLink->ConfirmSecurity(true));
    const uint8_t mac[6] = {0x00, 0x0e, 0x8f, 0x12, 0x34, 0x56};
    memcpy(m_pUserData->m_acMAC, mac, 6);
    m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
    m_pManager->SetupSecurity();
    const std::string sFirst = Hex(m_pManager->m_DerivedKey, 16);
    memset(m_pManager->m_DerivedKey, 0, 16);
    m_pManager->SetupSecurity();
    EXPECT_EQ(Hex(m_pManager->m_DerivedKey, 16), sFirst);
    m_pManager->m_pJobHandler_Hubrix = nullptr;

    // Key block: address XOR hardware key 0-5, serial (most significant first), address XOR
    // hardware key 10-15; input: address, serial, address.
    const std::string sHw = "HwKey-0123456   ";
    const Bytes serial = {0x01, 0xC9, 0xF3, 0xB9};  // 30012345
    Bytes key(16), input;
    for (int i = 0; i < 6; ++i)
    {
        key[i] = mac[i] ^ uint8_t(sHw[i]);
        key[10 + i] = mac[i] ^ uint8_t(sHw[10 + i]);
    }
    std::copy(serial.begin(), serial.end(), key.begin() + 6);
    input.insert(input.end(), mac, mac + 6);
    input.insert(input.end(), serial.begin(), serial.end());
    input.insert(input.end(), mac, mac + 6);
    EXPECT_EQ(sFirst, Reference("ecb " + Hex(key) + " " + Hex(input)));
    for (const std::string& s : Lines())
    {
        EXPECT_EQ(s.find("HwKey"), std::string::npos) << s;
        EXPECT_EQ(s.find(sFirst.substr(0, 8)), std::string::npos) << s;
    }
    EXPECT_EQ(LinesWith("ZWaveJobHandler::SetupSecurity serial 30012345 sHWKey ***").size(), 2u);
}
}  // namespace

namespace
{
// The nonces the controller hands out, as rules: each good for one message, and only for ten
// seconds after it was made, whether it is the last one handed out or the one before it (kept
// for a report that crossed a second Nonce Get).
TEST_F(ZWaveNodeSecurityTest, AHandedOutNonceLivesTenSecondsAndOpensOneMessage)
{
    struct Case
    {
        bool bBackup;      // made with the nonce before the last one
        int64_t iAgeMs;    // from the Nonce Get to the encapsulation
        bool bOpens;
    };
    const Case kCases[] = {
        {false, 0, true},      {false, 9999, true},  {false, 10000, true},
        {false, 11000, false}, {false, 60000, false}, {true, 0, true},
        {true, 10000, true},   {true, 11000, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE((c.bBackup ? "the one before, " : "the last one, ") + std::to_string(c.iAgeMs) + " ms");
        const std::string sOld = NonceGet();
        const std::string sNew = NonceGet();
        KolderClock::Advance(c.iAgeMs);
        const Bytes report = FromLock(c.bBackup ? sOld : sNew, "6203ff");
        EXPECT_EQ(Decrypt(report), c.bOpens ? "6203ff" : "null");
        // Spent, or still stale: never a second time.
        EXPECT_EQ(Decrypt(report), "null");
        if (c.bOpens)
        {
            // Spending one leaves the other as it was: it still opens its own message.
            const Bytes other = FromLock(c.bBackup ? sNew : sOld, "6203aa");
            EXPECT_EQ(Decrypt(other), "6203aa");
        }
    }
}

// A node that asks for our nonce while a send to it is under way: a send whose frame has not gone
// out is put back and tried again 4 s later (after the node's own exchange); one whose frame went
// out is left waiting for its report, which may be what the node asks our nonce for; a job that
// has not built its frame is left as it is.
TEST_F(ZWaveNodeSecurityTest, ANonceGetCrossingASendRequeuesOnlyASendThatHasNotGoneOut)
{
    using Status = nsJobHandler::Job::JobStatus;
    struct Case
    {
        const char* sName;
        Status eStatus;
        bool bFrameBuilt;
        bool bFrameSent;
        bool bRequeued;
    };
    const Case kCases[] = {
        {"built, not sent", Status::JOBSTATUS_RUNNING, true, false, true},
        {"sent, waiting for the report", Status::JOBSTATUS_WAITING, true, true, false},
        {"no frame yet", Status::JOBSTATUS_RUNNING, false, false, false},
        {"queued", Status::JOBSTATUS_QUEUED, true, false, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.sName);
        auto* pCommand = new HX::ZWaveCommand(0x62, 0x01, "lock", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
        auto pJob = std::make_unique<HX::ZWJob_SendData>(m_pLock.get(), pCommand, m_pManager.get(), "sd", "",
                                                         HX::ZWJob_SendData::sm_Ack, 0, 0, nullptr);
        pJob->m_iMaxRetries = 10;
        if (c.bFrameBuilt)
            pJob->m_pZW_Send_Data = new HX::ZW_Send_Data(m_pManager.get(), "sd", m_pLock.get(), nullptr, 0x05,
                                                         nullptr, false, false);
        pJob->m_bFrameSent = c.bFrameSent;
        pJob->m_eJobStatus_set(c.eStatus);
        m_pManager->m_listJob_get().push_back(pJob.get());
        const size_t iSent = m_vectSentCommands.size();
        NonceGet();
        m_pManager->m_listJob_get().clear();
        EXPECT_EQ(m_vectSentCommands.size(), iSent + 1) << "the node gets our nonce either way";
        EXPECT_EQ(bool(pJob->m_bNonceCollision), c.bRequeued);
        EXPECT_EQ(pJob->m_eJobStatus, c.bRequeued ? Status::JOBSTATUS_REQUEUE : c.eStatus);
        if (c.bRequeued)
        {
            // Run again as the manager runs a job put back; that attempt fails on the link: again
            // in 4 s, once.
            pJob->m_eJobStatus_set(Status::JOBSTATUS_QUEUED);
            pJob->m_bQuit_set(false, "Requeued");
            m_pLink->m_iResult = HX::ZWaveSerial::sr_NotSent;
            pJob->Run();
            m_pLink->m_iResult = HX::ZWaveSerial::sr_OK;
            EXPECT_EQ(long(pJob->m_tNextRunAttempt), long(KolderClock::Now()) + 4);
            EXPECT_FALSE(pJob->m_bNonceCollision);
        }
        m_pManager->m_listJob_Blocking.clear();
    }
}
}  // namespace

}  // namespace hxt_ZWaveNode_Security_test
