// HX::Device_Hubrix: its life, its device description and its place in the root description.
// The services and static data it creates are in Device_Hubrix_Services.cpp, its implementations
// and actions in Device_Hubrix_Implementations.cpp.
#include "Devices/IxmlNodeOf.h"
#include "Engine/Device_Hubrix.h"

#include <stdlib.h>
#include <string.h>

#include <ixml.h>

#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Interface.h"
#include "Engine/IOPort.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Web/hxvd.h"

namespace HX
{
namespace
{
// Takes the direct child sName out of pParent and frees it; nothing when there is none.
void RemoveChildElement(IXML_Element* pParent, const char* sName)
{
    IXML_Element* pChild = JobHandler_Hubrix::GetChildNodeByName(AsNode(pParent), sName, false);
    IXML_Node* pRemoved = nullptr;
    if (pChild && ixmlNode_removeChild(AsNode(pParent), AsNode(pChild), &pRemoved) == IXML_SUCCESS)
        ixmlNode_free(pRemoved);
}
}  // namespace

Device_Hubrix::Device_Hubrix(Device_Basic* pDevice_Basic)
    : m_pDevice_Basic(pDevice_Basic),
      m_hxc_HxImplementation(pDevice_Basic && pDevice_Basic->m_pJobHandler_Hubrix
                                 ? &pDevice_Basic->m_pJobHandler_Hubrix->m_mutexVariable
                                 : nullptr,
                             false, 5)
{
    LoggerWrapper::GetInstance()->Write(10, "Device_Hubrix::Device_Hubrix %p starting with %d/%p", this,
                                        pDevice_Basic ? pDevice_Basic->m_iDevice_Num : 0, pDevice_Basic);
    if (!m_pDevice_Basic)
        return;
    m_pDevice_Basic->m_pDevice_Hubrix = this;
    if (!m_pDevice_Basic->m_pDevice_Basic_Parent)
    {
        m_pDevice_Interface = new Device_Interface(this);
        m_bOwnsInterface = true;
    }
}

Device_Hubrix::~Device_Hubrix()
{
    // The port's receive thread calls into this companion: it ends first.
    delete m_pIOPort;
    m_pIOPort = nullptr;
    // A child shares its top-level device's Lua side; only the one this companion made is ours.
    if (m_bOwnsInterface)
        delete m_pDevice_Interface;
    m_pDevice_Interface = nullptr;
    if (m_pDeviceDoc)
        ixmlDocument_free(m_pDeviceDoc);
    m_pDeviceDoc = nullptr;
    if (m_pDevice_Basic && m_pDevice_Basic->m_pDevice_Hubrix == this)
        m_pDevice_Basic->m_pDevice_Hubrix = nullptr;
}

bool Device_Hubrix::IsBareName(const std::string& sName)
{
    return !sName.empty() && sName.find('/') == std::string::npos && sName.find("..") == std::string::npos;
}

char* Device_Hubrix::ReadDeviceFile(const std::string& sName, std::string& sBuiltinPath, uint32_t& iSize)
{
    iSize = 0;
    sBuiltinPath = std::string(g_pRootWebDirectory2 ? g_pRootWebDirectory2 : "/etc/vesk-hx/") + "/" + sName;
    if (!IsBareName(sName))
        return nullptr;
    const std::string sPath = std::string(g_pRootWebDirectory ? g_pRootWebDirectory : "/etc/vesk-hxdl/") + "/" + sName;
    char* pText = FileUtils::ReadFileIntoBuffer(sPath, iSize, true);
    if (!pText)
        pText = FileUtils::ReadFileIntoBuffer(sBuiltinPath, iSize, true);
    return pText;
}

IXML_Document* Device_Hubrix::ParseDeviceText(char* pText, int& iResult)
{
    IXML_Document* pDocument = nullptr;
    iResult = ixmlParseBufferEx(pText, &pDocument);
    free(pText);
    if (iResult == IXML_SUCCESS && pDocument)
        return pDocument;
    if (pDocument)
        ixmlDocument_free(pDocument);
    return nullptr;
}

bool Device_Hubrix::LoadDeviceDoc()
{
    auto* pLog = LoggerWrapper::GetInstance();
    Device_Basic* pDevice = m_pDevice_Basic;
    JobHandler_Hubrix* pEngine = pDevice ? pDevice->m_pJobHandler_Hubrix : nullptr;
    if (!pEngine || !pEngine->m_pUserData)
        return false;
    UserData* pUserData = pEngine->m_pUserData;
    const int iDevice_Num = pDevice->m_iDevice_Num;
    const std::string sFile = pDevice->m_sUpnpDevFilename;

    if (sFile.empty())
    {
        pLog->Write(2, "Device_Hubrix::LoadDeviceDoc no device doc for %d", iDevice_Num);
        return false;
    }
    std::string sBuiltinPath;
    uint32_t iSize = 0;
    char* pText = ReadDeviceFile(sFile, sBuiltinPath, iSize);
    if (!pText)
    {
        pLog->Write(1, "Device_Hubrix::LoadDeviceDoc can't load %s", sBuiltinPath.c_str());
        // A name that is not bare is never fetched either: it would name a path outside the
        // download folder.
        if (IsBareName(sFile))
            pEngine->m_sMissingFile_set(sBuiltinPath.c_str());
        return false;
    }

    if (m_pDeviceDoc)
        ixmlDocument_free(m_pDeviceDoc);
    m_pDeviceDoc = nullptr;
    int iResult = 0;
    m_pDeviceDoc = ParseDeviceText(pText, iResult);
    pLog->Write(10, "Device_Hubrix::LoadDeviceDoc %d file %s size %d result %d", iDevice_Num, sFile.c_str(),
                int(iSize), iResult);
    if (!m_pDeviceDoc)
    {
        pLog->Write(1, "Device_Hubrix::LoadDeviceDoc ixmlParseBufferEx %s size %d ret %d", sFile.c_str(), int(iSize),
                    iResult);
        return false;
    }

    m_sUDN = "uuid:" + JobHandler_Hubrix::GenerateUUID(pEngine->m_iPK_AccessPoint, iDevice_Num, false);

    IXML_Element* pRoot = JobHandler_Hubrix::GetChildNodeByName(AsNode(m_pDeviceDoc), "root", false);
    IXML_Node* pTop = pRoot ? AsNode(pRoot) : AsNode(m_pDeviceDoc);
    IXML_Element* pDeviceElement = JobHandler_Hubrix::GetChildNodeByName(pTop, "device", false);

    if (pDevice->m_sDescription.empty())
    {
        const char* sName = pDeviceElement ? UPnPService::ElementText(JobHandler_Hubrix::GetChildNodeByName(
                                                 AsNode(pDeviceElement), "friendlyName", false))
                                           : nullptr;
        std::string sTitle;
        if (sName && *sName)
            sTitle = sName;
        else if (pDevice->m_iPlugin_Num)
        {
            int iSlot = -1;
            if (pEngine->m_hxc_Plugins.GetInt(pDevice->m_iPlugin_Num, &iSlot) && iSlot >= 0 &&
                pEngine->m_hxc_Plugins.m_pszNames[iSlot])
                sTitle = pEngine->m_hxc_Plugins.m_pszNames[iSlot];
        }
        if (!sTitle.empty())
            pDevice->m_sDescription_set(sTitle, true);
    }

    bool bWritten = pDeviceElement != nullptr;
    if (pDeviceElement)
    {
        if (pDevice->m_iCategory_Num == CATEGORY_NONE)
        {
            const char* sCategory = UPnPService::ElementText(
                JobHandler_Hubrix::GetChildNodeByName(AsNode(pDeviceElement), "Category_Num", false));
            const int iCategory = sCategory ? atoi(sCategory) : 0;
            if (iCategory)
                pDevice->m_iCategory_Num_set(iCategory, true);
            // A device without subcategory holds -1 ("none"); it takes the file's as one holding 0.
            const char* sSubCategory = UPnPService::ElementText(
                JobHandler_Hubrix::GetChildNodeByName(AsNode(pDeviceElement), "SubCategory_Num", false));
            const int iSubCategory = sSubCategory ? atoi(sSubCategory) : 0;
            if (pDevice->m_iSubCategory_Num <= 0 && iSubCategory)
                pDevice->m_iSubCategory_Num_set(iSubCategory, true);
        }

        const std::string sFriendlyName =
            StringUtils::AZ09Only(pDevice->m_sDescription) + " [" + std::to_string(iDevice_Num) + "]";
        bWritten = JobHandler_Hubrix::SetChildNode(pDeviceElement, "Device_Num", std::to_string(iDevice_Num).c_str()) &&
                   JobHandler_Hubrix::SetChildNode(pDeviceElement, "Category_Num",
                                                   std::to_string(pDevice->m_iCategory_Num).c_str()) &&
                   JobHandler_Hubrix::SetChildNode(pDeviceElement, "Subcategory_Num",
                                                   std::to_string(pDevice->m_iSubCategory_Num).c_str()) &&
                   JobHandler_Hubrix::SetChildNode(pDeviceElement, "ID", pDevice->m_sID.c_str()) &&
                   JobHandler_Hubrix::SetChildNode(pDeviceElement, "friendlyName", sFriendlyName.c_str()) &&
                   JobHandler_Hubrix::SetChildNode(pDeviceElement, "UpnpDevFilename", sFile.c_str()) &&
                   JobHandler_Hubrix::SetChildNode(pDeviceElement, "UDN", m_sUDN.c_str()) &&
                   JobHandler_Hubrix::SetChildNode(pDeviceElement, "invisible", pDevice->m_bInvisible ? "1" : "0");
    }
    if (!bWritten)
    {
        const char* sText = pDeviceElement ? UPnPService::ElementText(pDeviceElement) : nullptr;
        pLog->Write(1, "Device_Hubrix::LoadDeviceDoc #%d can't parse name %s/%s", iDevice_Num, sText ? sText : "",
                    m_sUDN.c_str());
        ixmlDocument_free(m_pDeviceDoc);
        m_pDeviceDoc = nullptr;
        return false;
    }

    if (!pDevice->m_pUPnPDevice)
        pUserData->SetDeviceAttributeInDB(pDevice, "local_udn", m_sUDN.c_str());

    if (!pDevice->m_sManufacturer.empty())
        JobHandler_Hubrix::SetChildNode(pDeviceElement, "manufacturer", pDevice->m_sManufacturer.c_str());
    if (!pDevice->m_sModel.empty())
        JobHandler_Hubrix::SetChildNode(pDeviceElement, "modelName", pDevice->m_sModel.c_str());
    if (pDevice->m_iPlugin_Num)
        JobHandler_Hubrix::SetChildNode(pDeviceElement, "plugin", std::to_string(pDevice->m_iPlugin_Num).c_str());

    if (IXML_Element* pProtocol = JobHandler_Hubrix::GetChildNodeByName(AsNode(pDeviceElement), "protocol", false))
    {
        const char* sProtocol = UPnPService::ElementText(pProtocol);
        m_sProtocol = sProtocol ? sProtocol : "";
    }
    if (m_bOwnsInterface && m_pDevice_Interface)
    {
        const char* sHandleChildren = UPnPService::ElementText(
            JobHandler_Hubrix::GetChildNodeByName(AsNode(pDeviceElement), "handleChildren", false));
        if (sHandleChildren && atoi(sHandleChildren))
            m_pDevice_Interface->m_bHandleChildren = true;
        const char* sIOPort =
            UPnPService::ElementText(JobHandler_Hubrix::GetChildNodeByName(AsNode(pDeviceElement), "ioPort", false));
        if (sIOPort && atoi(sIOPort))
            m_pDevice_Interface->m_iIOPort = atoi(sIOPort);
    }

    // Scene and event templates reach clients through the static data, not through UPnP.
    RemoveChildElement(pDeviceElement, "eventList2");
    RemoveChildElement(pDeviceElement, "sceneList");

    pLog->Write(10, "Device_Hubrix::LoadDeviceDoc %d file %s finished", iDevice_Num, sFile.c_str());
    return true;
}

bool Device_Hubrix::AddDeviceToTree(IXML_Element* pParentDevice)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_pDevice_Basic || m_pDevice_Basic->m_pUPnPDevice || !m_pDeviceDoc || !pParentDevice)
        return false;
    IXML_Document* pRootDoc = ixmlNode_getOwnerDocument(AsNode(pParentDevice));
    if (!pRootDoc)
        return false;

    IXML_Element* pDeviceList = JobHandler_Hubrix::GetChildNodeByName(AsNode(pParentDevice), "deviceList", false);
    if (!pDeviceList)
    {
        IXML_Element* pNew = nullptr;
        if (ixmlDocument_createElementEx(pRootDoc, "deviceList", &pNew) != IXML_SUCCESS || !pNew)
            return false;
        if (ixmlNode_appendChild(AsNode(pParentDevice), AsNode(pNew)) != IXML_SUCCESS)
        {
            ixmlElement_free(pNew);
            return false;
        }
        pDeviceList = pNew;
    }

    IXML_Element* pDeviceElement = JobHandler_Hubrix::GetChildNodeByName(AsNode(m_pDeviceDoc), "device", true);
    if (!pDeviceElement)
    {
        pLog->Write(1, "Device_Hubrix::AddDeviceToTree can't find device tag");
        return false;
    }
    IXML_Node* pImported = nullptr;
    int iResult = ixmlDocument_importNode(pRootDoc, AsNode(pDeviceElement), 1, &pImported);
    if (iResult != IXML_SUCCESS || !pImported)
    {
        pLog->Write(1, "Device_Hubrix::AddDeviceToTree can't import node %d", iResult);
        return false;
    }
    iResult = ixmlNode_appendChild(AsNode(pDeviceList), pImported);
    if (iResult != IXML_SUCCESS)
    {
        pLog->Write(1, "Device_Hubrix::AddDeviceToTree can't append child %d", iResult);
        ixmlNode_free(pImported);
        return false;
    }

    if (JobHandler_Hubrix* pEngine = m_pDevice_Basic->m_pJobHandler_Hubrix)
    {
        hxc& list = pEngine->m_hxc_Device_Hubrix;
        for (int i = 0; i < list.m_iCount; ++i)
        {
            auto* pChild = static_cast<Device_Hubrix*>(list.m_pPointers[i]);
            if (pChild && pChild != this && pChild->m_pDevice_Basic &&
                pChild->m_pDevice_Basic->m_pDevice_Basic_Parent == m_pDevice_Basic)
                pChild->AddDeviceToTree(reinterpret_cast<IXML_Element*>(pImported));
        }
    }

    FreeDeviceDoc();
    return true;
}

void Device_Hubrix::FreeDeviceDoc()
{
    if (m_pDeviceDoc)
        ixmlDocument_free(m_pDeviceDoc);
    m_pDeviceDoc = nullptr;
}

void Device_Hubrix::SetFailedToLoadDeviceInterface(bool bWaitingForDownload)
{
    if (!m_pDevice_Interface)
    {
        m_pDevice_Interface = new Device_Interface(this);
        m_bOwnsInterface = true;
    }
    m_pDevice_Interface->m_bFailedToLoad = true;
    m_pDevice_Interface->m_bWaitingForDownload = bWaitingForDownload;
}
}  // namespace HX
