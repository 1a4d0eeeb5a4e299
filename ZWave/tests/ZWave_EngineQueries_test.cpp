// What the engine reads of the Z-Wave manager and nodes through the network device: the job handler,
// the sensor sub-nodes, the sleeping nodes, the nodes a shared switch command can reach, and a node's
// identity for the fix-ups of old installations.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Device_Hubrix.h"
#include "ZWave/Node/CommandClassInfo.h"
#include "ZWave/ZWave.h"
#include "ZWave/ZWaveNumbers.h"
#include "ZWave/tests/ZWaveManagerFixture.h"

namespace
{
using SharedSwitch = HX::ZWave::SharedSwitch;

class ZWaveEngineQueriesTest : public zwtest::ZWaveManagerTest
{
protected:
    // The network device 1 and the devices 2 to 6 below it, without a manager.
    void MakeDevices()
    {
        std::string sChildren;
        for (int i = 2; i <= 6; ++i)
            sChildren += ",{\"id\":" + std::to_string(i) + ",\"name\":\"N" + std::to_string(i) +
                         "\",\"id_parent\":1,\"altid\":\"" + std::to_string(i) + "\",\"device_file\":\"D_BinaryLight1.xml\"}";
        Make({}, 12, sChildren);
    }
    // Node iNode of the manager (which owns it) for device iNode (none for node 1), supporting
    // cClass plainly when it is not 0.
    HX::ZWaveNode* AddNode(int iNode, uint8_t cClass)
    {
        HX::Device_Hubrix* pCompanion = iNode == 1 ? nullptr : m_pEngine->m_hxc_Device_Hubrix_Find(iNode);
        auto* pNode = new HX::ZWaveNode(m_pManager.get(), "", pCompanion, uint8_t(iNode), 0xD3, 0, 0, 4, 0x10, 0x01,
                                        nullptr, nullptr);
        if (cClass)
            pNode->m_mapCommandClasses_Add(cClass, HX::CommandClass_Plain, nullptr);
        if (pCompanion)
            pCompanion->m_pZWaveNode = pNode;
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pManager->m_mapZWaveNode_ByID[uint8_t(iNode)] = pNode;
        return pNode;
    }
    void TearDown() override
    {
        for (int i = 2; i <= 6; ++i)
            if (m_pEngine)
                if (HX::Device_Hubrix* pCompanion = m_pEngine->m_hxc_Device_Hubrix_Find(i))
                    pCompanion->m_pZWaveNode = nullptr;
        ZWaveManagerTest::TearDown();
    }
};

TEST_F(ZWaveEngineQueriesTest, BeforeTheStartNoManagerAndNoNodeIsKnown)
{
    MakeDevices();
    EXPECT_FALSE(m_pZWave->HasManager());
    EXPECT_EQ(m_pZWave->Jobs(), nullptr);
    HX::ZWave::NodeIdentity node;
    node.bKnown = true;
    EXPECT_EQ(m_pZWave->NodeCountAndIdentity(2, node), 0);
    EXPECT_FALSE(node.bKnown) << "the identity is cleared";
    EXPECT_EQ(node.pDevice, nullptr);
}

TEST_F(ZWaveEngineQueriesTest, EachDeviceAnswersAfterItsNode)
{
    MakeDevices();
    HX::ZWaveJobHandler* pManager = Manage();
    EXPECT_TRUE(m_pZWave->HasManager());
    EXPECT_EQ(m_pZWave->Jobs(), static_cast<nsJobHandler::JobHandler*>(pManager));

    AddNode(1, 0);
    AddNode(2, HX::COMMAND_CLASS_SWITCH_BINARY);
    AddNode(3, HX::COMMAND_CLASS_SWITCH_BINARY)->m_bIsSecure = true;
    AddNode(4, HX::COMMAND_CLASS_SWITCH_MULTILEVEL)->m_bNotListening = true;
    AddNode(5, 0)->m_cSensorType = 1;
    HX::ZWaveNode* pOdd = AddNode(6, 0);
    pOdd->m_iManufacturer = 0x86;
    pOdd->m_iProductType = 3;
    pOdd->m_iProduct = 7;

    const struct
    {
        int iDevice;
        bool bShared;        // a shared switch command can reach it
        SharedSwitch eSwitch;
        bool bSensor;
        bool bNotListening;
    } rows[] = {
        {1, false, SharedSwitch::None, false, false},       // the network device has no node
        {2, true, SharedSwitch::Binary, false, false},
        {3, false, SharedSwitch::None, false, false},       // secure
        {4, true, SharedSwitch::Multilevel, false, true},
        {5, true, SharedSwitch::None, true, false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE("device " + std::to_string(r.iDevice));
        int iNodeID = -1;
        SharedSwitch eSwitch = SharedSwitch::Binary;
        EXPECT_EQ(HX::ZWave::SharedSwitchNode(Device(r.iDevice), iNodeID, eSwitch), r.bShared);
        EXPECT_EQ(iNodeID, r.bShared ? r.iDevice : -1);
        EXPECT_EQ(eSwitch, r.bShared ? r.eSwitch : SharedSwitch::Binary) << "left alone when not shared";
        EXPECT_EQ(HX::ZWave::IsSensorSubNode(Device(r.iDevice)), r.bSensor);
        EXPECT_EQ(HX::ZWave::NodeNotListening(Device(r.iDevice)), r.bNotListening);
    }

    HX::ZWave::NodeIdentity node;
    EXPECT_EQ(m_pZWave->NodeCountAndIdentity(6, node), 6);
    EXPECT_TRUE(node.bKnown);
    EXPECT_EQ(node.pDevice, Device(6));
    EXPECT_EQ(node.iBasic, 4);
    EXPECT_EQ(node.iManufacturer, 0x86);
    EXPECT_EQ(node.iProductType, 3);
    EXPECT_EQ(node.iProduct, 7);

    EXPECT_EQ(m_pZWave->NodeCountAndIdentity(1, node), 6);
    EXPECT_TRUE(node.bKnown);
    EXPECT_EQ(node.pDevice, nullptr) << "the controller's own node has no device";
    EXPECT_EQ(m_pZWave->NodeCountAndIdentity(9, node), 6);
    EXPECT_FALSE(node.bKnown);
    EXPECT_EQ(node.iBasic, 0);
}
}  // namespace
