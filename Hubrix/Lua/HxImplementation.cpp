#include "Lua/HxImplementation.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <upnp/ixml.h>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPAction.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Lua/ImplAction.h"
#include "Lua/ImplService.h"
#include "Lua/LuaInterface.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
IXML_Node* AsXmlNode(void* p)
{
    return static_cast<IXML_Node*>(p);
}

// The text of the first element sName anywhere below pNode (direct children first); null when none.
const char* ImplTextAnywhere(IXML_Node* pNode, const char* sName)
{
    return pNode ? UPnPService::ElementText(JobHandler_Hubrix::GetChildNodeByName(pNode, sName, true)) : nullptr;
}

// The text of the direct child sName of pNode; null when none.
const char* TextOfChild(IXML_Node* pNode, const char* sName)
{
    return pNode ? UPnPService::ElementText(JobHandler_Hubrix::GetChildNodeByName(pNode, sName, false)) : nullptr;
}

int ImplDeviceNum(Device_Hubrix* pDevice)
{
    return pDevice && pDevice->m_pDevice_Basic ? pDevice->m_pDevice_Basic->m_iDevice_Num : 0;
}

// The process's heap end, for the memory line of StartLua.
void* HeapEnd()
{
    return sbrk(0);
}

void* const g_pHeapAtStart = HeapEnd();

// Sets the device's start-up task line: the first call adds the entry (named after the device) and
// keeps its slot in the device's Lua side, later calls replace its text and status. A device
// without Lua side has no line.
void SetStartupTask(JobHandler_Hubrix* pEngine, Device_Hubrix* pDevice, const char* sText, int iStatus)
{
    Device_Interface* pInterface = pDevice ? pDevice->m_pDevice_Interface : nullptr;
    if (!pEngine || !pInterface || !pDevice->m_pDevice_Basic)
        return;
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    hxc* pTasks = pEngine->m_hxc_StartupTasks_getincr();
    if (pInterface->m_iStartupTask >= 0 && pInterface->m_iStartupTask < pTasks->m_iCount)
    {
        free(pTasks->UpdateSlot(pInterface->m_iStartupTask, strdup(sText), iStatus, nullptr, 0));
        return;
    }
    const std::string sName =
        pDevice->m_pDevice_Basic->m_sDescription + "[" + std::to_string(pDevice->m_pDevice_Basic->m_iDevice_Num) + "]";
    char* sCopy = strdup(sText);
    pInterface->m_iStartupTask = pTasks->Assign(sCopy, iStatus, sName.c_str(), false, 0);
    if (pInterface->m_iStartupTask < 0)
        free(sCopy);
}
}  // namespace

HxImplementation::HxImplementation(JobHandler_Hubrix* pJobHandler_Hubrix, const char* sFileName)
    : m_pJobHandler_Hubrix(pJobHandler_Hubrix),
      m_sFileName(sFileName ? sFileName : ""),
      m_hxc_ImplService(pJobHandler_Hubrix ? &pJobHandler_Hubrix->m_mutexVariable : nullptr, false, 5)
{
}

HxImplementation::~HxImplementation()
{
    FreeDocs();
    for (int i = 0; i < m_hxc_ImplService.m_iCount; ++i)
        delete static_cast<ImplService*>(m_hxc_ImplService.m_pPointers[i]);
    m_hxc_ImplService.Free(false);
}

kolder_pthread_mutex_t* HxImplementation::VariableMutex()
{
    return m_pJobHandler_Hubrix ? &m_pJobHandler_Hubrix->m_mutexVariable : nullptr;
}

bool HxImplementation::Parse()
{
    auto* pLog = LoggerWrapper::GetInstance();
    std::string sBuiltinPath;
    uint32_t iSize = 0;
    if (!Device_Hubrix::IsBareName(m_sFileName))
    {
        // The name comes from a description or the user data: it must not reach outside the two
        // description folders.
        pLog->Write(1, "HxImplementation::Parse skipping %s: not a bare file name", m_sFileName.c_str());
        return false;
    }
    char* pText = Device_Hubrix::ReadDeviceFile(m_sFileName, sBuiltinPath, iSize);
    if (!pText)
    {
        if (m_pJobHandler_Hubrix)
            m_pJobHandler_Hubrix->m_sMissingFile_set(sBuiltinPath.c_str());
        pLog->Write(1, "HxImplementation::Parse can't load %s", sBuiltinPath.c_str());
        return false;
    }
    FreeDocs();
    int iResult = 0;
    IXML_Document* pDocument = Device_Hubrix::ParseDeviceText(pText, iResult);
    if (!pDocument)
    {
        pLog->Write(1, "HxImplementation::Parse can't parse xml %s", m_sFileName.c_str());
        return false;
    }
    m_pDocument = pDocument;

    IXML_Element* pActionList = JobHandler_Hubrix::GetChildNodeByName(AsXmlNode(m_pDocument), "actionList", true);
    for (IXML_Node* pNode = pActionList ? ixmlNode_getFirstChild(AsXmlNode(pActionList)) : nullptr; pNode;
         pNode = ixmlNode_getNextSibling(pNode))
    {
        if (ixmlNode_getNodeType(pNode) != eELEMENT_NODE || strcmp(ixmlNode_getNodeName(pNode), "action") != 0)
            continue;
        const char* sServiceId = TextOfChild(pNode, "serviceId");
        const char* sName = TextOfChild(pNode, "name");
        if (!sServiceId || !sName || !m_pJobHandler_Hubrix)
            continue;
        auto* pService = static_cast<UPnPService*>(m_pJobHandler_Hubrix->m_hxc_UPnPService.GetString(sServiceId));
        auto* pAction = pService ? static_cast<UPnPAction*>(pService->m_hxc_UPnPAction.GetString(sName)) : nullptr;
        if (!pAction)
            continue;
        if (ImplService* pImplService = m_hxc_ImplService_Find(pService, true))
            pImplService->ParseAction(pAction, reinterpret_cast<IXML_Element*>(pNode));
    }
    m_bNotParsed = false;
    return true;
}

ImplService* HxImplementation::m_hxc_ImplService_Find(UPnPService* pService, bool bCreate)
{
    if (!pService)
        return nullptr;
    auto* pImplService = static_cast<ImplService*>(m_hxc_ImplService.GetString(pService->m_sServiceId.c_str()));
    if (pImplService || !bCreate)
        return pImplService;
    pImplService = new ImplService(pService, VariableMutex());
    if (m_hxc_ImplService.Assign(pImplService, 0, pService->m_sServiceId.c_str(), false, 0) < 0)
    {
        delete pImplService;
        return nullptr;
    }
    return pImplService;
}

void HxImplementation::GenerateLua(std::string& sCode)
{
    auto* pLog = LoggerWrapper::GetInstance();
    IXML_Node* pRoot = AsXmlNode(m_pDocument);
    // Each piece starts on a line of its own: a plug-in's last line without its newline would
    // otherwise run into the next piece ("end" + "function" ...) and nothing would compile.
    auto EndLine = [&sCode]() {
        if (!sCode.empty() && sCode.back() != '\n')
            sCode += '\n';
    };

    if (const char* sFunctions = ImplTextAnywhere(pRoot, "functions"))
    {
        sCode += sFunctions;
        EndLine();
    }

    if (const char* sFiles = ImplTextAnywhere(pRoot, "files"))
    {
        for (const std::string& sFile : StringUtils::Split(sFiles, ","))
        {
            if (sFile.empty())
                continue;
            if (!Device_Hubrix::IsBareName(sFile))
            {
                pLog->Write(1, "HxImplementation::GenerateLua %s skipping %s: not a bare file name",
                            m_sFileName.c_str(), sFile.c_str());
                continue;
            }
            std::string sBuiltinPath;
            uint32_t iSize = 0;
            // A file found in neither folder is left out; the rest of the code still loads.
            if (char* pText = Device_Hubrix::ReadDeviceFile(sFile, sBuiltinPath, iSize))
            {
                sCode.append(pText, iSize);
                free(pText);
                EndLine();
            }
        }
    }

    for (int i = 0; i < m_hxc_ImplService.m_iCount; ++i)
    {
        auto* pImplService = static_cast<ImplService*>(m_hxc_ImplService.m_pPointers[i]);
        if (!pImplService)
            continue;
        for (int j = 0; j < pImplService->m_hxc_ImplAction.m_iCount; ++j)
            if (auto* pAction = static_cast<ImplAction*>(pImplService->m_hxc_ImplAction.m_pPointers[j]))
                pAction->GenerateLua(sCode);
    }

    if (!pRoot)
        return;
    IXML_Element* pIncoming = JobHandler_Hubrix::GetChildNodeByName(pRoot, "incoming", true);
    const char* sIncoming = pIncoming ? ImplTextAnywhere(AsXmlNode(pIncoming), "lua") : nullptr;
    if (sIncoming && sIncoming[0])
    {
        m_bHasIncoming = true;
        sCode += "function hx_incoming(hxl_device,hxl_data)\n";
        sCode += sIncoming;
        sCode += "\nend\n";
    }

    if (IXML_Element* pSettings = JobHandler_Hubrix::GetChildNodeByName(pRoot, "settings", true))
    {
        if (const char* sProtocol = TextOfChild(AsXmlNode(pSettings), "protocol"))
            m_sProtocol = sProtocol;
        if (const char* sPort = TextOfChild(AsXmlNode(pSettings), "ioPort"))
            m_iIOPort = atoi(sPort);
    }
    if (const char* sStartup = ImplTextAnywhere(pRoot, "startup"))
        m_sStartupFunction = sStartup;
}

void HxImplementation::FreeDocs()
{
    if (m_pDocument)
        ixmlDocument_free(m_pDocument);
    m_pDocument = nullptr;
}

bool HxImplementation::StartLua(Device_Hubrix* pDevice, LuaInterface* pLua)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iDevice = ImplDeviceNum(pDevice);
    if (m_bNotParsed || !pDevice || !pDevice->m_pDevice_Basic)
    {
        pLog->Write(1, "HxImplementation::StartLua skipping device %d implementation valid %d", iDevice,
                    m_bNotParsed ? 0 : 1);
        return false;
    }
    void* pHeap = HeapEnd();
    pLog->Write(25, "lua impl before %d start pMem %p/%d diff: %d", iDevice, pHeap,
                int(reinterpret_cast<intptr_t>(pHeap)),
                int(static_cast<char*>(pHeap) - static_cast<char*>(g_pHeapAtStart)));

    Device_Basic* pBasic = pDevice->m_pDevice_Basic;
    std::string sHost;
    int iPort = 0;
    {
        auto pLock = LockVariable(m_pJobHandler_Hubrix, __FILE__, __LINE__);
        const int iIODevice = pBasic->GetVariable_int(kHaDevice, "IODevice", 0);
        if (iIODevice)
        {
            // Serial equipment is reached through a network serial-port device: its address, and
            // the port this device's IOPort variable names.
            UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
            Device_Basic* pIODevice = pUserData ? pUserData->m_hxc_Device_Basic_Find(iIODevice) : nullptr;
            if (pIODevice)
                sHost = pIODevice->m_sIP_get(false);
            iPort = pIODevice ? pIODevice->GetVariable_int(kHaDevice, "IOPort", 0) : 0;
        }
        else
            sHost = pBasic->m_sIP_get(false);
    }
    if (!m_sProtocol.empty())
        pDevice->m_sProtocol = m_sProtocol;
    if (iPort == 0)
        iPort = m_iIOPort;

    pLog->Write(25, "HxImplementation::StartLua device: %d file:%s startup:%s pLuaInterface: %p ip: %s port %d protocol: %s",
                iDevice, m_sFileName.c_str(), m_sStartupFunction.c_str(), static_cast<void*>(pLua), sHost.c_str(),
                iPort, m_sProtocol.c_str());

    if (!sHost.empty() && iPort && m_pJobHandler_Hubrix)
    {
        {
            KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
            hxc& ports = m_pJobHandler_Hubrix->m_hxc_IOPort_InUse;
            for (int i = 0; i < ports.m_iCount; ++i)
            {
                auto* pOther = static_cast<Device_Hubrix*>(ports.m_pPointers[i]);
                if (!pOther || pOther == pDevice || ports.m_piKeys[i] != iPort || !ports.m_pszNames[i] ||
                    sHost != ports.m_pszNames[i])
                    continue;
                pLog->Write(1, "HxImplementation::StartLua device %d is using io %s:%d already used by %d", iDevice,
                            sHost.c_str(), iPort, ImplDeviceNum(pOther));
                return false;
            }
            ports.Assign(pDevice, iPort, sHost.c_str(), false, 0);
        }
        SetStartupTask(m_pJobHandler_Hubrix, pDevice, "Opening IO Port", 0);
        if (!pDevice->StartIOPort(iDevice, sHost.c_str(), iPort))
        {
            SetStartupTask(m_pJobHandler_Hubrix, pDevice, "Failed to open IO Port", 2);
            pLog->Write(1, "HxImplementation::StartLua %d %s failed to open port %s:%d", iDevice, m_sFileName.c_str(),
                        sHost.c_str(), iPort);
            return false;
        }
    }

    if (!m_sStartupFunction.empty() && pLua)
    {
        SetStartupTask(m_pJobHandler_Hubrix, pDevice, "Running Lua Startup", 0);
        pLog->Write(25, "HxImplementation::StartLua running startup code for %d %s", iDevice,
                    m_sStartupFunction.c_str());
        Device_Interface* pInterface = pDevice->m_pDevice_Interface;
        const int iResult = pLua->CallFunction_Startup(m_sStartupFunction.c_str(), pDevice,
                                                       pInterface ? pInterface->m_iStartupTask : -1);
        if (iResult != 0)
        {
            pLog->Write(1, "HxImplementation::StartLua running startup code for %d %s failed", iDevice,
                        m_sStartupFunction.c_str());
            if (!pLua->m_bStartupTaskSet)
                SetStartupTask(m_pJobHandler_Hubrix, pDevice, "Startup Lua Failed", 2);
            return false;
        }
    }
    return true;
}
}  // namespace HX
