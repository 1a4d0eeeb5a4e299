#include "Bluetooth/Gatt/BluetoothCharacteristic.h"

#include <cstring>
#include <type_traits>

#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Bluetooth/BluetoothNumbers.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "gatt.h"

namespace HX
{
namespace
{
// A copy of iSize bytes, exactly that large.
std::unique_ptr<unsigned char[]> Copy(const unsigned char* pData, unsigned int iSize)
{
    std::unique_ptr<unsigned char[]> p(new unsigned char[iSize]);
    memcpy(p.get(), pData, iSize);
    return p;
}
}  // namespace

bool BluetoothCharacteristic::GenericDescriptor::Read(unsigned short iHandle, const unsigned char* pData,
                                                      unsigned int iSize)
{
    if (iHandle != m_iHandle || !pData || iSize == 0)
        return false;
    m_pData = Copy(pData, iSize);
    m_iSize = iSize;
    return true;
}

bool BluetoothCharacteristic::Descriptor16::Read(unsigned short iHandle, const unsigned char* pData, unsigned int iSize)
{
    if (!GenericDescriptor::Read(iHandle, pData, iSize) || m_iSize != 2)
        return false;
    m_iValue = (unsigned short)(m_pData[0] | (m_pData[1] << 8));
    return true;
}

BluetoothCharacteristic::BluetoothCharacteristic(BluetoothService* pService, const std::string& sUUID,
                                                 unsigned short iHandle, unsigned char cProperties,
                                                 unsigned short iValueHandle, unsigned short iEndHandle)
    : m_iHandle(iHandle),
      m_sUUID(sUUID),
      m_cProperties(cProperties),
      m_iValueHandle(iValueHandle),
      m_iEndHandle(iEndHandle),
      m_pBluetoothService(pService),
      m_pBluetoothNode(pService ? pService->m_pBluetoothNode : nullptr)
{
}

BluetoothCharacteristic::~BluetoothCharacteristic()
{
    delete m_pExtendedProperties;
    delete m_pUserDescription;
    delete m_pClientConfiguration;
    delete m_pServerConfiguration;
    for (auto& map : m_mapDescriptorsByType)
        for (auto& entry : map)
            delete entry.second;
}

BluetoothCharacteristic::GenericDescriptor* BluetoothCharacteristic::GetDescriptor(unsigned short iHandle)
{
    auto it = m_mapDescriptors.find(iHandle);
    return it == m_mapDescriptors.end() ? nullptr : it->second;
}

bool BluetoothCharacteristic::DescriptorsRead(const std::vector<gatt_char>& vectRecords, unsigned short iEndHandle)
{
    if (iEndHandle != 0)
        m_iEndHandle = iEndHandle;
    const unsigned short iLast = LastHandle();
    for (const gatt_char& record : vectRecords)
    {
        if (record.handle <= m_iHandle || record.handle > iLast)
            continue;
        // The record's text is the library's, but it is bounded here all the same.
        const std::string sUUID(record.uuid, strnlen(record.uuid, sizeof(record.uuid)));
        auto Is = [&](int iType) { return CompareUUIDs(sUUID, hex2stdUUID(iType)); };
        const unsigned short h = record.handle;
        // One descriptor of each dedicated kind: the first record of a kind is kept.
        auto Take = [&](auto*& rpDescriptor, unsigned short& rHandle) {
            if (!rpDescriptor)
            {
                rpDescriptor = new std::remove_reference_t<decltype(*rpDescriptor)>(h);
                rHandle = h;
                m_mapDescriptors[h] = rpDescriptor;
            }
        };
        if (Is(BLE_DESC_EXTENDED_PROPERTIES))
            Take(m_pExtendedProperties, m_iExtendedPropertiesHandle);
        else if (Is(BLE_DESC_USER_DESCRIPTION))
            Take(m_pUserDescription, m_iUserDescriptionHandle);
        else if (Is(BLE_DESC_CLIENT_CONFIGURATION))
            Take(m_pClientConfiguration, m_iClientConfigurationHandle);
        else if (Is(BLE_DESC_SERVER_CONFIGURATION))
            Take(m_pServerConfiguration, m_iServerConfigurationHandle);
        if (Is(BLE_DESC_EXTENDED_PROPERTIES) || Is(BLE_DESC_USER_DESCRIPTION) || Is(BLE_DESC_CLIENT_CONFIGURATION) || Is(BLE_DESC_SERVER_CONFIGURATION))
            continue;
        for (int i = 0; i < kTypedDescriptors; i++)
        {
            if (!Is(kFirstTypedDescriptor + i))
                continue;
            if (!m_mapDescriptorsByType[i].count(h))
            {
                auto* p = new GenericDescriptor(h);
                m_mapDescriptorsByType[i][h] = p;
                // A handle already indexed (a second record for it) keeps its first descriptor.
                m_mapDescriptors.emplace(h, p);
            }
            break;
        }
    }
    return true;
}

bool BluetoothCharacteristic::Read(unsigned short iHandle, const unsigned char* pData, unsigned int iSize)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BluetoothCharacteristic::Read handler %04x data %p, size %d", iHandle, pData, int(iSize));
    if (!pData || iSize == 0)
        return false;
    if (GenericDescriptor* pDescriptor = GetDescriptor(iHandle))
    {
        pLog->Write(28, "BluetoothCharacteristic::Read Descriptor handler");
        return pDescriptor->Read(iHandle, pData, iSize);
    }
    if (iHandle == m_iValueHandle)
    {
        pLog->Write(28, "BluetoothCharacteristic::Read Value handler ");
        {
            // Changed under the job handler's mutex only (recursive: the node usually holds it).
            std::unique_ptr<KolderLock> lock;
            if (m_pBluetoothNode)
                lock.reset(new KolderLock(m_pBluetoothNode->JobMutex(), __FILE__, __LINE__));
            m_pValue = Copy(pData, iSize);
            m_iValueSize = iSize;
            m_tLastRead = KolderClock::Now();
        }
        if (m_pBluetoothService)
            m_pBluetoothService->NotifyHandler(this);
        return true;
    }
    if (iHandle == m_iHandle)
    {
        pLog->Write(28, "BluetoothCharacteristic::Read Declaration handler ");
        return true;
    }
    pLog->Write(2, "BluetoothCharacteristic::Read unknown handler ");
    return false;
}

bool BluetoothCharacteristic::ReadCallback(bool bStatus, BluetoothNode* pNode, BluetoothCommand* pCommand,
                                           void* pCallbackData, void* pResultData)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(bStatus ? 10 : 2, "BluetoothCharacteristic::ReadCallback status %d, cmd %p, clb %p, rslt %p",
                int(bStatus), pCommand, pCallbackData, pResultData);
    auto* pThis = static_cast<BluetoothCharacteristic*>(pCallbackData);
    if (!pThis)
    {
        pLog->Write(2, "BluetoothCharacteristic::ReadCallback no BluetoothCharacteristic in CallbackData");
        return false;
    }
    if (pNode != pThis->m_pBluetoothNode)
    {
        pLog->Write(2, "BluetoothCharacteristic::ReadCallback node mismatch expected %p received %p",
                    pThis->m_pBluetoothNode, pNode);
        return false;
    }
    if (!bStatus)
    {
        pLog->Write(2, "BluetoothCharacteristic::ReadCallback status false");
        return false;
    }
    if (!pNode)
        return false;
    unsigned short iHandle;
    {
        KolderLock lock(pNode->JobMutex(), __FILE__, __LINE__);
        bool bWaiting = false;
        if (!pCommand || !pNode->ExistCommand(pCommand, bWaiting))
        {
            pLog->Write(1, "BluetoothCharacteristic::ReadCallback command %p was already deleted", pCommand);
            return false;
        }
        if (!pResultData)
        {
            pLog->Write(2, "BluetoothCharacteristic::ReadCallback no ResultData");
            return false;
        }
        iHandle = pCommand->m_iHandle;
    }
    auto* pResult = static_cast<BluetoothNode::ReadResult*>(pResultData);
    return pThis->Read(iHandle, pResult->m_pData, pResult->m_iLength);
}

bool BluetoothCharacteristic::ConfigureNotificationCallback(bool bStatus, BluetoothNode* pNode,
                                                            BluetoothCommand* pCommand, void* pCallbackData,
                                                            void* pResultData)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(bStatus ? 10 : 2,
                "BluetoothCharacteristic::ConfigureNotificationCallback status %d, cmd %p, clb %p, rslt %p",
                int(bStatus), pCommand, pCallbackData, pResultData);
    if (!bStatus)
        return false;
    auto* pRequest = static_cast<NotificationRequest*>(pCallbackData);
    if (!pRequest)
    {
        pLog->Write(2, "BluetoothCharacteristic::ConfigureNotificationCallback no Callback Data");
        return false;
    }
    if (!pRequest->m_pCharacteristic)
    {
        pLog->Write(2, "BluetoothCharacteristic::ConfigureNotificationCallback no BluetoothCharacteristic in callback "
                       "data");
        return false;
    }
    pRequest->m_pCharacteristic->m_bNotificationsEnabled = pRequest->m_bEnable;
    return true;
}

bool BluetoothCharacteristic::ConfigureNotification(bool bEnable, bool& bSent)
{
    auto* pLog = LoggerWrapper::GetInstance();
    bSent = false;
    if (!IsNotifiable())
    {
        pLog->Write(2, "BluetoothCharacteristic::ConfigureNotification Characteristic doesn't have notification "
                       "capabilities");
        return false;
    }
    if (!m_pClientConfiguration || m_pClientConfiguration->m_iHandle == 0)
    {
        pLog->Write(2, "BluetoothCharacteristic::ConfigureNotification Characteristic doesn't have the "
                       "ClientConfiguratorDescriptor yet");
        return false;
    }
    if (!m_pBluetoothNode)
    {
        pLog->Write(1, "BluetoothCharacteristic::ConfigureNotification Characteristic doesn't have bluetooth node");
        return false;
    }
    unsigned short iValue = 0;
    if (bEnable && (m_cProperties & GATT_CHR_PROP_NOTIFY))
        iValue |= BLE_CCC_NOTIFY;
    if (bEnable && (m_cProperties & GATT_CHR_PROP_INDICATE))
        iValue |= BLE_CCC_INDICATE;
    unsigned char value[2] = {(unsigned char)(iValue & 0xFF), (unsigned char)(iValue >> 8)};

    NotificationRequest request{this, bEnable};
    BluetoothCommand* pWrite = BluetoothCommand::CreateCommandCharacteristicWriteRequest(
        m_pBluetoothNode, m_pClientConfiguration->m_iHandle, value, 2);
    pWrite->m_pCallback = &ConfigureNotificationCallback;
    pWrite->m_pCallbackData = &request;
    pLog->Write(28, "BluetoothCharacteristic::ConfigureNotification command 1 %p", pWrite);
    bSent = true;
    pWrite->Execute(true, 3);

    BluetoothCommand* pRead =
        BluetoothCommand::CreateCommandCharacteristicReadByHandler(m_pBluetoothNode, m_iClientConfigurationHandle);
    pLog->Write(28, "BluetoothCharacteristic::ConfigureNotification command 2 %p", pRead);
    pRead->m_pCallback = &ReadCallback;
    pRead->m_pCallbackData = this;
    bSent = pRead->Execute(true, 3);
    pLog->Write(bSent ? 28 : 2, "BluetoothCharacteristic::ConfigureNotification command 2 %p ", pRead);

    // Execute returns only once the completion has returned, so both can go now.
    BluetoothNode* pNode = m_pBluetoothNode;
    BluetoothCommand::DeleteCommand(pNode, pWrite, false);
    BluetoothCommand::DeleteCommand(pNode, pRead, false);
    return bSent;
}

bool BluetoothCharacteristic::ConfigurePoll(bool bPoll, bool bPollOnce)
{
    if (m_cProperties & GATT_CHR_PROP_READ)
    {
        m_bPoll = bPoll;
        if (bPoll)
            m_bPollOnce = bPollOnce;
        return true;
    }
    m_bPoll = false;
    return false;
}

bool BluetoothCharacteristic::IsNotifiable() const
{
    return (m_cProperties & (GATT_CHR_PROP_NOTIFY | GATT_CHR_PROP_INDICATE)) != 0;
}
}  // namespace HX
