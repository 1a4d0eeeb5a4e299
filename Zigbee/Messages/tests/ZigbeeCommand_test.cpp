// HX::ZigbeeCommand's answer tables and matching, and HX::ZigbeeZDOHandler's builders and decoder,
// on frames made here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KolderUtils/tests/TempLog.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Node/ZigbeeNode_JobCallBack.h"
#include "Zigbee/Messages/ZigbeeZDOHandler.h"
#include "Zigbee/tests/ZigbeeTestNode.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using hxtest::ZigbeeTestNode;

class ZigbeeCommandTest : public TempLogTest
{
};

TEST_F(ZigbeeCommandTest, ExpectedAnswers)
{
    ZigbeeTestNode node(0x1a2b, 1);
    // command id, frame control, expected answer, waits for it
    struct Row
    {
        uint8_t cCommand, cFrameControl, cExpected;
        bool bWait;
    };
    const Row rows[] = {
        {0x00, 0x00, 0x01, true}, {0x00, 0x10, 0x01, true}, {0x0E, 0x10, 0x01, true},
        {0x02, 0x00, 0x04, true}, {0x02, 0x10, 0x04, true}, {0x03, 0x10, 0x04, true},
        {0x06, 0x10, 0x07, true}, {0x08, 0x10, 0x09, true}, {0x0C, 0x10, 0x0D, true},
        {0x0F, 0x10, 0x10, true},
        // Default Response and 0x11 and above await nothing, with or without the bit.
        {0x0B, 0x00, 0xFE, false}, {0x0B, 0x10, 0xFE, false}, {0x11, 0x00, 0xFE, false},
        {0x42, 0x10, 0xFE, false}, {0xFF, 0x00, 0xFE, false},
        // Answers themselves: a Default Response unless it is disabled.
        {0x01, 0x00, 0x0B, true}, {0x04, 0x00, 0x0B, true}, {0x05, 0x00, 0x0B, true},
        {0x07, 0x00, 0x0B, true}, {0x09, 0x00, 0x0B, true}, {0x0A, 0x00, 0x0B, true},
        {0x0D, 0x00, 0x0B, true}, {0x10, 0x00, 0x0B, true},
        {0x01, 0x10, 0xFE, false}, {0x04, 0x10, 0xFE, false}, {0x0A, 0x10, 0xFE, false}, {0x10, 0x10, 0xFE, false},
        // Cluster-specific: nothing, whatever the bit says.
        {0x00, 0x11, 0xFE, false}, {0x01, 0x01, 0xFE, false}, {0x02, 0x01, 0xFE, false},
    };
    for (const Row& r : rows)
    {
        HX::ZigbeeCommand cmd(&node, 0x0006, r.cFrameControl, r.cCommand, nullptr, 0);
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << (int)r.cCommand << " fc 0x"
                                        << (int)r.cFrameControl);
        EXPECT_EQ(cmd.m_cExpectedZCLCommand, r.cExpected);
        EXPECT_EQ(cmd.m_bWaitMsg, r.bWait);
        EXPECT_EQ(cmd.getExpectedZCLCommandResponse(), r.cExpected);
        EXPECT_EQ(cmd.m_iProfileId, 0x0104);
        EXPECT_EQ(cmd.m_eCommandType, 1);
        EXPECT_TRUE(cmd.m_bWaitAck);
        EXPECT_EQ(cmd.m_iDataLength, 3);
    }
    struct ZdoRow
    {
        uint16_t iCluster, iExpected;
    };
    const ZdoRow zdo[] = {{0x0000, 0xFFFE}, {0x0001, 0x8001}, {0x0002, 0x8002}, {0x0003, 0x8003},
                          {0x0004, 0x8004}, {0x0005, 0x8005}, {0x0006, 0xFFFE}, {0x0013, 0xFFFE},
                          {0x0020, 0xFFFE}, {0x0021, 0x8021}, {0x0022, 0xFFFE}, {0x0033, 0xFFFE},
                          {0x0034, 0x8034}, {0x0035, 0xFFFE}, {0x8001, 0xFFFE}};
    uint8_t payload[2] = {0x2b, 0x1a};
    for (const ZdoRow& r : zdo)
    {
        HX::ZigbeeCommand cmd(&node, r.iCluster, payload, 2);
        SCOPED_TRACE(testing::Message() << "cluster 0x" << std::hex << r.iCluster);
        EXPECT_EQ(cmd.m_iExpectedZDOCluster, r.iExpected);
        EXPECT_EQ(cmd.m_bWaitMsg, r.iExpected != 0xFFFE);
        EXPECT_EQ(cmd.m_iProfileId, 0);
        EXPECT_EQ(cmd.m_eCommandType, 0);
        EXPECT_EQ(Bytes(cmd.m_pData, cmd.m_pData + cmd.m_iDataLength), (Bytes{0x00, 0x2b, 0x1a}));
    }
    // Payloads the radio cannot carry in one message are refused at send.
    std::vector<uint8_t> big(253, 0xAA);
    HX::ZigbeeCommand tooLong(&node, 0x0006, 0x10, 0x02, big.data(), (uint16_t)big.size());
    HX::ZigbeeCommand fits(&node, 0x0006, 0x10, 0x02, big.data(), 252);
    EXPECT_EQ(fits.m_iDataLength, 255);
    EXPECT_EQ(tooLong.send(nullptr, 5), 0);
    EXPECT_FALSE(tooLong.m_bSent);
    EXPECT_EQ(LinesWith("ZigbeeCommand::send Message too long for the radio, cluster 0x0006 to 0x1a2b").size(), 1u);
    // A new job-callback record replaces (and deletes) the one before; the command owns the last.
    HX::ZigbeeCommand owner(&node, 0x0006, 0x10, 0x00, nullptr, 0);
    auto* pFirst = new HX::ZigbeeNode_JobCallBack(HX::ZigbeeNode_JobCallBack::cbt_PollNode, 1, 0, "", "", "");
    pFirst->m_pNext = new HX::ZigbeeNode_JobCallBack(HX::ZigbeeNode_JobCallBack::cbt_TimeParm, 0, 5, "", "", "");
    owner.m_pZigbeeNode_JobCallBack_set(pFirst);
    owner.m_pZigbeeNode_JobCallBack_set(
        new HX::ZigbeeNode_JobCallBack(HX::ZigbeeNode_JobCallBack::cbt_ResetNetwork, 0, 0, "", "", ""));
    EXPECT_EQ(LinesWith("ZigbeeNode_JobCallBack::~ZigbeeNode_JobCallBack").size(), 2u);
}

// A frame offered to a command: an ack made from the command as sent (with changes), a message,
// or a join.
struct Offer
{
    enum Kind
    {
        Ack,
        Msg,
        Join
    } eKind;
    uint16_t iSender = 0x1a2b;
    uint8_t cStatus = 0;       // ack
    uint16_t iCluster = 0;     // ack (0: the command's) and message
    Bytes payload;             // message
    int iExpected = 1;         // HandleResponse's answer
};

Offer AckOf(uint8_t cStatus, int iExpected = 1) { return {Offer::Ack, 0x1a2b, cStatus, 0, {}, iExpected}; }
Offer MsgOf(uint16_t iCluster, Bytes payload, int iExpected = 1)
{
    return {Offer::Msg, 0x1a2b, 0, iCluster, payload, iExpected};
}

TEST_F(ZigbeeCommandTest, HandleResponseTable)
{
    const Bytes kReadAnswer = {0x18, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x01};
    const Bytes kWriteAnswer = {0x18, 0x01, 0x04, 0x00};
    const Bytes kBindAnswer = {0x01, 0x00};
    enum Build
    {
        ReadAttr,      // ZCL Read Attributes of On/Off
        Bind,          // ZDO Bind
        ClusterOn,     // ZCL On without default response
        NoNode,        // ZDO by bare address
        Unsent,        // Read Attributes never sent
    };
    struct Row
    {
        const char* sName;
        Build eBuild;
        bool bVerdict;  // what the node says of the answer
        std::vector<Offer> offers;
        bool bDone, bErrors;
        size_t iHandled;  // answers the node was given
    };
    Offer wrongSender = AckOf(0, 0);
    wrongSender.iSender = 0x1a2c;
    Offer otherCluster = AckOf(0, 0);
    otherCluster.iCluster = 0x0008;
    Offer join{Offer::Join, 0x1a2b, 0, 0, {}, 0};
    const std::vector<Row> rows = {
        {"no node", NoNode, true, {AckOf(0, 0), MsgOf(0x8001, {0x01, 0x00}, 0)}, false, true, 0},
        {"wrong sender", ReadAttr, true, {wrongSender}, false, true, 0},
        {"ack before send", Unsent, true, {AckOf(0, 0)}, false, true, 0},
        {"ack of another cluster", ReadAttr, true, {otherCluster}, false, true, 0},
        {"ack 0 then answer", ReadAttr, true, {AckOf(0), MsgOf(6, kReadAnswer)}, true, false, 1},
        {"answer before ack", ReadAttr, true, {MsgOf(6, kReadAnswer)}, false, true, 1},
        {"ack 0x66", ReadAttr, true, {AckOf(0x66)}, true, true, 0},
        {"ack 0x01 then answer", ReadAttr, true, {AckOf(0x01), MsgOf(6, kReadAnswer)}, true, true, 1},
        {"duplicate ack", ReadAttr, true, {AckOf(0), AckOf(0, 0)}, false, true, 0},
        {"answer with the wrong command", ReadAttr, true, {AckOf(0), MsgOf(6, kWriteAnswer, 0)}, false, true, 0},
        {"answer refused by the node", ReadAttr, false, {AckOf(0), MsgOf(6, kReadAnswer)}, true, true, 1},
        {"duplicate answer", ReadAttr, true, {AckOf(0), MsgOf(6, kReadAnswer), MsgOf(6, kReadAnswer, 0)}, true,
         false, 1},
        {"join", ReadAttr, true, {join}, false, true, 0},
        {"bind answered on another cluster", Bind, true, {AckOf(0), MsgOf(0x8005, kBindAnswer, 0)}, false, true, 0},
        {"bind answered", Bind, true, {AckOf(0), MsgOf(0x8021, kBindAnswer)}, true, false, 1},
        {"cluster command done at its ack", ClusterOn, true, {AckOf(0), MsgOf(6, {0x18, 0x01, 0x0B, 0x01, 0x00}, 0)},
         true, false, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.sName);
        ZigbeeTestNode node(0x1a2b, 1);
        node.m_bVerdict = r.bVerdict;
        uint8_t attr[2] = {0x00, 0x00};
        uint8_t bind[21] = {0};
        std::unique_ptr<HX::ZigbeeCommand> cmd;
        switch (r.eBuild)
        {
        case ReadAttr:
        case Unsent: cmd.reset(new HX::ZigbeeCommand(&node, 0x0006, 0x10, 0x00, attr, 2)); break;
        case Bind: cmd.reset(new HX::ZigbeeCommand(&node, 0x0021, bind, 21)); break;
        case ClusterOn: cmd.reset(new HX::ZigbeeCommand(&node, 0x0006, 0x01, 0x01, nullptr, 0)); break;
        case NoNode: cmd.reset(new HX::ZigbeeCommand((uint16_t)0x1a2b, 0x0001, attr, 2)); break;
        }
        // As the radio would have it after accepting the message.
        cmd->m_bSent = r.eBuild != Unsent;
        cmd->m_cApsSequence = 0x42;
        for (const Offer& o : r.offers)
        {
            Bytes payload = o.eKind == Offer::Ack ? Bytes(cmd->m_pData, cmd->m_pData + cmd->m_iDataLength) : o.payload;
            std::unique_ptr<HX::ZigbeeFrame> frame;
            if (o.eKind == Offer::Ack)
                frame.reset(new HX::ZigbeeFrame(HX::ZIGBEE_FRAME_ACK, o.iSender, cmd->m_iProfileId,
                                                o.iCluster ? o.iCluster : cmd->m_iClusterId, cmd->m_cSrcEndpoint,
                                                cmd->m_cDstEndpoint, 0, 0, 0x42, cmd->m_cTag, o.cStatus,
                                                (uint16_t)payload.size(), payload.data()));
            else if (o.eKind == Offer::Msg)
                frame.reset(new HX::ZigbeeFrame(HX::ZIGBEE_FRAME_MESSAGE, o.iSender, cmd->m_iProfileId, o.iCluster,
                                                1, 1, 0, 0, 0, 0, 0, (uint16_t)payload.size(), payload.data()));
            else
            {
                uint8_t eui[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                frame.reset(new HX::ZigbeeFrame(o.iSender, eui, 0, 0, 0));
            }
            EXPECT_EQ(cmd->HandleResponse(frame.get()), o.iExpected);
        }
        EXPECT_EQ(cmd->IsCommandDone(), (int)r.bDone);
        EXPECT_EQ(cmd->HasErrors(), (int)r.bErrors);
        EXPECT_EQ(node.m_vHandled.size(), r.iHandled);
    }
    EXPECT_FALSE(LinesWith("ZigbeeCommand::HandleResponse Command send without node associated").empty());
    EXPECT_EQ(LinesWith("ZigbeeCommand::HandleResponse Wrong sender, expecting: 0x1a2b, received: 0x1a2c").size(), 1u);
}

TEST_F(ZigbeeCommandTest, RequestBuilders)
{
    ZigbeeTestNode node(0x1a2b, 0x08);
    const uint8_t eui[8] = {0x11, 0x11, 0x00, 0x00, 0x00, 0xa3, 0x22, 0x00};
    memcpy(node.m_eui64, eui, 8);
    HX::Zigbee* pZigbee = HX::Zigbee::createInstance(nullptr, nullptr);
    const uint8_t coordinator[8] = {0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8};
    memcpy(pZigbee->m_CoordinatorMac, coordinator, 8);

    auto Data = [](HX::ZigbeeCommand* p) { return Bytes(p->m_pData, p->m_pData + p->m_iDataLength); };
    std::unique_ptr<HX::ZigbeeCommand> bind(HX::ZigbeeZDOHandler::SendBindRequest(&node, pZigbee, 0x0006));
    ASSERT_TRUE(bind);
    EXPECT_EQ(Data(bind.get()), (Bytes{0x00, 0x11, 0x11, 0x00, 0x00, 0x00, 0xa3, 0x22, 0x00, 0x08, 0x06, 0x00, 0x03,
                                       0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0x01}));
    EXPECT_EQ(bind->m_iClusterId, 0x0021);
    EXPECT_EQ(bind->m_iDestAddr, 0x1a2b);
    EXPECT_EQ(bind->m_pZigbeeNode, &node);

    std::unique_ptr<HX::ZigbeeCommand> ieee(HX::ZigbeeZDOHandler::SendIEEEAddressRequest(0x3c4d));
    EXPECT_EQ(Data(ieee.get()), (Bytes{0x00, 0x4d, 0x3c, 0x00}));
    EXPECT_EQ(ieee->m_pZigbeeNode, nullptr);
    EXPECT_EQ(ieee->m_iDestAddr, 0x3c4d);
    std::unique_ptr<HX::ZigbeeCommand> power(HX::ZigbeeZDOHandler::SendPowerDescriptorRequest(&node));
    EXPECT_EQ(Data(power.get()), (Bytes{0x00, 0x2b, 0x1a}));
    EXPECT_EQ(power->m_iClusterId, 0x0003);
    std::unique_ptr<HX::ZigbeeCommand> simple(HX::ZigbeeZDOHandler::SendSimpleDescriptorRequest(&node, 0x08));
    EXPECT_EQ(Data(simple.get()), (Bytes{0x00, 0x2b, 0x1a, 0x08}));
    std::unique_ptr<HX::ZigbeeCommand> active(HX::ZigbeeZDOHandler::SendActiveEndpointsRequest(&node));
    EXPECT_EQ(Data(active.get()), (Bytes{0x00, 0x2b, 0x1a}));
    EXPECT_EQ(active->m_iClusterId, 0x0005);
    std::unique_ptr<HX::ZigbeeCommand> leave(HX::ZigbeeZDOHandler::SendLeaveRequest(&node, 0x40));
    EXPECT_EQ(Data(leave.get()), (Bytes{0x00, 0x11, 0x11, 0x00, 0x00, 0x00, 0xa3, 0x22, 0x00, 0x40}));
    uint8_t other[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    std::unique_ptr<HX::ZigbeeCommand> leave2(HX::ZigbeeZDOHandler::SendLeaveRequest(other, 0x3c4d, 0x20));
    EXPECT_EQ(Data(leave2.get()), (Bytes{0x00, 8, 7, 6, 5, 4, 3, 2, 1, 0x20}));
    EXPECT_EQ(leave2->m_iExpectedZDOCluster, 0x8034);
    EXPECT_EQ(leave2->m_pZigbeeNode, nullptr);

    // The ZDO sequence byte never has bit 7 set, though the counter runs through 0-255; a request
    // without payload stamps none. (No radio here: the sends themselves fail.)
    HX::ZigbeeCommand::m_cGeneralStaticZDOSequence = 0x7F;
    EXPECT_EQ(active->send(pZigbee, 1), 0);
    EXPECT_EQ(active->m_pData[0], 0x00);
    EXPECT_EQ(HX::ZigbeeCommand::m_cGeneralStaticZDOSequence, 0x80);
    EXPECT_EQ(power->send(pZigbee, 1), 0);
    EXPECT_EQ(power->m_pData[0], 0x01);
    HX::ZigbeeCommand empty((uint16_t)0x3c4d, 0x0013, nullptr, 0);
    EXPECT_EQ(empty.m_iDataLength, 0);
    EXPECT_FALSE(empty.m_bWaitMsg);
    EXPECT_EQ(empty.send(pZigbee, 1), 0);
    EXPECT_EQ(HX::ZigbeeCommand::m_cGeneralStaticZDOSequence, 0x81);

    EXPECT_EQ(HX::ZigbeeZDOHandler::SendPowerDescriptorRequest(nullptr), nullptr);
    EXPECT_EQ(HX::ZigbeeZDOHandler::SendSimpleDescriptorRequest(nullptr, 1), nullptr);
    EXPECT_EQ(HX::ZigbeeZDOHandler::SendActiveEndpointsRequest(nullptr), nullptr);
    EXPECT_EQ(HX::ZigbeeZDOHandler::SendBindRequest(nullptr, pZigbee, 6), nullptr);
    EXPECT_EQ(HX::ZigbeeZDOHandler::SendLeaveRequest(nullptr, 0x40), nullptr);
    HX::Zigbee::deleteInstance();
}

// Decodes a message of exactly the given bytes (held in a buffer of that size, so the sanitizers
// see any read past it) on a ZDO frame.
struct Decoded
{
    std::unique_ptr<uint8_t[]> buf;
    std::unique_ptr<HX::ZigbeeFrame> frame;
};
Decoded Decode(uint16_t iCluster, const Bytes& bytes, size_t n, uint16_t iProfile = 0)
{
    Decoded d;
    d.buf.reset(new uint8_t[n ? n : 1]);
    std::copy(bytes.begin(), bytes.begin() + n, d.buf.get());
    d.frame.reset(new HX::ZigbeeFrame(HX::ZIGBEE_FRAME_MESSAGE, 0x1a2b, iProfile, iCluster, 0, 0, 0, 0, 0, 0, 0,
                                      (uint16_t)n, d.buf.get()));
    return d;
}

TEST_F(ZigbeeCommandTest, ZdoAnswersOfEveryLength)
{
    struct Row
    {
        uint16_t iCluster;
        Bytes full;
        size_t iNeeded;
    };
    const std::vector<Row> rows = {
        {0x8001, {0x05, 0x00, 0x11, 0x11, 0x00, 0x00, 0x00, 0xa3, 0x22, 0x00, 0x4d, 0x3c}, 12},
        {0x8002, {0x05, 0x00, 0x2b, 0x1a, 0x02, 0x40, 0x8e, 0x34, 0x12, 0x52, 0x52, 0x00, 0x00, 0x2c, 0x52, 0x00, 0x00},
         17},
        {0x8003, {0x05, 0x00, 0x2b, 0x1a, 0x10, 0xC4}, 6},
        {0x8004, {0x05, 0x00, 0x2b, 0x1a, 0x0e, 0x01, 0x04, 0x01, 0x00, 0x01, 0x01, 0x02, 0x00, 0x00, 0x06, 0x00, 0x01,
                  0x19, 0x00},
         19},
        {0x8005, {0x05, 0x00, 0x2b, 0x1a, 0x03, 0x01, 0x02, 0x0b}, 8},
        {0x8021, {0x05, 0x00}, 2},
        {0x8034, {0x05, 0x00}, 2},
        {0x0013, {0x05, 0x4d, 0x3c, 0x22, 0x22, 0x00, 0x00, 0x00, 0xa3, 0x22, 0x00, 0x8e}, 12},
    };
    for (const Row& r : rows)
        for (size_t n = 0; n <= r.full.size(); n++)
        {
            SCOPED_TRACE(testing::Message() << "cluster 0x" << std::hex << r.iCluster << std::dec << " length " << n);
            Decoded d = Decode(r.iCluster, r.full, n);
            EXPECT_EQ(d.frame->m_bParseResult, n >= r.iNeeded);
        }

    // The decoded fields of the full answers.
    Decoded ieee = Decode(0x8001, rows[0].full, 12);
    EXPECT_EQ(HX::eui64ToHexString(ieee.frame->m_ZigbeeZDOHandler.m_IEEEAddr), "0022a30000001111");
    EXPECT_EQ(ieee.frame->m_ZigbeeZDOHandler.m_iNwkAddr, 0x3c4d);
    EXPECT_EQ(ieee.frame->m_iShortAddr, 0x3c4d);  // an IEEE address answer names its node
    EXPECT_EQ(Decode(0x8001, rows[0].full, 11).frame->m_iShortAddr, 0x1a2b);
    EXPECT_FALSE(LinesWith("ZigbeeZDOHandler::HandleZDOMessage wrong size 11 cluster 0x8001").empty());

    Decoded ndFrame = Decode(0x8002, rows[1].full, 17);
    const HX::ZigbeeZDOHandler& nd = ndFrame.frame->m_ZigbeeZDOHandler;
    EXPECT_EQ(nd.m_iLogicalType, 2);
    EXPECT_EQ(nd.m_cFrequencyBand, 0x40);
    EXPECT_EQ(nd.m_cMacCapabilityFlags, 0x8e);
    EXPECT_EQ(nd.m_iManufacturerCode, 0x1234);
    EXPECT_EQ(nd.m_iServerMask, 0x2c00);
    EXPECT_EQ(nd.m_iMaximumOutgoingTransferSize, 0x52);

    // Power source byte 0xC4: disposable battery, full; 0x21: mains, a level without a code.
    Decoded power = Decode(0x8003, rows[2].full, 6);
    EXPECT_EQ(power.frame->m_ZigbeeZDOHandler.m_iPowerSourceCode, 2);
    EXPECT_EQ(power.frame->m_ZigbeeZDOHandler.m_iPowerLevelCode, 0);
    EXPECT_EQ(power.frame->m_ZigbeeZDOHandler.m_cAvailablePowerSources, 1);
    Bytes p21 = {0x05, 0x00, 0x2b, 0x1a, 0x00, 0x21};
    Decoded mains = Decode(0x8003, p21, 6);
    EXPECT_EQ(mains.frame->m_ZigbeeZDOHandler.m_iPowerSourceCode, 0);
    EXPECT_EQ(mains.frame->m_ZigbeeZDOHandler.m_iPowerLevelCode, 4);
    // A failed power answer is complete at its address.
    Bytes failed = {0x05, 0x80, 0x2b, 0x1a};
    EXPECT_TRUE(Decode(0x8003, failed, 4).frame->m_bParseResult);
    EXPECT_FALSE(Decode(0x8003, rows[2].full, 5).frame->m_bParseResult);

    Decoded sdFrame = Decode(0x8004, rows[3].full, 19);
    const HX::ZigbeeZDOHandler& sd = sdFrame.frame->m_ZigbeeZDOHandler;
    EXPECT_EQ(sd.m_cEndpoint, 1);
    EXPECT_EQ(sd.m_iProfileId, 0x0104);
    EXPECT_EQ(sd.m_iDeviceId, 0x0100);
    EXPECT_EQ(sd.m_cDeviceVersion, 1);
    EXPECT_EQ(sd.m_vInClusters, (std::vector<uint16_t>{0x0000, 0x0006}));
    EXPECT_EQ(sd.m_vOutClusters, (std::vector<uint16_t>{0x0019}));
    // One byte short: the input clusters are read, the output ones are not.
    Decoded sd18Frame = Decode(0x8004, rows[3].full, 18);
    const HX::ZigbeeZDOHandler& sd18 = sd18Frame.frame->m_ZigbeeZDOHandler;
    EXPECT_EQ(sd18.m_vInClusters.size(), 2u);
    EXPECT_TRUE(sd18.m_vOutClusters.empty());

    EXPECT_EQ(Decode(0x8005, rows[4].full, 8).frame->m_ZigbeeZDOHandler.m_vActiveEndpoints,
              (std::vector<uint8_t>{0x01, 0x02, 0x0b}));
    Decoded anFrame = Decode(0x0013, rows[7].full, 12);
    const HX::ZigbeeZDOHandler& an = anFrame.frame->m_ZigbeeZDOHandler;
    EXPECT_EQ(an.m_iNwkAddr, 0x3c4d);
    EXPECT_EQ(HX::eui64ToHexString(an.m_IEEEAddr), "0022a30000002222");
    EXPECT_EQ(an.m_cCapability, 0x8e);

    // Not ZDO, or not handled.
    Decoded zcl = Decode(0x8021, rows[5].full, 2, 0x0104);
    EXPECT_EQ(zcl.frame->m_ZigbeeZDOHandler.HandleZDOMessage(zcl.frame.get()), 0);
    EXPECT_FALSE(LinesWith("ZigbeeZDOHandler::HandleZDOMessage not ZDO profilde 0x0104").empty());
    EXPECT_FALSE(Decode(0x8006, rows[5].full, 2).frame->m_bParseResult);
    EXPECT_EQ(LinesWith("ZigbeeZDOHandler::HandleZDOMessage cluster 0x8006 NOT HANDLED").size(), 1u);
}
}  // namespace
