// A Bluetooth network object bound to a network device with one child device, no engine: enough
// for a node's model, its stored lists, its actions and its commands.
#ifndef BLUETOOTH_TESTS_BLUETOOTHNODEFIXTURE_H
#define BLUETOOTH_TESTS_BLUETOOTHNODEFIXTURE_H

#include <json-c/json.h>

#include <memory>
#include <string>

#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "KolderUtils/tests/TempLog.h"

class BluetoothNodeTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        m_pNetwork = new HX::Device_Basic(nullptr, 1, nullptr);
        m_pNetworkHubrix = new HX::Device_Hubrix(m_pNetwork);
        m_pChild = new HX::Device_Basic(nullptr, 2, nullptr);
        m_pChild->m_pDevice_Basic_Parent = m_pNetwork;
        m_pChild->m_sID = "C4:7C:8D:6A:0B:01";
        m_pChildHubrix = new HX::Device_Hubrix(m_pChild);
        m_pBluetooth = HX::Bluetooth::createInstance(nullptr, m_pNetworkHubrix);
    }

    void TearDown() override
    {
        m_pNode.reset();
        HX::Bluetooth::deleteInstance();
        delete m_pChildHubrix;
        delete m_pChild;
        delete m_pNetworkHubrix;
        delete m_pNetwork;
        TempLogTest::TearDown();
    }

    // The child's node, made after its variables have been set.
    HX::BluetoothNode* Node()
    {
        if (!m_pNode)
            m_pNode.reset(new HX::BluetoothNode(m_pBluetooth, m_pChildHubrix));
        return m_pNode.get();
    }

    void SetList(const char* sName, const std::string& sValue)
    {
        m_pChild->SetVariable(HX::BluetoothNode::s_sServiceId, sName, sValue.c_str());
    }
    std::string List(const char* sName)
    {
        const char* s = m_pChild->GetVariable(HX::BluetoothNode::s_sServiceId, sName, true);
        return s ? s : "";
    }

    HX::Device_Basic* m_pNetwork = nullptr;
    HX::Device_Hubrix* m_pNetworkHubrix = nullptr;
    HX::Device_Basic* m_pChild = nullptr;
    HX::Device_Hubrix* m_pChildHubrix = nullptr;
    HX::Bluetooth* m_pBluetooth = nullptr;
    std::unique_ptr<HX::BluetoothNode> m_pNode;
};

#endif
