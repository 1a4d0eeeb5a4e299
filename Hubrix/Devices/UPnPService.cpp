#include "Devices/IxmlNodeOf.h"
#include "Devices/UPnPService.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <upnp/ixml.h>

#include "Devices/UPnPAction.h"
#include "Devices/UPnPVariable.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace HX
{
namespace
{
kolder_pthread_mutex_t* EngineVariableMutex(JobHandler_Hubrix* pJobHandler)
{
    return pJobHandler ? &pJobHandler->m_mutexVariable : nullptr;
}

// The direct child element sName of pParent, or null.
IXML_Element* Child(IXML_Node* pParent, const char* sName)
{
    return JobHandler_Hubrix::GetChildNodeByName(pParent, sName, false);
}
}  // namespace

UPnPService::UPnPService(JobHandler_Hubrix* pJobHandler, _IXML_Element* pServiceType, _IXML_Element* pServiceId,
                         _IXML_Element* pSCPDURL, _IXML_Document* pDocument)
    : m_pDocument(pDocument),
      m_pJobHandler(pJobHandler),
      m_hxc_UPnPAction(EngineVariableMutex(pJobHandler), false, 5),
      m_hxc_UPnPVariable(EngineVariableMutex(pJobHandler), false, 5)
{
    if (const char* s = ElementText(pServiceType))
        m_sServiceType = s;
    if (const char* s = ElementText(pServiceId))
        m_sServiceId = s;
    if (const char* s = ElementText(pSCPDURL))
        m_sSCPDURL = s;
    m_sLuaPrefix = MakeLuaPrefix(m_sSCPDURL, m_sServiceId);
}

UPnPService::~UPnPService()
{
    LoggerWrapper::GetInstance()->Write(10, "UPnPService::~UPnPService %p", static_cast<void*>(this));
    FreeDoc();
    for (int i = 0; i < m_hxc_UPnPAction.m_iCount; ++i)
        delete static_cast<UPnPAction*>(m_hxc_UPnPAction.m_pPointers[i]);
    m_hxc_UPnPAction.Free(false);
    for (int i = 0; i < m_hxc_UPnPVariable.m_iCount; ++i)
        delete static_cast<UPnPVariable*>(m_hxc_UPnPVariable.m_pPointers[i]);
    m_hxc_UPnPVariable.Free(false);
}

std::string UPnPService::MakeLuaPrefix(const std::string& sSCPDURL, const std::string& sServiceId)
{
    if (sSCPDURL.empty())
        return std::string();
    const size_t iColon = sServiceId.rfind(':');
    const std::string sIdPart = iColon == std::string::npos ? sServiceId : sServiceId.substr(iColon + 1);
    std::string sPrefix = StringUtils::AZ09Only(FileUtils::FileWithoutExtension(sSCPDURL), false, false);
    // Lua names cannot begin with a digit.
    if (!sPrefix.empty() && isdigit(static_cast<unsigned char>(sPrefix[0])))
        sPrefix.insert(0, "s");
    if (!sIdPart.empty())
        sPrefix += "_" + sIdPart;
    return sPrefix;
}

const char* UPnPService::ElementText(_IXML_Element* pElement)
{
    IXML_Node* pChild = pElement ? ixmlNode_getFirstChild(AsNode(pElement)) : nullptr;
    if (!pChild || ixmlNode_getNodeType(pChild) != eTEXT_NODE)
        return nullptr;
    return ixmlNode_getNodeValue(pChild);
}

_IXML_Node* UPnPService::DocumentNode()
{
    return reinterpret_cast<IXML_Node*>(m_pDocument);
}

int UPnPService::Parse()
{
    ParseActionList();
    ParseStateTable();
    return 1;
}

int UPnPService::ParseActionList()
{
    IXML_Element* pList = JobHandler_Hubrix::GetChildNodeByName(DocumentNode(), "actionList", true);
    if (!pList)
        return 0;
    for (IXML_Node* pNode = ixmlNode_getFirstChild(AsNode(pList)); pNode; pNode = ixmlNode_getNextSibling(pNode))
    {
        // Comments and stray text between the actions are not actions.
        if (ixmlNode_getNodeType(pNode) != eELEMENT_NODE)
            continue;
        IXML_Element* pName = Child(pNode, "name");
        const char* sName = ElementText(pName);
        if (!sName)
        {
            LoggerWrapper::GetInstance()->Write(1, "UPnPService::ParseActionList can't find name");
            return 0;
        }
        auto* pAction = new UPnPAction(this, reinterpret_cast<IXML_Element*>(pNode), pName, Child(pNode, "argumentList"));
        if (m_hxc_UPnPAction.Assign(pAction, 0, sName, false, 0) < 0)
            delete pAction;
    }
    return 1;
}

int UPnPService::ParseStateTable()
{
    IXML_Element* pTable = JobHandler_Hubrix::GetChildNodeByName(DocumentNode(), "serviceStateTable", true);
    if (!pTable)
        return 0;
    for (IXML_Node* pNode = ixmlNode_getFirstChild(AsNode(pTable)); pNode; pNode = ixmlNode_getNextSibling(pNode))
    {
        if (ixmlNode_getNodeType(pNode) != eELEMENT_NODE)
            continue;
        IXML_Element* pName = Child(pNode, "name");
        IXML_Element* pDataType = Child(pNode, "dataType");
        const char* sName = ElementText(pName);
        if (!sName || !ElementText(pDataType))
        {
            LoggerWrapper::GetInstance()->Write(1, "UPnPAction_Send::ParseState can't find name");
            return 0;
        }
        // A default counts only when the file asks for it with setDefaultValue.
        IXML_Element* pDefault = Child(pNode, "setDefaultValue") ? Child(pNode, "defaultValue") : nullptr;
        const char* sSeverity = ElementText(Child(pNode, "logSeverity"));
        IXML_Node* pRepeats = JobHandler_Hubrix::GetChildAttrByName(pNode, "allowRepeats", false);
        const char* sRepeats = pRepeats ? ixmlNode_getNodeValue(pRepeats) : nullptr;
        auto* pVariable = new UPnPVariable(this, reinterpret_cast<IXML_Element*>(pNode), pName, pDataType, pDefault,
                                           ElementText(Child(pNode, "logCode")), ElementText(Child(pNode, "shortCode")),
                                           sRepeats && strcmp(sRepeats, "yes") == 0,
                                           static_cast<uint8_t>(sSeverity ? atoi(sSeverity) : 0),
                                           ElementText(Child(pNode, "logIcon")));
        if (m_hxc_UPnPVariable.Assign(pVariable, 0, sName, false, 0) < 0)
            delete pVariable;
    }
    return 1;
}

void UPnPService::FreeDoc()
{
    if (m_pDocument)
        ixmlDocument_free(m_pDocument);
    m_pDocument = nullptr;
}

const char* UPnPService::GetDefaultValueOfType(const char* sDataType)
{
    return "0";
}

const char* UPnPService::GetVariableValue(const char* sVariable)
{
    auto* pVariable = static_cast<UPnPVariable*>(m_hxc_UPnPVariable.GetString(sVariable));
    return GetDefaultValueOfType(pVariable ? pVariable->m_sDataType.c_str() : nullptr);
}
}  // namespace HX
