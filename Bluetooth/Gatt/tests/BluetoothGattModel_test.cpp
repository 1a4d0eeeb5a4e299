// The GATT object model fed directly: characteristics and their descriptors, services and their
// handle lookups, the service handlers and their factory, and the standard profiles' decoders.
#include <gtest/gtest.h>
#include <upnp/upnp.h>

#include <cstring>
#include <vector>

#include "Bluetooth/Services/BLEKnownServices.h"
#include "Bluetooth/Services/BLE_DeviceInformation.h"
#include "Bluetooth/Services/BLE_GenericAccess.h"
#include "Bluetooth/Services/BLE_HeartRate.h"
#include "Bluetooth/Services/BLE_Revogi.h"
#include "Bluetooth/Services/BLE_ServiceHandler.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/tests/BluetoothNodeFixture.h"
#include "Devices/UPnPActionWrapper.h"
#include "StringUtils.h"
#include "gatt.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_BluetoothGattModel_test {

namespace
{
using HX::Bluetooth;
using HX::BluetoothCharacteristic;
using HX::BluetoothService;

gatt_char Record(uint16_t iUUID, uint16_t iHandle)
{
    gatt_char r{};
    snprintf(r.uuid, sizeof(r.uuid), "%s", StringUtils::ToLower(HX::hex2stdUUID(iUUID)).c_str());
    r.handle = iHandle;
    return r;
}

std::string U(uint32_t i)
{
    return HX::hex2stdUUID(i);
}

using Bytes = std::vector<unsigned char>;

std::string Value(const BluetoothCharacteristic& c)
{
    return c.m_pValue ? std::string(reinterpret_cast<const char*>(c.m_pValue.get()), c.m_iValueSize) : "<none>";
}

TEST(BluetoothCharacteristic, ReadTakesValueDeclarationAndDescriptorsOnly)
{
    BluetoothCharacteristic c(nullptr, U(0x2A19), 0x0010, 0x12, 0x0011, 0x0013);
    ASSERT_TRUE(c.DescriptorsRead({Record(0x2902, 0x0012), Record(0x2901, 0x0013)}, 0));
    const unsigned char v[] = {'o', 'k'};
    EXPECT_TRUE(c.Read(0x0011, v, 2));
    EXPECT_EQ(Value(c), "ok");
    const time_t tFirst = c.m_tLastRead;
    EXPECT_NE(tFirst, 0);
    struct Case
    {
        unsigned short iHandle;
        Bytes data;
        bool bResult;
    } cases[] = {
        {0x0011, {}, false},          // 0 bytes refused, the old value stays
        {0x0010, {9, 9, 9}, true},    // the declaration: accepted, nothing stored
        {0x0020, {1}, false},         // not one of its handles
        {0x0013, {'d', 'e'}, true},   // the user description
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.iHandle);
        EXPECT_EQ(c.Read(k.iHandle, k.data.empty() ? v : k.data.data(), (unsigned int)k.data.size()), k.bResult);
    }
    EXPECT_EQ(Value(c), "ok");
    EXPECT_EQ(c.m_tLastRead, tFirst);
    ASSERT_NE(c.m_pUserDescription, nullptr);
    EXPECT_EQ(c.m_pUserDescription->m_iSize, 2u);
    EXPECT_FALSE(c.Read(0x0011, nullptr, 3));
}

TEST(BluetoothCharacteristic, DescriptorsInsideItsRangeOnly)
{
    struct Case
    {
        const char* sName;
        unsigned short iEnd;        // the characteristic's end handle before the call
        unsigned short iGivenEnd;   // the end handle given to DescriptorsRead
        std::vector<gatt_char> records;
        unsigned short iCCCD;       // expected client configuration handle (0 none)
        size_t iPresentation;       // expected 0x2904 descriptors
    } cases[] = {
        {"two CCCDs, the first kept", 0x0015, 0, {Record(0x2902, 0x0013), Record(0x2902, 0x0014)}, 0x0013, 0},
        {"two presentation formats", 0x0015, 0, {Record(0x2904, 0x0013), Record(0x2904, 0x0015)}, 0, 2},
        {"no end handle: nothing after the value", 0, 0, {Record(0x2902, 0x0013), Record(0x2904, 0x0014)}, 0, 0},
        {"end handle given", 0, 0x0014, {Record(0x2902, 0x0013), Record(0x2904, 0x0014)}, 0x0013, 1},
        {"outside the range and own declaration", 0x0013,
         0,
         {Record(0x2803, 0x0011), Record(0x2902, 0x0010), Record(0x2902, 0x0014), Record(0x2902, 0x0013)},
         0x0013,
         0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.sName);
        BluetoothCharacteristic c(nullptr, U(0x2A37), 0x0011, 0x10, 0x0012, k.iEnd);
        EXPECT_TRUE(c.DescriptorsRead(k.records, k.iGivenEnd));
        EXPECT_EQ(c.m_iClientConfigurationHandle, k.iCCCD);
        EXPECT_EQ(c.m_pClientConfiguration != nullptr, k.iCCCD != 0);
        EXPECT_EQ(c.m_mapDescriptorsByType[0].size(), k.iPresentation);
        for (auto& entry : c.m_mapDescriptorsByType[0])
            EXPECT_EQ(c.GetDescriptor(entry.first), entry.second);
    }
}

TEST(BluetoothCharacteristic, ClientConfigurationReadBack)
{
    BluetoothCharacteristic c(nullptr, U(0x2A37), 0x0011, 0x10, 0x0012, 0x0013);
    c.DescriptorsRead({Record(0x2902, 0x0013)}, 0);
    const unsigned char two[] = {0x01, 0x00};
    const unsigned char three[] = {0x02, 0x00, 0x07};
    EXPECT_TRUE(c.Read(0x0013, two, 2));
    EXPECT_EQ(c.m_pClientConfiguration->m_iValue, 1);
    EXPECT_FALSE(c.Read(0x0013, three, 3));
    EXPECT_EQ(c.m_pClientConfiguration->m_iValue, 1);
    EXPECT_EQ(c.m_pClientConfiguration->m_iSize, 3u);  // the bytes are kept all the same
}

TEST(BluetoothCharacteristic, PollFlags)
{
    BluetoothCharacteristic readable(nullptr, U(0x2A00), 1, GATT_CHR_PROP_READ, 2, 0);
    BluetoothCharacteristic notifyOnly(nullptr, U(0x2A37), 1, GATT_CHR_PROP_NOTIFY, 2, 0);
    EXPECT_FALSE(notifyOnly.ConfigurePoll(true, true));
    EXPECT_FALSE(notifyOnly.m_bPoll);
    EXPECT_TRUE(notifyOnly.IsNotifiable());
    EXPECT_FALSE(readable.IsNotifiable());
    EXPECT_TRUE(readable.ConfigurePoll(true, true));
    EXPECT_TRUE(readable.ConfigurePoll(false, false));
    EXPECT_FALSE(readable.m_bPoll);
    EXPECT_TRUE(readable.m_bPollOnce);  // poll false leaves poll-once alone
    bool bSent = true;
    EXPECT_FALSE(readable.ConfigureNotification(true, bSent));  // cannot notify
    EXPECT_FALSE(bSent);
    EXPECT_FALSE(notifyOnly.ConfigureNotification(true, bSent));  // no client configuration yet
}

TEST_F(BluetoothNodeTest, PollOnceStopsAfterTheFirstValue)
{
    HX::BluetoothNode* pNode = Node();
    auto* pService = new BluetoothService(pNode, U(0x1800), 1, 5, true, nullptr);
    pNode->m_mapServices[pService->m_sUUID] = pService;
    auto* pName = new BluetoothCharacteristic(pService, U(0x2A00), 2, GATT_CHR_PROP_READ, 3, 0);
    auto* pLook = new BluetoothCharacteristic(pService, U(0x2A01), 4, GATT_CHR_PROP_READ, 5, 0);
    pService->AddCharacteristic(pName);
    pService->AddCharacteristic(pLook);
    pName->ConfigurePoll(true, true);
    pLook->ConfigurePoll(true, false);
    std::vector<BluetoothCharacteristic*> vect;
    pNode->GetPollableCharacteristics(vect);
    EXPECT_EQ(vect.size(), 2u);
    const unsigned char v[] = {'x'};
    pName->Read(3, v, 1);
    pLook->Read(5, v, 1);
    pNode->GetPollableCharacteristics(vect);
    ASSERT_EQ(vect.size(), 1u);
    EXPECT_EQ(vect[0], pLook);
}

TEST_F(BluetoothNodeTest, ServiceOwnsAndFindsItsCharacteristics)
{
    BluetoothService service(Node(), U(0x180F), 0x0010, 0x0030, true, nullptr);
    auto* pOld = new BluetoothCharacteristic(&service, "00002a19-0000-1000-8000-00805f9b34fb", 0x0011, 0x12, 0x0012, 0);
    EXPECT_TRUE(service.AddCharacteristic(pOld));
    EXPECT_TRUE(service.AddCharacteristic(pOld));  // the same object twice: kept, not deleted
    EXPECT_EQ(service.GetCharacteristicByUUID(U(0x2A19)), pOld);
    auto* pNew = new BluetoothCharacteristic(&service, U(0x2A19), 0x0011, 0x12, 0x0012, 0);
    EXPECT_TRUE(service.AddCharacteristic(pNew));  // replaces and deletes the older one
    EXPECT_EQ(service.m_mapCharacteristics.size(), 1u);
    EXPECT_EQ(service.GetCharacteristicByUUID("00002a19-0000-1000-8000-00805f9b34fb"), pNew);
    EXPECT_FALSE(service.AddCharacteristic(nullptr));

    // Handle lookups: a descriptor after the value is found once the end handle is known.
    auto* pSame = new BluetoothCharacteristic(&service, U(0x2A1A), 0x0020, 0x02, 0x0021, 0x0020);
    service.AddCharacteristic(pSame);
    struct Case
    {
        unsigned short iHandle;
        BluetoothCharacteristic* pExpected;
    } before[] = {{0x0011, pNew}, {0x0012, pNew}, {0x0013, nullptr}, {0x0020, pSame}, {0x0021, pSame},
                  {0x0022, nullptr}};
    for (const Case& k : before)
        EXPECT_EQ(service.GetCharacteristicByHandler(k.iHandle), k.pExpected) << k.iHandle;
    pNew->m_iEndHandle = 0x0013;
    EXPECT_EQ(service.GetCharacteristicByHandler(0x0013), pNew);
    std::string sUUID;
    EXPECT_TRUE(service.GetCharUUIDbyHandler(0x0013, sUUID));
    EXPECT_EQ(sUUID, U(0x2A19));
    unsigned short iValue = 0;
    EXPECT_TRUE(service.GetCharValueHandlerbyUUID(U(0x2A1A), iValue));
    EXPECT_EQ(iValue, 0x0021);
    EXPECT_FALSE(service.GetCharValueHandlerbyUUID(U(0x2A1B), iValue));
    service.RemoveCharacteristic("00002a1a-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ(service.GetCharacteristicByHandler(0x0020), nullptr);
}

TEST_F(BluetoothNodeTest, ServicesGetTheirKnownHandlers)
{
    struct Case
    {
        uint32_t iUUID;
        const char* sType;  // the handler's class, "" for none
    } cases[] = {{0x1800, "GenericAccess"}, {0x180A, "DeviceInformation"}, {0x180D, "HeartRate"},
                 {0xFFF0, "Revogi"},        {0x1801, ""},                  {0x180F, ""}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.iUUID);
        BluetoothService service(Node(), U(k.iUUID), 1, 9, true, nullptr);
        HX::BLE_ServiceHandler* p = service.m_pServiceHandler;
        std::string sType;
        if (dynamic_cast<HX::BLE_GenericAccess*>(p))
            sType = "GenericAccess";
        else if (dynamic_cast<HX::BLE_DeviceInformation*>(p))
            sType = "DeviceInformation";
        else if (dynamic_cast<HX::BLE_HeartRate*>(p))
            sType = "HeartRate";
        else if (dynamic_cast<HX::BLE_Revogi*>(p))
            sType = "Revogi";
        EXPECT_EQ(sType, k.sType);
        // The factory itself: the same class for a lower-case UUID, nothing without a service.
        std::unique_ptr<HX::BLE_ServiceHandler> pDirect(
            HX::BLEKnownServices::GetServiceHandler(StringUtils::ToLower(U(k.iUUID)), &service));
        EXPECT_EQ(pDirect != nullptr, *k.sType != 0);
        EXPECT_EQ(HX::BLEKnownServices::GetServiceHandler(U(k.iUUID), nullptr), nullptr);
        std::vector<HX::BLEJob_Base*> vectJobs{nullptr};
        service.GetCustomConfigJobs(vectJobs);
        EXPECT_TRUE(vectJobs.empty());
    }
    EXPECT_FALSE(LinesWith("BluetoothService::GetCustomConfigJobs no known service 00001801-").empty());

    // A handler for another UUID is refused and deleted (AddressSanitizer sees a leak otherwise).
    BluetoothService other(Node(), U(0x180F), 1, 9, true, nullptr);
    BluetoothService mismatch(Node(), U(0x180F), 1, 9, true, new HX::BLE_HeartRate(&other));
    EXPECT_EQ(mismatch.m_pServiceHandler, nullptr);
    EXPECT_FALSE(LinesWith("BluetoothService::SetHandler different uuids").empty());
}

// A handler of the heart-rate service registering what a test asks for.
class TestHandler : public HX::BLE_ServiceHandler
{
public:
    using BLE_ServiceHandler::BLE_ServiceHandler;
    std::string GetUUID() override { return U(0x180D); }
    bool HandleAction(HX::UPnPActionWrapper*, HX::BluetoothNode::CommandList&, std::string& sJobName, HX::Event*,
                      HX::Scene_Entry*) override
    {
        sJobName = "handled";
        return true;
    }
};

bool Taken(BluetoothCharacteristic*)
{
    return true;
}

TEST_F(BluetoothNodeTest, HandlerRegistriesAndChecks)
{
    BluetoothService service(Node(), U(0x180D), 1, 20, true, nullptr);
    TestHandler handler(&service);
    handler.RegisterCharacteristic("00002a37-0000-1000-8000-00805f9b34fb", &Taken, true, false, false);
    handler.RegisterCharacteristic(U(0x2A38), nullptr, false, true, false);
    BluetoothCharacteristic upper(&service, U(0x2A37), 2, GATT_CHR_PROP_NOTIFY, 3, 0);
    BluetoothCharacteristic lower(&service, "00002a38-0000-1000-8000-00805f9b34fb", 4, GATT_CHR_PROP_READ, 5, 0);
    BluetoothCharacteristic other(&service, U(0x2A39), 6, GATT_CHR_PROP_READ, 7, 0);
    EXPECT_TRUE(handler.IsCharacteristicHandled(&upper));
    EXPECT_TRUE(handler.IsCharacteristicHandled(&lower));
    EXPECT_FALSE(handler.IsCharacteristicHandled(&other));
    bool bResult = false;
    EXPECT_TRUE(handler.HandleCharacteristic(&upper, bResult));
    EXPECT_TRUE(bResult);
    EXPECT_FALSE(handler.HandleCharacteristic(&lower, bResult));  // no value function
    // Handled though its notification step fails (no client configuration descriptor).
    EXPECT_TRUE(handler.ConfigureCharacteristic(&upper));
    EXPECT_TRUE(handler.ConfigureCharacteristic(&lower));
    EXPECT_TRUE(lower.m_bPoll);
    EXPECT_FALSE(handler.ConfigureCharacteristic(&other));
    EXPECT_FALSE(handler.ConfigureCharacteristic(nullptr));

    // The base handler serves no service.
    HX::BLE_ServiceHandler base(&service);
    EXPECT_FALSE(base.IsCharacteristicHandled(&upper));
    EXPECT_FALSE(LinesWith("BLE_ServiceHandler::IsCharacteristicHandled service not coincide").empty());

    // Actions: the service id and the name exactly, never an empty name.
    handler.RegisterAction("urn:x:serviceId:Pulse1", "Start");
    handler.RegisterAction("urn:x:serviceId:Pulse1", "");
    struct Case
    {
        const char* sService;
        const char* sAction;
        bool bAccepted;
    } cases[] = {{"urn:x:serviceId:Pulse1", "Start", true},
                 {"urn:x:serviceId:pulse1", "Start", false},
                 {"urn:x:serviceId:Pulse1", "start", false},
                 {"urn:x:serviceId:Pulse1", "", false},
                 {"", "Start", false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::string(k.sService) + "/" + k.sAction);
        UpnpActionRequest* pRequest = UpnpActionRequest_new();
        UpnpActionRequest_strcpy_ActionName(pRequest, k.sAction);
        UpnpActionRequest_strcpy_ServiceID(pRequest, k.sService);
        HX::UPnPActionWrapper action(pRequest, nullptr);
        HX::BluetoothNode::CommandList list;
        std::string sJob;
        bool bHandled = false;
        EXPECT_EQ(handler.HandleRequest(&action, list, sJob, nullptr, nullptr, bHandled), k.bAccepted);
        EXPECT_EQ(bHandled, k.bAccepted);
        EXPECT_EQ(sJob, k.bAccepted ? "handled" : "");
        UpnpActionRequest_delete(pRequest);
    }
    HX::BluetoothNode::CommandList list;
    std::string sJob;
    EXPECT_FALSE(handler.HandleRequest(nullptr, list, sJob, nullptr, nullptr, bResult));
}

// ---- Standard profiles ----

class ProfileTest : public BluetoothNodeTest
{
protected:
    // Feeds the bytes as the value of characteristic iUUID of service iService; the decoder's answer.
    bool Feed(uint32_t iService, uint32_t iUUID, const Bytes& value)
    {
        BluetoothService*& rService = Node()->m_mapServices[U(iService)];
        if (!rService)
            rService = new BluetoothService(Node(), U(iService), 0x0001, 0x00ff, true, nullptr);
        BluetoothCharacteristic* p = rService->GetCharacteristicByUUID(U(iUUID));
        if (!p)
        {
            p = new BluetoothCharacteristic(rService, U(iUUID), m_iNext, GATT_CHR_PROP_READ, m_iNext + 1, 0);
            m_iNext += 2;
            rService->AddCharacteristic(p);
        }
        p->m_pValue.reset(new unsigned char[value.size() + 1]);
        memcpy(p->m_pValue.get(), value.data(), value.size());
        p->m_iValueSize = (unsigned int)value.size();
        bool bResult = false;
        rService->m_pServiceHandler->HandleCharacteristic(p, bResult);
        return bResult;
    }

    unsigned short m_iNext = 2;
};

Bytes Text(const std::string& s, size_t iZeros = 0)
{
    Bytes v(s.begin(), s.end());
    v.insert(v.end(), iZeros, 0);
    return v;
}

TEST_F(ProfileTest, DeviceName)
{
    HX::BluetoothNode* pNode = Node();
    EXPECT_TRUE(Feed(0x1800, 0x2A00, {0, 'x', 'y'}));  // first byte 0: logged, not stored
    EXPECT_EQ(pNode->m_sDeviceName, "");
    EXPECT_TRUE(Feed(0x1800, 0x2A00, Text("Sensor", 14)));
    EXPECT_EQ(pNode->m_sDeviceName, "Sensor");
    EXPECT_EQ(m_pChild->m_sDescription, "Sensor");
    EXPECT_TRUE(Feed(0x1800, 0x2A00, Text("Other")));  // the device's description is kept
    EXPECT_EQ(pNode->m_sDeviceName, "Other");
    EXPECT_EQ(m_pChild->m_sDescription, "Sensor");
    // Bytes that are not UTF-8 are replaced, so the name can go into JSON.
    EXPECT_TRUE(Feed(0x1800, 0x2A00, {'A', 0xFF, 'B', 0xC3}));
    EXPECT_EQ(pNode->m_sDeviceName, "A\xEF\xBF\xBD" "B\xEF\xBF\xBD");
    // A name longer than 255 bytes is kept whole.
    EXPECT_TRUE(Feed(0x1800, 0x2A00, Text(std::string(300, 'n'))));
    EXPECT_EQ(pNode->m_sDeviceName.size(), 300u);
    EXPECT_TRUE(Feed(0x1800, 0x2A01, {0x40, 0x03}));  // appearance: logged only
    EXPECT_FALSE(LinesWith("BLE_GenericAccess::GenericAccessHandler Appearance 40 03").empty());
}

TEST_F(ProfileTest, DeviceInformation)
{
    HX::BluetoothNode* pNode = Node();
    struct Case
    {
        uint32_t iUUID;
        Bytes value;
        std::string HX::BluetoothNode::*pField;
        const char* sVariable;  // "" for a device attribute
        const char* sExpected;
    } cases[] = {
        {0x2A29, Text("Maker", 3), &HX::BluetoothNode::m_sManufacturer, "", "Maker"},
        {0x2A24, Text("M-1"), &HX::BluetoothNode::m_sModelNumber, "", "M-1"},
        {0x2A25, Text("SN-9", 1), &HX::BluetoothNode::m_sSerialNumber, "SerialNumber", "SN-9"},
        {0x2A27, Text("H2"), &HX::BluetoothNode::m_sHardwareRevision, "HardwareRevision", "H2"},
        {0x2A26, Text("F3"), &HX::BluetoothNode::m_sFirmwareRevision, "FirmwareRevision", "F3"},
        {0x2A28, Text("S4"), &HX::BluetoothNode::m_sSoftwareRevision, "SoftwareRevision", "S4"},
        {0x2A23, {1, 2, 3, 4, 5, 6, 7, 8}, &HX::BluetoothNode::m_sSystemID, "SystemId", "01 02 03 04 05 06 07 08"},
        {0x2A23, {0, 0xab, 0x10}, &HX::BluetoothNode::m_sSystemID, "SystemId", "00 ab 10"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.sExpected);
        EXPECT_TRUE(Feed(0x180A, k.iUUID, k.value));
        EXPECT_EQ(pNode->*k.pField, k.sExpected);
        if (*k.sVariable)
        {
            EXPECT_EQ(List(k.sVariable), k.sExpected);
        }
    }
    EXPECT_EQ(m_pChild->m_sManufacturer, "Maker");
    EXPECT_EQ(m_pChild->m_sModel, "M-1");
    // The system id is said in the log as the node holds it: each byte in two hex digits, one space
    // between them and none after, however many bytes came.
    EXPECT_EQ(LinesWith("System ID 0x2a23 01 02 03 04 05 06 07 08").size(), 1u);
    EXPECT_EQ(LinesWith("System ID 0x2a23 00 ab 10").size(), 1u);
    // A characteristic of the service that is not one of the seven is not handled.
    EXPECT_FALSE(Feed(0x180A, 0x2A50, Text("pnp")));
    EXPECT_TRUE(Feed(0x180D, 0x2A37, {0x06, 0x48}));  // heart rate: acknowledged
    EXPECT_FALSE(LinesWith("HeartRateMeassurement reached").empty());
}

// The find-information walk: each characteristic ends before the next boundary; the last one of
// an answer that no boundary closes ends with the last attribute found (the walk covers the whole
// range asked for), so that its descriptors are known.
TEST_F(BluetoothNodeTest, DescriptorWalkSetsEndHandles)
{
    struct Case
    {
        const char* sName;
        bool bServiceAtEnd;
        unsigned short iFirstEnd;
        unsigned short iSecondEnd;
    } cases[] = {{"closed by a service", true, 0x0003, 0x0005}, {"open at the end", false, 0x0003, 0x0005}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.sName);
        SetList("CharacteristicList", "");
        m_pNode.reset();
        HX::BluetoothNode* pNode = Node();
        auto* pService = new BluetoothService(pNode, U(0x1800), 0x0001, 0x0005, true, nullptr);
        pNode->m_mapServices[pService->m_sUUID] = pService;
        auto* pFirst = new BluetoothCharacteristic(pService, U(0x2A00), 0x0002, 0x02, 0x0003, 0);
        auto* pSecond = new BluetoothCharacteristic(pService, U(0x2A01), 0x0004, 0x02, 0x0005, 0);
        pService->AddCharacteristic(pFirst);
        pService->AddCharacteristic(pSecond);
        std::vector<gatt_desc> records;
        for (std::pair<uint16_t, uint16_t> r : std::vector<std::pair<uint16_t, uint16_t>>{
                 {0x2803, 0x0002}, {0x2A00, 0x0003}, {0x2803, 0x0004}, {0x2A01, 0x0005}, {0x2800, 0x0006}})
        {
            if (r.second == 0x0006 && !k.bServiceAtEnd)
                continue;
            gatt_char c = Record(r.first, r.second);
            gatt_desc d{};
            memcpy(d.uuid, c.uuid, sizeof(d.uuid));
            d.handle = c.handle;
            records.push_back(d);
        }
        GSList* pList = nullptr;
        for (gatt_desc& d : records)
            pList = g_slist_append(pList, &d);
        EXPECT_TRUE(pNode->HandleCharacteristicDescriptors(pList));
        g_slist_free(pList);
        EXPECT_EQ(pFirst->m_iEndHandle, k.iFirstEnd);
        EXPECT_EQ(pSecond->m_iEndHandle, k.iSecondEnd);
        EXPECT_NE(List("CharacteristicList").find("00002A00-0000-1000-8000-00805F9B34FB,0002,02,0003,0003"),
                  std::string::npos);
    }
}
}  // namespace

}  // namespace hxt_BluetoothGattModel_test
