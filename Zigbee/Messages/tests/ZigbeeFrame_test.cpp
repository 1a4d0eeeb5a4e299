// ZigbeeFrame: the ZCL header and record parse, ack matching, and the ZCL data types. Payloads
// are heap buffers of their exact length, so the sanitizers see any read past them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KolderUtils/tests/TempLog.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Messages/EmberWrapper.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/Clusters/ZigbeeDataType.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "ZBQuelo.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using HX::ZigbeeFrame;

Bytes Hex(const std::string& s)
{
    Bytes v;
    for (size_t i = 0; i + 1 < s.size(); i++)
    {
        if (s[i] == ' ')
            continue;
        v.push_back((uint8_t)std::stoi(s.substr(i, 2), nullptr, 16));
        i++;
    }
    return v;
}

std::string HexOf(const unsigned char* p, int n) { return HX::ZigbeeMsg2String(n, p); }

// An exact-size heap copy of the payload (null when empty).
std::unique_ptr<unsigned char[]> Copy(const Bytes& payload)
{
    if (payload.empty())
        return nullptr;
    std::unique_ptr<unsigned char[]> p(new unsigned char[payload.size()]);
    std::copy(payload.begin(), payload.end(), p.get());
    return p;
}

// A message frame from 0x1a2b on profile 0x0104, cluster 6, over a copy of the payload.
struct Message
{
    explicit Message(const Bytes& payload)
        : buf(Copy(payload)), frame(HX::ZIGBEE_FRAME_MESSAGE, 0x1a2b, 0x0104, 6, 1, 1, 0, 0, 9, 0, 0,
                                    (uint16_t)payload.size(), buf.get())
    {
    }
    std::unique_ptr<unsigned char[]> buf;
    ZigbeeFrame frame;
};

struct Rec
{
    int iId, iStatus, iType;
    bool bValid;
    int iSize;
    std::string sValue;  // hex text of the value bytes
};

struct ParseCase
{
    const char* sName;
    std::string sPayload;
    bool bResult;
    std::vector<Rec> records;
    std::string sLogLine;  // a line the parse writes ("" to skip)
};

class ZigbeeFrameTest : public TempLogTest
{
};

TEST_F(ZigbeeFrameTest, ParseTable)
{
    const std::vector<ParseCase> cases = {
        {"report of an int16", "18 01 0a 00 00 29 2c 01", true, {{0, 0, 0x29, true, 2, " 2c 01"}},
         "Report Attr Successfull"},
        {"manufacturer-specific header", "1c 34 12 07 0a 00 00 29 2c 01", true, {{0, 0, 0x29, true, 2, " 2c 01"}}, ""},
        {"int16 0x8000 is invalid", "18 01 0a 00 00 29 00 80", true, {{0, 0, 0x29, false, 0, ""}}, ""},
        {"invalid first value, second attribute still read", "18 01 0a 00 00 29 00 80 01 00 21 10 00", true,
         {{0, 0, 0x29, false, 0, ""}, {1, 0, 0x21, true, 2, " 10 00"}}, ""},
        {"string with length 0xff", "18 01 01 05 00 00 42 ff 06 00 00 20 07", true,
         {{5, 0, 0x42, false, 0, ""}, {6, 0, 0x20, true, 1, " 07"}}, ""},
        {"string with length 3", "18 01 01 05 00 00 42 03 41 42 43", true, {{5, 0, 0x42, true, 4, " 03 41 42 43"}},
         "Read Attribute response Successfull"},
        {"long octet string", "18 01 0a 01 00 43 02 00 aa bb", true, {{1, 0, 0x43, true, 4, " 02 00 aa bb"}}, ""},
        {"status 0x86 record is 3 bytes", "18 01 01 05 00 86 06 00 00 20 07", true,
         {{5, 0x86, 0xFF, false, 0, ""}, {6, 0, 0x20, true, 1, " 07"}}, ""},
        {"read request", "18 01 00 00 00 05 00", true, {{0, 0, 0xFF, false, 0, ""}, {5, 0, 0xFF, false, 0, ""}}, ""},
        {"write response, short form", "18 01 04 00", true, {}, ""},
        {"write response records", "18 01 04 86 05 00", true, {{5, 0x86, 0xFF, false, 0, ""}}, ""},
        {"configure reporting response", "18 01 07 00 00 05 00", true, {{5, 0, 0x30, true, 1, " 00"}}, ""},
        {"configure reporting request", "18 01 06 00 00 00 29 01 00 10 0e 0a 00 01 05 00 0a 00", true, {},
         "Configure Reporting Request DataType 29, minRepInt 0001, maxRepInt 0e10, DataLength 2"},
        {"default response not parsed", "18 01 0b 00 00", false, {}, "ZCL_COMMAND_DEFAULT_RESP not parsing"},
        {"command 0x11 unknown", "18 01 11 00", false, {}, "UNKNOWN COMMAND"},
        {"direction bit clear", "10 01 00 00 00", false, {}, "frame from Controller to Device"},
        {"cluster specific", "19 01 00 01 00", true, {}, "frame is Cluster Specific"},
        {"record that does not fit", "18 01 0a 00 00 23 01 02", false, {}, "Error parsing a Report Attribute"},
        {"unknown data type ends the list", "18 01 0a 00 00 07 01", false, {}, "Error parsing a Report Attribute"},
        {"shorter than the header", "1c 34 12", false, {}, "Error in Header Size, header 5, message 3"},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Message m(Hex(c.sPayload));
        EXPECT_EQ(m.frame.m_bParseResult, c.bResult);
        ASSERT_EQ(m.frame.m_vZCLAttrStatus.size(), c.records.size());
        for (size_t i = 0; i < c.records.size(); i++)
        {
            const HX::ZigbeeZCLAttrStatus* r = m.frame.m_vZCLAttrStatus[i];
            const Rec& e = c.records[i];
            EXPECT_EQ(r->m_iAttrId, e.iId) << i;
            EXPECT_EQ(r->m_cStatus, e.iStatus) << i;
            EXPECT_EQ(r->m_eDataType, e.iType) << i;
            EXPECT_EQ(r->m_bValid, e.bValid) << i;
            EXPECT_EQ(r->m_iSize, e.iSize) << i;
            EXPECT_EQ(HexOf(r->m_pValue, r->m_iSize), e.sValue) << i;
        }
        if (!c.sLogLine.empty())
        {
            EXPECT_FALSE(LinesWith(c.sLogLine).empty()) << c.sLogLine;
        }
    }
    Message manuf(Hex("1c 34 12 07 0a 00 00 29 2c 01"));
    EXPECT_EQ(manuf.frame.m_iManufacturerCode, 0x1234);
    EXPECT_EQ(manuf.frame.m_iTransactionSequence, 7);
    EXPECT_EQ(manuf.frame.m_cZCLCommand, 0x0a);
    EXPECT_EQ(manuf.frame.HeaderSize(), 5);
    EXPECT_TRUE(Message(Hex("19 01 00")).frame.m_bClusterSpecific);
    EXPECT_FALSE(LinesAtLevel(2).empty());
    EXPECT_EQ(LinesAtLevel(1).size(), LinesWith("UNKNOWN COMMAND").size() + LinesWith("Error").size());
}

// Every prefix of every payload parses or fails without reading past it.
TEST_F(ZigbeeFrameTest, TruncatedFramesOfEveryLength)
{
    const std::vector<std::string> payloads = {
        "1c 34 12 07 0a 00 00 29 2c 01 01 00 42 03 41 42 43",
        "18 01 01 05 00 00 42 03 41 42 43 06 00 86 07 00 00 43 02 00 aa bb",
        "18 01 02 00 00 44 03 00 61 62 63 01 00 f0 01 02 03 04 05 06 07 08",
        "18 01 06 00 00 00 29 01 00 10 0e 0a 00 01 05 00 0a 00 00 01 00 10 01 00 10 0e",
        "18 01 07 00 00 05 00 86 01 06 00",
        "18 01 04 86 05 00 00 06 00",
        "18 01 00 00 00 05 00",
    };
    for (const std::string& s : payloads)
    {
        Bytes full = Hex(s);
        for (size_t n = 0; n <= full.size(); n++)
        {
            Message m(Bytes(full.begin(), full.begin() + n));
            for (const HX::ZigbeeZCLAttrStatus* r : m.frame.m_vZCLAttrStatus)
                EXPECT_TRUE(r->m_iSize == 0 || r->m_pValue);
        }
    }
}

struct AckCase
{
    const char* sName;
    void (*fnChange)(ZigbeeFrame& ack, HX::ZigbeeCommand& cmd);
    const char* sLog;
};

TEST_F(ZigbeeFrameTest, CompareAckWithCommandOneRowPerField)
{
    const Bytes payload = Hex("10 01 00 00 00");
    const std::vector<AckCase> cases = {
        {"all equal", [](ZigbeeFrame&, HX::ZigbeeCommand&) {}, nullptr},
        {"not sent", [](ZigbeeFrame&, HX::ZigbeeCommand& c) { c.m_bSent = false; }, "hasn't been sent yet"},
        {"not an ack", [](ZigbeeFrame& f, HX::ZigbeeCommand&) { f.m_eFrameType = HX::ZIGBEE_FRAME_JOIN; },
         "Frame not an ACK, frame type: 4"},
        {"node", [](ZigbeeFrame& f, HX::ZigbeeCommand&) { f.m_iShortAddr = 0x1a2c; },
         "node id doesn't match, frame: 0x1a2c, command: 0x1a2b"},
        {"profile", [](ZigbeeFrame& f, HX::ZigbeeCommand&) { f.m_iProfileId = 0; }, "profile id doesn't match"},
        {"cluster", [](ZigbeeFrame& f, HX::ZigbeeCommand&) { f.m_iClusterId = 8; }, "cluster id doesn't match"},
        {"source endpoint", [](ZigbeeFrame& f, HX::ZigbeeCommand&) { f.m_cSrcEndpoint = 2; },
         "source endpoint doesn't match"},
        {"destination endpoint", [](ZigbeeFrame& f, HX::ZigbeeCommand&) { f.m_cDstEndpoint = 2; },
         "destination endpoint doesn't match"},
        {"sequence", [](ZigbeeFrame&, HX::ZigbeeCommand& c) { c.m_cApsSequence = 8; },
         "sequence doesn't match, frame: 0x07, command: 0x08"},
        {"length", [](ZigbeeFrame& f, HX::ZigbeeCommand&) { f.m_iLength = 4; },
         "message length doesn't match, frame: 4, command: 5"},
        {"bytes", [](ZigbeeFrame&, HX::ZigbeeCommand& c) { c.m_pData[4] = 5; },
         "message doesn't match, frame:  10 01 00 00 00, command:  10 01 00 00 05"},
    };
    for (const AckCase& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Bytes sent = payload;
        ZigbeeFrame ack(HX::ZIGBEE_FRAME_ACK, 0x1a2b, 0x0104, 6, 1, 1, 0, 0, 7, 0, 0, (uint16_t)sent.size(),
                        sent.data());
        HX::ZigbeeCommand cmd;
        cmd.m_iDestAddr = 0x1a2b;
        cmd.m_iProfileId = 0x0104;
        cmd.m_iClusterId = 6;
        cmd.m_cSrcEndpoint = 1;
        cmd.m_cDstEndpoint = 1;
        cmd.m_cApsSequence = 7;
        cmd.m_bSent = true;
        cmd.m_pData = new unsigned char[payload.size()];
        std::copy(payload.begin(), payload.end(), cmd.m_pData);
        cmd.m_iDataLength = (uint16_t)payload.size();
        c.fnChange(ack, cmd);
        EXPECT_EQ(ack.CompareAckWithCommand(&cmd), c.sLog == nullptr);
        if (c.sLog)
        {
            EXPECT_FALSE(LinesWith(c.sLog).empty()) << c.sLog;
        }
    }
}

TEST_F(ZigbeeFrameTest, DataTypeSizesAndValidity)
{
    const std::vector<std::pair<int, int>> sizes = {
        {0x00, 0}, {0x08, 1}, {0x0F, 8}, {0x10, 1}, {0x18, 1}, {0x1F, 8}, {0x20, 1}, {0x27, 8}, {0x28, 1},
        {0x2F, 8}, {0x30, 1}, {0x31, 2}, {0x38, 2}, {0x39, 4}, {0x3A, 8}, {0x41, -3}, {0x44, -3}, {0x48, -5},
        {0x51, -5}, {0xE0, 4}, {0xE2, 4}, {0xE8, 2}, {0xE9, 2}, {0xEA, 4}, {0xF0, 8}, {0xF1, 16}, {0xFF, 0},
        {0x01, -4}, {0x45, -4}, {0x100, -4}};
    for (auto [iType, iSize] : sizes)
        EXPECT_EQ(HX::ZigbeeDataType::getByteSize(iType), iSize) << std::hex << iType;

    struct V
    {
        int iType;
        std::string sData;
        bool bValid;
        int iSize;
    };
    const std::vector<V> values = {
        {0x28, "80", false, 1}, {0x28, "7f", true, 1}, {0x29, "00 80", false, 2}, {0x2B, "00 00 00 80", false, 4},
        {0x30, "ff", false, 1}, {0x31, "ff 00", true, 2}, {0xF0, "ff ff ff ff ff ff ff ff", false, 8},
        {0xE8, "ff ff", false, 2}, {0x42, "ff", false, -2}, {0x42, "03 61 62 63", true, 4},
        {0x43, "02 00 aa bb", true, 4}, {0x44, "ff ff", false, -2}, {0x42, "05 61", false, 0},
        {0x48, "00", false, -5}, {0x21, "ff ff", true, 2}};
    for (const V& v : values)
    {
        Bytes data = Hex(v.sData);
        int iSize = 99;
        EXPECT_EQ(HX::ZigbeeDataType::isValid(v.iType, iSize, data.data(), (int)data.size()), v.bValid) << v.sData;
        EXPECT_EQ(iSize, v.iSize) << v.sData;
    }
    int iSize = 99;
    EXPECT_FALSE(HX::ZigbeeDataType::isValid(0x20, iSize, nullptr, 0));
    EXPECT_EQ(iSize, 0);
    EXPECT_EQ(HX::ZigbeeDataType::getByteSize(0x42, nullptr, 0), -1);
}

TEST_F(ZigbeeFrameTest, PayloadHexText)
{
    const unsigned char bytes[] = {1, 160, 255};
    EXPECT_EQ(HX::ZigbeeMsg2String(3, bytes), " 01 a0 ff");
    EXPECT_EQ(HX::ZigbeeMsg2String(0, bytes), "");
}

// The library's reports before the engine has installed its handlers are refused; with the
// handlers and no network object they are logged and dropped.
TEST_F(ZigbeeFrameTest, CallbacksBeforeHandlersAndWithoutZigbee)
{
    EmberWrapper* pWrapper = EmberWrapper::Instance();
    uint8_t eui[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t payload[] = {0x18, 0x01, 0x0b, 0x00, 0x00};
    EXPECT_EQ(ZBQueloMessageReceivedCallback(0x0104, 6, 1, 1, 0, 0, 1, 0x1a2b, 0, nullptr), 0);
    EXPECT_EQ(ZBQueloMessageSentCallback(0x1a2b, 0x0104, 6, 1, 1, 1, 5, payload, 0), 0);
    ZBQueloJoinCallback(0x1a2b, eui, 0, 0, 0);
    EXPECT_TRUE(LinesWith("In ").empty());

    pWrapper->m_pMessageReceivedHandler = HX::Zigbee::receiveMessage;
    pWrapper->m_pMessageSentHandler = HX::Zigbee::receiveAck;
    pWrapper->m_pJoinHandler = HX::Zigbee::receiveJoin;
    EXPECT_EQ(ZBQueloMessageReceivedCallback(0x0104, 6, 1, 1, 0, 0, 1, 0x1a2b, 0, nullptr), 1);
    EXPECT_EQ(ZBQueloMessageSentCallback(0x1a2b, 0x0104, 6, 1, 1, 9, 5, payload, 0x66), 1);
    ZBQueloJoinCallback(0x1a2b, eui, 0, 0, 0);
    pWrapper->m_pMessageReceivedHandler = nullptr;
    pWrapper->m_pMessageSentHandler = nullptr;
    pWrapper->m_pJoinHandler = nullptr;

    EXPECT_EQ(LinesWith("In msg  l 0 frm 0x1a2b prof 0x0104 clstr 0x0006").size(), 1u);
    EXPECT_EQ(LinesWith("In ack  18 01 0b 00 00 l 5 prof 0104 clstr 0006 from 0x1a2b status 0x66 tag 00 seq 09").size(), 1u);
    EXPECT_EQ(LinesWith("In joinFrom 0x1a2b (0x0807060504030201) Decision 0x00 Status 0x00  Parent 0x0000").size(), 1u);
    for (const char* s : {"Zigbee::receiveMessage No Zigbee", "Zigbee::receiveAck No Zigbee", "Zigbee::receiveJoin No Zigbee"})
        EXPECT_EQ(LinesWith(s).size(), 1u) << s;
    uint8_t cSeq = 0;
    EXPECT_NE(HX::Zigbee::sendMessage(0x1a2b, 0x0104, 6, 1, 1, 0, &cSeq, 5, payload), 0);
    EXPECT_EQ(LinesWith("Zigbee::sendMessage No Zigbee").size(), 1u);
}

TEST_F(ZigbeeFrameTest, InitWithoutAPortAndRestartWithABadPanIdCallNoLibrary)
{
    EmberWrapper* pWrapper = EmberWrapper::Instance();
    EXPECT_EQ(pWrapper->Init(nullptr, false), -1);
    EXPECT_EQ(pWrapper->Init("", false), -1);
    EXPECT_EQ(pWrapper->Init("/dev/ttyMissing", false), -1);
    EXPECT_EQ(LinesWith("EmberWrapper::Init Comm port empty").size(), 3u);
    uint8_t cChannel = 15;
    uint16_t iPanId = 0xFFFF;
    uint8_t* pEpan = nullptr;
    EXPECT_FALSE(pWrapper->RestartNetwork(cChannel, iPanId, &pEpan));
    EXPECT_EQ(LinesWith("EmberWrapper::RestartNetwork passed BAD panid of 0xffff for restart nwk").size(), 1u);
    EXPECT_EQ(pEpan, nullptr);
}
}  // namespace
