// The lock tests' fixture: a door lock node (device 5, node 4) made by the factory on the node
// fixture, with the engine's alarm manager behind its network manager, and its user codes.
#ifndef ZWAVE_TESTS_ZWAVEDOORLOCKFIXTURE_H
#define ZWAVE_TESTS_ZWAVEDOORLOCKFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

namespace zwtest
{
const char kDoorLock[] = "urn:domovia-com:serviceId:DoorLock1";

class ZWaveDoorlockTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes("[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0},"
                   "{\"id\":5,\"name\":\"Door\",\"id_parent\":1,\"altid\":\"4\",\"device_file\":\"D_DoorLock1.xml\"}]");
        m_pLock = Node(5, 4, 0x40, 0x03);
        ASSERT_STREQ(m_pLock->GetClassName(), "ZWaveDoorlock");
        // Alarms posted by the lock (65) wait in the engine's alarm manager.
        m_pManager->m_pJobHandler_Hubrix = m_pEngine.get();
    }
    void TearDown() override
    {
        if (m_pManager)
            m_pManager->m_pJobHandler_Hubrix = nullptr;
        m_pLock.reset();
        ZWaveNodeTest::TearDown();
    }

    bool Report(const std::vector<uint8_t>& command)
    {
        std::vector<uint8_t> v = {0x00, 4, uint8_t(command.size())};
        v.insert(v.end(), command.begin(), command.end());
        HX::ZW_ApplicationCommandHandler frame(m_pManager.get(), "test", 0, 0x04, v.data(), unsigned(v.size()));
        frame.m_pZWaveNode = m_pLock.get();
        if (command[0] == 0x62)
            return m_pLock->HandlePollUpdate_LockReport(&frame);
        if (command[0] == 0x6F)
            return m_pLock->HandlePollUpdate_EntryControlNotification(&frame);
        return m_pLock->HandlePollUpdate(&frame, nullptr);
    }
    std::string Lock(const char* sVariable, const char* sService = kDoorLock) { return Get(5, sVariable, sService); }

    // The lock's SetTarget (sService DoorLock1) or ToggleState (HaDevice1): the commands as
    // "62 01 xx name", the job text, or the error.
    std::string Act(const char* sAction, const char* sArguments)
    {
        const char* sService = std::string(sAction) == "SetTarget" ? kDoorLock : kHaDevice;
        hxtest::ActionRequest request(sService, sAction, hxtest::ActionRequest::Document(sAction, sService, sArguments).c_str());
        HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
        HX::NodeCommandList list;
        HX::ZWaveNode::ActionJobText().clear();
        const bool bResult = std::string(sAction) == "SetTarget"
                                 ? m_pLock->ReceivedMessage_SetDoorLockTarget(&action, list)
                                 : m_pLock->ReceivedMessage_ToggleState(&action, list);
        if (!bResult)
            return std::to_string(request.ErrCode()) + " " + request.ErrStr();
        std::string s;
        for (auto& pair : list)
        {
            char b[64];
            snprintf(b, sizeof(b), "%02X %02X %02X %s ", pair.second->m_cCommandClass, pair.second->m_cCommand,
                     pair.second->m_cData[0], pair.second->m_sName.c_str());
            s += b;
            const HX::ZWaveNode_JobCallBack* pCb = pair.second->m_pZWaveNode_JobCallBack;
            EXPECT_TRUE(pCb && pCb->m_eCallBackType == HX::ZWaveNode_JobCallBack::cbt_PollAfterwards);
            delete pair.second;
        }
        return s + HX::ZWaveNode::ActionJobText();
    }

    std::unique_ptr<HX::ZWaveNode> m_pLock;
};

class ZWaveUserCodesTest : public ZWaveDoorlockTest
{
protected:
    // A code of the lock's table in slot cSlot.
    HX::UserCodeInfo* Code(uint8_t cSlot, HX::UserCodeInfo::CodeActive eState, const char* sPin, const char* sName)
    {
        auto* p = new HX::UserCodeInfo(m_pLock.get(), cSlot, eState, sPin, sName, false, 1);
        p->m_sAdded = "2015-03-01 10:00:00";
        m_pLock->m_mapUserCodeInfo[cSlot] = p;
        return p;
    }

    // A command as "63 01 05 01 ..." (class, command, parameters).
    static std::string Hex(const HX::ZWaveCommand* pCommand)
    {
        std::string s;
        char b[4];
        std::vector<uint8_t> v = {pCommand->m_cCommandClass, pCommand->m_cCommand};
        v.insert(v.end(), pCommand->m_cData, pCommand->m_cData + pCommand->m_cLength);
        for (uint8_t c : v)
        {
            snprintf(b, sizeof(b), "%02X", c);
            s += (s.empty() ? "" : " ") + std::string(b);
        }
        return s;
    }

    // From now on each queued send job is recorded as "name: bytes" in m_vectSent.
    void RecordSends()
    {
        m_pManager->m_pInspect = [this](nsJobHandler::Job* pJob) {
            if (auto* pSend = dynamic_cast<HX::ZWJob_SendData*>(pJob))
                m_vectSent.push_back(pSend->m_sName + ": " + Hex(pSend->m_pZWaveCommand));
        };
    }

    // Runs a DoorLock1 action on the lock: "-911 text" when refused, else the commands it listed
    // ("bytes name" each, then "| job text"), their records kept in m_vectRecords (type value1
    // value2) and the answer's "UserCode"/"slotID" in m_sAnswer.
    std::string Do(const char* sAction, const std::string& sArguments)
    {
        hxtest::ActionRequest request(kDoorLock, sAction,
                                      hxtest::ActionRequest::Document(sAction, kDoorLock, sArguments).c_str());
        HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
        HX::NodeCommandList list;
        HX::ZWaveNode::ActionJobText().clear();
        const std::string s = sAction;
        bool bResult = false;
        if (s == "SetPin")
            bResult = m_pLock->ReceivedMessage_SetDoorLockPin(&action, list);
        else if (s == "ClearPin")
            bResult = m_pLock->ReceivedMessage_ClearDoorLockPin(&action, list);
        else if (s == "SetPinValidityWeekly")
            bResult = m_pLock->ReceivedMessage_SetPinValidity_Week(&action, list);
        else if (s == "SetPinValidityDate")
            bResult = m_pLock->ReceivedMessage_SetPinValidity_Date(&action, list);
        else if (s == "ClearPinValidity")
            bResult = m_pLock->ReceivedMessage_ClearPinValidity(&action, list);
        m_sAnswer.clear();
        if (IXML_Document* pResult = UpnpActionRequest_get_ActionResult(request.m_pRequest))
        {
            DOMString sXml = ixmlPrintNode(&pResult->n);
            m_sAnswer = sXml ? sXml : "";
            ixmlFreeDOMString(sXml);
        }
        std::string out;
        m_vectRecords.clear();
        for (auto& pair : list)
        {
            out += Hex(pair.second) + " " + pair.second->m_sName + " ";
            if (const HX::ZWaveNode_JobCallBack* p = pair.second->m_pZWaveNode_JobCallBack)
                m_vectRecords.push_back(std::to_string(int(p->m_eCallBackType)) + " " + std::to_string(p->m_iValue1) +
                                        " " + std::to_string(p->m_iValue2) + (p->m_pJson ? " json" : ""));
            delete pair.second;
        }
        if (!bResult)
            return (out.empty() ? "" : "LISTED " + out) + std::to_string(request.ErrCode()) + " " + request.ErrStr();
        return out + "| " + HX::ZWaveNode::ActionJobText();
    }

    std::vector<std::string> m_vectSent;
    std::vector<std::string> m_vectRecords;
    std::string m_sAnswer;
};

}  // namespace zwtest

#endif
