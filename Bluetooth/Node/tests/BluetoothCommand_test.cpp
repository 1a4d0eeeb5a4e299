// The Bluetooth command's life on its node: registration, finishing exactly once, a dropped link,
// deletion of a waiting command, the expected-response map and a command without a node.
#include <gtest/gtest.h>

#include <vector>

#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/tests/BluetoothNodeFixture.h"

namespace
{
using HX::BluetoothCommand;

struct Calls
{
    std::vector<bool> vectResults;
};

bool Record(bool bSuccess, HX::BluetoothNode*, BluetoothCommand*, void* pData, void*)
{
    static_cast<Calls*>(pData)->vectResults.push_back(bSuccess);
    return true;
}

bool Waiting(HX::BluetoothNode* pNode, BluetoothCommand* pCommand)
{
    bool bWaiting = false;
    return pNode->ExistCommand(pCommand, bWaiting) && bWaiting;
}

// Puts the command in the state Execute leaves it in while its request is under way.
void StartWaiting(HX::BluetoothNode* pNode, BluetoothCommand* pCommand)
{
    pNode->InsertCommand(pCommand, true);
    pCommand->m_pConnectCallbackPair = new HX::BluetoothConnectCallbackPair{&BluetoothCommand::ConnectCallback, pCommand};
    pNode->InsertConnectCallback(pCommand->m_pConnectCallbackPair);
}

TEST_F(BluetoothNodeTest, CommandLifeCycle)
{
    HX::BluetoothNode* pNode = Node();
    unsigned char data[] = {1, 0};

    // Factories register their command, not waiting, with its parameters.
    BluetoothCommand* pWrite = BluetoothCommand::CreateCommandCharacteristicWriteRequest(pNode, 0x0010, data, 2);
    bool bWaiting = true;
    ASSERT_TRUE(pNode->ExistCommand(pWrite, bWaiting));
    EXPECT_FALSE(bWaiting);
    EXPECT_EQ(pWrite->m_eType, BluetoothCommand::bct_CharacteristicWriteRequest);
    EXPECT_EQ(pWrite->m_iHandle, 0x0010);
    ASSERT_EQ(pWrite->m_iDataLength, 2);
    data[0] = 9;
    EXPECT_EQ(pWrite->m_pData[0], 1);  // a copy
    BluetoothCommand* pRead = BluetoothCommand::CreateCommandCharacteristicReadByUUID(pNode, "2a19", 5, 9);
    EXPECT_EQ(pRead->m_sUUID, "2a19");
    EXPECT_EQ(pRead->m_iStartHandle, 5);
    EXPECT_EQ(pRead->m_iEndHandle, 9);
    EXPECT_EQ(pRead->m_iHandle, 1);

    // The link drops while the command waits: callback false once, the command stays registered.
    Calls calls;
    pWrite->m_pCallback = &Record;
    pWrite->m_pCallbackData = &calls;
    StartWaiting(pNode, pWrite);
    for (HX::BluetoothConnectCallbackPair* pPair : std::set<HX::BluetoothConnectCallbackPair*>(pNode->m_setConnectCallbacks))
        pPair->m_pFunction(pNode, false, pPair->m_pData);
    EXPECT_EQ(calls.vectResults, std::vector<bool>{false});
    EXPECT_TRUE(pNode->ExistCommand(pWrite, bWaiting));
    EXPECT_FALSE(bWaiting);
    EXPECT_EQ(pNode->m_setConnectCallbacks.size(), 1u);  // kept until its owner removes it
    EXPECT_TRUE(pWrite->FinishMe(true, false));  // already finished: only the flag comes back
    EXPECT_EQ(calls.vectResults.size(), 1u);
    EXPECT_FALSE(LinesWith("already finished").empty());

    // Deleting the command removes its pair; a late connect callback for it is dropped.
    BluetoothCommand::DeleteCommand(pNode, pWrite, false);
    EXPECT_EQ(pWrite, nullptr);
    EXPECT_TRUE(pNode->m_setConnectCallbacks.empty());
    EXPECT_EQ(calls.vectResults.size(), 1u);  // not waiting: no second call

    // DeleteCommand of a waiting command tells its owner false first.
    Calls readCalls;
    pRead->m_pCallback = &Record;
    pRead->m_pCallbackData = &readCalls;
    StartWaiting(pNode, pRead);
    EXPECT_TRUE(Waiting(pNode, pRead));
    BluetoothCommand* pSaved = pRead;
    BluetoothCommand::DeleteCommand(pNode, pRead, false);
    EXPECT_EQ(pRead, nullptr);
    EXPECT_EQ(readCalls.vectResults, std::vector<bool>{false});
    EXPECT_FALSE(pNode->ExistCommand(pSaved, bWaiting));
    EXPECT_FALSE(BluetoothCommand::ConnectCallback(pNode, false, pSaved));
    EXPECT_FALSE(LinesWith("already deleted").empty());
    EXPECT_TRUE(pNode->m_mapCommands.empty());
}

TEST_F(BluetoothNodeTest, ADestroyedNodeFinishesItsWaitingCommands)
{
    Calls calls;
    BluetoothCommand* pCommand = BluetoothCommand::CreateCommandGetPrimaryServices(Node(), "");
    pCommand->m_pCallback = &Record;
    pCommand->m_pCallbackData = &calls;
    StartWaiting(Node(), pCommand);
    m_pNode.reset();
    EXPECT_EQ(calls.vectResults, std::vector<bool>{false});
    EXPECT_EQ(pCommand->m_pNode, nullptr);
    delete pCommand;  // its owner still may; it no longer reaches the node
}

TEST(BluetoothCommand, WithoutANode)
{
    BluetoothCommand command(nullptr, BluetoothCommand::bct_CharacteristicReadByHandler);
    EXPECT_FALSE(command.Execute(true, 1));
    EXPECT_FALSE(command.m_bExecuted);
    EXPECT_TRUE(command.FinishMe(true, false));
    EXPECT_FALSE(command.FinishMe(false, false));
    // Its owner's DeleteCommand still frees it (under AddressSanitizer a leak would fail the run).
    BluetoothCommand* pCommand = new BluetoothCommand(nullptr, BluetoothCommand::bct_CharacteristicReadByHandler);
    BluetoothCommand::DeleteCommand(nullptr, pCommand, true);
    EXPECT_EQ(pCommand, nullptr);
}

TEST(BluetoothCommand, OneExpectedResponsePerHandle)
{
    BluetoothCommand command(nullptr, BluetoothCommand::bct_CharacteristicWriteRequest);
    EXPECT_FALSE(command.m_bExpectResponses);
    auto* pFirst = new HX::BluetoothNode_ExpectedResponse(0x0012, nullptr, nullptr);
    auto* pSecond = new HX::BluetoothNode_ExpectedResponse(0x0012, nullptr, nullptr);
    auto* pOther = new HX::BluetoothNode_ExpectedResponse(0x0020, nullptr, nullptr);
    EXPECT_FALSE(command.AddExpectedResponseFunction(nullptr));
    EXPECT_TRUE(command.AddExpectedResponseFunction(pFirst));
    EXPECT_FALSE(command.AddExpectedResponseFunction(pSecond));
    EXPECT_TRUE(command.AddExpectedResponseFunction(pOther));
    EXPECT_TRUE(command.m_bExpectResponses);
    EXPECT_EQ(command.GetExpectedResponese(0x0012), pFirst);
    EXPECT_EQ(command.GetExpectedResponese(0x0013), nullptr);
    EXPECT_FALSE(command.RemoveExpectedResponseFunction(0x0013, true));
    EXPECT_TRUE(command.RemoveExpectedResponseFunction(0x0012, false));
    EXPECT_TRUE(command.m_bExpectResponses);
    EXPECT_TRUE(command.RemoveExpectedResponseFunction(0x0020, true));
    EXPECT_FALSE(command.m_bExpectResponses);
    EXPECT_TRUE(command.AddExpectedResponseFunction(pSecond));
    delete pFirst;  // the destructor deletes what the command still holds (pSecond)
}
}  // namespace
