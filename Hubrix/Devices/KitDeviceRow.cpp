#include "Devices/KitDeviceRow.h"

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/JsonDoc.h"
#include "FileUtils.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"

namespace HX
{
namespace KitFiles
{
const char kKitDevice[] = "/www/vesk/kit/KitDevice.json";
const char kKitDeviceVariable[] = "/www/vesk/kit/KitDevice_Variable.json";

json_object* ReadArray(const char* sPath, const char* sMember, const char* sWho, std::unique_ptr<JsonDoc>* ppDoc)
{
    std::string sJson;
    FileUtils::ReadTextFile(sPath, sJson);
    if (sJson.empty())
    {
        LoggerWrapper::GetInstance()->Write(1, "%s no json", sWho);
        return nullptr;
    }
    ppDoc->reset(new JsonDoc(sJson.c_str()));
    if (!(*ppDoc)->m_pRoot)
    {
        LoggerWrapper::GetInstance()->Write(1, "%s invalid json", sWho);
        return nullptr;
    }
    json_object* pArray = JsonDoc::Get(sMember, (*ppDoc)->m_pRoot, false);
    return JsonDoc::Type(pArray) == 5 ? pArray : nullptr;
}

bool ForEachKitDevice(int iProtocol, const char* sWho, const std::function<void(json_object* pEntry, int iKey)>& fnRow,
                      int iNoArrayLevel)
{
    std::unique_ptr<JsonDoc> pDoc;
    json_object* pArray = ReadArray(kKitDevice, "KitDevice", sWho, &pDoc);
    if (!pArray)
    {
        // ReadArray logged a file that is missing or no JSON; JSON without the array is told here.
        if (iNoArrayLevel && pDoc && pDoc->m_pRoot)
            LoggerWrapper::GetInstance()->Write(iNoArrayLevel, "%s invalid array json", sWho);
        return false;
    }
    for (int i = 0; i < JsonDoc::ArrayLength(pArray); ++i)
    {
        json_object* pEntry = JsonDoc::GetIndex(pArray, i);
        if (JsonDoc::Type(pEntry) != 4)
            continue;
        const int iKey = JsonDoc::GetInt("PK_KitDevice", 0, pEntry);
        if (iKey != 0 && JsonDoc::GetInt("Protocol", 0, pEntry) == iProtocol)
            fnRow(pEntry, iKey);
    }
    return true;
}

void ReadDefaultVariables(JobHandler_Hubrix* pEngine, const char* sWho,
                          const std::function<std::string*(int iPK_KitDevice)>& fnVariables)
{
    std::unique_ptr<JsonDoc> pDoc;
    json_object* pArray = ReadArray(kKitDeviceVariable, "KitDevice_Variable", sWho, &pDoc);
    if (!pArray)
        return;
    const bool bFixup = pEngine && pEngine->m_pUserData && pEngine->m_pUserData->m_bBuildChanged;
    for (int i = 0; i < JsonDoc::ArrayLength(pArray); ++i)
    {
        json_object* pEntry = JsonDoc::GetIndex(pArray, i);
        const int iKey = JsonDoc::GetInt("PK_KitDevice", 0, pEntry);
        std::string* pText = iKey ? fnVariables(iKey) : nullptr;
        if (!pText)
            continue;
        const std::string sService = JsonDoc::GetString("Service", pEntry);
        const std::string sVariable = JsonDoc::GetString("Variable", pEntry);
        const std::string sValue = JsonDoc::GetString("Value", pEntry);
        if ((sService + sVariable + sValue).find_first_of("\t\n") != std::string::npos)
        {
            LoggerWrapper::GetInstance()->Write(1, "%s %d %s holds a TAB or line feed, skipped", sWho, iKey,
                                                sVariable.c_str());
            continue;
        }
        *pText += sService + "," + sVariable + "=" + sValue + "\t";
        if (bFixup)
            pEngine->FixPnpVariables(iKey, sService.c_str(), sVariable.c_str(), sValue.c_str());
    }
}

std::string BareName(const char* sWho, int iKey, const char* sField, const std::string& sName)
{
    if (sName.empty() || Device_Hubrix::IsBareName(sName))
        return sName;
    LoggerWrapper::GetInstance()->Write(1, "%s %d %s is not a bare name, ignored", sWho, iKey, sField);
    return std::string();
}
}  // namespace KitFiles

void KitDeviceRow::ReadDescription(json_object* pEntry, const char* sWho)
{
    m_iPK_KitDevice = JsonDoc::GetInt("PK_KitDevice", 0, pEntry);
    m_sManufacturer = JsonDoc::GetString("Manufacturer", pEntry);
    m_sModelNumber = JsonDoc::GetString("ModelNumber", pEntry);
    m_sName = JsonDoc::GetLSString("Name", pEntry);
    m_iCategory = JsonDoc::GetInt("Category", 0, pEntry);
    m_iSubCategory = JsonDoc::GetInt("SubCategory", 0, pEntry);
    m_iPlugin = JsonDoc::GetInt("Plugin", 0, pEntry);
    m_iMfrId = JsonDoc::GetInt("MfrId", 0, pEntry);
    m_sDeviceFile = KitFiles::BareName(sWho, m_iPK_KitDevice, "DeviceFile", JsonDoc::GetString("DeviceFile", pEntry));
    m_sJsonFile = KitFiles::BareName(sWho, m_iPK_KitDevice, "JsonFile", JsonDoc::GetString("JsonFile", pEntry));
    m_bInvisible = JsonDoc::GetInt("Invisible", 0, pEntry) == 1;
}

void KitDeviceRow::ApplyTo(Device_Basic* pDevice) const
{
    if (!pDevice)
        return;
    UserData* pUserData = pDevice->m_pJobHandler_Hubrix ? pDevice->m_pJobHandler_Hubrix->m_pUserData : nullptr;
    // The setters change and store only what differs.
    pDevice->m_iPnpID_set(m_iPK_KitDevice, true);
    if (!m_sManufacturer.empty())
        pDevice->m_sManufacturer_set(m_sManufacturer, true);
    if (!m_sModelNumber.empty())
        pDevice->m_sModel_set(m_sModelNumber, true);
    if (!m_sName.empty())
        pDevice->m_sDescription_set(m_sName, true);
    if (pDevice->m_bInvisible != m_bInvisible)
    {
        pDevice->m_bInvisible = m_bInvisible;
        if (pUserData)
            pUserData->SetDeviceAttributeInDB(pDevice, "invisible", m_bInvisible ? "1" : "0");
    }
    if (m_iCategory != 0)
        pDevice->m_iCategory_Num_set(m_iCategory, true);
    if (m_iSubCategory != 0)
        pDevice->m_iSubCategory_Num_set(m_iSubCategory, true);
    if (m_iPlugin != 0)
        pDevice->m_iPlugin_Num_set(m_iPlugin, true);
    if (!m_sDeviceFile.empty())
        pDevice->m_sUpnpDevFilename_set(m_sDeviceFile, true);
    if (!m_sJsonFile.empty())
        pDevice->m_sDevJsonFilename_set(m_sJsonFile, true);
    if (!m_sVariables.empty())
        pDevice->SetVariables(m_sVariables.c_str(), false, true);
    if (pUserData)
        pUserData->DataVersion_Static_Changed();
}
}  // namespace HX
