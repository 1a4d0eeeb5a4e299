// The implementation tests' fixture: the Lua fixture's engine and device 12, plus one parsed
// service description ("urn:x:serviceId:Test1", file S_Test.xml) with a few actions, implementation
// files written into the two description folders, and the generated Lua of device 12 loaded into a
// real Lua state that becomes device 12's Lua side.
#ifndef HUBRIX_LUA_TESTS_IMPLTESTFIXTURE_H
#define HUBRIX_LUA_TESTS_IMPLTESTFIXTURE_H

#include <stdlib.h>
#include <unistd.h>
#include <upnp/ixml.h>

#include <fstream>
#include <string>
#include <vector>

#include "Devices/UPnPService.h"
#include "KolderLock.h"
#include "Lua/HxImplementation.h"
#include "Lua/tests/LuaTestFixture.h"

namespace impltest
{
inline constexpr char kServiceId[] = "urn:x:serviceId:Test1";

class ImplTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        FileUtils::MakeDir("/etc/vesk-hx");
        FileUtils::MakeDir("/etc/vesk-hxdl");
        m_pService = AddService(kServiceId, "S_Test.xml", {"Go", "Stop", "Wait", "Only", "Ir", "Probe"});
        ASSERT_NE(m_pService, nullptr);
    }

    // A parsed service description with actions of these names (each with one argument "A"),
    // registered with the engine, which owns it.
    HX::UPnPService* AddService(const std::string& sServiceId, const std::string& sSCPDURL,
                                const std::vector<std::string>& actions)
    {
        const std::string sElement = "<service><serviceType>urn:x:service:Test:1</serviceType><serviceId>" +
                                     sServiceId + "</serviceId><SCPDURL>" + sSCPDURL + "</SCPDURL></service>";
        std::string sScpd = "<scpd><actionList>";
        for (const std::string& s : actions)
            sScpd += "<action><name>" + s +
                     "</name><argumentList><argument><name>A</name><direction>in</direction>"
                     "<relatedStateVariable>V</relatedStateVariable></argument></argumentList></action>";
        sScpd += "</actionList><serviceStateTable><stateVariable><name>V</name><dataType>string</dataType>"
                 "</stateVariable></serviceStateTable></scpd>";
        IXML_Document* pElementDoc = nullptr;
        IXML_Document* pScpd = nullptr;
        if (ixmlParseBufferEx(sElement.c_str(), &pElementDoc) != IXML_SUCCESS ||
            ixmlParseBufferEx(sScpd.c_str(), &pScpd) != IXML_SUCCESS)
            return nullptr;
        auto* pRoot = reinterpret_cast<IXML_Node*>(pElementDoc);
        auto Child = [&](const char* s) { return HX::JobHandler_Hubrix::GetChildNodeByName(pRoot, s, true); };
        auto* pService =
            new HX::UPnPService(m_pEngine.get(), Child("serviceType"), Child("serviceId"), Child("SCPDURL"), pScpd);
        ixmlDocument_free(pElementDoc);
        pService->Parse();
        pService->FreeDoc();
        m_pEngine->m_hxc_UPnPService.Assign(pService, 0, sServiceId.c_str(), false, 0);
        return pService;
    }

public:
    // One action record of an implementation file.
    static std::string Action(const std::string& sName, const std::string& sInner,
                              const std::string& sServiceId = kServiceId)
    {
        return "<action><serviceId>" + sServiceId + "</serviceId><name>" + sName + "</name>" + sInner + "</action>";
    }

    // An implementation file around sBody; sActions go into its actionList.
    static std::string ImplFile(const std::string& sBody, const std::string& sActions)
    {
        return "<?xml version=\"1.0\"?>\n<implementation>" + sBody + "<actionList>" + sActions +
               "</actionList></implementation>\n";
    }

protected:
    // Writes a file into the built-in folder (or the download folder), plain or as ".lzo".
    static void WriteFile(const std::string& sName, const std::string& sText, bool bDownload = false,
                          bool bLzo = false)
    {
        const std::string sPath = std::string(bDownload ? "/etc/vesk-hxdl/" : "/etc/vesk-hx/") + sName;
        if (bLzo)
            ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile(sPath + ".lzo", sText.data(), unsigned(sText.size())));
        else
            ASSERT_TRUE(FileUtils::WriteTextFile(sPath, sText));
    }

    // The registered implementation of the file sName.
    HX::HxImplementation* Impl(const std::string& sName)
    {
        return m_pEngine->m_hxc_HxImplementation_Find(sName.c_str(), true);
    }

    // The generated Lua of pImpl.
    static std::string Generate(HX::HxImplementation* pImpl)
    {
        std::string s;
        pImpl->GenerateLua(s);
        return s;
    }

    // True when the Lua compiler accepts sCode.
    bool LuacAccepts(const std::string& sCode)
    {
        const std::string sPath = m_sDir + "/generated.lua";
        std::ofstream(sPath) << sCode;
        const std::string sCommand = "luac5.1 -p -o /dev/null '" + sPath + "' 2>/dev/null";
        const bool bOk = system(sCommand.c_str()) == 0;
        unlink(sPath.c_str());
        return bOk;
    }

    // Makes device 12's Lua side a new state of its own and loads sCode into it; false when the code
    // does not compile or its chunk fails.
    bool InstallLua(const std::string& sCode)
    {
        delete m_pInterface12->m_pLuaInterface;
        m_pInterface12->m_pLuaInterface = Make(true).release();
        return m_pInterface12->m_pLuaInterface->RunCode(sCode.c_str());
    }

    // A Lua expression evaluated in device 12's state, holding its "Lua" mutex as the engine's
    // threads do.
    std::string Eval12(const std::string& sExpression)
    {
        HX::LuaInterface* pLua = m_pInterface12->m_pLuaInterface;
        KolderLock lock(&pLua->m_mutexLua, __FILE__, __LINE__);
        return Eval(*pLua, sExpression);
    }

    // Prefix of the generated function names of the test service.
    std::string Prefix() const { return m_pService->m_sLuaPrefix; }

    HX::UPnPService* m_pService = nullptr;  // owned by the engine
};
}  // namespace impltest

using impltest::ImplTest;

#endif
