#include "Bluetooth/Gatt/BluetoothService.h"

#include "Bluetooth/Services/BLEKnownServices.h"
#include "Bluetooth/Services/BLE_ServiceHandler.h"
#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace HX
{
namespace
{
// The range a characteristic or included service answers for: start to end, or only up to
// iShortEnd while the end is not known (0 or not above the start).
bool InRange(unsigned short iHandle, unsigned short iStart, unsigned short iEnd, unsigned short iShortEnd)
{
    const unsigned short iLast = (iEnd != 0 && iEnd > iStart) ? iEnd : iShortEnd;
    return iHandle >= iStart && iHandle <= iLast;
}
}  // namespace

BluetoothService::BluetoothService(BluetoothNode* pNode, const std::string& sUUID, unsigned short iStartHandle,
                                   unsigned short iEndHandle, bool bPrimary, BLE_ServiceHandler* pHandler)
    : m_sUUID(sUUID), m_iStartHandle(iStartHandle), m_iEndHandle(iEndHandle), m_bPrimary(bPrimary),
      m_pBluetoothNode(pNode)
{
    SetHandler(pHandler ? pHandler : BLEKnownServices::GetServiceHandler(m_sUUID, this));
}

BluetoothService::~BluetoothService()
{
    ClearCharacteristics();
    ClearIncludedServices();
    for (BluetoothService* p : std::set<BluetoothService*>(m_setIncludedIn))
        if (p)
            p->m_setIncludedServices.erase(this);
    ClearIncludedIn();
    delete m_pServiceHandler;
    m_pServiceHandler = nullptr;
}

void BluetoothService::SetHandler(BLE_ServiceHandler* pHandler)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BluetoothService::SetHandler %p", pHandler);
    if (!pHandler)
        return;
    const std::string sHandlerUUID = pHandler->GetUUID();
    if (!CompareUUIDs(sHandlerUUID, m_sUUID))
    {
        pLog->Write(2, "BluetoothService::SetHandler different uuids %s!=%s", sHandlerUUID.c_str(), m_sUUID.c_str());
        delete pHandler;
        return;
    }
    m_pServiceHandler = pHandler;
    m_pServiceHandler->RegisterCharacteristics();
    m_pServiceHandler->RegisterActions();
}

// ---- Characteristics ----

bool BluetoothService::AddCharacteristic(BluetoothCharacteristic* pCharacteristic)
{
    if (!pCharacteristic)
        return false;
    BluetoothCharacteristic*& rSlot = m_mapCharacteristics[StringUtils::ToUpper(pCharacteristic->m_sUUID)];
    if (rSlot && rSlot != pCharacteristic)
        delete rSlot;
    rSlot = pCharacteristic;
    return true;
}

void BluetoothService::RemoveCharacteristic(const std::string& sUUID)
{
    auto it = m_mapCharacteristics.find(StringUtils::ToUpper(sUUID));
    if (it == m_mapCharacteristics.end())
        return;
    delete it->second;
    m_mapCharacteristics.erase(it);
}

void BluetoothService::ClearCharacteristics()
{
    for (auto& entry : m_mapCharacteristics)
        delete entry.second;
    m_mapCharacteristics.clear();
}

BluetoothCharacteristic* BluetoothService::GetCharacteristicByUUID(const std::string& sUUID)
{
    auto it = m_mapCharacteristics.find(StringUtils::ToUpper(sUUID));
    return it == m_mapCharacteristics.end() ? nullptr : it->second;
}

bool BluetoothService::GetCharValueHandlerbyUUID(const std::string& sUUID, unsigned short& iHandle)
{
    BluetoothCharacteristic* p = GetCharacteristicByUUID(sUUID);
    if (!p)
        return false;
    iHandle = p->m_iValueHandle;
    return true;
}

BluetoothCharacteristic* BluetoothService::GetCharacteristicByHandler(unsigned short iHandle)
{
    for (auto& entry : m_mapCharacteristics)
    {
        BluetoothCharacteristic* p = entry.second;
        if (!p)
        {
            LoggerWrapper::GetInstance()->Write(2, "BluetoothService::GetCharacteristicByHandler char null");
            continue;
        }
        if (InRange(iHandle, p->m_iHandle, p->m_iEndHandle, p->m_iValueHandle))
            return p;
    }
    return nullptr;
}

bool BluetoothService::GetCharUUIDbyHandler(unsigned short iHandle, std::string& sUUID)
{
    BluetoothCharacteristic* p = GetCharacteristicByHandler(iHandle);
    if (!p)
        return false;
    sUUID = p->m_sUUID;
    return true;
}

void BluetoothService::GetCharacteristicsVector(std::vector<BluetoothCharacteristic*>& vectCharacteristics)
{
    vectCharacteristics.clear();
    for (auto& entry : m_mapCharacteristics)
        if (entry.second)
            vectCharacteristics.push_back(entry.second);
}

// ---- Reading and configuring ----

bool BluetoothService::ReadCharacteristics(int iTimeout)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_pBluetoothNode)
        return false;
    BluetoothCommand* pChars =
        BluetoothCommand::CreateCommandCharacteristicsDiscovery(m_pBluetoothNode, m_iStartHandle, m_iEndHandle, "");
    pLog->Write(28, "BluetoothService::ReadCharacteristics cmd1 %p", pChars);
    bool bResult = pChars->Execute(true, iTimeout);
    BluetoothCommand::DeleteCommand(m_pBluetoothNode, pChars, false);
    if (!bResult || !ReadDescriptors(iTimeout))
        return false;
    m_bCharacteristicsRead = true;
    m_pBluetoothNode->SaveServices();
    return true;
}

bool BluetoothService::ReadDescriptors(int iTimeout)
{
    if (!m_pBluetoothNode)
        return false;
    BluetoothCommand* pDescs =
        BluetoothCommand::CreateCommandCharacteristicsDescriptorsDiscovery(m_pBluetoothNode, m_iStartHandle, m_iEndHandle);
    LoggerWrapper::GetInstance()->Write(28, "BluetoothService::ReadCharacteristics cmd1 %p", pDescs);
    const bool bResult = pDescs->Execute(true, iTimeout);
    BluetoothCommand::DeleteCommand(m_pBluetoothNode, pDescs, false);
    return bResult;
}

bool BluetoothService::NeedsDescriptors()
{
    if (!m_pServiceHandler)
        return false;
    for (auto& entry : m_mapCharacteristics)
    {
        BluetoothCharacteristic* p = entry.second;
        if (p && p->IsNotifiable() && !p->m_pClientConfiguration && m_pServiceHandler->IsCharacteristicHandled(p))
            return true;
    }
    return false;
}

bool BluetoothService::Configure()
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_pServiceHandler)
    {
        pLog->Write(2, "BluetoothService::Configure no Handler for %s", m_sUUID.c_str());
        return false;
    }
    pLog->Write(2, "BluetoothService::Configure Handler for %s %p. Char: %d", m_sUUID.c_str(), m_pServiceHandler,
                int(m_mapCharacteristics.size()));
    bool bResult = true;
    std::vector<BluetoothCharacteristic*> vect;
    GetCharacteristicsVector(vect);
    for (BluetoothCharacteristic* p : vect)
    {
        if (!m_pServiceHandler->IsCharacteristicHandled(p))
            continue;
        const char* sUUID = p ? p->m_sUUID.c_str() : "null";
        if (m_pServiceHandler->ConfigureCharacteristic(p))
            pLog->Write(2, "BluetoothService::Configure char %s configured", sUUID);
        else
        {
            pLog->Write(2, "BluetoothService::Configure char %s failed to configure", sUUID);
            bResult = false;
        }
    }
    return bResult;
}

bool BluetoothService::NotifyHandler(BluetoothCharacteristic* pCharacteristic)
{
    if (!m_pServiceHandler || !pCharacteristic)
        return false;
    if (!m_mapCharacteristics.count(StringUtils::ToUpper(pCharacteristic->m_sUUID)))
        return false;
    bool bResult = false;
    m_pServiceHandler->HandleCharacteristic(pCharacteristic, bResult);
    return bResult;
}

bool BluetoothService::HandleRequest(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                                     std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry, bool& bHandled)
{
    if (!m_pServiceHandler)
        return false;
    return m_pServiceHandler->HandleRequest(pAction, listCommands, sJobName, pEvent, pScene_Entry, bHandled);
}

void BluetoothService::GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands)
{
    vectCommands.clear();
    if (m_pServiceHandler)
        m_pServiceHandler->GetCustomPollCommands(vectCommands);
}

void BluetoothService::GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs)
{
    vectJobs.clear();
    if (!m_pServiceHandler)
    {
        LoggerWrapper::GetInstance()->Write(2, "BluetoothService::GetCustomConfigJobs no known service %s",
                                            m_sUUID.c_str());
        return;
    }
    m_pServiceHandler->GetCustomConfigJobs(vectJobs);
}

// ---- Included services ----

bool BluetoothService::AddIncludedService(BluetoothService* pService)
{
    if (!pService)
        return false;
    m_setIncludedServices.insert(pService);
    pService->AddIncludedIn(this);
    return true;
}

bool BluetoothService::AddIncludedIn(BluetoothService* pService)
{
    if (!pService)
        return false;
    m_setIncludedIn.insert(pService);
    return true;
}

void BluetoothService::RemoveIncludedService(BluetoothService* pService)
{
    if (!pService || !m_setIncludedServices.count(pService))
        return;
    if (pService->m_setIncludedIn.size() > 1 || !pService->m_setIncludedIn.count(this))
    {
        pService->RemoveIncldedIn(this);
        return;
    }
    pService->RemoveIncldedIn(this);
    if (pService->m_bPrimary)
        return;
    m_setIncludedServices.erase(pService);
    delete pService;
}

bool BluetoothService::RemoveIncldedIn(BluetoothService* pService)
{
    if (!pService)
        return false;
    m_setIncludedIn.erase(pService);
    return true;
}

void BluetoothService::ClearIncludedServices()
{
    for (BluetoothService* p : std::set<BluetoothService*>(m_setIncludedServices))
        RemoveIncludedService(p);
    m_setIncludedServices.clear();
}

void BluetoothService::ClearIncludedIn()
{
    m_setIncludedIn.clear();
}

BluetoothService* BluetoothService::GetIncludedServiceByHandler(unsigned short iHandle)
{
    for (BluetoothService* p : m_setIncludedServices)
        if (p && InRange(iHandle, p->m_iStartHandle, p->m_iEndHandle, p->m_iStartHandle))
            return p;
    return nullptr;
}

BluetoothService* BluetoothService::GetIncludedServiceByUUID(const std::string& sUUID)
{
    for (BluetoothService* p : m_setIncludedServices)
        if (p && CompareUUIDs(p->m_sUUID, sUUID))
            return p;
    return nullptr;
}

void BluetoothService::GetIncludedServicesVector(std::vector<BluetoothService*>& vectServices)
{
    vectServices.clear();
    for (BluetoothService* p : m_setIncludedServices)
        if (p)
            vectServices.push_back(p);
}

bool BluetoothService::AddIncludedService(BluetoothService* pIncluder, BluetoothService* pIncluded)
{
    return pIncluder && pIncluded && pIncluder->AddIncludedService(pIncluded);
}

void BluetoothService::RemoveIncludedService(BluetoothService* pIncluder, BluetoothService* pIncluded)
{
    if (pIncluder && pIncluded)
        pIncluder->RemoveIncludedService(pIncluded);
}
}  // namespace HX
