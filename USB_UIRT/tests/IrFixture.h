// The infrared tests' fixture: the implementation fixture's engine, with device 4 made an IR device
// (category 15, "Codeset" 1200), a service description "urn:x:serviceId:Av1" whose actions codeset
// files name, and the local HTTPS server (tests/plugin_server.py) as the alternate codeset and
// plug-in server behind a dead primary one. The server's table holds compressed files made with the
// project's own LZO writer.
#ifndef USB_UIRT_TESTS_IRFIXTURE_H
#define USB_UIRT_TESTS_IRFIXTURE_H

#include <json-c/json.h>
#include <modp_b64.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LZO.h"
#include "StringUtils.h"
#include "Lua/tests/ImplTestFixture.h"
#include "Lua/tests/PluginServer.h"
#include "UserData/tests/EngineOnUserData.h"
#include "Devices/MultiCodeIr.h"

namespace irtest
{
inline constexpr char kIrDevice[] = "urn:domovia-com:serviceId:IrDevice1";
inline constexpr char kAv[] = "urn:x:serviceId:Av1";

// One action of a codeset implementation file.
struct IrCode
{
    int iButton;
    std::string sIr;
    std::string sToggle;  // "" for none
    std::string sExtra;   // more elements of the action (e.g. Lua)
};

class IrTest : public impltest::ImplTest
{
protected:
    void SetUp() override
    {
        ImplTest::SetUp();
        ASSERT_TRUE(hxtest::PreparePluginServer(m_sDir));
        ASSERT_TRUE(FileUtils::WriteTextFile("/etc/vesk/vesk.conf", "CA_FILE=/etc/vesk/ca.pem\n"));
        ASSERT_TRUE(hxtest::StartPluginServer(m_server, m_sDir));
        const std::string sAlternate = "127.0.0.1:" + std::to_string(m_server.Port());
        m_pEngine->m_sCodesetServer = m_pEngine->m_sPluginServer = "127.0.0.1:1";
        m_pEngine->m_sCodesetServer2 = m_pEngine->m_sPluginServer2 = sAlternate;
        ASSERT_NE(AddService(kAv, "S_Av.xml", {"B1", "B2", "B3", "B5", "B6", "B7", "B8", "B12", "B13"}), nullptr);
        m_pIr = m_pUserData->m_hxc_Device_Basic_Find(4);
        ASSERT_NE(m_pIr, nullptr);
        m_pIr->m_iCategory_Num = 15;
        m_pIr->SetVariable(kIrDevice, "Codeset", "1200");
        m_pEngine->m_cIrToggle = 0;
    }

    void TearDown() override
    {
        // Multi-code records still waiting for their alarm belong to the test.
        if (m_pEngine)
        {
            KolderLock lock(&m_pEngine->m_pAlarmManager->m_AlarmMutex);
            for (HX::AlarmInfo& info : m_pEngine->m_pAlarmManager->m_listAlarmInfo)
                if (info.m_iType == HX::JobHandler_Hubrix::ALARM_MULTI_IR)
                    delete static_cast<HX::MultiCodeIr*>(info.m_pData);
        }
        if (m_pEngine)
            hxtest::DropPendingAlarms(m_pEngine->m_pAlarmManager);
        m_server.Stop();
        ImplTest::TearDown();
    }

    // The container of the project's ".lzo" files around sText, as base64 for the server's table.
    static std::string PackedBase64(const std::string& sText)
    {
        unsigned long iLength = 0;
        unsigned char* p = LZO::Compress(reinterpret_cast<unsigned char*>(const_cast<char*>(sText.data())),
                                         sText.size(), &iLength);
        std::string s(modp_b64_encode_len(iLength), '\0');
        s.resize(modp_b64_encode(&s[0], reinterpret_cast<const char*>(p), iLength));
        free(p);
        return s;
    }

public:
    // A codeset implementation file with these codes, all of service Av1 ("B" + button).
    static std::string CodesetFile(const std::vector<IrCode>& codes, const std::string& sBody = "")
    {
        std::string sActions;
        for (const IrCode& c : codes)
            sActions += Action("B" + std::to_string(c.iButton),
                               "<ir>" + c.sIr + "</ir>" + (c.sToggle.empty() ? "" : "<irtoggle>" + c.sToggle + "</irtoggle>") +
                                   "<button>" + std::to_string(c.iButton) + "</button>" + c.sExtra,
                               kAv);
        return ImplFile(sBody, sActions);
    }

protected:
    // What the server answers: path to text (served packed with sPacked) or to a raw body.
    void Serve(const std::map<std::string, std::string>& packed, const std::map<std::string, std::string>& raw = {})
    {
        json_object* pTable = json_object_new_object();
        for (const auto& [sPath, sText] : packed)
        {
            json_object* pBody = json_object_new_object();
            json_object_object_add(pBody, "base64", json_object_new_string(PackedBase64(sText).c_str()));
            json_object_object_add(pTable, sPath.c_str(), pBody);
        }
        for (const auto& [sPath, sText] : raw)
            json_object_object_add(pTable, sPath.c_str(), json_object_new_string(sText.c_str()));
        std::ofstream(m_sDir + "/srv/table.json") << json_object_to_json_string(pTable);
        json_object_put(pTable);
    }

    // The paths the server was asked for that begin with sPrefix.
    std::vector<std::string> Requests(const std::string& sPrefix)
    {
        return hxtest::RecordedPaths(m_sDir + "/srv/record.jsonl", sPrefix);
    }

    // Gives device 4 this "ir" array (JSON text).
    void SetOverrides(const std::string& sJson)
    {
        json_object_object_add(m_pIr->m_pJson_UserData, "ir", json_tokener_parse(sJson.c_str()));
    }

    // FetchIrCode's text, "(null)" when there is none.
    std::string Code(int iDevice, int iCodeset, int iButton, bool bUseDeviceCodes)
    {
        std::string s;
        return m_pEngine->FetchIrCodeCopy(iDevice, iCodeset, iButton, bUseDeviceCodes, s) ? s : "(null)";
    }

    // The answer of the request "ir" with these parameters ("name=value&..."; no decoding).
    std::string Ir(const std::string& sQuery)
    {
        HX::hxc parameters(nullptr, false, 5);
        for (const std::string& sPair : StringUtils::Split(sQuery, "&", true))
        {
            const size_t i = sPair.find('=');
            parameters.Assign(strdup(sPair.substr(i + 1).c_str()), 0, sPair.substr(0, i).c_str(), false, 0);
        }
        char* pAnswer = nullptr;
        int iLength = 0;
        std::string sType;
        EXPECT_EQ(m_pEngine->REQ_IR(sQuery.c_str(), &parameters, "", pAnswer, iLength, sType), 1);
        std::string s = pAnswer ? std::string(pAnswer, size_t(iLength)) : "(none)";
        free(pAnswer);
        parameters.Free(true);
        return s;
    }

    // Takes the first pending alarm of the type out of the (stopped) manager: its delay in
    // seconds and its data; -1 and null when none.
    std::pair<long, void*> TakeAlarm(int iType)
    {
        const long iDelay = hxtest::PendingAlarmDelay(m_pEngine->m_pAlarmManager, iType);
        KolderLock lock(&m_pEngine->m_pAlarmManager->m_AlarmMutex);
        auto& alarms = m_pEngine->m_pAlarmManager->m_listAlarmInfo;
        for (auto it = alarms.begin(); it != alarms.end(); ++it)
            if (it->m_iType == iType)
            {
                void* p = it->m_pData;
                alarms.erase(it);
                return {iDelay, p};
            }
        return {-1, nullptr};
    }

    hxtest::LocalHttpServer m_server;
    HX::Device_Basic* m_pIr = nullptr;  // device 4
};
}  // namespace irtest

#endif
