// HX::InsteonNode: the device's all-link database: reading it into the cache, writing single
// records, and the two configuration stages built on them (the link to the modem, the scene links
// of a keypad). Every exchange is the extended command 0x2F, sent synchronously on the calling
// thread; no send runs under "Variable".
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonSerial.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "Devices/ServiceIds.h"
#include "Insteon/InsteonServiceIds.h"
#include "Insteon/InsteonNumbers.h"

namespace HX
{
namespace
{
const int kFirstRecord = 0x0FFF;
// A database holds at most this many records: a device whose records never end (corrupt, or
// repeating) cannot hold a reader longer than that, nor longer than kReadAllMs in all.
const int kMaxRecords = 0x0FFF / 8 + 1;  // 0x0FFF down to 0x0007
const uint64_t kReadAllMs = 60000;
const int kRecordWaitMs = 5000;
const int kWriteAckWaitMs = 5000;

int ModemId(InsteonJobHandler* pHandler)
{
    return pHandler ? int(pHandler->m_iDongleId) : 0;
}

// The check byte of an extended message: the two's complement of cmd1 + cmd2 + D1..D13.
unsigned char CheckByte(unsigned char cCmd1, unsigned char cCmd2, const unsigned char* pData)
{
    unsigned int iSum = cCmd1 + cCmd2;
    for (int i = 0; i < 13; ++i)
        iSum += pData[i];
    return static_cast<unsigned char>((~iSum + 1) & 0xFF);
}
}  // namespace

int InsteonNode::ReadALDB()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    pLog->Write(26, "InsteonNode::ReadALDB %s device %d", sNode.c_str(), m_iDevice_Num_get());
    InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr;
    if (pLink)
    {
        unsigned char cData[14] = {};
        InsteonCommand command(IN_CMD_READ_WRITE_ALDB, 0x00, "job", cData, InsteonCommand::ppc_Purge, false);
        IN_Send_Data request(m_pInsteonJobHandler, "readaldb", this, &command, false);
        GetInFramePending pending(IM_EXTENDED_MESSAGE, IN_CMD_READ_WRITE_ALDB, 0, m_iNodeID, true);
        pLink->InterceptFrame(&pending);
        pLink->Send(&request);
        uint64_t tStart = KolderClock::Milliseconds();
        int iReplies = 0;
        for (;;)
        {
            if (iReplies >= kMaxRecords || KolderClock::Milliseconds() - tStart >= kReadAllMs)
            {
                pLog->Write(2, "InsteonNode::ReadALDB %s device %d gave up after %d replies", sNode.c_str(),
                            m_iDevice_Num_get(), iReplies);
                break;
            }
            std::unique_ptr<InsteonFrame> pFrame(pLink->GetFrame(&pending, kRecordWaitMs));
            if (!pFrame)
            {
                pLog->Write(1, "InsteonNode::ReadALDB %s timed out device %d", sNode.c_str(), m_iDevice_Num_get());
                break;
            }
            ++iReplies;
            auto* pMessage = dynamic_cast<IN_IncomingMessage*>(pFrame.get());
            if (!pMessage || !pMessage->m_bGoodData || !pMessage->m_pExtendedData)
            {
                pLog->Write(2, "InsteonNode::ReadALDB %s device %d short reply skipped", sNode.c_str(), m_iDevice_Num_get());
                continue;
            }
            const unsigned char* d = pMessage->m_pExtendedData;  // D1..D14
            if (d[1] != IN_ALDB_RECORD)
                continue;
            int iLinked = (d[7] << 16) | (d[8] << 8) | d[9];
            if (iLinked == 0)
                break;
            int iAddress = (d[2] << 8) | d[3];
            if (iAddress > kFirstRecord)
            {
                pLog->Write(2, "InsteonNode::ReadALDB %s device %d record address 0x%x out of range", sNode.c_str(),
                            m_iDevice_Num_get(), iAddress);
                continue;
            }
            auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
            ALDB_Record* pRecord = nullptr;
            for (auto& p : m_vectALDB)
                if (p->m_iAddress == iAddress)
                    pRecord = p.get();
            if (pRecord)
                pLog->Write(2, "InsteonNode::ReadALDB node %s device %d record %x is a duplicate", sNode.c_str(),
                            m_iDevice_Num_get(), iAddress);
            else
            {
                m_vectALDB.emplace_back(new ALDB_Record);
                pRecord = m_vectALDB.back().get();
                pRecord->m_iAddress = iAddress;
            }
            // What the device reports now is what its database holds.
            memcpy(pRecord->m_cRecord, d + 5, ALDB_Record::kSize);
            pRecord->m_iLinkedID = iLinked;
            auto it = m_pInsteonJobHandler->m_mapInsteonNode.find(iLinked);
            pRecord->m_pLinkedNode = it == m_pInsteonJobHandler->m_mapInsteonNode.end() ? nullptr : it->second;
            const unsigned char* r = pRecord->m_cRecord;
            pLog->Write(26,
                        "InsteonNode::ReadALDB for %s device %d record 0x%x 0=%x 1=%x 2=%x 3=%x 4=%x 5=%x 6=%x 7=%x "
                        "node %p match %s myid %s master %s free %d",
                        sNode.c_str(), m_iDevice_Num_get(), iAddress, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
                        static_cast<void*>(pRecord->m_pLinkedNode), iLinked == ModemId(m_pInsteonJobHandler) ? "Y" : "N",
                        StringUtils::itoh(iLinked).c_str(), StringUtils::itoh(ModemId(m_pInsteonJobHandler)).c_str(),
                        int(!pRecord->InUse()));
        }
        pLink->CancelInterceptFrame(&pending);
    }
    m_bALDBRead = true;
    pLog->Write(26, "InsteonNode::ReadALDB done %s device %d", sNode.c_str(), m_iDevice_Num_get());
    return 1;
}

int InsteonNode::ChooseRecordAddress(InsteonNode* pOther, uint8_t cGroup, ALDB_Record** ppRecord)
{
    int iLinked = pOther ? pOther->m_iNodeID : ModemId(m_pInsteonJobHandler);
    int iCandidate = kFirstRecord;
    ALDB_Record* pChosen = nullptr;
    for (auto& p : m_vectALDB)
    {
        ALDB_Record* pRecord = p.get();
        if (pRecord->m_iLinkedID == iLinked && pRecord->m_cRecord[ALDB_Record::kGroup] == cGroup)
            pChosen = pRecord;
        else if (!pRecord->InUse() && !pChosen)
            pChosen = pRecord;
        else if (pRecord->m_iAddress <= iCandidate)
            iCandidate = pRecord->m_iAddress - 8;
    }
    if (ppRecord)
        *ppRecord = pChosen;
    return pChosen ? pChosen->m_iAddress : iCandidate;
}

bool InsteonNode::SetALDB(InsteonNode* pOther, bool bController, uint8_t cGroup, uint8_t cData1, uint8_t cData2,
                          uint8_t cData3)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    if (!m_bALDBRead)
        ReadALDB();
    int iLinked = pOther ? pOther->m_iNodeID : ModemId(m_pInsteonJobHandler);
    int iAddress = 0;
    {
        auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
        iAddress = ChooseRecordAddress(pOther, cGroup, nullptr);
    }
    if (iAddress < 0)
    {
        pLog->Write(1, "InsteonNode::SetALDB node %s device %d database full", sNode.c_str(), m_iDevice_Num_get());
        return false;
    }
    pLog->Write(26, "InsteonNode::SetALDB node %s device %d bController %d cGroup %d %x-%x-%x to %s record 0x%x",
                sNode.c_str(), m_iDevice_Num_get(), int(bController), cGroup, cData1, cData2, cData3,
                StringUtils::itoh(iLinked).c_str(), iAddress);
    unsigned char cRecord[ALDB_Record::kSize] = {static_cast<unsigned char>(bController ? IN_LINK_CONTROLLER : IN_LINK_RESPONDER),
                                                 cGroup,
                                                 static_cast<unsigned char>(iLinked >> 16),
                                                 static_cast<unsigned char>(iLinked >> 8),
                                                 static_cast<unsigned char>(iLinked),
                                                 cData1,
                                                 cData2,
                                                 cData3};
    unsigned char cData[14] = {0x00, IN_ALDB_WRITE, static_cast<unsigned char>(iAddress >> 8),
                               static_cast<unsigned char>(iAddress), ALDB_Record::kSize};
    memcpy(cData + 5, cRecord, sizeof(cRecord));
    cData[13] = CheckByte(IN_CMD_READ_WRITE_ALDB, 0x00, cData);
    InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr;
    if (!pLink)
        return false;
    InsteonCommand command(IN_CMD_READ_WRITE_ALDB, 0x00, "job", cData, InsteonCommand::ppc_Purge, false);
    IN_Send_Data request(m_pInsteonJobHandler, "setaldb", this, &command, false);
    // The modem's echo only says that the message went out; the device's own ACK says it wrote.
    GetInFramePending pending(IM_STANDARD_MESSAGE, IN_CMD_READ_WRITE_ALDB, 0, m_iNodeID, false);
    pLink->InterceptFrame(&pending);
    bool bDone = false;
    if (pLink->Send(&request) == InsteonSerial::sr_OK && request.m_pRes && request.m_pRes->m_cAckByte == InsteonSerial::m_cAck)
    {
        std::unique_ptr<InsteonFrame> pAck(pLink->GetFrame(&pending, kWriteAckWaitMs));
        auto* pMessage = dynamic_cast<IN_IncomingMessage*>(pAck.get());
        bDone = pMessage && pMessage->m_bGoodData && (pMessage->m_cFlags & IN_FLAG_TYPE_MASK) == IN_FLAG_ACK;
    }
    pLink->CancelInterceptFrame(&pending);
    if (!bDone)
    {
        pLog->Write(1, "InsteonNode::SetALDB node %s device %d record 0x%x not confirmed", sNode.c_str(),
                    m_iDevice_Num_get(), iAddress);
        return false;
    }
    auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
    ALDB_Record* pRecord = nullptr;
    for (auto& p : m_vectALDB)
        if (p->m_iAddress == iAddress)
            pRecord = p.get();
    if (!pRecord)
    {
        m_vectALDB.emplace_back(new ALDB_Record);
        pRecord = m_vectALDB.back().get();
        pRecord->m_iAddress = iAddress;
    }
    memcpy(pRecord->m_cRecord, cRecord, sizeof(cRecord));
    pRecord->m_iLinkedID = iLinked;
    pRecord->m_pLinkedNode = pOther;
    return true;
}

int InsteonNode::config_ConfirmAldb(INJob_ConfigureNode*, std::list<INJob_Base*>&, int&, bool)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    ReadALDB();
    {
        auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
        int iModem = ModemId(m_pInsteonJobHandler);
        for (auto& p : m_vectALDB)
            if (p->m_iLinkedID == iModem)
                return 1;
    }
    if (SetALDB(nullptr, true, 1, 0, 0, 0))
    {
        pLog->Write(26, "InsteonNode::config_ConfirmAldb SetALDB node %s device %d", sNode.c_str(), m_iDevice_Num_get());
        return 1;
    }
    pLog->Write(1, "InsteonNode::config_ConfirmAldb can't SetALDB node %s device %d", sNode.c_str(), m_iDevice_Num_get());
    return 0;
}

int InsteonNode::config_ProgramScenes(INJob_ConfigureNode*, std::list<INJob_Base*>&, int&, bool)
{
    int iButtons = 0;
    if (m_cCategory == IN_CAT_SWITCHED_LIGHTING && m_cSubCategory == IN_SUB_SWITCH_KEYPAD)
        iButtons = 4;
    else if (m_cCategory == IN_CAT_GENERALIZED_CONTROLLER && m_cSubCategory == IN_SUB_SIX_BUTTON_CONTROLLER)
        iButtons = 6;
    else
        return 1;
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    int iDevice = m_iDevice_Num_get();
    int iFailures = 0;

    // What to program, gathered under the model lock; the writes run without it.
    struct Link
    {
        InsteonNode* pLight;
        int iGroup;
        int iLevel;
    };
    std::vector<Link> links;
    {
        auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
        for (Event_Entry* pEntry : m_vectSceneTriggers)
        {
            Scene* pScene = pEntry && pEntry->m_pEvent ? pEntry->m_pEvent->m_pScene : nullptr;
            if (!pScene)
                continue;
            int iButton = atoi(pEntry->m_sValue.c_str());
            if (iButton == 254)
            {
                pLog->Write(1, "InsteonNode::config_ProgramScenes node %s device %d scene %d no id %d for button %s",
                            sNode.c_str(), iDevice, pScene->m_iScene_Num, iButton, pEntry->m_sValue.c_str());
                continue;
            }
            int iGroup = iButton + 2;
            for (int i = 0; i < pScene->m_hxc_Scene_Entry.m_iCount; ++i)
            {
                auto* pAction = static_cast<Scene_Entry*>(pScene->m_hxc_Scene_Entry.m_pPointers[i]);
                if (!pAction || pAction->m_iDelay != 0 || pAction->m_iRevertDelay != 0 || !pAction->m_sAction)
                    continue;
                std::string sService = pAction->m_sServiceId ? pAction->m_sServiceId : "";
                std::string sAction = pAction->m_sAction;
                auto* sTarget = static_cast<const char*>(pAction->m_hxc_Arguments.GetString("newTargetValue"));
                auto* sLevel = static_cast<const char*>(pAction->m_hxc_Arguments.GetString("newLoadlevelTarget"));
                int iLevel = -1;
                if (sService == kSwitchPower && sAction == "SetTarget" && sTarget)
                    iLevel = atoi(sTarget) ? 100 : 0;
                else if (sService == kDimming && sAction == "SetLoadLevelTarget" && sLevel)
                    iLevel = atoi(sLevel);
                Device_Basic* pTarget = pAction->m_pDevice_Basic;
                InsteonNode* pLight =
                    pTarget && pTarget->m_pDevice_Hubrix ? pTarget->m_pDevice_Hubrix->m_pInsteonNode : nullptr;
                if (!pLight)
                {
                    pLog->Write(2, "InsteonNode::config_ProgramScenes node %s device %d scene %d skipping non-Insteon device %d",
                                sNode.c_str(), iDevice, pScene->m_iScene_Num, pTarget ? pTarget->m_iDevice_Num : 0);
                    continue;
                }
                if (iLevel < 0 || iLevel > 100)
                {
                    pLog->Write(2, "InsteonNode::config_ProgramScenes node %s device %d scene %d skipping unknown %s/%s",
                                sNode.c_str(), iDevice, pScene->m_iScene_Num, sService.c_str(), sAction.c_str());
                    continue;
                }
                links.push_back({pLight, iGroup, iLevel});
            }
        }
    }
    for (const Link& link : links)
    {
        uint8_t cGroup = static_cast<uint8_t>(link.iGroup);
        if (!SetALDB(link.pLight, true, cGroup, 0x00, IN_LINK_RAMP_RATE, cGroup))
        {
            pLog->Write(1, "InsteonNode::config_ProgramScenes controller node %s device %d can't set button ID %d to node %s",
                        sNode.c_str(), iDevice, link.iGroup, StringUtils::itoh(link.pLight->m_iNodeID).c_str());
            ++iFailures;
        }
        if (!link.pLight->SetALDB(this, false, cGroup, static_cast<uint8_t>(link.iLevel * 255 / 100), IN_LINK_RAMP_RATE,
                                  0x00))
        {
            pLog->Write(1, "InsteonNode::config_ProgramScenes light node %s device %d can't set button ID %d to controller node %s",
                        StringUtils::itoh(link.pLight->m_iNodeID).c_str(), link.pLight->m_iDevice_Num_get(), link.iGroup,
                        sNode.c_str());
            ++iFailures;
        }
    }
    for (int iGroup = 3; iGroup <= iButtons + 2; ++iGroup)
    {
        uint8_t cGroup = static_cast<uint8_t>(iGroup);
        if (!SetALDB(nullptr, true, cGroup, 0x00, IN_LINK_RAMP_RATE, cGroup))
            ++iFailures;
        if (!m_pInsteonJobHandler || !m_pInsteonJobHandler->SetALDB(this, 0))
            ++iFailures;
    }
    return iFailures == 0 ? 1 : 0;
}
}  // namespace HX
