// The Bluetooth network object: its class-wide helpers as tables of the edge cases, and its life
// on a temporary root without an adapter and with the simulated one (the loop thread runs GLib's
// default context and a reload ends it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "KolderUtils/tests/TempLog.h"
#include "TimeUtils.h"

namespace
{
using HX::Bluetooth;

std::vector<uint8_t> Bytes(const std::string& sHex)
{
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < sHex.size(); i += 3)
        v.push_back(uint8_t(strtoul(sHex.substr(i, 2).c_str(), nullptr, 16)));
    return v;
}

TEST(BluetoothHelpers, EirParseName)
{
    struct Case
    {
        const char* sData;
        size_t iLength;  // 0: the data's own length
        const char* sName;
    } cases[] = {
        {"02 01 06 05 09 54 65 73 74", 0, "Test"},
        {"02 01 06 05 08 54 65 73 74", 0, "Test"},
        {"00 09 41 42", 0, ""},
        {"02 01 06", 0, ""},
        {"05 09 41 42", 4, "(unknown)"},
        // A structure ending one byte past the data is not read.
        {"04 09 41 42", 4, "(unknown)"},
        {"03 09 41 42", 4, "AB"},
        {"02 01 06 05 09 54", 0, "(unknown)"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> data = Bytes(c.sData);
        char sName[30] = {0};
        Bluetooth::eir_parse_name(data.data(), c.iLength ? c.iLength : data.size(), sName, 29);
        EXPECT_STREQ(sName, c.sName) << c.sData;
    }
    // A name longer than the buffer.
    std::vector<uint8_t> data = Bytes("06 09 41 42 43 44 45");
    char sShort[5] = {0};
    Bluetooth::eir_parse_name(data.data(), data.size(), sShort, 4);
    EXPECT_STREQ(sShort, "(un");
}

TEST(BluetoothHelpers, ReadFlags)
{
    struct Case
    {
        const char* sData;
        int iResult;
        uint8_t flags;
    } cases[] = {
        {"02 01 06", 0, 0x06},
        {"03 03 0D 18", -2, 0},
        {"03 03 0D 18 02 01 05", 0, 0x05},
        {"02 01", -2, 0},
        {"01 01", -2, 0},
        {"00 02 01 06", -2, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> data = Bytes(c.sData);
        uint8_t flags = 0;
        EXPECT_EQ(Bluetooth::ReadFlags(&flags, data.data(), uint8_t(data.size())), c.iResult) << c.sData;
        EXPECT_EQ(flags, c.flags) << c.sData;
    }
    uint8_t flags;
    EXPECT_EQ(Bluetooth::ReadFlags(&flags, nullptr, 3), -22);
    EXPECT_EQ(Bluetooth::ReadFlags(nullptr, reinterpret_cast<const uint8_t*>("\x02\x01\x06"), 3), -22);
}

TEST(BluetoothHelpers, UuidsAndAddresses)
{
    EXPECT_EQ(HX::hex2stdUUID(0x2A37), "00002A37-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(HX::hex2stdUUID(0x180D), "0000180D-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(HX::hex2stdUUID(0x12345678), "12345678-0000-1000-8000-00805F9B34FB");
    EXPECT_TRUE(HX::CompareUUIDs("0000180d-0000-1000-8000-00805f9b34fb", "0000180D-0000-1000-8000-00805F9B34FB"));
    EXPECT_FALSE(HX::CompareUUIDs("180D", "0000180D-0000-1000-8000-00805F9B34FB"));
    EXPECT_FALSE(Bluetooth::IsValidAddress(""));
    EXPECT_FALSE(Bluetooth::IsValidAddress(nullptr));
    EXPECT_FALSE(Bluetooth::IsValidAddress("00:11:22:AA:BB"));
    EXPECT_FALSE(Bluetooth::IsValidAddress("00:11:22:AA:BB:CG"));
    EXPECT_TRUE(Bluetooth::IsValidAddress("00:11:22:AA:BB:CC"));
    struct Case
    {
        const char* sUUID;
        bool bValid;
        const char* sCanonical;
    } cases[] = {
        {"180D", true, "180d"},
        {"0000180D-0000-1000-8000-00805F9B34FB", true, "0000180d-0000-1000-8000-00805f9b34fb"},
        {"", false, "kept"},
        {nullptr, false, "kept"},
        {"xyz", false, "kept"},
        {"0000180D-0000-1000-8000-00805F9B34F", false, "kept"},
    };
    for (const Case& c : cases)
    {
        std::string sCanonical = "kept";
        EXPECT_EQ(Bluetooth::IsValidUUID(c.sUUID, sCanonical), c.bValid) << (c.sUUID ? c.sUUID : "null");
        EXPECT_EQ(sCanonical, c.sCanonical);
    }
}

class BluetoothLife : public TempLogTest
{
protected:
    void TearDown() override
    {
        Bluetooth::deleteInstance();
        // The loop thread's last line comes after its object has let go; the log must outlive it.
        for (int i = 0; i < 100 && LinesWith("thread stoped").size() < LinesWith("thread started").size(); i++)
            Sleep(20);
        TempLogTest::TearDown();
    }
};

TEST_F(BluetoothLife, WithoutAdapter)
{
    Bluetooth* p = Bluetooth::createInstance(nullptr, nullptr);
    EXPECT_EQ(p->m_pBluetoothJobHandler->m_eBluetoothStatus, HX::BluetoothStatus_Starting);
    EXPECT_FALSE(p->Start());
    EXPECT_EQ(p->m_pBluetoothJobHandler->m_eBluetoothStatus, HX::BluetoothStatus_NoDongle);
    EXPECT_FALSE(p->m_bLoopRunning);
    p->Stop("test");  // returns at once
    p->Reload();
    EXPECT_EQ(p->m_pBluetoothJobHandler->m_eBluetoothStatus, HX::BluetoothStatus_NoDongle);
    EXPECT_EQ(LinesWith("Bluetooth::InitDongle No Bluetooth HCI device found").size(), 1u);
    EXPECT_EQ(LinesWith("Bluetooth::Start Dongle initialization Failed").size(), 1u);
}

TEST_F(BluetoothLife, SimulatedAdapterRunsTheLoopUntilReload)
{
    ASSERT_EQ(system(("mkdir -p '" + m_sDir + "/tmp/blesim'").c_str()), 0);
    std::ofstream(m_sDir + "/tmp/blesim/hci0") << "00:1a:7d:da:71:13\n";
    Bluetooth* p = Bluetooth::createInstance(nullptr, nullptr);
    ASSERT_TRUE(p->Start());
    EXPECT_TRUE(p->m_bLoopRunning);
    EXPECT_EQ(p->m_iHCIDevice, 0);
    EXPECT_EQ(p->m_sHCIDevice, "hci0");
    EXPECT_EQ(p->m_sBLEAddress, "00:1A:7D:DA:71:13");
    // Sources of GLib's default context run on the loop thread.
    static std::atomic<bool> s_bRan{false};
    static std::thread::id s_idRan;
    g_idle_add(
        [](gpointer) -> gboolean {
            s_idRan = std::this_thread::get_id();
            s_bRan = true;
            return FALSE;
        },
        nullptr);
    for (int i = 0; i < 50 && !s_bRan; i++)
        Sleep(20);
    ASSERT_TRUE(s_bRan);
    EXPECT_NE(s_idRan, std::this_thread::get_id());
    p->Reload();
    EXPECT_FALSE(p->m_bLoopRunning);
    EXPECT_EQ(p->m_pBluetoothJobHandler->m_eBluetoothStatus, HX::BluetoothStatus_Resetting);
    EXPECT_FALSE(p->StopThread());
    // A new object runs a loop again.
    p = Bluetooth::createInstance(nullptr, nullptr);
    ASSERT_TRUE(p->Start());
    p->Reload();
    EXPECT_FALSE(p->m_bLoopRunning);
}
}  // namespace
