// The serial API frames: the bytes each request lays out, what the link waits for, and how every
// received payload parses, however its length bytes lie.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"

namespace
{
using namespace HX;
using Bytes = std::vector<uint8_t>;

Bytes Payload(ZWaveFrame& frame)
{
    frame.BuildData();
    return frame.m_pData ? Bytes(frame.m_pData, frame.m_pData + frame.m_iDataLen) : Bytes();
}

// The network manager, the frames' host, and its nodes: what the frames ask of it is the
// controller's id, the explicit-route mode, the kept version reply, and a node's id, endpoint and
// Multi Channel flag.
struct Network
{
    std::unique_ptr<ZWaveJobHandler> pManager{new ZWaveJobHandler(nullptr)};
    std::vector<std::unique_ptr<ZWaveNode>> vectNodes;

    Network() { pManager->m_cNodeID = 1; }
    ZWaveNode* Node(uint8_t cNodeID, uint8_t cEndpoint = 0, bool bMultiChannel = false)
    {
        vectNodes.emplace_back(new ZWaveNode(pManager.get(), "", nullptr, cNodeID, 0, 0, 0, 0, 0, 0, nullptr, nullptr));
        vectNodes.back()->m_cEndpoint = cEndpoint;
        vectNodes.back()->m_bMultiChannel = bMultiChannel;
        return vectNodes.back().get();
    }
};

ZWaveCommand* SwitchOn()
{
    const uint8_t cOn = 0xFF;
    return new ZWaveCommand(0x25, 0x01, "on", &cOn, 1, ZWaveCommand::ppc_None, false);
}

TEST(ZWaveCrc16, MatchesTheAugCcittCheckValuesAndChains)
{
    const uint8_t* pCheck = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(ZW_CheckCrc16(0x1D0F, pCheck, 9), 0xE5CC);
    EXPECT_EQ(ZW_CheckCrc16(0x1D0F, pCheck, 0), 0x1D0F);
    EXPECT_EQ(ZW_CheckCrc16(ZW_CheckCrc16(0x1D0F, pCheck, 4), pCheck + 4, 5), 0xE5CC);
    const uint8_t acCommand[] = {0x56, 0x01, 0x20, 0x02};
    EXPECT_EQ(ZW_CheckCrc16(0x1D0F, acCommand, 4), 0x4D26);
    const uint8_t acWithCrc[] = {0x56, 0x01, 0x20, 0x02, 0x4D, 0x26};
    EXPECT_EQ(ZW_CheckCrc16(0x1D0F, acWithCrc, 6), 0);
}

TEST(ZWaveCommand, KeepsItsParametersWrapsForEndpointsAndRefusesOverflow)
{
    uint8_t ac[70] = {};
    ZWaveCommand tooLong(0x70, 0x04, "cfg", ac, 66, ZWaveCommand::ppc_SameCommand, true);
    EXPECT_EQ(tooLong.m_cLength, 0);
    ZWaveCommand full(0x70, 0x04, "cfg", ac, 65, ZWaveCommand::ppc_SameCommand, true);
    EXPECT_EQ(full.m_cLength, 65);
    EXPECT_EQ(full.m_iRespondAs, 0);
    EXPECT_FALSE(full.m_bForceUnsecure);

    std::unique_ptr<ZWaveCommand> pOn(SwitchOn());
    ZWaveCommand wrapped(pOn.get(), 2, true);
    EXPECT_EQ(wrapped.m_cCommandClass, 0x60);
    EXPECT_EQ(wrapped.m_cCommand, 0x0D);
    EXPECT_EQ(Bytes(wrapped.m_cData, wrapped.m_cData + wrapped.m_cLength), (Bytes{0x00, 0x02, 0x25, 0x01, 0xFF}));

    // Multi Command: one count byte, then length-prefixed commands; a full one refuses more.
    std::unique_ptr<ZWaveCommand> pMulti(SwitchOn());
    EXPECT_TRUE(pMulti->AppendMultiCommand(SwitchOn()));
    EXPECT_EQ(Bytes(pMulti->m_cData, pMulti->m_cData + pMulti->m_cLength),
              (Bytes{0x02, 0x03, 0x25, 0x01, 0xFF, 0x03, 0x25, 0x01, 0xFF}));
    std::unique_ptr<ZWaveCommand> pBig(new ZWaveCommand(0x70, 0x04, "cfg", ac, 60, ZWaveCommand::ppc_None, false));
    EXPECT_FALSE(pMulti->AppendMultiCommand(pBig.get()));
    EXPECT_EQ(pMulti->m_cLength, 9);
}

TEST(ZWaveSendData, LaysOutEverySerialForm)
{
    struct Case
    {
        const char* sWhat;
        uint8_t cEndpoint;
        bool bMultiChannel;
        int iRespondAs;
        bool bNoParameters;
        const uint8_t* pRoute;
        uint8_t cTxOptions;
        bool bUseMR;
        uint8_t cLibraryType;
        const char* sMulticast;
        uint8_t cFunctionID;
        Bytes payload;  // the callback id is the last byte, checked separately
    };
    const uint8_t acDirect[4] = {0xFF, 0, 0, 0};
    const uint8_t acRoute[4] = {3, 7, 0, 0};
    std::vector<Case> cases = {
        {"standard", 0, false, 0, false, nullptr, 0x05, false, 0, nullptr, 0x13, {0x05, 0x03, 0x25, 0x01, 0xFF, 0x05}},
        {"multi channel endpoint", 2, true, 0, false, nullptr, 0x05, false, 0, nullptr, 0x13,
         {0x05, 0x07, 0x60, 0x0D, 0x00, 0x02, 0x25, 0x01, 0xFF, 0x05}},
        {"multi instance endpoint", 2, false, 0, false, nullptr, 0x05, false, 0, nullptr, 0x13,
         {0x05, 0x06, 0x60, 0x06, 0x02, 0x25, 0x01, 0xFF, 0x05}},
        {"direct route", 0, false, 0, false, acDirect, 0x05, true, 0, nullptr, 0x19,
         {0x05, 0x03, 0x25, 0x01, 0xFF, 0x11, 0, 0, 0, 0}},
        {"explicit route", 0, false, 0, false, acRoute, 0x25, true, 0, nullptr, 0x19,
         {0x05, 0x03, 0x25, 0x01, 0xFF, 0x21, 3, 7, 0, 0}},
        {"no route in route mode", 0, false, 0, false, nullptr, 0x25, true, 0, nullptr, 0x19,
         {0x05, 0x03, 0x25, 0x01, 0xFF, 0x25, 0, 0, 0, 0}},
        {"bridge", 0, false, 0, false, nullptr, 0x05, false, 7, nullptr, 0xA9,
         {0x01, 0x05, 0x03, 0x25, 0x01, 0xFF, 0x05}},
        {"static library", 0, false, 0, false, nullptr, 0x05, false, 3, nullptr, 0x13,
         {0x05, 0x03, 0x25, 0x01, 0xFF, 0x05}},
        {"multicast", 0, false, 0, false, nullptr, 0x05, false, 0, "4,0,9", 0x14,
         {0x03, 0x05, 0x04, 0x09, 0x03, 0x25, 0x01, 0xFF, 0x05}},
        {"multi command", 0, false, 2, false, nullptr, 0x05, false, 0, nullptr, 0x13,
         {0x05, 0x07, 0x8F, 0x01, 0x01, 0x03, 0x25, 0x01, 0xFF, 0x05}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sWhat);
        Network net;
        net.pManager->m_bUseMR = c.bUseMR;
        if (c.cLibraryType)
        {
            const uint8_t acVersion[13] = {'Z', '-', 'W', 'a', 'v', 'e', ' ', '4', '.', '5', '4', 0, c.cLibraryType};
            net.pManager->m_pVersionReply = new ZW_Version(nullptr, "v", 1, acVersion, 13);
        }
        ZWaveCommand* pCommand = SwitchOn();
        pCommand->m_iRespondAs = c.iRespondAs;
        ZW_Send_Data frame(net.pManager.get(), "sd", net.Node(5, c.cEndpoint, c.bMultiChannel), pCommand,
                           c.cTxOptions, c.pRoute, false, true, c.sMulticast);
        Bytes expected = c.payload;
        expected.push_back(frame.m_cCallbackID);
        EXPECT_EQ(Payload(frame), expected);
        EXPECT_EQ(frame.GetFunctionID(), c.cFunctionID);
        EXPECT_TRUE(ZW_Send_Data::IsZW_Send_Data(&frame));
        EXPECT_EQ(frame.ExpectedReply(), 2);
        // Rebuilding gives the same bytes: options stored back stay stable.
        EXPECT_EQ(Payload(frame), expected);
        delete net.pManager->m_pVersionReply;
        net.pManager->m_pVersionReply = nullptr;
    }
}

TEST(ZWaveSendData, CrcReplyNonceGetCallbackIdsAndOversizedMulticast)
{
    Network net;
    ZWaveCommand* pGet = new ZWaveCommand(0x20, 0x02, "get", nullptr, 0, ZWaveCommand::ppc_None, false);
    pGet->m_iRespondAs = 1;
    ZW_Send_Data crc(net.pManager.get(), "crc", net.Node(5), pGet, 0x05, nullptr, true, true);
    EXPECT_EQ(Payload(crc), (Bytes{0x05, 0x06, 0x56, 0x01, 0x20, 0x02, 0x4D, 0x26, 0x05, crc.m_cCallbackID}));
    EXPECT_EQ(crc.ExpectedReply(), 3);
    EXPECT_EQ(crc.NumRetriesForAck(), 3);

    ZWaveCommand* pNonceGet = new ZWaveCommand(0x98, 0x40, "nonce", nullptr, 0, ZWaveCommand::ppc_None, false);
    ZW_Send_Data nonce(net.pManager.get(), "nonce", net.Node(5), pNonceGet, 0x05, nullptr, false, true);
    EXPECT_EQ(nonce.NumRetriesForAck(), 0);

    // Frames of other classes take no Send Data callback ids.
    ZW_Send_Data first(nullptr, "a", nullptr, nullptr, 0, nullptr, false, false);
    ZW_RemoveFailedNodeID other(nullptr, "b", nullptr);
    ZW_SetLearnMode other2(nullptr, "c", 1);
    ZW_Send_Data second(nullptr, "d", nullptr, nullptr, 0, nullptr, false, false);
    EXPECT_EQ(second.m_cCallbackID, first.m_cCallbackID == 255 ? 1 : first.m_cCallbackID + 1);

    // 80 nodes and a 3-byte command: only what fits the 64-byte room goes out.
    std::string sList;
    for (int i = 10; i < 90; i++)
        sList += std::to_string(i) + ",";
    ZW_Send_Data multi(net.pManager.get(), "mc", nullptr, SwitchOn(), 0x05, nullptr, false, true, sList.c_str());
    EXPECT_EQ(multi.GetFunctionID(), 0x14);
    const Bytes payload = Payload(multi);
    ASSERT_EQ(payload.size(), 64u);
    EXPECT_EQ(payload[0], 64 - 3 - 4);
    EXPECT_EQ(payload[1], 10);
    EXPECT_EQ(Bytes(payload.end() - 6, payload.end()), (Bytes{0x03, 0x25, 0x01, 0xFF, 0x05, multi.m_cCallbackID}));
}

// One row per class: its payload (without a callback id, appended when the class has one), id,
// reply kind, ACK wait, reply wait, job retries, link retries.
TEST(ZWaveCommandFrames, EachClassLaysOutItsRequestAndWaits)
{
    Network net;
    net.pManager->m_cNodeID = 1;
    ZWaveNode* pNode = net.Node(6);
    std::unique_ptr<ZWaveCommand> pCommand(
        new ZWaveCommand(0x25, 0x01, "c", reinterpret_cast<const uint8_t*>("\x01\x02\x03"), 3, ZWaveCommand::ppc_None, false));
    const uint8_t acClasses[] = {0x20, 0x25};
    const uint8_t acBuffer[] = {0xAA, 0xBB};
    ZWaveJobHandler* h = net.pManager.get();
    struct Row
    {
        std::function<ZWaveFrame*()> make;
        Bytes payload;
        int iCallbackAt;  // index of the callback id in the payload, -1 none
        uint8_t cFunctionID;
        int iReply, iAck, iWait, iJobRetries, iLinkRetries;
    };
    const std::vector<Row> rows = {
        {[&] { return new ZW_Get_Init_Data(h, "x"); }, {}, -1, 0x02, 2, 2000, 20000, 3, 3},
        {[&] { return new ZW_Get_Application_Node_Info(h, "x", 3, 2, 7, 2, acClasses); }, {3, 2, 7, 2, 0x20, 0x25}, -1, 0x03, 1, 2000, 20000, 3, 3},
        {[&] { return new ZW_GetControllerCapabilities(h, "x"); }, {}, -1, 0x05, 2, 2000, 20000, 3, 3},
        {[&] { return new ZW_SoftReset(h, "x"); }, {}, -1, 0x08, 1, 2000, 20000, 3, 3},
        {[&] { return new ZW_SetRFReceiveMode(h, "x", 1); }, {1}, -1, 0x10, 2, 2000, 20000, 3, 3},
        {[&] { return new ZW_Version(h, "x"); }, {}, -1, 0x15, 2, 2000, 1000, 1, 1},
        {[&] { return new ZW_Send_Data_Abort(h, "x"); }, {}, -1, 0x16, 1, 2000, 20000, 3, 0},
        {[&] { return new ZW_PowerLevelSet(h, "x", 4); }, {4}, -1, 0x17, 2, 2000, 20000, 3, 3},
        {[&] { return new ZW_GetRandomWord(h, "x", 8); }, {8}, -1, 0x1C, 2, 1000, 1000, 3, 3},
        {[&] { return new ZW_MemoryGetID(h, "x"); }, {}, -1, 0x20, 2, 2000, 1000, 3, 3},
        {[&] { return new ZW_MemoryGetByte(h, "x", 0x1234); }, {0x12, 0x34}, -1, 0x21, 2, 2000, 20000, 3, 3},
        {[&] { return new ZW_MemoryPutByte(h, "x", 0x1234, 9); }, {0x12, 0x34, 9}, -1, 0x22, 2, 5000, 20000, 3, 3},
        {[&] { return new ZW_MemoryGetBuffer(h, "x", 0x1234, 16); }, {0x12, 0x34, 16}, -1, 0x23, 2, 2000, 20000, 3, 3},
        {[&] { return new ZW_MemoryPutBuffer(h, "x", 0x1234, 2, acBuffer); }, {0x12, 0x34, 0, 2, 0xAA, 0xBB, 0}, 6, 0x24, 3, 5000, 20000, 3, 3},
        {[&] { return new ZW_Get_Node_Protocol_Info(h, "x", 6); }, {6}, -1, 0x41, 2, 2000, 20000, 3, 3},
        {[&] { return new ZW_Set_Default(h, "x"); }, {0}, 0, 0x42, 4, 2000, 20000, 3, 3},
        {[&] { return new ZW_ReplicationCommandComplete(h, "x"); }, {}, -1, 0x44, 1, 2000, 20000, 3, 3},
        {[&] { return new ZW_ReplicationSend(h, "x", pNode, pCommand.get(), 0x05); }, {6, 5, 0x25, 0x01, 1, 2, 3, 0x05, 0}, 8, 0x45, 3, 2000, 20000, 3, 3},
        {[&] { return new ZW_ReplicationSend(h, "x", pNode, nullptr, 0x05); }, {6, 0, 0x05, 0}, 3, 0x45, 3, 2000, 20000, 3, 3},
        {[&] { return new ZW_AssignReturnRoute(h, "x", pNode, 0); }, {6, 1, 0}, 2, 0x46, 3, 2000, 20000, 3, 3},
        {[&] { return new ZW_AssignReturnRoute(h, "x", pNode, 9); }, {6, 9, 0}, 2, 0x46, 3, 2000, 20000, 3, 3},
        {[&] { return new ZW_DeleteReturnRoute(h, "x", pNode); }, {6, 0}, 1, 0x47, 3, 2000, 20000, 3, 3},
        {[&] { return new ZW_RequestNodeNeighborUpdate(h, "x", pNode); }, {6, 0}, 1, 0x48, 4, 2000, 600000, 3, 3},
        {[&] { return new ZW_AddNodeToNetwork(h, "x", 0x81, 0x11, false); }, {0x81, 0x11}, -1, 0x4A, 1, 2000, 20000, 3, 3},
        {[&] { return new ZW_AddNodeToNetwork(h, "x", 0x81, 0x11, true); }, {0x81, 0x11}, -1, 0x4D, 1, 2000, 20000, 3, 3},
        {[&] { return new ZW_RemoveNodeFromNetwork(h, "x", 0x81, 0x12); }, {0x81, 0x12}, -1, 0x4B, 1, 2000, 20000, 3, 3},
        {[&] { return new ZW_SetLearnMode(h, "x", 1); }, {1, 0}, 1, 0x50, 1, 2000, 20000, 3, 3},
        {[&] { return new ZW_EnableSUC(h, "x", 1, 1); }, {1, 1}, -1, 0x52, 2, 2000, 20000, 3, 3},
        {[&] { return new ZW_RequestNetWorkUpdate(h, "x"); }, {0}, 0, 0x53, 3, 2000, 120000, 1, 3},
        {[&] { return new ZW_SetSUCNodeID(h, "x", 1, 0, 1, 8); }, {8, 1, 0, 1, 0}, 4, 0x54, 3, 2000, 20000, 3, 3},
        {[&] { return new ZW_SetSUCNodeID(h, "x", 1, 0, 1, 0); }, {1, 1, 0, 1, 0}, 4, 0x54, 2, 2000, 20000, 3, 3},
        {[&] { return new ZW_GetSUCNodeID(h, "x"); }, {}, -1, 0x56, 2, 2000, 1000, 3, 3},
        {[&] { return new ZW_RequestNodeNeighborUpdate(h, "x", pNode, true); }, {6, 0x10, 0}, 2, 0x5A, 4, 2000, 600000, 3, 3},
        {[&] { return new ZW_Request_Node_Info(h, "x", pNode, false); }, {6}, -1, 0x60, 3, 2000, 60000, 1, 3},
        {[&] { return new ZW_Request_Node_Info(h, "x", pNode, true); }, {6}, -1, 0x60, 3, 2000, 2000, 1, 3},
        {[&] { return new ZW_RemoveFailedNodeID(h, "x", pNode); }, {6, 0}, 1, 0x61, 2, 2000, 1200000, 3, 3},
        {[&] { return new ZW_ReplaceFailed(h, "x", 6, 1); }, {6, 1}, -1, 0x63, 3, 2000, 20000, 3, 3},
        {[&] { return new ZW_FirmwareUpdate_NVM_Init(h, "x"); }, {}, -1, 0x78, 2, 2000, 1000, 1, 1},
        {[&] { return new ZW_GetRoutingInfo(h, "x", pNode, 0, 1, 0); }, {6, 0, 1, 0}, -1, 0x80, 2, 2000, 20000, 1, 3},
        {[&] { return new ZW_WatchDogEnable(h, "x"); }, {}, -1, 0xB6, 1, 2000, 20000, 3, 3},
        {[&] { return new ZW_WatchDogKick(h, "x"); }, {}, -1, 0xB8, 1, 2000, 20000, 3, 3},
    };
    for (const Row& row : rows)
    {
        std::unique_ptr<ZWaveFrame> pFrame(row.make());
        SCOPED_TRACE(testing::Message() << "function 0x" << std::hex << int(row.cFunctionID));
        Bytes payload = Payload(*pFrame);
        Bytes expected = row.payload;
        if (row.iCallbackAt >= 0)
        {
            ASSERT_LT(size_t(row.iCallbackAt), payload.size());
            EXPECT_NE(payload[row.iCallbackAt], 0);  // a class counter never gives 0
            expected[row.iCallbackAt] = payload[row.iCallbackAt];
        }
        EXPECT_EQ(payload, expected);
        EXPECT_EQ(pFrame->GetFunctionID(), row.cFunctionID);
        EXPECT_EQ(pFrame->ExpectedReply(), row.iReply);
        EXPECT_EQ(pFrame->AckWaitMs(), row.iAck);
        EXPECT_EQ(pFrame->ReplyWaitMs(), row.iWait);
        EXPECT_EQ(pFrame->MaxJobRetries(), row.iJobRetries);
        EXPECT_EQ(pFrame->NumRetriesForAck(), row.iLinkRetries);
        EXPECT_EQ(pFrame->AbortOnFailure(), row.cFunctionID == 0x60 || row.cFunctionID == 0x53);
    }
}

ZWaveFrame* Parse(uint8_t cType, uint8_t cFunctionID, const Bytes& payload)
{
    // A heap copy of exactly the payload, so that a read past it is caught by the address checker.
    std::unique_ptr<uint8_t[]> p(payload.empty() ? nullptr : new uint8_t[payload.size()]);
    if (p)
        memcpy(p.get(), payload.data(), payload.size());
    return ZWaveFrame::GetZWaveFrame(nullptr, cType, cFunctionID, p.get(), (unsigned int)payload.size());
}

template <class T>
std::unique_ptr<T> ParseAs(uint8_t cType, uint8_t cFunctionID, const Bytes& payload)
{
    ZWaveFrame* p = Parse(cType, cFunctionID, payload);
    T* pT = dynamic_cast<T*>(p);
    EXPECT_NE(pT, nullptr);
    if (!pT)
        delete p;
    return std::unique_ptr<T>(pT);
}

TEST(ZWaveRemoveFailedNode, WaitsForTheCallbackOnlyOnceAcceptedAndNamesTheFailure)
{
    struct Case
    {
        int iReturnValue;  // -1 no response
        int iStatus;       // -1 no callback
        bool bSuccess;
        const char* sError;
    };
    const Case cases[] = {
        {-1, -1, false, ""},
        {2, -1, false,
         "There appears to be a problem because this controller is not set as the primary controller for the system. "
         "(It may be under the control of another controller.)"},
        {8, -1, false, "Please wait. The node is still responding."},
        {5, -1, false, "Error 5"},
        {0, -1, false, "There appears to be no reply from the device."},
        {0, 1, true, ""},
        {0, 0, false, "Node still found"},
        {0, 5, false, "Error 5removing node"},
    };
    for (const Case& c : cases)
    {
        ZW_RemoveFailedNodeID frame(nullptr, "rf", nullptr);
        EXPECT_EQ(frame.ExpectedReply(), 2);
        if (c.iReturnValue >= 0)
            frame.m_pRes = Parse(1, 0x61, {uint8_t(c.iReturnValue)});
        EXPECT_EQ(frame.ExpectedReply(), c.iReturnValue == 0 ? 3 : 2);
        if (c.iStatus >= 0)
            frame.m_pReq = Parse(0, 0x61, {frame.m_cCallbackID, uint8_t(c.iStatus)});
        std::string sError;
        EXPECT_EQ(frame.IsSuccess(sError), c.bSuccess);
        EXPECT_EQ(sError, c.sError);
    }
}

TEST(ZWaveCommandFrames, MatchersWaitForTheFinalStatus)
{
    Network net;
    ZWaveNode* pNode = net.Node(6);
    ZW_RequestNodeNeighborUpdate nnu(nullptr, "nnu", pNode);
    std::unique_ptr<ZWaveFrame> pStarted(Parse(0, 0x48, {nnu.m_cCallbackID, 0x21}));
    std::unique_ptr<ZWaveFrame> pDone(Parse(0, 0x48, {nnu.m_cCallbackID, 0x22}));
    std::unique_ptr<ZWaveFrame> pOtherID(Parse(0, 0x48, {uint8_t(nnu.m_cCallbackID + 1), 0x22}));
    EXPECT_FALSE(nnu.MatchesRequest(pStarted.get()));
    EXPECT_TRUE(nnu.MatchesRequest(pDone.get()));
    EXPECT_FALSE(nnu.MatchesRequest(pOtherID.get()));
    ZW_RequestNodeNeighborUpdate direct(nullptr, "nnud", pNode, true);
    std::unique_ptr<ZWaveFrame> pDirectDone(Parse(0, 0x5A, {direct.m_cCallbackID, 0x23}));
    EXPECT_TRUE(direct.MatchesRequest(pDirectDone.get()));
    EXPECT_FALSE(direct.MatchesRequest(pDone.get()));

    // Node information: a failed request (0x81) carries no node and is this request's callback.
    ZW_Request_Node_Info rni(nullptr, "rni", pNode, false);
    ZWaveFrame* pFailed = Parse(0, 0x49, {0x81, 0x00, 0x00});
    EXPECT_TRUE(rni.MatchesRequest(pFailed));
    rni.m_pReq = pFailed;
    std::string sError;
    EXPECT_FALSE(rni.IsSuccess(sError));
    EXPECT_EQ(sError, "Error code 0x81");
    // Some modules say only the status (or the status and the node): the same end of the request.
    // Any other status that short stays no update at all.
    const struct
    {
        Bytes payload;
        bool bMatches;
    } shortForms[] = {{{0x81}, true}, {{0x81, 0x00}, true}, {{0x84}, false}, {{0x84, 0x05}, false}};
    for (const auto& c : shortForms)
    {
        SCOPED_TRACE(int(c.payload.size()) * 256 + c.payload[0]);
        std::unique_ptr<ZWaveFrame> pShort(Parse(0, 0x49, c.payload));
        EXPECT_EQ(rni.MatchesRequest(pShort.get()), c.bMatches);
    }

    ZW_RequestNetWorkUpdate update(nullptr, "un");
    std::string sUpdateError;
    EXPECT_FALSE(update.IsSuccess(sUpdateError));
    EXPECT_EQ(sUpdateError, "");
    update.m_pReq = Parse(0, 0x53, {update.m_cCallbackID, 0x0A});
    EXPECT_FALSE(update.IsSuccess(sUpdateError));
    EXPECT_EQ(sUpdateError, "Error code 0xa");
}

TEST(ZWaveFrameFactory, EachFunctionIdGetsItsClassAndTag)
{
    const std::vector<std::pair<uint8_t, const char*>> rows = {
        {0x02, "gwf_agid"}, {0x03, "gwf_ani"}, {0x04, "gwf_ach"}, {0xA8, "gwf_ach"}, {0x05, "gwf_gcc"},
        {0x10, "gwf_rfrm"}, {0x13, "gwf_sd"}, {0x14, "gwf_sd"}, {0x19, "gwf_sd"}, {0xA9, "gwf_sd"},
        {0x15, "gwf_gv"}, {0x17, "gwf_pls"}, {0x1C, "gwf_gra"}, {0x20, "gwf_mgi"}, {0x21, "gwf_mgby"},
        {0x22, "gwf_mpby"}, {0x23, "gwf_mgb"}, {0x24, "gwf_mpb"}, {0x41, "gwf_gnpi"}, {0x42, "gwf_zsd"},
        {0x45, "gwf_rsd"}, {0x46, "gwf_arr"}, {0x47, "gwf_drr"}, {0x48, "gwf_nnu"}, {0x49, "gwf_zu"},
        {0x4A, "gwf_antn"}, {0x4B, "gwf_rmfn"}, {0x4D, "gwf_coch"}, {0x50, "gwf_slm"}, {0x52, "gwf_es"},
        {0x53, "gwf_un"}, {0x54, "gwf_ssni"}, {0x56, "gwf_sni"}, {0x5A, "gwf_nnud"}, {0x60, "gwf_rni"},
        {0x61, "gwf_rfni"}, {0x63, "gwf_repf"}, {0x78, "gwf_fu"}, {0x80, "gwf_rtl"}, {0x08, "gwf_un"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "function 0x" << std::hex << int(row.first));
        std::unique_ptr<ZWaveFrame> pFrame(Parse(1, row.first, {}));
        ASSERT_NE(pFrame, nullptr);
        EXPECT_STREQ(pFrame->m_sName, row.second);
        EXPECT_FALSE(pFrame->m_bValid);  // nothing parses from an empty payload
        const uint8_t cExpected = row.first == 0xA8 ? 0x04 : row.first;
        EXPECT_EQ(pFrame->GetFunctionID(), cExpected);
        const ZWaveFrame& frame = *pFrame;
        const bool bPlain = typeid(frame) == typeid(ZWaveFrame);
        EXPECT_EQ(bPlain, row.first == 0x08);
    }
    // An unknown function keeps its payload for whoever looks, and matches no request.
    std::unique_ptr<ZWaveFrame> pUnknown(Parse(1, 0x08, {1, 2}));
    EXPECT_EQ(pUnknown->m_iDataLen, 2u);
    ZW_SoftReset reset(nullptr, "sr");
    EXPECT_FALSE(reset.MatchesResponse(pUnknown.get()));
}

TEST(ZWaveFrameFactory, ParsesTheEdgeCases)
{
    auto Valid = [](uint8_t cType, uint8_t cFunctionID, const Bytes& payload) {
        std::unique_ptr<ZWaveFrame> p(Parse(cType, cFunctionID, payload));
        return p->m_bValid;
    };
    EXPECT_FALSE(Valid(0, 0x04, {0x00, 0x05, 0x01, 0x25}));        // L = 1: no command
    auto pAch = ParseAs<ZW_ApplicationCommandHandler>(0, 0x04, {0x00, 0x05, 0x02, 0x25, 0x03});
    EXPECT_TRUE(pAch->m_bValid);
    EXPECT_EQ(pAch->m_cParamsLen, 0);
    EXPECT_EQ(pAch->m_pParams, nullptr);
    auto pBridge = ParseAs<ZW_ApplicationCommandHandler>(0, 0xA8, {0x00, 0x02, 0x05, 0x03, 0x25, 0x03, 0xFF});
    EXPECT_TRUE(pBridge->m_bValid);
    EXPECT_EQ(pBridge->GetFunctionID(), 0x04);
    EXPECT_EQ(pBridge->m_cSourceNodeID, 5);
    EXPECT_EQ(pBridge->m_cParamsLen, 1);
    EXPECT_EQ(pBridge->m_pParams[0], 0xFF);

    auto pUpdate = ParseAs<ZW_ApplicationUpdate>(0, 0x49, {0x84, 0x05, 0x00});
    EXPECT_TRUE(pUpdate->m_bValid);
    EXPECT_TRUE(pUpdate->m_vectCommandClasses.empty());
    auto pInfo = ParseAs<ZW_ApplicationUpdate>(0, 0x49, {0x84, 0x05, 0x05, 0x04, 0x10, 0x01, 0x25, 0x27});
    EXPECT_EQ(pInfo->m_vectCommandClasses, (Bytes{0x25, 0x27}));
    EXPECT_EQ(pInfo->m_cGeneric, 0x10);

    auto pShort = ParseAs<ZW_AddNodeToNetwork>(0, 0x4A, {0x01, 0x03, 0x05, 0x00});
    EXPECT_TRUE(pShort->m_bValid);
    EXPECT_TRUE(pShort->m_vectCommandClasses.empty());
    auto pChange = ParseAs<ZW_AddNodeToNetwork>(0, 0x4D, {0x01, 0x03, 0x05, 0x00});
    EXPECT_EQ(pChange->GetFunctionID(), 0x4D);

    Bytes init = {0x05, 0x08, 29};
    init.resize(32, 0);
    init[3] = 0x03;   // nodes 1 and 2
    init[31] = 0x80;  // node 232
    auto pInit = ParseAs<ZW_Get_Init_Data>(1, 0x02, init);
    EXPECT_TRUE(pInit->m_bValid);
    EXPECT_TRUE(pInit->m_abNodePresent[0] && pInit->m_abNodePresent[1] && pInit->m_abNodePresent[231]);
    EXPECT_FALSE(pInit->m_abNodePresent[2]);
    EXPECT_EQ(pInit->m_cChipType, 0);
    init.push_back(0x05);
    init.push_back(0x00);
    EXPECT_EQ(ParseAs<ZW_Get_Init_Data>(1, 0x02, init)->m_cChipType, 5);
    EXPECT_FALSE(Valid(1, 0x02, Bytes(init.begin(), init.begin() + 31)));
    EXPECT_FALSE(Valid(1, 0x02, {0x05, 0x08, 29, 0}));

    const Bytes version = {'Z', '-', 'W', 'a', 'v', 'e', ' ', '4', '.', '5', '4', 0, 0x07};
    auto pVersion = ParseAs<ZW_Version>(1, 0x15, version);
    EXPECT_TRUE(pVersion->m_bValid);
    EXPECT_EQ(pVersion->m_iMajorVersion, 4);
    EXPECT_EQ(pVersion->m_iMinorVersion, 54);
    EXPECT_EQ(pVersion->m_cLibraryType, 7);
    auto pNoDot = ParseAs<ZW_Version>(1, 0x15, {'Z', '-', 'W', 'a', 'v', 'e', ' ', '6', 0, 0, 0, 0, 0x01});
    EXPECT_EQ(pNoDot->m_iMajorVersion, 6);
    EXPECT_EQ(pNoDot->m_iMinorVersion, 0);
    auto pNotZWave = ParseAs<ZW_Version>(1, 0x15, {'Y', '-', 'W', 'a', 'v', 'e', ' ', '4', '.', '5', '4', 0, 7});
    EXPECT_FALSE(pNotZWave->m_bValid);
    EXPECT_EQ(pNotZWave->m_iMajorVersion, 0);

    EXPECT_FALSE(Valid(1, 0x10, {0x00}));
    EXPECT_TRUE(Valid(1, 0x10, {0x01}));

    auto pId = ParseAs<ZW_MemoryGetID>(1, 0x20, {0xC0, 0xFF, 0xEE, 0x01, 0x01});
    EXPECT_EQ(pId->m_iHomeID, 0xC0FFEE01u);
    EXPECT_EQ(pId->m_cNodeID, 1);
    auto pProto = ParseAs<ZW_Get_Node_Protocol_Info>(1, 0x41, {0xD3, 0x9C, 0x01, 0x04, 0x10, 0x01});
    EXPECT_TRUE(pProto->m_bValid);
    EXPECT_EQ(pProto->m_cGeneric, 0x10);
    auto pRandom = ParseAs<ZW_GetRandomWord>(1, 0x1C, {0x01, 0x02, 0xAB, 0xCD});
    ASSERT_TRUE(pRandom->m_bValid);
    EXPECT_EQ(pRandom->m_pRandom[1], 0xCD);
    auto pSent = ParseAs<ZW_Send_Data>(0, 0x19, {0x07, 0x01});
    EXPECT_TRUE(pSent->m_bValid);
    EXPECT_EQ(pSent->GetFunctionID(), 0x19);
    EXPECT_EQ(pSent->m_cTxStatus, 1);
}

TEST(ZWaveFrameFactory, LengthsThatLieLeaveTheFrameInvalid)
{
    struct Case
    {
        const char* sWhat;
        uint8_t cType, cFunctionID;
        Bytes payload;
    };
    const Case cases[] = {
        {"command L 200 in 10 bytes", 0, 0x04, {0, 5, 200, 0x25, 0x01, 1, 2, 3, 4, 5}},
        {"bridge command L beyond", 0, 0xA8, {0, 2, 5, 8, 0x25, 0x01}},
        {"command L one too many", 0, 0x04, {0, 5, 4, 0x25, 0x01, 0xFF}},
        {"update info length beyond", 0, 0x49, {0x84, 5, 40, 4, 16, 1, 0x25}},
        {"update short info length without classes", 0, 0x49, {0x84, 5, 1, 4}},
        {"inclusion info length beyond", 0, 0x4A, {1, 3, 5, 30, 4, 16, 1, 0x25}},
        {"exclusion info length beyond", 0, 0x4B, {1, 3, 5, 30, 4, 16, 1}},
        {"learn mode length beyond", 0, 0x50, {1, 6, 1, 9, 1, 2}},
        {"random count beyond", 1, 0x1C, {1, 8, 0xAB, 0xCD}},
        {"random count short of payload", 1, 0x1C, {1, 1, 0xAB, 0xCD}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sWhat);
        std::unique_ptr<ZWaveFrame> p(Parse(c.cType, c.cFunctionID, c.payload));
        EXPECT_FALSE(p->m_bValid);
    }
}
}  // namespace
