// A node of the Bluetooth fixture linked to the simulated peripheral: the network object's GLib
// loop runs on its own thread as in the engine, and the test drives the node from its own thread
// as the jobs do.
#ifndef BLUETOOTH_TESTS_BLUETOOTHLINKFIXTURE_H
#define BLUETOOTH_TESTS_BLUETOOTHLINKFIXTURE_H

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Bluetooth/tests/BluetoothNodeFixture.h"
#include "KolderUtils/tests/WaitFor.h"
#include "tests/blesim/BleSim.h"

class BluetoothLinkTest : public BluetoothNodeTest
{
protected:
    static constexpr const char* kAddress = "C4:7C:8D:6A:0B:01";

    void SetUp() override
    {
        BluetoothNodeTest::SetUp();
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, &HX::Bluetooth::MainTread, m_pBluetooth), 0);
        pthread_detach(thread);
        ASSERT_TRUE(hxtest::WaitFor([&] { return m_pBluetooth->m_bLoopRunning.load(); }));
    }

    void TearDown() override
    {
        m_pNode.reset();
        m_sim.Stop();
        m_pBluetooth->StopThread();
        BluetoothNodeTest::TearDown();
    }


    // What a connect callback was told, in order (written on the loop thread).
    struct Told
    {
        static bool Record(HX::BluetoothNode*, bool bConnected, void* pData)
        {
            auto* p = static_cast<Told*>(pData);
            std::lock_guard<std::mutex> lock(p->mutex);
            p->vect.push_back(bConnected);
            return true;
        }
        std::vector<bool> Get()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return vect;
        }
        std::mutex mutex;
        std::vector<bool> vect;
    };

    // The peripheral up (with vectExtra) and the fixture's node connected to it.
    void Link(const std::vector<std::string>& vectExtra = {})
    {
        if (!m_bSimStarted)
        {
            ASSERT_TRUE(m_sim.Start(m_sDir, kAddress, vectExtra));
        }
        m_bSimStarted = true;
        ASSERT_TRUE(Node()->Connect(&m_pair));
        ASSERT_TRUE(hxtest::WaitFor([&] { return Connected(); }));
    }

    bool Connected()
    {
        KolderLock lock(Node()->JobMutex(), __FILE__, __LINE__);
        return Node()->m_bConnected;
    }

    size_t ChannelsMapped()
    {
        KolderLock lock(&HX::BluetoothNode::m_ConnectMutex, __FILE__, __LINE__);
        return HX::BluetoothNode::m_mapChannelNodeMap.size();
    }

    hxtest::BleSim m_sim;
    bool m_bSimStarted = false;
    Told m_told;
    HX::BluetoothConnectCallbackPair m_pair{&Told::Record, &m_told};
};

#endif
