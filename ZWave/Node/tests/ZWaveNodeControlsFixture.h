// The fixture of the node control tests: the network device, a remote (device 7) and an actuator
// (device 8) for nodes made by the factory, a report as the link hands it over, and an action run
// through one of a node's action operations with what that handed to the send jobs.
#ifndef ZWAVE_NODE_TESTS_ZWAVENODECONTROLSFIXTURE_H
#define ZWAVE_NODE_TESTS_ZWAVENODECONTROLSFIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/tests/ZWaveNodeFixture.h"

// Several test sources share the fixture: a named namespace, so that its suite has a single
// fixture class in the program.
namespace zwnodetest
{
// The network device 1, a remote (device 7) and an actuator (device 8).
const char kDevices[] =
    "[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,\"device_file\":\"D_ZWaveNetwork.xml\"},"
    "{\"id\":7,\"name\":\"Remote\",\"id_parent\":1,\"altid\":\"7\",\"device_file\":\"D_SceneController1.xml\"},"
    "{\"id\":8,\"name\":\"Actuator\",\"id_parent\":1,\"altid\":\"8\",\"device_file\":\"D_WindowCovering1.xml\"}]";

// "cc cc dd dd ..." in upper-case hexadecimal.
inline std::string Bytes(const HX::ZWaveCommand* p)
{
    std::vector<uint8_t> vect = {p->m_cCommandClass, p->m_cCommand};
    vect.insert(vect.end(), p->m_cData, p->m_cData + p->m_cLength);
    std::string s;
    char ac[4];
    for (uint8_t c : vect)
    {
        snprintf(ac, sizeof(ac), "%02X", c);
        s += (s.empty() ? "" : " ") + std::string(ac);
    }
    return s;
}

// What an action operation produced: each command's bytes and name, its record, the job text.
struct Outcome
{
    bool bResult = false;
    std::vector<std::string> vectBytes;
    std::vector<std::string> vectNames;
    std::string sCallback;  // "service variable value" of the first command's record
    std::string sJobText;
    int iErrCode = 0;
    std::string sErrStr;
    int iRequeue = 0;  // commands kept for a sleeping node's wake-up
    std::string Wire() const
    {
        std::string s;
        for (const std::string& b : vectBytes)
            s += (s.empty() ? "" : " | ") + b;
        return s;
    }
};

class ZWaveNodeControlsTest : public zwtest::ZWaveNodeTest
{
protected:
    void SetUp() override
    {
        ZWaveNodeTest::SetUp();
        BuildNodes(kDevices);
    }

    // The remote: a controller of the factory (generic 0x01), maker as given.
    std::unique_ptr<HX::ZWaveNode> Remote(int iManufacturer = 0, int iProductType = 0, uint8_t cGroups = 0)
    {
        auto p = Node(7, 7, 0x01, 0x01);
        p->m_iManufacturer = iManufacturer;
        p->m_iProductType = iProductType;
        p->m_cAssociationGroupings = cGroups;
        return p;
    }

    // The command as the link hands it over: class, command, then the parameter bytes.
    std::unique_ptr<HX::ZW_ApplicationCommandHandler> Cmd(const std::vector<uint8_t>& vectCommand, HX::ZWaveNode* pNode)
    {
        std::vector<uint8_t> vect = {0x00, pNode->m_cNodeID, uint8_t(vectCommand.size())};
        vect.insert(vect.end(), vectCommand.begin(), vectCommand.end());
        auto p = std::make_unique<HX::ZW_ApplicationCommandHandler>(m_pManager.get(), "test", 0, 0x04, vect.data(),
                                                                    unsigned(vect.size()));
        p->m_pZWaveNode = pNode;
        return p;
    }

    // Runs one action operation of pNode on an action of sService/sAction with the arguments
    // (pairs of name and value) and frees the commands after reading them.
    template <typename F>
    Outcome Act(HX::ZWaveNode* pNode, const char* sService, const char* sAction,
                const std::vector<std::pair<std::string, std::string>>& vectArguments, F operation)
    {
        std::string sArguments;
        for (const auto& arg : vectArguments)
            sArguments += "<" + arg.first + ">" + arg.second + "</" + arg.first + ">";
        hxtest::ActionRequest request(sService, sAction,
                                      hxtest::ActionRequest::Document(sAction, sService, sArguments).c_str());
        HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
        HX::NodeCommandList list;
        HX::ZWaveNode::ActionJobText().clear();
        Outcome out;
        out.bResult = operation(pNode, &action, list);
        out.sJobText = HX::ZWaveNode::ActionJobText();
        for (auto& pair : list)
        {
            EXPECT_EQ(pair.first, pNode);
            out.vectBytes.push_back(Bytes(pair.second));
            out.vectNames.push_back(pair.second->m_sName);
            out.iRequeue += pair.second->m_bRequeueOnFailure ? 1 : 0;
            if (const HX::ZWaveNode_JobCallBack* pCb = pair.second->m_pZWaveNode_JobCallBack)
            {
                EXPECT_EQ(pCb->m_eCallBackType, HX::ZWaveNode_JobCallBack::cbt_UpdateVariableState);
                if (out.sCallback.empty())
                    out.sCallback = pCb->m_sText1 + " " + pCb->m_sText2 + " " + pCb->m_sText3;
            }
            delete pair.second;
        }
        out.iErrCode = request.ErrCode();
        out.sErrStr = request.ErrStr();
        return out;
    }
};
}  // namespace zwnodetest

#endif
