#include "Bluetooth/BluetoothService.h"

#include <algorithm>

#include "Bluetooth/BluetoothCharacteristic.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"
#include "StringUtils.h"

namespace HX
{
BluetoothService::BluetoothService(BluetoothNode* pNode, const std::string& sUUID, unsigned short iStartHandle,
                                   unsigned short iEndHandle, bool bPrimary, BLE_ServiceHandler* pHandler)
    : m_pNode(pNode), m_sUUID(sUUID), m_iStartHandle(iStartHandle), m_iEndHandle(iEndHandle), m_bPrimary(bPrimary),
      m_pServiceHandler(pHandler)
{
    if (!m_pServiceHandler)
        HX_NOT_BUILT("BluetoothService handler of a known service");
}

BluetoothService::~BluetoothService()
{
    for (auto& entry : m_mapCharacteristics)
        delete entry.second;
}

bool BluetoothService::AddCharacteristic(BluetoothCharacteristic* pCharacteristic)
{
    if (!pCharacteristic)
        return false;
    std::string sKey = pCharacteristic->m_sUUID;
    std::transform(sKey.begin(), sKey.end(), sKey.begin(), ::toupper);
    BluetoothCharacteristic*& rSlot = m_mapCharacteristics[sKey];
    if (rSlot && rSlot != pCharacteristic)
        delete rSlot;
    rSlot = pCharacteristic;
    return true;
}

void BluetoothService::GetCharacteristicsVector(std::vector<BluetoothCharacteristic*>& vectCharacteristics)
{
    vectCharacteristics.clear();
    for (auto& entry : m_mapCharacteristics)
        if (entry.second)
            vectCharacteristics.push_back(entry.second);
}

BluetoothCharacteristic* BluetoothService::GetCharacteristicByHandler(unsigned short iHandle)
{
    for (auto& entry : m_mapCharacteristics)
    {
        BluetoothCharacteristic* p = entry.second;
        if (!p)
            continue;
        // Until its end is learned a characteristic reaches to its value handle.
        const unsigned short iLast = p->m_iEndHandle > p->m_iHandle ? p->m_iEndHandle : p->m_iValueHandle;
        if (iHandle >= p->m_iHandle && iHandle <= iLast)
            return p;
    }
    return nullptr;
}

bool BluetoothService::HandleRequest(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                                     std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry, bool& bHandled)
{
    HX_NOT_BUILT("BluetoothService::HandleRequest");
    return false;
}

void BluetoothService::GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands)
{
    vectCommands.clear();
    HX_NOT_BUILT("BluetoothService::GetCustomPollCommands");
}

void BluetoothService::GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs)
{
    vectJobs.clear();
    HX_NOT_BUILT("BluetoothService::GetCustomConfigJobs");
}
}  // namespace HX
