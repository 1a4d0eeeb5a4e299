// Commands to send and their end-of-job actions: the Multi Command helpers, the ownership of the
// action chain, and an endpoint's command that does not fit its wrap, which no frame may carry.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <json-c/json.h>

#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/Link/ZW_Transport.h"

namespace
{
using HX::ZWaveCommand;
using HX::ZWaveNode_JobCallBack;
using Bytes = std::vector<uint8_t>;

Bytes Params(const ZWaveCommand& c)
{
    return Bytes(c.m_cData, c.m_cData + c.m_cLength);
}

std::unique_ptr<ZWaveCommand> Make(uint8_t cClass, uint8_t cCommand, Bytes vectData)
{
    return std::make_unique<ZWaveCommand>(cClass, cCommand, "c", vectData.data(), uint8_t(vectData.size()),
                                          ZWaveCommand::ppc_None, false);
}

TEST(ZWaveCommandMulti, ConvertAndAppendFollowTheLengthRules)
{
    // Converting an empty Basic Get.
    auto pGet = Make(0x20, 0x02, {});
    pGet->ConvertToMultiCommand();
    EXPECT_EQ(pGet->m_cCommandClass, 0x8F);
    EXPECT_EQ(pGet->m_cCommand, 0x01);
    EXPECT_EQ(Params(*pGet), (Bytes{0x01, 0x02, 0x20, 0x02}));
    // A second conversion changes nothing.
    pGet->ConvertToMultiCommand();
    EXPECT_EQ(Params(*pGet), (Bytes{0x01, 0x02, 0x20, 0x02}));

    // 6 + 2 parameter bytes: length 11, count 2, then 04, class, command and the two bytes.
    auto pMulti = Make(0x25, 0x01, {0xFF, 0x00});
    pMulti->ConvertToMultiCommand();
    ASSERT_EQ(pMulti->m_cLength, 6);
    EXPECT_TRUE(pMulti->AppendMultiCommand(Make(0x26, 0x01, {0x63, 0x05}).release()));
    EXPECT_EQ(Params(*pMulti), (Bytes{0x02, 0x04, 0x25, 0x01, 0xFF, 0x00, 0x04, 0x26, 0x01, 0x63, 0x05}));

    // Length plus the new command's parameters: 60 fits, 61 is refused and the command stays the caller's.
    struct Case
    {
        int iHave;   // parameter bytes of the Multi Command
        int iAdd;    // parameter bytes of the appended command
        bool bFits;
    };
    for (const Case& c : {Case{50, 10, true}, Case{51, 10, false}, Case{4, 57, false}, Case{4, 56, true}})
    {
        SCOPED_TRACE(std::to_string(c.iHave) + "+" + std::to_string(c.iAdd));
        auto pHave = Make(0x70, 0x04, Bytes(size_t(c.iHave - 4), 0x11));
        pHave->ConvertToMultiCommand();
        ASSERT_EQ(pHave->m_cLength, c.iHave);
        std::unique_ptr<ZWaveCommand> pAdd = Make(0x20, 0x01, Bytes(size_t(c.iAdd), 0x22));
        const bool bAppended = pHave->AppendMultiCommand(pAdd.get());
        EXPECT_EQ(bAppended, c.bFits);
        if (bAppended)
        {
            pAdd.release();  // deleted by the append
            EXPECT_EQ(pHave->m_cLength, c.iHave + 3 + c.iAdd);
            EXPECT_EQ(pHave->m_cData[0], 2);
        }
        else
        {
            EXPECT_EQ(pHave->m_cLength, c.iHave);
            EXPECT_EQ(pAdd->m_cLength, c.iAdd);
        }
    }

    // More than 61 parameter bytes leave no room for the header: no conversion, no append.
    for (int iLength : {61, 62, 65})
    {
        SCOPED_TRACE(iLength);
        auto pLong = Make(0x70, 0x04, Bytes(size_t(iLength), 0x33));
        pLong->ConvertToMultiCommand();
        EXPECT_EQ(pLong->m_cCommandClass == 0x8F, iLength <= 61);
        EXPECT_EQ(pLong->m_cLength, iLength <= 61 ? iLength + 4 : iLength);
        auto pShort = Make(0x20, 0x02, {});
        auto pLong2 = Make(0x70, 0x04, Bytes(size_t(iLength), 0x33));
        EXPECT_FALSE(pLong2->AppendMultiCommand(pShort.get()));
        EXPECT_EQ(pLong2->m_cLength, iLength <= 61 ? iLength + 4 : iLength);
    }
}

TEST(ZWaveCommandActions, TheCommandOwnsItsChainButNotTheDocument)
{
    json_object* pDocument = json_object_new_object();
    {
        auto pCommand = Make(0x63, 0x01, {1, 1, '1', '2', '3', '4'});
        auto* pFirst = new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UserCode, 1, 0, "1234", "", "");
        pFirst->m_pJson = pDocument;
        pFirst->m_pNext = new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UserCode_confirm, 1, 0, "", "", "");
        pFirst->m_pNext->m_pNext = new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_PollAfterwards, 5, 0, "", "", "");
        pCommand->m_pZWaveNode_JobCallBack_set(pFirst);
        // Replacing deletes the old chain (LeakSanitizer sees the rest); null just deletes.
        pCommand->m_pZWaveNode_JobCallBack_set(
            new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_ResetKwh, 0, 0, "", "", ""));
        EXPECT_EQ(pCommand->m_pZWaveNode_JobCallBack->m_eCallBackType, ZWaveNode_JobCallBack::cbt_ResetKwh);
        EXPECT_EQ(pCommand->m_pZWaveNode_JobCallBack->m_pJson, nullptr);
        pCommand->m_pZWaveNode_JobCallBack_set(nullptr);
        EXPECT_EQ(pCommand->m_pZWaveNode_JobCallBack, nullptr);

        // Deleting the command deletes a long chain without deep recursion.
        ZWaveNode_JobCallBack* pHead = nullptr;
        for (int i = 0; i < 100000; ++i)
        {
            auto* p = new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_PollAfterwards, i, 0, "", "", "");
            p->m_pNext = pHead;
            pHead = p;
        }
        pHead->m_pJson = pDocument;
        pCommand->m_pZWaveNode_JobCallBack_set(pHead);
    }
    // The document outlived every chain that pointed to it.
    EXPECT_EQ(json_object_object_length(pDocument), 0);
    json_object_put(pDocument);
}

// A link that records what it would write instead of having a port.
class RecordingLink : public HX::ZWaveSerial
{
public:
    RecordingLink() : ZWaveSerial(nullptr) {}
    int Connect() override { return 1; }
    void Disconnect() override {}
    int Send(const uint8_t* pData, unsigned int iLength) override
    {
        m_iWrites++;
        return int(iLength);
    }
    using ZWaveSerial::Send;
    int m_iWrites = 0;
};

TEST(ZWaveCommandEndpoint, ACommandThatDoesNotFitTheWrapIsNeverSent)
{
    HX::ZWaveJobHandler manager(nullptr);
    struct Case
    {
        bool bMultiChannel;
        int iLength;
        bool bFits;
    };
    // Multi Channel adds four bytes (source endpoint, endpoint, class, command), Multi Instance three.
    for (const Case& c : {Case{true, 61, true}, Case{true, 62, false}, Case{true, 65, false}, Case{false, 62, true},
                          Case{false, 63, false}})
    {
        SCOPED_TRACE(std::to_string(c.iLength) + (c.bMultiChannel ? " multi channel" : " multi instance"));
        HX::ZWaveNode endpoint(&manager, "", nullptr, 7, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
        endpoint.m_cEndpoint = 2;
        endpoint.m_bMultiChannel = c.bMultiChannel;
        auto pCommand = Make(0x70, 0x04, Bytes(size_t(c.iLength), 0x44));

        ZWaveCommand wrapped(pCommand.get(), 2, c.bMultiChannel);
        EXPECT_EQ(wrapped.m_bTooLong, !c.bFits);
        EXPECT_EQ(wrapped.m_cLength, c.bFits ? c.iLength + (c.bMultiChannel ? 4 : 3) : 0);

        RecordingLink link;
        HX::ZW_Send_Data frame(&manager, "sd", &endpoint, pCommand.get(), 0x05, nullptr, false, false);
        EXPECT_EQ(frame.CommandFits(), c.bFits);
        if (!c.bFits)
        {
            EXPECT_EQ(link.Send(&frame), int(HX::ZWaveSerial::sr_NotSent));
            EXPECT_EQ(link.m_iWrites, 0);
            frame.BuildData();
            EXPECT_EQ(frame.m_iDataLen, 0u);
        }
        else
        {
            frame.BuildData();
            // node, L, 0x60, wrap command, header and the command, options, callback id
            EXPECT_EQ(frame.m_iDataLen, unsigned(2 + 2 + (c.bMultiChannel ? 4 : 3) + c.iLength + 2));
        }
    }
}
}  // namespace
