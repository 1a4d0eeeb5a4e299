#include "Bluetooth/Services/BLE_ServiceHandler.h"

#include <upnp/upnp.h>

#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Devices/UPnPActionWrapper.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Utf8.h"

namespace HX
{
BLE_ServiceHandler::BLE_ServiceHandler(BluetoothService* pService)
    : m_pBluetoothNode(pService ? pService->m_pBluetoothNode : nullptr), m_pBluetoothService(pService)
{
    LoggerWrapper::GetInstance()->Write(28,
                                        pService ? "BLE_ServiceHandler::BLE_ServiceHandler yes service %p"
                                                 : "BLE_ServiceHandler::BLE_ServiceHandler no service %p",
                                        pService);
}

BLE_ServiceHandler::~BLE_ServiceHandler()
{
    m_mapCharacteristicConfiguration.clear();
    m_setActions.clear();
}

void BLE_ServiceHandler::RegisterCharacteristic(const std::string& sUUID, CharacteristicValueHandler pHandler,
                                                bool bNotify, bool bPoll, bool bPollOnce)
{
    const std::string sKey = StringUtils::ToUpper(sUUID);
    LoggerWrapper::GetInstance()->Write(28,
                                        "BLE_ServiceHandler::RegisterCharacteristic configuring %s notif %d, poll %d, "
                                        "pollOnce %d",
                                        sKey.c_str(), int(bNotify), int(bPoll), int(bPollOnce));
    CharacteristicConfiguration config;
    config.m_pHandler = pHandler;
    config.m_bPoll = bPoll;
    config.m_bNotify = bNotify;
    config.m_bPollOnce = bPollOnce;
    m_mapCharacteristicConfiguration[sKey] = config;
}

void BLE_ServiceHandler::RegisterAction(const std::string& sServiceId, const std::string& sAction)
{
    m_setActions.insert(sServiceId + "," + sAction);
}

bool BLE_ServiceHandler::HandleAction(UPnPActionWrapper*, BluetoothNode::CommandList&, std::string&, Event*,
                                      Scene_Entry*)
{
    return false;
}

bool BLE_ServiceHandler::HandleRequest(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                                       std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry, bool& bResult)
{
    if (!pAction || !pAction->m_pUpnp_Action_Request)
        return false;
    const char* sService = UpnpActionRequest_get_ServiceID_cstr(pAction->m_pUpnp_Action_Request);
    const char* sAction = UpnpActionRequest_get_ActionName_cstr(pAction->m_pUpnp_Action_Request);
    if (!sService || !*sService || !sAction || !*sAction)
        return false;
    if (!m_setActions.count(std::string(sService) + "," + sAction))
        return false;
    bResult = HandleAction(pAction, listCommands, sJobName, pEvent, pScene_Entry);
    return true;
}

bool BLE_ServiceHandler::IsCharacteristicHandled(BluetoothCharacteristic* pCharacteristic)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pCharacteristic)
        return false;
    const std::string sServiceUUID =
        pCharacteristic->m_pBluetoothService ? pCharacteristic->m_pBluetoothService->m_sUUID : "";
    const std::string sMine = GetUUID();
    if (!CompareUUIDs(sServiceUUID, sMine) || sMine.empty())
    {
        pLog->Write(2, "BLE_ServiceHandler::IsCharacteristicHandled service not coincide %s!=%s", sServiceUUID.c_str(),
                    sMine.c_str());
        return false;
    }
    const std::string sUUID = StringUtils::ToUpper(pCharacteristic->m_sUUID);
    if (m_mapCharacteristicConfiguration.count(sUUID))
        return true;
    pLog->Write(2, "BLE_ServiceHandler::IsCharacteristicHandled char %s not found to config %d", sUUID.c_str(),
                int(m_mapCharacteristicConfiguration.size()));
    return false;
}

bool BLE_ServiceHandler::ConfigureCharacteristic(BluetoothCharacteristic* pCharacteristic)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pCharacteristic)
    {
        pLog->Write(2, "BLE_ServiceHandler::ConfigureCharacteristic null characteristic");
        return false;
    }
    if (!IsCharacteristicHandled(pCharacteristic))
    {
        pLog->Write(2, "BLE_ServiceHandler::ConfigureCharacteristic characteristic %s not handled",
                    pCharacteristic->m_sUUID.c_str());
        return false;
    }
    const CharacteristicConfiguration& config =
        m_mapCharacteristicConfiguration[StringUtils::ToUpper(pCharacteristic->m_sUUID)];
    pCharacteristic->ConfigurePoll(config.m_bPoll, config.m_bPollOnce);
    if (pCharacteristic->IsNotifiable())
    {
        bool bSent = false;
        pCharacteristic->ConfigureNotification(config.m_bNotify, bSent);
    }
    return true;
}

bool BLE_ServiceHandler::HandleCharacteristic(BluetoothCharacteristic* pCharacteristic, bool& bResult)
{
    if (!IsCharacteristicHandled(pCharacteristic))
        return false;
    const CharacteristicConfiguration& config =
        m_mapCharacteristicConfiguration[StringUtils::ToUpper(pCharacteristic->m_sUUID)];
    if (!config.m_pHandler)
        return false;
    bResult = config.m_pHandler(pCharacteristic);
    return true;
}

std::string BLE_ServiceHandler::GetUUID()
{
    return "";
}

void BLE_ServiceHandler::RegisterCharacteristics() {}

void BLE_ServiceHandler::RegisterActions() {}

void BLE_ServiceHandler::GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs)
{
    vectJobs.clear();
}

void BLE_ServiceHandler::GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands)
{
    vectCommands.clear();
}

std::string BLE_ServiceHandler::ValueText(const unsigned char* pData, unsigned int iSize)
{
    std::string sText;
    if (!pData)
        return sText;
    unsigned int iEnd = 0;
    while (iEnd < iSize && pData[iEnd] != 0)
        iEnd++;
    const char* s = reinterpret_cast<const char*>(pData);
    for (unsigned int i = 0; i < iEnd;)
    {
        // The longest well-formed sequence starting here (1 to 4 bytes), else one replaced byte.
        unsigned int iLen = 0;
        for (unsigned int n = 4; n >= 1; n--)
            if (i + n <= iEnd && Utf8::IsValid(std::string_view(s + i, n)))
            {
                iLen = n;
                break;
            }
        if (iLen == 0)
        {
            sText += "\xEF\xBF\xBD";
            i++;
            continue;
        }
        sText.append(s + i, iLen);
        i += iLen;
    }
    return sText;
}
}  // namespace HX
