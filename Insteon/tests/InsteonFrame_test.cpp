// The Insteon frames: the factory, the parsing constructors on good and bad payloads, the payload
// of a send, frame numbers and ownership.
#include <gtest/gtest.h>

#include "Insteon/InsteonNode.h"
#include "Insteon/tests/InsteonTestSupport.h"
#include "KolderUtils/tests/TempLog.h"

namespace
{
class InsteonFrameTest : public TempLogTest
{
};

TEST_F(InsteonFrameTest, FactoryMakesTheClassOfEachCommandAndChecksEveryLength)
{
    KeepingHandler handler;
    HX::InsteonNode node;
    node.m_iNodeID = 0x1A2B3C;
    handler.m_mapInsteonNode[0x1A2B3C] = &node;

    Bytes std9 = {0x1A, 0x2B, 0x3C, 0x44, 0x55, 0x66, 0x0F, 0x11, 0xFF};
    Bytes ext23 = std9;
    for (int i = 0; i < 14; ++i)
        ext23.push_back(static_cast<unsigned char>(i + 1));
    Bytes unknown23 = ext23;
    unknown23[0] = 0x09;
    struct Row
    {
        const char* sName;
        unsigned char cCommand;
        Bytes payload;
        unsigned char cExpectedId;
        bool bGood;
    } rows[] = {
        {"version echo", 0x60, {0x11, 0x22, 0x33, 0x03, 0x15, 0x9E}, 0x60, true},
        {"version short", 0x60, {0x11, 0x22}, 0x60, false},
        {"standard known", 0x50, std9, 0x50, true},
        {"standard short", 0x50, {0x1A, 0x2B}, 0x50, false},
        {"extended known", 0x51, ext23, 0x51, true},
        // From an id without a node the message is not good, but keeps its user data.
        {"extended unknown id", 0x51, unknown23, 0x51, false},
        {"extended known, 12 bytes", 0x51, Bytes(ext23.begin(), ext23.begin() + 12), 0x50, false},
        {"x10", 0x52, {0x66, 0x80}, 0x52, true},
        {"x10 long", 0x52, {0x66, 0x80, 0x00}, 0x52, false},
        {"all-link record", 0x57, {0xE2, 0x01, 0x1A, 0x2B, 0x3C, 0x01, 0x02, 0x03}, 0x57, true},
        {"all-link record of 7", 0x57, {0xE2, 0x01, 0x1A, 0x2B, 0x3C, 0x01, 0x02}, 0x57, false},
        {"send echo", 0x62, {0x1A, 0x2B, 0x3C, 0x0F, 0x11, 0xFF}, 0x62, false},
        {"link complete", 0x53, {1, 2, 3, 4, 5, 6, 7, 8}, 0x53, false},
        {"no length known", 0x99, {}, 0x99, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.sName);
        std::unique_ptr<HX::InsteonFrame> p(HX::InsteonFrame::GetInsteonFrame(
            &handler, r.cCommand, r.payload.empty() ? nullptr : r.payload.data(), unsigned(r.payload.size()), 0x06));
        EXPECT_STREQ(p->m_szName, "gwf_u");
        EXPECT_EQ(p->m_cAckByte, 0x06);
        EXPECT_EQ(p->GetCommandID(), r.cExpectedId);
        EXPECT_EQ(p->m_bGoodData, r.bGood);
    }

    Bytes v = {0x11, 0x22, 0x33, 0x03, 0x15, 0x9E};
    std::unique_ptr<HX::InsteonFrame> pv(HX::InsteonFrame::GetInsteonFrame(&handler, 0x60, v.data(), 6, 0x15));
    auto* pVersion = dynamic_cast<HX::IN_Version*>(pv.get());
    ASSERT_NE(pVersion, nullptr);
    EXPECT_EQ(pVersion->m_iID, 0x112233);
    EXPECT_EQ(pVersion->m_cDevCat, 0x03);
    EXPECT_EQ(pVersion->m_cSubCat, 0x15);
    EXPECT_EQ(pVersion->m_cFirmware, 0x9E);
    EXPECT_EQ(pVersion->m_cAckByte, 0x15);

    std::unique_ptr<HX::InsteonFrame> pm(HX::InsteonFrame::GetInsteonFrame(&handler, 0x51, ext23.data(), 23, 0));
    auto* pMsg = dynamic_cast<HX::IN_IncomingMessage*>(pm.get());
    ASSERT_NE(pMsg, nullptr);
    EXPECT_EQ(pMsg->m_pInsteonNode, &node);
    EXPECT_EQ(pMsg->m_cCmd1, 0x11);
    EXPECT_EQ(pMsg->m_cCmd2, 0xFF);
    EXPECT_EQ(pMsg->m_cFlags, 0x0F);
    EXPECT_EQ(Bytes(pMsg->m_cTo, pMsg->m_cTo + 3), Bytes({0x44, 0x55, 0x66}));
    ASSERT_NE(pMsg->m_pExtendedData, nullptr);
    EXPECT_EQ(pMsg->m_pExtendedData[13], 14);

    std::unique_ptr<HX::InsteonFrame> pr(HX::InsteonFrame::GetInsteonFrame(
        &handler, 0x57, Bytes({0xE2, 0x01, 0x1A, 0x2B, 0x3C, 0x01, 0x02, 0x03}).data(), 8, 0));
    auto* pRec = dynamic_cast<HX::IN_AllLinkRecordResponse*>(pr.get());
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->m_iID, 0x1A2B3C);
    EXPECT_EQ(pRec->m_cGroup, 0x01);
    EXPECT_EQ(pRec->m_cData[2], 0x03);
}

TEST_F(InsteonFrameTest, SendDataPayloadAndOwnership)
{
    HX::InsteonNode node;
    node.m_iNodeID = 0xA1B2C3;
    HX::InsteonCommand standard(0x11, 0xFF, "on", nullptr, HX::InsteonCommand::ppc_Keep, false);
    HX::IN_Send_Data sd(nullptr, "sd_r", &node, &standard, false);
    sd.BuildData();
    EXPECT_EQ(Bytes(sd.m_pData, sd.m_pData + sd.m_iDataLength), Bytes({0xA1, 0xB2, 0xC3, 0x0F, 0x11, 0xFF}));

    Bytes user = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    auto* pExt = new HX::InsteonCommand(0x2E, 0x00, "ext", user.data(), HX::InsteonCommand::ppc_Purge, true);
    pExt->m_pInsteonNode_JobCallBack_set(new HX::InsteonNode_JobCallBack(
        HX::InsteonNode_JobCallBack::cbt_SetVariable, 0, 0, "s", "v", "1"));
    pExt->m_pInsteonNode_JobCallBack->m_pNext =
        new HX::InsteonNode_JobCallBack(HX::InsteonNode_JobCallBack::cbt_SetVariable, 0, 0, "s", "w", "2");
    auto* pOwning = new HX::IN_Send_Data(nullptr, "sd_r", nullptr, pExt, true);
    pOwning->BuildData();
    Bytes expected = {0, 0, 0, 0x1F, 0x2E, 0x00};
    expected.insert(expected.end(), user.begin(), user.end());
    EXPECT_EQ(Bytes(pOwning->m_pData, pOwning->m_pData + pOwning->m_iDataLength), expected);
    // The echo hangs on the frame; deleting the frame deletes the echo, the command and its chain
    // (the sanitizer would report a leak).
    pOwning->m_pRes = new HX::InsteonFrame(nullptr, "gwf_u", nullptr, 0, 0x62, 0x06);
    delete pOwning;

    HX::InsteonFrame a(nullptr, "a", nullptr, 0, 0x69, 0);
    HX::InsteonFrame b(nullptr, "b", nullptr, 0, 0x6A, 0);
    EXPECT_EQ(b.m_iFrameID, a.m_iFrameID + 1);
}
}  // namespace
