// The network object's action entry without an engine: the network status gate, the child path
// that turns a node's commands into chained send jobs, and the scan-result answer.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <vector>

#include "Bluetooth/Jobs/BLEJob_SendCommand.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/tests/BluetoothNodeFixture.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"
#include "KolderLock.h"

using HX::BLEJob_SendCommand;
using HX::BluetoothCommand;
using HX::BluetoothNode;

namespace
{
const char kNetwork[] = "urn:domovia-com:serviceId:BluetoothNetwork1";
const char kNotReady[] = "GET_LANG(bluetooth_not_ready,Bluetooth not ready)";

// A node whose actions make iCommands reads (and name the job sJobName).
class CommandingNode : public BluetoothNode
{
public:
    CommandingNode(HX::Bluetooth* pBluetooth, HX::Device_Hubrix* pDevice, int iCommands, std::string sJobName)
        : BluetoothNode(pBluetooth, pDevice), m_iCommands(iCommands), m_sJobName(std::move(sJobName))
    {
    }
    void ReceiveMessage(HX::UPnPActionWrapper*, CommandList& listCommands, std::string& sJobName, HX::Event*,
                        HX::Scene_Entry*) override
    {
        for (int i = 0; i < m_iCommands; i++)
            listCommands.emplace_back(this, BluetoothCommand::CreateCommandCharacteristicReadByHandler(this, 0x10 + i));
        sJobName = m_sJobName;
    }
    int m_iCommands;
    std::string m_sJobName;
};

class BluetoothActionsTest : public BluetoothNodeTest
{
protected:
    void SetStatus(int iStatus)
    {
        m_pBluetooth->m_pBluetoothJobHandler->m_eBluetoothStatus = HX::BluetoothStatus(iStatus);
    }
    // Runs sAction of sService on pDevice; the request's error code and text, and the job id.
    struct Answer
    {
        int iError;
        std::string sError;
        int iJob;
    };
    Answer Act(HX::Device_Hubrix* pDevice, const char* sService, const char* sAction)
    {
        hxtest::ActionRequest request(sService, sAction, nullptr);
        HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
        m_pBluetooth->HandleActionRequest(pDevice, &wrapper, nullptr, nullptr);
        return {request.ErrCode(), request.ErrStr(), wrapper.m_iJobID};
    }
    // The queued jobs go (before the nodes they hold do).
    void ClearJobs()
    {
        m_pBluetooth->m_pBluetoothJobHandler->AbortAllJobs();
        m_pBluetooth->m_pBluetoothJobHandler->PurgeCompletedJobs(true);
    }
    std::vector<BLEJob_SendCommand*> SendJobs()
    {
        std::vector<BLEJob_SendCommand*> vectJobs;
        KolderLock lock(&m_pBluetooth->m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* pJob : m_pBluetooth->m_pBluetoothJobHandler->m_listJob)
            if (auto* pSend = dynamic_cast<BLEJob_SendCommand*>(pJob))
                vectJobs.push_back(pSend);
        return vectJobs;
    }
};

TEST_F(BluetoothActionsTest, ActionsWaitForAReadyNetwork)
{
    CommandingNode node(m_pBluetooth, m_pChildHubrix, 1, "");
    struct Case
    {
        int iStatus;
        bool bReady;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}, Case{5, false}})
    {
        SCOPED_TRACE(c.iStatus);
        SetStatus(c.iStatus);
        // The network device's unknown action is accepted without effect while the network is ready.
        const Answer network = Act(m_pNetworkHubrix, kNetwork, "Unknown");
        EXPECT_EQ(network.iError, c.bReady ? 0 : -116);
        EXPECT_EQ(network.sError, c.bReady ? "" : kNotReady);
        EXPECT_EQ(network.iJob, 0);
        const size_t iBefore = SendJobs().size();
        const Answer child = Act(m_pChildHubrix, "urn:upnp-org:serviceId:SwitchPower1", "SetTarget");
        EXPECT_EQ(child.iError, c.bReady ? 0 : -116);
        EXPECT_EQ(SendJobs().size(), iBefore + (c.bReady ? 1 : 0));
        EXPECT_EQ(child.iJob != 0, c.bReady);
    }
    // A child without a node is refused even on a ready network.
    SetStatus(0);
    m_pChildHubrix->m_pBluetoothNode = nullptr;
    const Answer orphan = Act(m_pChildHubrix, "urn:upnp-org:serviceId:SwitchPower1", "SetTarget");
    EXPECT_EQ(orphan.iError, -116);
    EXPECT_EQ(orphan.sError, kNotReady);
    EXPECT_EQ(LinesWith("Bluetooth::HandleActionRequest Ignoring action SetTarget because bluetooth is 2").size(), 1u);
    EXPECT_EQ(LinesWith("Bluetooth::HandleActionRequest Ignoring action SetTarget because bluetooth is 0").size(), 1u);
    ClearJobs();
}

TEST_F(BluetoothActionsTest, ChildCommandsBecomeChainedSendJobsInListOrder)
{
    SetStatus(0);
    struct Case
    {
        int iCommands;
        const char* sJobName;
        const char* sExpectedName;
    };
    for (const Case& c : {Case{2, "", "ble_childcmd node C4:7C:8D:6A:0B:01"},
                          Case{3, "ble_revogi_on", "ble_revogi_onble_node C4:7C:8D:6A:0B:01"}, Case{0, "x", ""}})
    {
        SCOPED_TRACE(c.iCommands);
        CommandingNode node(m_pBluetooth, m_pChildHubrix, c.iCommands, c.sJobName);
        const size_t iBefore = SendJobs().size();
        const Answer answer = Act(m_pChildHubrix, "urn:upnp-org:serviceId:SwitchPower1", "SetTarget");
        EXPECT_EQ(answer.iError, 0);
        std::vector<BLEJob_SendCommand*> vectJobs = SendJobs();
        ASSERT_EQ(vectJobs.size(), iBefore + size_t(c.iCommands));
        vectJobs.erase(vectJobs.begin(), vectJobs.begin() + long(iBefore));
        int iPrevious = 0;
        for (size_t i = 0; i < vectJobs.size(); i++)
        {
            BLEJob_SendCommand* pJob = vectJobs[i];
            EXPECT_EQ(pJob->m_sName, c.sExpectedName);
            EXPECT_EQ(pJob->m_iWaitForJobID, iPrevious);
            EXPECT_EQ(pJob->m_pBluetoothCommand->m_iHandle, 0x10 + i);
            // Not connected: each job configures the node first.
            EXPECT_TRUE(pJob->m_bConfigureFirst);
            iPrevious = pJob->m_iJobID;
        }
        EXPECT_EQ(answer.iJob, iPrevious);
        ClearJobs();
    }
}

TEST_F(BluetoothActionsTest, ScanResultsAnswerAJsonArrayInAddressOrder)
{
    auto Request = [&](std::string& sType) {
        char* pAnswer = nullptr;
        int iLength = 0;
        EXPECT_EQ(m_pBluetooth->REQ_ScanResult("", nullptr, "", pAnswer, iLength, sType, nullptr, nullptr), 1);
        std::string sText(pAnswer ? pAnswer : "", size_t(iLength));
        free(pAnswer);
        return sText;
    };
    std::string sType;
    EXPECT_EQ(Request(sType), "[]");
    EXPECT_EQ(sType, "json");

    auto& mapResults = m_pBluetooth->m_pBluetoothDeviceTable->m_mapScanResults;
    mapResults["C4:7C:8D:6A:0B:02"] = "Bulb \"two\"";
    mapResults["0a:00:00:00:00:01"] = "";
    mapResults["C4:7C:8D:6A:0B:01"] = "Meter";
    EXPECT_EQ(Request(sType), "[{\"address\":\"0A:00:00:00:00:01\",\"name\":\"\"},"
                              "{\"address\":\"C4:7C:8D:6A:0B:01\",\"name\":\"Meter\"},"
                              "{\"address\":\"C4:7C:8D:6A:0B:02\",\"name\":\"Bulb \\\"two\\\"\"}]");

    // The action answers the same text as its result argument.
    SetStatus(0);
    hxtest::ActionRequest request(kNetwork, "ScanResults", nullptr);
    HX::UPnPActionWrapper wrapper(request.m_pRequest, nullptr);
    m_pBluetooth->HandleActionRequest(m_pNetworkHubrix, &wrapper, nullptr, nullptr);
    EXPECT_EQ(request.ErrCode(), 0);
    IXML_Document* pResult = UpnpActionRequest_get_ActionResult(request.m_pRequest);
    ASSERT_NE(pResult, nullptr);
    DOMString sXml = ixmlPrintNode(reinterpret_cast<IXML_Node*>(pResult));
    EXPECT_NE(std::string(sXml).find("<Results>[{&quot;address&quot;:&quot;0A:00:00:00:00:01&quot;"), std::string::npos)
        << sXml;
    ixmlFreeDOMString(sXml);
}
}  // namespace
