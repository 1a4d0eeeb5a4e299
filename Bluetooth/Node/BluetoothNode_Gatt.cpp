// The node's GATT requests and what it makes of their answers and of the peripheral's
// notifications and indications.
//
// Every answer comes on the GLib loop thread with a record naming the node and the command. The
// records live in one registry: a record leaves it when its answer arrives or when its command or
// node goes, so an answer for a command deleted meanwhile finds no record and is dropped before
// anything it names is touched.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "Bluetooth/Jobs/BLEJob_Base.h"
#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "gatt.h"

namespace HX
{
namespace
{
struct GattRequest
{
    BluetoothNode* pNode;
    BluetoothCommand* pCommand;
};

std::mutex g_mutexRequests;
std::set<GattRequest*> g_setRequests;

GattRequest* NewRequest(BluetoothNode* pNode, BluetoothCommand* pCommand)
{
    auto* p = new GattRequest{pNode, pCommand};
    std::lock_guard<std::mutex> lock(g_mutexRequests);
    g_setRequests.insert(p);
    return p;
}

// Takes the record out of the registry: false when it is no longer there (its command or node
// went); the record is freed either way.
bool TakeRequest(void* pData, GattRequest& request)
{
    std::lock_guard<std::mutex> lock(g_mutexRequests);
    auto it = g_setRequests.find(static_cast<GattRequest*>(pData));
    if (it == g_setRequests.end())
        return false;
    request = **it;
    delete *it;
    g_setRequests.erase(it);
    return true;
}

void DropRequest(GattRequest* p)
{
    std::lock_guard<std::mutex> lock(g_mutexRequests);
    if (g_setRequests.erase(p))
        delete p;
}

std::string UuidText(const char* s, size_t iMax)
{
    return StringUtils::ToUpper(std::string(s, strnlen(s, iMax)));
}

// The common start of every answer: the record taken, the job handler's mutex held and the
// command still alive. Null when the answer is to be dropped (each case logged).
class Answer
{
public:
    Answer(const char* sName, void* pData) : m_sName(sName)
    {
        auto* pLog = LoggerWrapper::GetInstance();
        pLog->Write(28, "BluetoothNode::%s", sName);
        GattRequest request{};
        if (!pData || !TakeRequest(pData, request))
        {
            pLog->Write(1, "BluetoothNode::%s Error, no data", sName);
            return;
        }
        if (!request.pNode)
        {
            pLog->Write(1, "BluetoothNode::%s Error, no BluetoothNode", sName);
            return;
        }
        m_lock.reset(new KolderLock(request.pNode->JobMutex(), __FILE__, __LINE__));
        bool bWaiting = false;
        if (!request.pNode->ExistCommand(request.pCommand, bWaiting))
        {
            pLog->Write(1, "BluetoothNode::%s Error, no BluetoothCommand", sName);
            return;
        }
        m_pNode = request.pNode;
        m_pCommand = request.pCommand;
    }

    bool Ok() const { return m_pNode && m_pCommand; }

    // A failed status: the error line sLine (formatted by the caller) and the command finished
    // with failure. True when the status failed.
    bool Failed(guint8 iStatus, const std::string& sLine)
    {
        if (!iStatus)
            return false;
        LoggerWrapper::GetInstance()->Write(1, "%s", sLine.c_str());
        m_pCommand->FinishMe(false, false);
        return true;
    }
    // An answer without entries: sLine at iLevel and the command finished with bSuccess. True
    // when there were none.
    bool Empty(const void* pEntries, int iLevel, const std::string& sLine, bool bSuccess)
    {
        if (pEntries)
            return false;
        LoggerWrapper::GetInstance()->Write(iLevel, "%s", sLine.c_str());
        m_pCommand->m_pResultData = nullptr;  // nothing found: no result to hand over
        m_pCommand->FinishMe(bSuccess, false);
        return true;
    }
    // "%d (%s)" of the node, as the answer lines name it.
    std::string Node() const { return StringUtils::Format("%d (%s)", m_pNode->m_iDeviceNum_get(), m_pNode->m_sAddress.c_str()); }

    const char* m_sName;
    std::unique_ptr<KolderLock> m_lock;
    BluetoothNode* m_pNode = nullptr;
    BluetoothCommand* m_pCommand = nullptr;
};
}  // namespace

void BluetoothNode::ForgetRequests(BluetoothCommand* pCommand)
{
    std::lock_guard<std::mutex> lock(g_mutexRequests);
    for (auto it = g_setRequests.begin(); it != g_setRequests.end();)
    {
        if ((*it)->pNode == this && (!pCommand || (*it)->pCommand == pCommand))
        {
            delete *it;
            it = g_setRequests.erase(it);
        }
        else
            ++it;
    }
}

bool BluetoothNode::CanStart(BluetoothCommand* pCommand, const char* sOperation)
{
    auto* pLog = LoggerWrapper::GetInstance();
    bool bWaiting = false;
    if (!ExistCommand(pCommand, bWaiting))
    {
        pLog->Write(1, "BluetoothNode::%s %d (%s) no BluetoothCommand", sOperation, m_iDeviceNum_get(),
                    m_sAddress.c_str());
        return false;
    }
    if (pCommand->m_pNode != this)
    {
        pLog->Write(1, "BluetoothNode::%s %d (%s) command node %p not match with this %p", sOperation,
                    m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_pNode, this);
        return false;
    }
    if (!m_bConnected || !m_pAttrib)
    {
        pLog->Write(1, "BluetoothNode::%s %d (%s) not connected", sOperation, m_iDeviceNum_get(), m_sAddress.c_str());
        return false;
    }
    return true;
}

namespace
{
// Parses an optional UUID text; false for a text that is not one (the caller decides).
bool ParseUUID(const std::string& sUUID, bt_uuid_t& uuid, bool& bHave)
{
    bHave = false;
    if (sUUID.empty())
        return true;
    if (bt_string_to_uuid(&uuid, sUUID.c_str()) < 0)
        return false;
    bHave = true;
    return true;
}

// Records the request id in the command and logs the outcome of a start.
bool Started(BluetoothNode* pNode, BluetoothCommand* pCommand, GattRequest* pRequest, guint iId,
             const char* sOperation)
{
    if (iId == 0)
        DropRequest(pRequest);
    pCommand->SetFd(iId);
    LoggerWrapper::GetInstance()->Write(28, "BluetoothNode::%s %d (%s) status %d", sOperation,
                                        pNode->m_iDeviceNum_get(), pNode->m_sAddress.c_str(), int(iId));
    return iId != 0;
}
}  // namespace

// ---- Requests ----

bool BluetoothNode::GetPrimaryServices(BluetoothCommand* pCommand)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (!CanStart(pCommand, "GetPrimaryServices"))
        return false;
    bt_uuid_t uuid;
    bool bUUID = false;
    if (!ParseUUID(pCommand->m_sUUID, uuid, bUUID))
        LoggerWrapper::GetInstance()->Write(2, "BluetoothNode::GetPrimaryServices %d (%s) invalid uuid %s",
                                            m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_sUUID.c_str());
    LoggerWrapper::GetInstance()->Write(81, "BLE Out PrimaryServices %d (%s) uuid: %s", m_iDeviceNum_get(),
                                        m_sAddress.c_str(), bUUID ? pCommand->m_sUUID.c_str() : "no");
    GattRequest* pRequest = NewRequest(this, pCommand);
    const guint iId = gatt_discover_primary(m_pAttrib, bUUID ? &uuid : nullptr,
                                            bUUID ? &PrimaryServicesByUUIDCallback : &PrimaryServicesAllCallback,
                                            pRequest);
    return Started(this, pCommand, pRequest, iId, "GetPrimaryServices");
}

bool BluetoothNode::FindServices(BluetoothCommand* pCommand)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (!CanStart(pCommand, "FindServices"))
        return false;
    LoggerWrapper::GetInstance()->Write(81, "BLE Out FindServices %d (%s) 0x%04x - 0x%04x secondary: %d",
                                        m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_iStartHandle,
                                        pCommand->m_iEndHandle, 0);
    GattRequest* pRequest = NewRequest(this, pCommand);
    const guint iId = gatt_find_included(m_pAttrib, pCommand->m_iStartHandle, pCommand->m_iEndHandle,
                                         &FindServicesCallback, pRequest);
    return Started(this, pCommand, pRequest, iId, "FindServices");
}

bool BluetoothNode::CharacteristicsDiscovery(BluetoothCommand* pCommand)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (!CanStart(pCommand, "CharacteristicsDiscovery"))
        return false;
    bt_uuid_t uuid;
    bool bUUID = false;
    if (!ParseUUID(pCommand->m_sUUID, uuid, bUUID))
        LoggerWrapper::GetInstance()->Write(2, "BluetoothNode::CharacteristicsDiscovery %d (%s) invalid uuid %s",
                                            m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_sUUID.c_str());
    LoggerWrapper::GetInstance()->Write(81, "BLE Out CharactersiticsDiscovery %d (%s) 0x%04x - 0x%04x uuid: %s",
                                        m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_iStartHandle,
                                        pCommand->m_iEndHandle, bUUID ? pCommand->m_sUUID.c_str() : "no");
    GattRequest* pRequest = NewRequest(this, pCommand);
    const guint iId = gatt_discover_char(m_pAttrib, pCommand->m_iStartHandle, pCommand->m_iEndHandle,
                                         bUUID ? &uuid : nullptr, &CharacteristicCallback, pRequest);
    return Started(this, pCommand, pRequest, iId, "CharacteristicsDiscovery");
}

bool BluetoothNode::CharacteristicsDescriptorsDiscovery(BluetoothCommand* pCommand)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (!CanStart(pCommand, "CharacteristicsDescriptorsDiscovery"))
        return false;
    bt_uuid_t uuid;
    bool bUUID = false;
    if (!ParseUUID(pCommand->m_sUUID, uuid, bUUID))
        LoggerWrapper::GetInstance()->Write(2,
                                            "BluetoothNode::CharacteristicsDescriptorsDiscovery %d (%s) invalid uuid %s",
                                            m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_sUUID.c_str());
    LoggerWrapper::GetInstance()->Write(81,
                                        "BLE Out CharacteristicsDescriptorsDiscovery %d (%s) 0x%04x - 0x%04x uuid: %s",
                                        m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_iStartHandle,
                                        pCommand->m_iEndHandle, bUUID ? pCommand->m_sUUID.c_str() : "no");
    GattRequest* pRequest = NewRequest(this, pCommand);
    const guint iId = gatt_discover_desc(m_pAttrib, pCommand->m_iStartHandle, pCommand->m_iEndHandle,
                                         bUUID ? &uuid : nullptr, &CharacteristicDescriptorsCallback, pRequest);
    return Started(this, pCommand, pRequest, iId, "CharacteristicsDescriptorsDiscovery");
}

bool BluetoothNode::CharacteristicReadByHandler(BluetoothCommand* pCommand)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (!CanStart(pCommand, "CharacteristicReadByHandler"))
        return false;
    LoggerWrapper::GetInstance()->Write(81, "BLE Out CharacteristicReadByHandler %d (%s) 0x%04x", m_iDeviceNum_get(),
                                        m_sAddress.c_str(), pCommand->m_iHandle);
    GattRequest* pRequest = NewRequest(this, pCommand);
    const guint iId = gatt_read_char(m_pAttrib, pCommand->m_iHandle, &CharacteristicReadCallback, pRequest);
    if (iId == 0)
        DropRequest(pRequest);
    pCommand->SetFd(iId);
    LoggerWrapper::GetInstance()->Write(28, "BluetoothNode::CharacteristicReadByHandler %d (%s) hndl 0x%04x status %d",
                                        m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_iHandle, int(iId));
    return iId != 0;
}

bool BluetoothNode::CharacteristicReadByUUID(BluetoothCommand* pCommand)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (!CanStart(pCommand, "CharacteristicReadByUUID"))
        return false;
    bt_uuid_t uuid;
    bool bUUID = false;
    if (!ParseUUID(pCommand->m_sUUID, uuid, bUUID) || !bUUID)
    {
        // A read by UUID needs one.
        LoggerWrapper::GetInstance()->Write(1, "BluetoothNode::CharacteristicReadByUUID %d (%s) invalid uuid %s",
                                            m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_sUUID.c_str());
        return false;
    }
    LoggerWrapper::GetInstance()->Write(81, "BLE Out CharacteristicReadByUUID %d (%s) 0x%04x - 0x%04x uuid: %s",
                                        m_iDeviceNum_get(), m_sAddress.c_str(), pCommand->m_iStartHandle,
                                        pCommand->m_iEndHandle, pCommand->m_sUUID.c_str());
    GattRequest* pRequest = NewRequest(this, pCommand);
    const guint iId = gatt_read_char_by_uuid(m_pAttrib, pCommand->m_iStartHandle, pCommand->m_iEndHandle, &uuid,
                                             &CharacteristicReadByUUIDCallback, pRequest);
    return Started(this, pCommand, pRequest, iId, "CharacteristicReadByUUID");
}

bool BluetoothNode::CharacteristicWriteRequest(BluetoothCommand* pCommand)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (!CanStart(pCommand, "CharacteristicWriteRequest"))
        return false;
    LoggerWrapper::GetInstance()->Write(
        81, "BLE Out CharacteristicWriteRequest %d (%s) handler: 0x%04x, size: %d, data: %s", m_iDeviceNum_get(),
        m_sAddress.c_str(), pCommand->m_iHandle, int(pCommand->m_iDataLength),
        HexBytes(pCommand->m_pData.get(), pCommand->m_iDataLength).c_str());
    GattRequest* pRequest = NewRequest(this, pCommand);
    const guint iId = gatt_write_char(m_pAttrib, pCommand->m_iHandle, pCommand->m_pData.get(),
                                      pCommand->m_iDataLength, &CharacteristicWriteRequestCallback, pRequest);
    return Started(this, pCommand, pRequest, iId, "CharacteristicWriteRequest");
}

bool BluetoothNode::CharacteristicWriteCommand(BluetoothCommand* pCommand)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (!CanStart(pCommand, "CharacteristicWriteCommand"))
        return false;
    LoggerWrapper::GetInstance()->Write(
        81, "BLE Out CharacteristicWriteCommand %d (%s) handler: 0x%04x, size: %d, data: %s", m_iDeviceNum_get(),
        m_sAddress.c_str(), pCommand->m_iHandle, int(pCommand->m_iDataLength),
        HexBytes(pCommand->m_pData.get(), pCommand->m_iDataLength).c_str());
    const guint iId = gatt_write_cmd(m_pAttrib, pCommand->m_iHandle, pCommand->m_pData.get(), pCommand->m_iDataLength,
                                     nullptr, nullptr);
    // Sent at once: there is no request to cancel later.
    pCommand->SetFd(0);
    LoggerWrapper::GetInstance()->Write(28, "BluetoothNode::CharacteristicWriteCommand %d (%s) status %d",
                                        m_iDeviceNum_get(), m_sAddress.c_str(), int(iId));
    return iId != 0;
}

// ---- Answers ----

namespace
{
// Sets the command's result and finishes it; when its callback did not take the result, fStore
// keeps it in the node.
template <class Store>
void HandOver(BluetoothCommand* pCommand, void* pResult, Store fStore)
{
    pCommand->m_pResultData = pResult;
    if (!pCommand->FinishMe(true, false))
        fStore();
}
}  // namespace

void BluetoothNode::PrimaryServicesAllCallback(guint8 iStatus, GSList* pList, void* pData)
{
    Answer a("PrimaryServicesAllCallback", pData);
    if (!a.Ok())
        return;
    BluetoothNode* pNode = a.m_pNode;
    const std::string sNode = StringUtils::Format("%s (%d)", pNode->m_sAddress.c_str(), pNode->m_iDeviceNum_get());
    if (a.Failed(iStatus, "BluetoothNode::PrimaryServicesAllCallback " + sNode +
                              " Discover all primary services failed: " + att_ecode2str(iStatus)) ||
        a.Empty(pList, 2, "BluetoothNode::PrimaryServicesAllCallback " + sNode + " No primary service found", false))
        return;
    HandOver(a.m_pCommand, pList, [&] { pNode->HandlePrimaryServices(pList); });
}

void BluetoothNode::PrimaryServicesByUUIDCallback(guint8 iStatus, GSList* pList, void* pData)
{
    Answer a("PrimaryServicesByUUIDCallback", pData);
    if (!a.Ok())
        return;
    BluetoothNode* pNode = a.m_pNode;
    const std::string sNode = StringUtils::Format("%s (%d)", pNode->m_sAddress.c_str(), pNode->m_iDeviceNum_get());
    const std::string& sUUID = a.m_pCommand->m_sUUID;
    if (a.Failed(iStatus, "BluetoothNode::PrimaryServicesByUUIDCallback " + sNode + " failed: " +
                              att_ecode2str(iStatus)) ||
        a.Empty(pList, 2,
                "BluetoothNode::PrimaryServicesByUUIDCallback " + sNode + " No primary services with UUID " + sUUID +
                    " found",
                true))
        return;
    bt_uuid_t uuid;
    if (bt_string_to_uuid(&uuid, sUUID.c_str()) < 0)
    {
        a.Failed(ATT_ECODE_IO, "BluetoothNode::PrimaryServicesByUUIDCallback " + sNode + " Wrong UUID " + sUUID + " ");
        return;
    }
    HandOver(a.m_pCommand, pList, [&] { pNode->HandlePrimaryUUIDServices(uuid, pList); });
}

void BluetoothNode::FindServicesCallback(guint8 iStatus, GSList* pList, void* pData)
{
    Answer a("FindServicesCallback", pData);
    if (!a.Ok() ||
        a.Failed(iStatus, StringUtils::Format("BluetoothNode::FindServicesCallback %s status error %02x",
                                              a.Node().c_str(), iStatus)) ||
        a.Empty(pList, 1, "BluetoothNode::FindServicesCallback " + a.Node() + " No included service found", true))
        return;
    BluetoothNode* pNode = a.m_pNode;
    HandOver(a.m_pCommand, pList, [&] { pNode->HandleIncludedServices(pList); });
}

void BluetoothNode::CharacteristicCallback(guint8 iStatus, GSList* pList, void* pData)
{
    Answer a("CharacteristicCallback", pData);
    if (!a.Ok() ||
        a.Failed(iStatus, StringUtils::Format("BluetoothNode::CharacteristicCallback %s status error %02x",
                                              a.Node().c_str(), iStatus)) ||
        a.Empty(pList, 1, "BluetoothNode::CharacteristicCallback " + a.Node() + " No primary service found", false))
        return;
    BluetoothNode* pNode = a.m_pNode;
    HandOver(a.m_pCommand, pList, [&] { pNode->HandleCharacteristics(pList); });
}

void BluetoothNode::CharacteristicDescriptorsCallback(guint8 iStatus, GSList* pList, void* pData)
{
    Answer a("CharacteristicDescriptorsCallback", pData);
    if (!a.Ok() ||
        a.Failed(iStatus, StringUtils::Format("BluetoothNode::CharacteristicDescriptorsCallback %s status error %02x",
                                              a.Node().c_str(), iStatus)) ||
        a.Empty(pList, 2, "BluetoothNode::CharacteristicDescriptorsCallback " + a.Node() + " No descriptors found",
                true))
        return;
    BluetoothNode* pNode = a.m_pNode;
    HandOver(a.m_pCommand, pList, [&] { pNode->HandleCharacteristicDescriptors(pList); });
}

void BluetoothNode::CharacteristicReadCallback(guint8 iStatus, const guint8* pPdu, guint16 iLength, gpointer pData)
{
    Answer a("CharacteristicReadCallback", pData);
    if (!a.Ok())
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    BluetoothNode* pNode = a.m_pNode;
    if (a.Failed(iStatus, StringUtils::Format("BluetoothNode::CharacteristicReadCallback %s status error %02x: %s",
                                              a.Node().c_str(), iStatus, att_ecode2str(iStatus))))
        return;
    // A value is never longer than the PDU that carries it.
    std::vector<unsigned char> vectValue(iLength ? iLength : 1);
    const ssize_t iValue = pPdu ? dec_read_resp(pPdu, iLength, vectValue.data(), vectValue.size()) : -1;
    if (iValue < 0)
    {
        pLog->Write(1, "BluetoothNode::CharacteristicReadCallback %d (%s) Protocol error %s",
                    pNode->m_iDeviceNum_get(), pNode->m_sAddress.c_str(), HexBytes(pPdu, iLength).c_str());
        a.m_pCommand->FinishMe(false, false);
        return;
    }
    ReadResult result{vectValue.data(), (unsigned int)iValue};
    const unsigned short iHandle = a.m_pCommand->m_iHandle;
    HandOver(a.m_pCommand, &result, [&] { pNode->HandleRead(iHandle, result.m_pData, result.m_iLength); });
    bool bWaiting = false;
    if (pNode->ExistCommand(a.m_pCommand, bWaiting) && a.m_pCommand->m_pResultData == &result)
        a.m_pCommand->m_pResultData = nullptr;  // the record lives only during this callback
}

void BluetoothNode::CharacteristicReadByUUIDCallback(guint8 iStatus, const guint8* pPdu, guint16 iLength,
                                                     gpointer pData)
{
    Answer a("CharacteristicReadByUUIDCallback", pData);
    if (!a.Ok())
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    BluetoothNode* pNode = a.m_pNode;
    BluetoothCommand* pCommand = a.m_pCommand;
    if (a.Failed(iStatus, StringUtils::Format("BluetoothNode::CharacteristicReadByUUIDCallback %s status error %02x",
                                              a.Node().c_str(), iStatus)))
        return;
    att_data_list* pList = pPdu ? dec_read_by_type_resp(pPdu, iLength) : nullptr;
    if (!pList)
    {
        pLog->Write(2, "BluetoothNode::CharactersiticReadByUUIDCallback %d (%s) no charactersitc with uuid %s",
                    pNode->m_iDeviceNum_get(), pNode->m_sAddress.c_str(), pCommand->m_sUUID.c_str());
        pCommand->m_pResultData = nullptr;
        pCommand->FinishMe(true, false);
        return;
    }
    unsigned short iLast = pCommand->m_iStartHandle;
    // Each entry holds its handle (2 bytes) and the value; an entry too short for a handle is skipped.
    for (uint16_t i = 0; i < pList->num && pList->len >= 2; i++)
    {
        const uint8_t* pEntry = pList->data[i];
        const unsigned short iHandle = att_get_u16(pEntry);
        std::vector<unsigned char> vectValue(pEntry + 2, pEntry + pList->len);
        pNode->HandleRead(iHandle, vectValue.data(), (unsigned int)vectValue.size());
        iLast = iHandle;
    }
    pCommand->m_iLastHandle = iLast;
    pCommand->m_pResultData = pList;
    pCommand->FinishMe(true, false);
    bool bWaiting = false;
    if (pNode->ExistCommand(pCommand, bWaiting) && pCommand->m_pResultData == pList)
        pCommand->m_pResultData = nullptr;
    att_data_list_free(pList);
}

void BluetoothNode::CharacteristicWriteRequestCallback(guint8 iStatus, const guint8* pPdu, guint16 iLength,
                                                       gpointer pData)
{
    Answer a("CharacteristicWriteRequestCallback", pData);
    if (!a.Ok())
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    BluetoothNode* pNode = a.m_pNode;
    if (a.Failed(iStatus, StringUtils::Format("BluetoothNode::CharacteristicWriteRequestCallback %s status error %02x",
                                              a.Node().c_str(), iStatus)))
        return;
    if (pPdu && (dec_write_resp(pPdu, iLength) || dec_exec_write_resp(pPdu, iLength)))
    {
        pLog->Write(82, "BluetoothNode::CharacteristicWriteRequestCallback %d (%s) write received successful",
                    pNode->m_iDeviceNum_get(), pNode->m_sAddress.c_str());
        a.m_pCommand->FinishMe(true, false);
        return;
    }
    pLog->Write(1, "BluetoothNode::CharacteristicWriteRequestCallback %d (%s) protocol error",
                pNode->m_iDeviceNum_get(), pNode->m_sAddress.c_str());
    a.m_pCommand->FinishMe(false, false);
}

// ---- Storing results ----

bool BluetoothNode::HandlePrimaryServices(GSList* pList)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    bool bCreated = false;
    for (GSList* l = pList; l; l = l->next)
    {
        auto* pPrimary = static_cast<gatt_primary*>(l->data);
        if (!pPrimary)
            continue;
        const std::string sUUID = UuidText(pPrimary->uuid, sizeof(pPrimary->uuid));
        if (!m_mapServices.count(sUUID))
        {
            m_mapServices[sUUID] =
                new BluetoothService(this, sUUID, pPrimary->range.start, pPrimary->range.end, true, nullptr);
            bCreated = true;
        }
        LoggerWrapper::GetInstance()->Write(82,
                                            "BLE In PrimaryServices %d (%s) attr handle: 0x%04x, end grp handle: "
                                            "0x%04x uuid: %s",
                                            m_iDeviceNum_get(), m_sAddress.c_str(), pPrimary->range.start,
                                            pPrimary->range.end, sUUID.c_str());
    }
    if (bCreated)
        SaveServices();
    return true;
}

bool BluetoothNode::HandlePrimaryUUIDServices(bt_uuid_t uuid, GSList* pList)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    char sText[MAX_LEN_UUID_STR + 1] = "";
    bt_uuid_t uuid128;
    bt_uuid_to_uuid128(&uuid, &uuid128);
    bt_uuid_to_string(&uuid128, sText, sizeof(sText));
    const std::string sUUID = StringUtils::ToUpper(sText);
    bool bCreated = false;
    for (GSList* l = pList; l; l = l->next)
    {
        auto* pRange = static_cast<att_range*>(l->data);
        if (!pRange)
            continue;
        if (!m_mapServices.count(sUUID))
        {
            m_mapServices[sUUID] = new BluetoothService(this, sUUID, pRange->start, pRange->end, true, nullptr);
            bCreated = true;
        }
        LoggerWrapper::GetInstance()->Write(82,
                                            "BLE In PrimaryUUIDServices %d (%s) attr handle: 0x%04x, end grp handle: "
                                            "0x%04x uuid: %s",
                                            m_iDeviceNum_get(), m_sAddress.c_str(), pRange->start, pRange->end,
                                            sUUID.c_str());
    }
    if (bCreated)
        SaveServices();
    return true;
}

bool BluetoothNode::HandleIncludedServices(GSList* pList)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    for (GSList* l = pList; l; l = l->next)
    {
        auto* pIncluded = static_cast<gatt_included*>(l->data);
        if (!pIncluded)
            continue;
        LoggerWrapper::GetInstance()->Write(82,
                                            "BLE In IncludedServices %d (%s) handle: 0x%04x, start handle: 0x%04x, "
                                            "end handle: 0x%04x uuid: %s",
                                            m_iDeviceNum_get(), m_sAddress.c_str(), pIncluded->handle,
                                            pIncluded->range.start, pIncluded->range.end,
                                            UuidText(pIncluded->uuid, sizeof(pIncluded->uuid)).c_str());
    }
    return true;
}

bool BluetoothNode::HandleCharacteristics(GSList* pList)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    bool bCreated = false;
    for (GSList* l = pList; l; l = l->next)
    {
        auto* pChar = static_cast<gatt_char*>(l->data);
        if (!pChar)
            continue;
        const std::string sUUID = UuidText(pChar->uuid, sizeof(pChar->uuid));
        if (BluetoothService* pService = FindServiceByHandler(pChar->handle))
        {
            pService->AddCharacteristic(new BluetoothCharacteristic(pService, sUUID, pChar->handle,
                                                                    pChar->properties, pChar->value_handle, 0));
            bCreated = true;
        }
        LoggerWrapper::GetInstance()->Write(82,
                                            "BLE In Characteristics %d (%s) handle = 0x%04x, char properties = "
                                            "0x%02x, char value handle = 0x%04x, uuid = %s",
                                            m_iDeviceNum_get(), m_sAddress.c_str(), pChar->handle, pChar->properties,
                                            pChar->value_handle, sUUID.c_str());
    }
    if (bCreated)
        SaveCharacteristics();
    return true;
}

bool BluetoothNode::HandleCharacteristicDescriptors(GSList* pList)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    auto* pLog = LoggerWrapper::GetInstance();
    std::vector<gatt_char> vectRecords;
    unsigned short iOpen = 0;     // declaration of the open characteristic
    unsigned short iService = 0;  // start of the current service
    bool bChanged = false;
    for (GSList* l = pList; l; l = l->next)
    {
        auto* pDesc = static_cast<gatt_desc*>(l->data);
        if (!pDesc)
            continue;
        gatt_char record{};
        memcpy(record.uuid, pDesc->uuid, sizeof(record.uuid));
        record.uuid[sizeof(record.uuid) - 1] = '\0';
        record.handle = pDesc->handle;
        const std::string sUUID = UuidText(record.uuid, sizeof(record.uuid));
        const unsigned short h = record.handle;
        pLog->Write(28, "BluetoothNode::HandleCharacteristicDescriptors %d (%s) handle = 0x%04x, uuid = %s",
                    m_iDeviceNum_get(), m_sAddress.c_str(), h, sUUID.c_str());
        const bool bCharacteristic = CompareUUIDs(sUUID, hex2stdUUID(GATT_CHARAC_UUID));
        const bool bService = CompareUUIDs(sUUID, hex2stdUUID(GATT_PRIM_SVC_UUID)) ||
                              CompareUUIDs(sUUID, hex2stdUUID(GATT_SND_SVC_UUID));
        const bool bInclude = CompareUUIDs(sUUID, hex2stdUUID(GATT_INCLUDE_UUID));
        if (bService)
        {
            if (iService != 0)
                pLog->Write(82, "BLE In CharacteristicDescriptors %d (%s) service found from %04x to %04x",
                            m_iDeviceNum_get(), m_sAddress.c_str(), iService, h - 1);
            iService = h;
        }
        if (!bCharacteristic && !bService && !bInclude)
        {
            vectRecords.push_back(record);
            continue;
        }
        if (iOpen == 0)
            vectRecords.clear();
        else
        {
            pLog->Write(28, "BluetoothNode::HandleCharacteristicDescriptors characteristic found from %04x to %04x",
                        iOpen, h - 1);
            if (BluetoothCharacteristic* pChar = FindCharacteristicByHandler(iOpen))
            {
                if (pChar->m_iEndHandle == 0 && h > iOpen)
                {
                    pChar->m_iEndHandle = (unsigned short)(h - 1);
                    bChanged = true;
                }
                pChar->DescriptorsRead(vectRecords, 0);
            }
        }
        iOpen = bCharacteristic ? h : 0;
        vectRecords.push_back(record);
    }
    // The last characteristic of the range ends with the last attribute found: without this its
    // descriptors (its Client Characteristic Configuration among them) would never be known.
    if (iOpen != 0 && !vectRecords.empty())
    {
        const unsigned short iLast = vectRecords.back().handle;
        pLog->Write(28, "BluetoothNode::HandleCharacteristicDescriptors characteristic found from %04x to %04x", iOpen,
                    iLast);
        if (BluetoothCharacteristic* pChar = FindCharacteristicByHandler(iOpen))
        {
            if (pChar->m_iEndHandle == 0 && iLast >= iOpen)
            {
                pChar->m_iEndHandle = iLast;
                bChanged = true;
            }
            pChar->DescriptorsRead(vectRecords, 0);
        }
    }
    if (bChanged)
        SaveCharacteristics();
    return true;
}

bool BluetoothNode::HandleRead(unsigned short iHandle, const unsigned char* pData, unsigned int iSize)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    LoggerWrapper::GetInstance()->Write(82, "BLE In Read %d (%s) handler 0x%04x, data: %s", m_iDeviceNum_get(),
                                        m_sAddress.c_str(), iHandle, HexBytes(pData, iSize).c_str());
    if (BluetoothCharacteristic* pChar = FindCharacteristicByHandler(iHandle))
        pChar->Read(iHandle, pData, iSize);
    return true;
}

// ---- Notifications and indications ----

void BluetoothNode::EventsHandler(const guint8* pPdu, guint16 iLength, gpointer pData)
{
    auto* pLog = LoggerWrapper::GetInstance();
    auto* pNode = static_cast<BluetoothNode*>(pData);
    if (!pNode)
    {
        pLog->Write(1, "BluetoothNode::EventsHandler Error, no BluetoothNode");
        return;
    }
    KolderLock lock(pNode->JobMutex(), __FILE__, __LINE__);
    if (!pPdu || iLength < 3)
        return;
    const unsigned char iOpcode = pPdu[0];
    const unsigned short iHandle = att_get_u16(pPdu + 1);
    const char* sKind;
    if (iOpcode == ATT_OP_HANDLE_NOTIFY)
        sKind = "Notification Handler = 0x%04x value: ";
    else if (iOpcode == ATT_OP_HANDLE_IND)
        sKind = "Indication Handler = 0x%04x value: ";
    else
    {
        pLog->Write(1, "BluetoothNode::EventsHandler %d (%s) Invalid opcode %02x", pNode->m_iDeviceNum_get(),
                    pNode->m_sAddress.c_str(), iOpcode);
        return;
    }
    std::string sText = StringUtils::Format(sKind, iHandle);
    for (guint16 i = 3; i < iLength; i++)
        sText += StringUtils::Format("%02x ", pPdu[i]);
    pLog->Write(82, "BluetoothNode::EventsHandler %d (%s). %s", pNode->m_iDeviceNum_get(), pNode->m_sAddress.c_str(),
                sText.c_str());
    if (iOpcode == ATT_OP_HANDLE_IND && pNode->m_pAttrib)
    {
        // Confirmed before the value goes anywhere, so that a slow handler cannot stall the peer.
        size_t iBuffer = 0;
        uint8_t* pBuffer = g_attrib_get_buffer(pNode->m_pAttrib, &iBuffer);
        const uint16_t iConfirm = pBuffer ? enc_confirmation(pBuffer, iBuffer) : 0;
        if (iConfirm)
            g_attrib_send(pNode->m_pAttrib, 0, pBuffer, iConfirm, nullptr, nullptr, nullptr);
    }
    std::vector<unsigned char> vectValue(pPdu + 3, pPdu + iLength);
    pNode->HandleNotification(iOpcode, iHandle, vectValue.data(), (unsigned int)vectValue.size());
}

bool BluetoothNode::HandleNotification(unsigned char iOpcode, unsigned short iHandle, unsigned char* pData,
                                       unsigned int iSize)
{
    auto* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (iOpcode != ATT_OP_HANDLE_NOTIFY && iOpcode != ATT_OP_HANDLE_IND)
    {
        pLog->Write(1, "BluetoothNode::HandleNotification %d (%s) Invalid opcode %02x", m_iDeviceNum_get(),
                    m_sAddress.c_str(), iOpcode);
        return false;
    }
    pLog->Write(82, "BLE In Notification %d (%s) handler 0x%04x, size: %d, data %s", m_iDeviceNum_get(),
                m_sAddress.c_str(), iHandle, int(iSize), HexBytes(pData, iSize).c_str());
    if (BluetoothCharacteristic* pChar = FindCharacteristicByHandler(iHandle))
        pChar->Read(iHandle, pData, iSize);
    if (!m_pBluetoothJobHandler)
        return true;
    // The jobs are known by id: the mutex is given back for each offer, and a job that has left
    // the queue meanwhile (or a new job at the same address) must not be taken for the one seen.
    std::vector<int> vectJobIDs;
    for (nsJobHandler::Job* pJob : m_pBluetoothJobHandler->m_listJob_get())
        vectJobIDs.push_back(pJob->m_iJobID);
    for (int iJobID : vectJobIDs)
    {
        BLEJob_Base* pBLEJob = nullptr;
        for (nsJobHandler::Job* pJob : m_pBluetoothJobHandler->m_listJob_get())
            if (pJob->m_iJobID == iJobID)
                pBLEJob = dynamic_cast<BLEJob_Base*>(pJob);
        if (!pBLEJob || pBLEJob->IsDone() || pBLEJob->m_pBluetoothNode != this || !pBLEJob->m_bHandleNotifications)
            continue;
        const std::string sJob = pBLEJob->ToString();
        pLog->Write(28, "BluetoothNode::HandleNotification job %s should handle this frame", sJob.c_str());
        // The job gets the whole value, whatever its length, and stays alive while the mutex is
        // given back for it.
        m_pBluetoothJobHandler->PinJob(pBLEJob);
        const int iHolds = KolderLock::UnlockAll(JobMutex());
        const bool bTaken = pBLEJob->HandleNotification(iHandle, (unsigned short)iSize, pData);
        KolderLock::RelockN(JobMutex(), iHolds);
        m_pBluetoothJobHandler->UnpinJob(pBLEJob);
        if (bTaken)
        {
            pLog->Write(28, "BluetoothNode::HandleNotification job %s handled the message", sJob.c_str());
            break;
        }
        pLog->Write(28, "BluetoothNode::HandleNotification job %s didn't handled the message", sJob.c_str());
    }
    return true;
}
}  // namespace HX
