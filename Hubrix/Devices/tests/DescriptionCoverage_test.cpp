// The system's own descriptions (data/vesk-hx) against the code's own tables: every device file the
// engine and the Z-Wave node kinds can give a device is there with its device type, every service a
// description lists has its SCPD, and every (service, action) pair a network's dispatcher or an
// audio-video map (the Z-Wave AV control point's, the infrared buttons') accepts is declared in that
// service's description, read with the engine's own parser. A new action, device
// kind or service without its description fails here.
#include <gtest/gtest.h>
#include <upnp/ixml.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Devices/HandledActions.h"
#include "Devices/UPnPAction.h"
#include "Devices/UPnPService.h"
#include "Engine/JobHandler_Hubrix.h"
#include "UserData/UserData.h"
#include "ZWave/Node/ZWaveNode.h"

namespace
{
using HX::JobHandler_Hubrix;

const std::string kFolder = HX_DESCRIPTIONS_DIR;

struct DocFree
{
    void operator()(IXML_Document* p) const { ixmlDocument_free(p); }
};
using DocPtr = std::unique_ptr<IXML_Document, DocFree>;

IXML_Node* AsNode(void* p)
{
    return static_cast<IXML_Node*>(p);
}

DocPtr Load(const std::string& sFile)
{
    return DocPtr(ixmlLoadDocument((kFolder + "/" + sFile).c_str()));
}

std::string Text(IXML_Node* pParent, const char* sName, bool bSearch)
{
    const char* s = HX::UPnPService::ElementText(JobHandler_Hubrix::GetChildNodeByName(pParent, sName, bSearch));
    return s ? s : "";
}

// One service element of a device description.
struct ServiceEntry
{
    std::string sType, sId, sSCPD;
};

std::vector<ServiceEntry> ServicesOf(IXML_Document* pDevice)
{
    std::vector<ServiceEntry> vect;
    IXML_Element* pList = JobHandler_Hubrix::GetChildNodeByName(AsNode(pDevice), "serviceList", true);
    for (IXML_Node* p = pList ? ixmlNode_getFirstChild(AsNode(pList)) : nullptr; p; p = ixmlNode_getNextSibling(p))
        if (ixmlNode_getNodeType(p) == eELEMENT_NODE)
            vect.push_back({Text(p, "serviceType", false), Text(p, "serviceId", false), Text(p, "SCPDURL", false)});
    return vect;
}

std::vector<std::string> DeviceFiles()
{
    std::vector<std::string> vect;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder))
    {
        const std::string sName = entry.path().filename().string();
        if (sName.rfind("D_", 0) == 0 && entry.path().extension() == ".xml")
            vect.push_back(sName);
    }
    return vect;
}

// Every device file the Z-Wave node kinds give, over all generic and specific classes and the
// sensor types of the two sensor kinds.
std::set<std::string> ZWaveNodeDeviceFiles()
{
    std::set<std::string> setFiles;
    for (int iGeneric = 0; iGeneric < 256; ++iGeneric)
        for (int iSpecific = 0; iSpecific < 256; ++iSpecific)
            setFiles.insert(HX::ZWaveNode::GetDeviceFile(uint8_t(iGeneric), uint8_t(iSpecific), 0));
    for (int iSensor = -1; iSensor < 256; ++iSensor)
        for (uint8_t cGeneric : {0x20, 0x21})
            setFiles.insert(HX::ZWaveNode::GetDeviceFile(cGeneric, 0, iSensor));
    return setFiles;
}

TEST(DescriptionCoverageTest, EveryDeviceFileOfTheDeviceTypeTableIsThereWithItsType)
{
    for (const HX::DeviceTypeByFile& row : HX::g_DeviceType)
    {
        DocPtr pDoc = Load(row.m_sDeviceFile);
        ASSERT_TRUE(pDoc) << row.m_sDeviceFile << " missing or malformed";
        EXPECT_EQ(Text(AsNode(pDoc.get()), "deviceType", true), row.m_sDeviceType) << row.m_sDeviceFile;
    }
}

TEST(DescriptionCoverageTest, EveryDeviceFileOfTheZWaveNodeKindsIsThere)
{
    const std::set<std::string> setFiles = ZWaveNodeDeviceFiles();
    EXPECT_GE(setFiles.size(), 15u);
    for (const std::string& sFile : setFiles)
        EXPECT_TRUE(Load(sFile)) << sFile << " missing or malformed";
}

TEST(DescriptionCoverageTest, EveryListedServiceHasOneMeaningAndItsDescription)
{
    std::map<std::string, ServiceEntry> mapById;
    const std::vector<std::string> vectFiles = DeviceFiles();
    EXPECT_GE(vectFiles.size(), 30u);
    for (const std::string& sFile : vectFiles)
    {
        DocPtr pDoc = Load(sFile);
        ASSERT_TRUE(pDoc) << sFile;
        // The engine adds HaDevice1 only to a description that lists no service at all.
        const std::vector<ServiceEntry> vectServices = ServicesOf(pDoc.get());
        EXPECT_FALSE(vectServices.empty()) << sFile;
        for (const ServiceEntry& service : vectServices)
        {
            EXPECT_FALSE(service.sType.empty() || service.sId.empty() || service.sSCPD.empty()) << sFile;
            // The engine keeps one description per service id: a second meaning would cost a device its service.
            auto it = mapById.emplace(service.sId, service).first;
            EXPECT_EQ(it->second.sType, service.sType) << sFile << " " << service.sId;
            EXPECT_EQ(it->second.sSCPD, service.sSCPD) << sFile << " " << service.sId;
            EXPECT_TRUE(Load(service.sSCPD)) << sFile << " names " << service.sSCPD << ", missing or malformed";
        }
    }
}

TEST(DescriptionCoverageTest, EveryActionADispatcherAcceptsIsDeclaredInItsServiceDescription)
{
    // Service id -> its service element, from every device description.
    std::map<std::string, ServiceEntry> mapById;
    for (const std::string& sFile : DeviceFiles())
        if (DocPtr pDoc = Load(sFile))
            for (const ServiceEntry& service : ServicesOf(pDoc.get()))
                mapById.emplace(service.sId, service);

    // Parsed as the engine does at start-up, once per service id.
    std::map<std::string, std::unique_ptr<HX::UPnPService>> mapParsed;
    auto Parsed = [&](const ServiceEntry& entry) -> HX::UPnPService* {
        auto& p = mapParsed[entry.sId];
        if (!p)
        {
            const std::string sXml = "<service><serviceType>" + entry.sType + "</serviceType><serviceId>" + entry.sId +
                                     "</serviceId><SCPDURL>" + entry.sSCPD + "</SCPDURL></service>";
            IXML_Document* pElement = nullptr;
            EXPECT_EQ(ixmlParseBufferEx(sXml.c_str(), &pElement), IXML_SUCCESS);
            DocPtr pService(pElement);
            IXML_Node* pRoot = ixmlNode_getFirstChild(AsNode(pService.get()));
            p = std::make_unique<HX::UPnPService>(
                nullptr, JobHandler_Hubrix::GetChildNodeByName(pRoot, "serviceType", false),
                JobHandler_Hubrix::GetChildNodeByName(pRoot, "serviceId", false),
                JobHandler_Hubrix::GetChildNodeByName(pRoot, "SCPDURL", false), Load(entry.sSCPD).release());
            p->Parse();
            p->FreeDoc();
        }
        return p.get();
    };

    const HX::HandledActionTable* apTables[] = {
        &HX::g_ZWaveNetworkActions,   &HX::g_ZWaveNodeActions,   &HX::g_ZigbeeNetworkActions,
        &HX::g_ZigbeeNodeActions,     &HX::g_InsteonNetworkActions, &HX::g_InsteonNodeActions,
        &HX::g_BluetoothNetworkActions, &HX::g_BluetoothNodeActions, &HX::g_BLERevogiActions,
        &HX::g_USB_UIRTActions,       &HX::g_CameraActions,        &HX::g_ZWaveAvActions,
        &HX::g_IrAvButtonActions,
    };
    size_t iPairs = 0;
    for (const HX::HandledActionTable* pTable : apTables)
    {
        ASSERT_GT(pTable->m_iCount, 0u) << pTable->m_sOwner;
        for (size_t i = 0; i < pTable->m_iCount; ++i, ++iPairs)
        {
            const HX::HandledAction& row = pTable->m_pRows[i];
            auto it = mapById.find(row.m_sServiceId);
            if (it == mapById.end())
            {
                ADD_FAILURE() << pTable->m_sOwner << ": no device description lists " << row.m_sServiceId;
                continue;
            }
            HX::UPnPService* pService = Parsed(it->second);
            EXPECT_NE(pService->m_hxc_UPnPAction.GetString(row.m_sAction), nullptr)
                << pTable->m_sOwner << ": " << it->second.sSCPD << " does not declare " << row.m_sAction << " of "
                << row.m_sServiceId;
        }
    }
    // The AV maps alone hold 377 and 112 pairs.
    EXPECT_GE(iPairs, 90u + 377u + 112u);
}

TEST(DescriptionCoverageTest, TheAvDevicesListEveryAvService)
{
    // An AV action reaches the device only when the device's own description lists its service.
    for (const char* sFile : {"D_AvMisc1.xml", "D_IrDevice1.xml"})
    {
        DocPtr pDoc = Load(sFile);
        ASSERT_TRUE(pDoc) << sFile;
        std::set<std::string> setIds;
        for (const ServiceEntry& service : ServicesOf(pDoc.get()))
            setIds.insert(service.sId);
        for (const HX::HandledActionTable* pTable : {&HX::g_ZWaveAvActions, &HX::g_IrAvButtonActions})
            for (size_t i = 0; i < pTable->m_iCount; ++i)
                EXPECT_TRUE(setIds.count(pTable->m_pRows[i].m_sServiceId))
                    << sFile << " does not list " << pTable->m_pRows[i].m_sServiceId;
    }
}

}  // namespace
