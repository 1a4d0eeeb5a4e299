// S0 security of a node: the nonces exchanged with it, which commands travel encrypted, the
// Security Message Encapsulation of outgoing frames and the decapsulation of received ones, the
// interview step that learns the node's secure classes and the controller's own answers.
//
// Secrets: nonces, keys and the MAC never reach a log line ("***" stands in their place), and
// commands carrying a user code or a network key are masked as every frame dump masks them.
//
// A nonce the controller hands out is good for one message and for kNonceLifetime seconds; the
// first decryption that succeeds with it spends it. The same received frame decrypted again
// (interception matching, then dispatch) gives the command it gave the first time.
#include <openssl/crypto.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IOUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/Link/ZWave_AES.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const int kNonceSize = 8;
// Seconds a nonce the controller handed out stays good.
const time_t kNonceLifetime = 10;
// Milliseconds GetNonce waits for the Nonce Report of a node known to hold the network key.
const int kNonceReportWaitMs = 11000;
// Milliseconds it waits for that of a node not known to: a node with the key answers at once (a
// node that listens frequently has woken for the Nonce Get by the time it acknowledged it), and the
// wait holds every other node's frames.
const int kUndecidedNonceReportWaitMs = 2500;
// The longest pause before the nonce report the module refused is offered again (100, 200, 400, 800).
const int kNonceReportRefusedMaxPauseMs = 800;
// Parameter bytes of an encapsulation around no inner parameters: sender's nonce, sequence byte,
// class, command, receiver's nonce id, MAC.
const int kEncapsulationOverhead = 20;
const char kSecret[] = "***";

// A command (class, command, parameters) in hexadecimal, with a user code or network key shown as
// "***" after its class and command.
std::string CommandText(const uint8_t* pCommand, unsigned int iLength)
{
    const unsigned int iSecret = ZWaveFrame::SecretAt(pCommand, iLength);
    std::string s = IOUtils::FormatHexBuffer(pCommand, iSecret < iLength ? iSecret : iLength);
    return iSecret < iLength ? s + " " + kSecret : s;
}

// Keys copied out of the link for one operation, wiped when done.
struct Keys
{
    uint8_t m_cAuthentication[ZWaveSerial::kKeySize] = {};
    uint8_t m_cEncryption[ZWaveSerial::kKeySize] = {};
    ~Keys()
    {
        OPENSSL_cleanse(m_cAuthentication, sizeof(m_cAuthentication));
        OPENSSL_cleanse(m_cEncryption, sizeof(m_cEncryption));
    }
};

// A nonce in a plain block, so that it can be paired with another for an initialisation vector.
void CopyNonce(StringUtils::SelfDeletingDataBlock& to, const uint8_t* pFrom)
{
    to.Alloc(kNonceSize);
    memcpy(to.m_pBlock, pFrom, kNonceSize);
}

// The MAC of an S0 message and its decryption in place, under one nonce pair. False when the
// cipher failed: the message is then taken as not authentic.
bool MacAndDecrypt(const Keys& keys, const uint8_t* pSenderNonce, const uint8_t* pReceiverNonce, uint8_t cSource,
                   uint8_t cDestination, uint8_t* pEncrypted, int iLength, uint8_t* pMac)
{
    StringUtils::SelfDeletingDataBlock sender, receiver;
    CopyNonce(sender, pSenderNonce);
    CopyNonce(receiver, pReceiverNonce);
    ZWave_AES aes;
    ZWaveNonce_Pair macPair(sender, receiver);
    if (!aes.AES_CBCMAC(&macPair, 0x81, cSource, cDestination, keys.m_cAuthentication, pEncrypted, iLength, pMac))
        return false;
    ZWaveNonce_Pair ofbPair(sender, receiver);
    return aes.AES_OFB(keys.m_cEncryption, &ofbPair, pEncrypted, iLength);
}
}  // namespace

bool ZWaveNode::GetNonce(ZWaveNonce* pZWaveNonce, bool* pbRefused)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(m_pZWaveJobHandler);
    if (!pZWaveNonce || !pLink)
    {
        pLog->Write(1, "ZWaveNode::GetNonce node %d failed", m_cNodeID);
        return false;
    }
    if (!NonceGetWorthAsking())
    {
        // Its last Nonce Get went unanswered a moment ago: another now would decide nothing and
        // hold the send thread, and every other node's frames behind it, for the wait.
        pLog->Write(2, "ZWaveNode::GetNonce node %d left a Nonce Get unanswered less than %d s ago: not asked again yet",
                    m_cNodeID, kNoKeyStrikeSpacingMs / 1000);
        return false;
    }
    auto* pCommand =
        new ZWaveCommand(COMMAND_CLASS_SECURITY, SECURITY_NONCE_GET, "", nullptr, 0, ZWaveCommand::ppc_None, false);
    auto* pFrame = new ZW_Send_Data(m_pZWaveJobHandler, "ek_1", this, pCommand,
                                    m_bNonceAck ? TRANSMIT_OPTIONS_ACK_AUTO_ROUTE : TRANSMIT_OPTION_AUTO_ROUTE,
                                    m_cManualRoute[0] ? m_cManualRoute : nullptr, true, true);
    // In place before the request goes out, so that a fast report is not missed; the record's
    // destructor withdraws it on every path.
    GetFramePending pending(pLink, 0, m_cNodeID, COMMAND_CLASS_SECURITY, SECURITY_NONCE_REPORT, false);
    pLink->InterceptFrame(&pending);
    const uint64_t iSentMs = KolderClock::Milliseconds();
    const int iResult = pLink->Send(pFrame);
    const bool bRefused = pFrame->Refused();
    // The node acknowledged the request (the callback's transmit status 0): it was heard.
    auto* pCallback = dynamic_cast<ZW_Send_Data*>(pFrame->m_pReq);
    const bool bHeard = m_bNonceAck && iResult == ZWaveSerial::sr_OK && pCallback && pCallback->m_cTxStatus == 0;
    delete pFrame;
    if (bRefused)
    {
        // Nothing went out, so no report can come; the module has nothing to stop either.
        pLog->Write(2, "ZWaveNode::GetNonce node %d: the module refused the request", m_cNodeID);
        if (pbRefused)
            *pbRefused = true;
        return false;
    }
    if (iResult != ZWaveSerial::sr_OK)
    {
        ZWaveFrame* pAbort = m_pZWaveJobHandler->SendDataAbort();
        pLog->Write(1, "ZWaveNode::GetNonce node %d cannot send request, abort %p", m_cNodeID,
                    static_cast<void*>(pAbort));
        delete pAbort;
        return false;
    }
    std::unique_ptr<ZWaveFrame> pGot(pLink->GetFrame(&pending, NonceReportWaitMs()));
    auto* pReport = pGot && pGot->GetFunctionID() == 0x04 ? dynamic_cast<ZW_ApplicationCommandHandler*>(pGot.get())
                                                          : nullptr;
    if (pReport && (pReport->m_cParamsLen != kNonceSize || !pReport->m_pParams))
    {
        // Both halves of the initialisation vector must be 8 bytes.
        pLog->Write(2, "ZWaveNode::GetNonce node %d dropped a nonce report of %d bytes", m_cNodeID,
                    int(pReport->m_cParamsLen));
        pReport = nullptr;
    }
    if (!pReport)
    {
        pLog->Write(1, "ZWaveNode::GetNonce node %d failed", m_cNodeID);
        // A node with the network key answers a Nonce Get at once; one that heard it and stays
        // silent may have been included without security, or its report was lost on the way:
        // only the same silence at separate times decides it.
        if (bHeard && !pGot)
            NonceGetUnanswered(iSentMs);
        else if (!pGot)
        {
            // Not known to be heard (sent without acknowledgement): no evidence, but no reason to
            // hold the send thread for the same silence again at once either.
            std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
            if (iSentMs > m_iLastUnansweredMs)
                m_iLastUnansweredMs = iSentMs;
        }
        return false;
    }
    bool bHadEvidence;
    {
        std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
        m_iNoKeyStrikes = 0;
        m_iLastUnansweredMs = 0;
        bHadEvidence = !m_sNoKeyEvidence.empty();
        m_sNoKeyEvidence.clear();
    }
    const bool bWasSecure = m_eSecureInclusion == SecureInclusion_Secure;
    SecureInclusion_set(SecureInclusion_Secure, "it answered a Nonce Get");
    // What it showed is written at once, as its silences were.
    if (bHadEvidence)
        StoreNoKeyEvidence(std::string());
    else if (!bWasSecure)
        SaveDataInDatabase(0, true);
    pZWaveNonce->Alloc(kNonceSize);
    memcpy(pZWaveNonce->m_pBlock, pReport->m_pParams, kNonceSize);
    pZWaveNonce->m_tCreated = KolderClock::Now();
    OPENSSL_cleanse(pReport->m_pParams, pReport->m_cParamsLen);
    pLog->Write(24, "ZWaveNode::GetNonce node %d ok %s", m_cNodeID, kSecret);
    return true;
}

int ZWaveNode::NonceReportWaitMs()
{
    return m_eSecureInclusion == SecureInclusion_Secure ? kNonceReportWaitMs : kUndecidedNonceReportWaitMs;
}

bool ZWaveNode::HandlePollUpdate_Security_Nonce_Get(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = m_iDevice_Num_get();
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Security_Nonce_Get start node %d device %d", m_cNodeID, iDevice);
    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(m_pZWaveJobHandler);
    ZWaveNonce fresh;
    if (!pLink || !pLink->GenerateNonce(&fresh) || fresh.m_dwSize != kNonceSize)
    {
        std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
        if (m_ZWaveNonce_Internal.m_dwSize)
        {
            m_BackupNonce.Alloc(m_ZWaveNonce_Internal.m_dwSize);
            memcpy(m_BackupNonce.m_pBlock, m_ZWaveNonce_Internal.m_pBlock, m_ZWaveNonce_Internal.m_dwSize);
            m_tBackupNonceCreated = m_ZWaveNonce_Internal.m_tCreated;
        }
        pLog->Write(1, "ZWaveNode::HandlePollUpdate_Security_Nonce_Get node %d device %d can't generate nonce",
                    m_cNodeID, iDevice);
        return true;
    }
    std::vector<uint8_t> nonce(fresh.m_pBlock, fresh.m_pBlock + kNonceSize);
    {
        std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
        if (m_ZWaveNonce_Internal.m_dwSize)
        {
            m_BackupNonce.Alloc(m_ZWaveNonce_Internal.m_dwSize);
            memcpy(m_BackupNonce.m_pBlock, m_ZWaveNonce_Internal.m_pBlock, m_ZWaveNonce_Internal.m_dwSize);
            m_tBackupNonceCreated = m_ZWaveNonce_Internal.m_tCreated;
        }
        m_ZWaveNonce_Internal.Alloc(kNonceSize);
        memcpy(m_ZWaveNonce_Internal.m_pBlock, fresh.m_pBlock, kNonceSize);
        m_ZWaveNonce_Internal.m_tCreated = fresh.m_tCreated;
    }
    OPENSSL_cleanse(fresh.m_pBlock, fresh.m_dwSize);

    auto nonceReport = [&](const char* sName)
    {
        return new ZWaveCommand(COMMAND_CLASS_SECURITY, SECURITY_NONCE_REPORT, sName, nonce.data(), kNonceSize,
                                ZWaveCommand::ppc_None, false);
    };
    auto wipe = [&]() { OPENSSL_cleanse(nonce.data(), nonce.size()); };

    ZWaveJobHandler* pManager = m_pZWaveJobHandler;
    std::unique_ptr<KolderLock> pJobs(new KolderLock(&pManager->m_ThreadMutex, __FILE__, __LINE__));
    std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
    for (nsJobHandler::Job* pJob : std::list<nsJobHandler::Job*>(pManager->m_listJob_get()))
    {
        const std::string sType = pJob->GetType();
        const nsJobHandler::Job::JobStatus eStatus = pJob->m_eJobStatus;
        const bool bActive =
            eStatus == nsJobHandler::Job::JOBSTATUS_RUNNING || eStatus == nsJobHandler::Job::JOBSTATUS_WAITING;
        if (sType == "ZWJob_SendData")
        {
            auto* pSendData = static_cast<ZWJob_SendData*>(pJob);
            if (pSendData->m_pZWaveNode == this && pJob->ToString().find("nonc_rep") != std::string::npos &&
                !pJob->IsDone())
            {
                pLog->Write(1, "ZWaveNode::HandlePollUpdate_Security_Nonce_Get node %d ignoring because of job %s",
                            m_cNodeID, pJob->ToString().c_str());
                wipe();
                return true;
            }
            if (bActive)
            {
                usleep(100000);
                // Only a job whose frame has not gone out yet is sent again after the node's
                // request. One that already sent waits for its report, which the node may be
                // asking our nonce for: sending it again would start the exchange over, for ever.
                if (pSendData->m_pZW_Send_Data && !pSendData->m_bFrameSent)
                {
                    pLog->Write(2, "ZWaveNode::HandlePollUpdate_Security_Nonce_Get requeing %s for node %d device %d",
                                pJob->ToString().c_str(), m_cNodeID, iDevice);
                    pSendData->m_bNonceCollision = true;
                    pJob->Abort(true);
                }
                else if (pSendData->m_bFrameSent)
                    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Security_Nonce_Get %s already sent: left waiting",
                                pJob->ToString().c_str());
            }
        }
        else if (sType == "ZWJob_HealNetwork")
        {
            // In its route stages the heal has the radio: the node asks again later.
            const int iStage = static_cast<ZWJob_HealNetwork*>(pJob)->m_iStage;
            if (iStage >= 2 && iStage <= 4)
            {
                pLog->Write(2, "ZWaveNode::HandlePollUpdate_Security_Nonce_Get node %d device %d heal routes: %s",
                            m_cNodeID, iDevice, pJob->ToString().c_str());
                wipe();
                return true;
            }
        }
        if (bActive && pJob->ToString().find("neighbor_node") != std::string::npos)
        {
            auto* pReply = new ZWJob_SendData(this, nonceReport("nonc_rep"), pManager, "nonc_rep", "",
                                              m_bNonceAck ? ZWJob_SendData::sm_Ack : ZWJob_SendData::sm_NoAck, 0, 0,
                                              nullptr);
            pReply->m_cPriority_set(ZWAVE_PRIORITY_IMMEDIATE);
            const std::string sReply = pReply->ToString();
            pManager->AddJob(pReply, false, false);
            pLog->Write(1,
                        "ZWaveNode::HandlePollUpdate_Security_Nonce_Get can't reply because of job %s node %d device "
                        "%d send %s",
                        pJob->ToString().c_str(), m_cNodeID, iDevice, sReply.c_str());
            wipe();
            return true;
        }
    }

    m_bSendingNonceReport = true;
    pVariable.reset();
    // The node's root: an endpoint shares its root's nonces and the report is not wrapped for it.
    ZWaveNode* pTarget = this;
    while (pTarget->m_pZWaveNode_Parent)
        pTarget = pTarget->m_pZWaveNode_Parent;
    auto* pFrame = new ZW_Send_Data(pManager, "nonce_rep", pTarget, nonceReport("nonc_rep"),
                                    m_bNonceAck ? TRANSMIT_OPTIONS_ACK_AUTO_ROUTE : TRANSMIT_OPTION_AUTO_ROUTE,
                                    m_cManualRoute[0] ? m_cManualRoute : nullptr, true, true);
    pManager->SuspendProcessing(-1);
    pJobs.reset();
    int iResult = pLink->Send(pFrame);
    // A module whose queue is full refuses the report at once. The node waits only a few seconds
    // for it before it gives up its message, so it is offered again after short pauses (1.5 s in
    // all), well inside the nonce's lifetime.
    for (int iPauseMs = 100; pFrame->Refused() && iPauseMs <= kNonceReportRefusedMaxPauseMs; iPauseMs *= 2)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Security_Nonce_Get node %d: report refused by the module, again in %d ms",
                    m_cNodeID, iPauseMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(iPauseMs));
        iResult = pLink->Send(pFrame);
    }
    pManager->ResumeProcessing();
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Security_Nonce_Get node %d device %d send m_iFrameID %d result %d",
                m_cNodeID, iDevice, pFrame->m_iFrameID, iResult);
    if (pFrame->m_pZWaveCommand)
        OPENSSL_cleanse(pFrame->m_pZWaveCommand->m_cData, sizeof(pFrame->m_pZWaveCommand->m_cData));
    delete pFrame;
    wipe();
    m_bSendingNonceReport = false;
    return true;
}

bool ZWaveNode::SecureClassesKnown()
{
    if (m_bSecureClassesKnown)
        return true;
    // Known from an earlier run: the stored classes carry their secure marks.
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    for (const auto& entry : m_mapCommandClasses)
        if (entry.first != COMMAND_CLASS_SECURITY &&
            (entry.second->m_eSupport == CommandClass_SecureOnly || entry.second->m_eSupport == CommandClass_Both))
            return true;
    return false;
}

void ZWaveNode::SecureInclusion_set(enumSecureInclusion eSecureInclusion, const char* sWhy)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    int eOld = m_eSecureInclusion.load();
    if (eOld == eSecureInclusion)
        return;
    if (eOld == SecureInclusion_Secure && eSecureInclusion == SecureInclusion_NoKey)
    {
        pLog->Write(2, "ZWaveNode::SecureInclusion_set node %d is secure and stays so, although %s", m_cNodeID,
                    sWhy ? sWhy : "");
        return;
    }
    // Two threads may tell the same news at once: one of them records and logs it.
    if (!m_eSecureInclusion.compare_exchange_strong(eOld, eSecureInclusion))
        return;
    if (eSecureInclusion == SecureInclusion_NoKey)
    {
        // Decided in this run: asked again at the next start, not now.
        m_bNoKeyAskedAgain = true;
        m_bIsSecure = false;
        pLog->Write(2, "ZWaveNode::SecureInclusion_set node %d lists Security but has no network key (%s): it is "
                       "commanded in the clear",
                    m_cNodeID, sWhy ? sWhy : "");
    }
    else if (eSecureInclusion == SecureInclusion_Secure)
    {
        m_bIsSecure = true;
        pLog->Write(2, "ZWaveNode::SecureInclusion_set node %d is secure (%s)", m_cNodeID, sWhy ? sWhy : "");
    }
    SetVariable(kZWaveDevice, "SecureInclusion",
                eSecureInclusion == SecureInclusion_Secure ? "1" : eSecureInclusion == SecureInclusion_NoKey ? "0" : "",
                true);
    // "No key" kept by an earlier engine may rest on one lost Nonce Report; this mark says it was
    // decided as it is now (see SetInitialValues).
    SetVariable(kZWaveDevice, "SecureNoKeyShown", eSecureInclusion == SecureInclusion_NoKey ? "1" : "", true);
}

bool ZWaveNode::HoldsPlainCommand(ZWaveCommand* pZWaveCommand)
{
    // Until the node has said which classes it takes under S0, any of them may be one it obeys
    // only encrypted: a lock ignores a plain command while its job would report success.
    if (!pZWaveCommand || pZWaveCommand->m_bForceUnsecure || !m_bIsSecure ||
        !m_mapCommandClasses_Supported(COMMAND_CLASS_SECURITY))
        return false;
    const uint8_t cClass = pZWaveCommand->m_cCommandClass;
    if (cClass == COMMAND_CLASS_SECURITY || cClass == 0x00 || cClass == COMMAND_CLASS_ZWAVE_PROTOCOL)
        return false;
    if (SecureClassesKnown())
        return false;
    if (m_eSecureInclusion == SecureInclusion_Secure)
        return true;
    // Not known yet whether the node holds the key (the engine's own questions tell, see
    // AskSecurity): only a lock or keypad waits; any other node is commanded as it was included,
    // which is mostly in the clear.
    return m_cGeneric == GENERIC_TYPE_ENTRY_CONTROL || m_mapCommandClasses_Supported(COMMAND_CLASS_DOOR_LOCK) ||
           m_mapCommandClasses_Supported(COMMAND_CLASS_USER_CODE);
}

bool ZWaveNode::IsSecureCommand(ZWaveCommand* pZWaveCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_bIsSecure)
    {
        pLog->Write(35, "ZWaveNode::IsSecureCommand node is non secure");
        return false;
    }
    if (!pZWaveCommand)
        return false;
    if (pZWaveCommand->m_bForceUnsecure)
    {
        pLog->Write(35, "ZWaveNode::IsSecureCommand Command is forced unsecure");
        return false;
    }
    if (pZWaveCommand->m_cCommandClass == COMMAND_CLASS_SECURITY)
    {
        switch (pZWaveCommand->m_cCommand)
        {
        case SECURITY_SCHEME_GET:
        case SECURITY_NONCE_GET:
        case SECURITY_NONCE_REPORT:
        case SECURITY_MESSAGE_ENCAPSULATION:
        case SECURITY_MESSAGE_ENCAPSULATION_NONCE_GET:
            return false;
        case SECURITY_SCHEME_REPORT:
            return pZWaveCommand->m_sName != "sec_sch_rep_noenc";
        default:
            return true;
        }
    }
    const int iSupport = m_mapCommandClasses_Supported(pZWaveCommand->m_cCommandClass);
    if (iSupport == 2 || iSupport == 3)
        return true;
    pLog->Write(35, "ZWaveNode::IsSecureCommand Command class 0x%02x type is %d", pZWaveCommand->m_cCommandClass,
                iSupport);
    return false;
}

bool ZWaveNode::EncryptFrame(ZW_Send_Data* pZW_Send_Data, ZWaveCommand* pZWaveCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pZW_Send_Data || !ZW_Send_Data::IsZW_Send_Data(pZW_Send_Data) || !pZWaveCommand)
        return true;
    ZWaveNode* pRoot = pZW_Send_Data->m_pZWaveNode;
    while (pRoot && pRoot->m_pZWaveNode_Parent)
        pRoot = pRoot->m_pZWaveNode_Parent;
    if (pRoot != this)
        return true;
    const int iFrameID = pZW_Send_Data->m_iFrameID;
    const uint8_t cClass = pZWaveCommand->m_cCommandClass, cCommand = pZWaveCommand->m_cCommand;
    const int n = pZWaveCommand->m_cLength;
    std::vector<uint8_t> inner{cClass, cCommand};
    inner.insert(inner.end(), pZWaveCommand->m_cData, pZWaveCommand->m_cData + n);
    const bool bSecretInside = ZWaveFrame::SecretAt(inner.data(), unsigned(inner.size())) < inner.size();
    pLog->Write(24, "ZWaveNode::EncryptFrame m_iFrameID %d node %d encapsulation command class 0x%x command 0x%x data %s",
                iFrameID, m_cNodeID, cClass, cCommand,
                bSecretInside ? kSecret : IOUtils::FormatHexBuffer(pZWaveCommand->m_cData, unsigned(n)).c_str());

    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(m_pZWaveJobHandler);
    ZWaveNonce receiver, sender;
    if (!pLink || !GetNonce(&receiver, &pZW_Send_Data->m_bNonceRefused) || !pLink->GenerateNonce(&sender) ||
        sender.m_dwSize != kNonceSize)
    {
        pLog->Write(1, "ZWaveNode::EncryptFrame m_iFrameID %d cannot get nonce node %d command class 0x%x command 0x%x",
                    iFrameID, m_cNodeID, cClass, cCommand);
        return false;
    }
    if (n + kEncapsulationOverhead >= ZWaveCommand::kMaxParameters)
    {
        pLog->Write(1,
                    "ZWaveNode::EncryptFrame m_iFrameID %d node %d command class 0x%x command 0x%x cannot handle "
                    "oversized frames",
                    iFrameID, m_cNodeID, cClass, cCommand);
        return false;
    }
    Keys keys;
    const bool bInclusion = cClass == COMMAND_CLASS_SECURITY && cCommand == SECURITY_NETWORK_KEY_SET;
    if (!pLink->CopyKeys(bInclusion, keys.m_cAuthentication, keys.m_cEncryption))
    {
        pLog->Write(1,
                    "ZWaveNode::EncryptFrame m_iFrameID %d node %d command class 0x%x command 0x%x cannot get keys",
                    iFrameID, m_cNodeID, cClass, cCommand);
        return false;
    }

    std::unique_ptr<ZWaveCommand> pEncapsulation(new ZWaveCommand(
        COMMAND_CLASS_SECURITY, SECURITY_MESSAGE_ENCAPSULATION, "", nullptr, 0, ZWaveCommand::ppc_None, false));
    uint8_t* p = pEncapsulation->m_cData;
    memcpy(p, sender.m_pBlock, kNonceSize);
    p[8] = 0x00;
    p[9] = cClass;
    p[10] = cCommand;
    memcpy(p + 11, pZWaveCommand->m_cData, n);
    pEncapsulation->m_cLength = uint8_t(n + kEncapsulationOverhead);

    std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
    ZWave_AES aes;
    bool bSealed;
    {
        ZWaveNonce_Pair ofbPair(sender, receiver);
        bSealed = aes.AES_OFB(keys.m_cEncryption, &ofbPair, p + 8, n + 3);
    }
    p[11 + n] = receiver.m_pBlock[0];
    uint8_t cMac[16] = {};
    if (bSealed)
    {
        ZWaveNonce_Pair macPair(sender, receiver);
        bSealed = aes.AES_CBCMAC(&macPair, 0x81, m_pZWaveJobHandler->m_cNodeID, m_cNodeID, keys.m_cAuthentication,
                                 p + 8, n + 3, cMac);
    }
    memcpy(p + 12 + n, cMac, 8);
    if (bSealed)
        pLog->Write(24,
                    "XXX-ZWaveNode::EncryptFrame m_iFrameID %d raw %s int nonce %s ext nonce %s MAC %s auth %s output %s",
                    iFrameID, CommandText(inner.data(), unsigned(inner.size())).c_str(), kSecret, kSecret, kSecret,
                    kSecret, kSecret);
    OPENSSL_cleanse(cMac, sizeof(cMac));
    OPENSSL_cleanse(inner.data(), inner.size());
    OPENSSL_cleanse(sender.m_pBlock, sender.m_dwSize);
    OPENSSL_cleanse(receiver.m_pBlock, receiver.m_dwSize);
    if (!bSealed)
    {
        // Nothing of a frame the cipher could not seal is sent, nor kept.
        OPENSSL_cleanse(p, size_t(n + kEncapsulationOverhead));
        pLog->Write(1, "ZWaveNode::EncryptFrame m_iFrameID %d node %d command class 0x%x command 0x%x cipher failed",
                    iFrameID, m_cNodeID, cClass, cCommand);
        return false;
    }

    // The frame owns its envelope; a holder that lent the frame its command (a send job) takes the
    // envelope back and restores its own command after the send.
    ZWaveCommand* pOld = pZW_Send_Data->m_pZWaveCommand;
    const bool bOwnedOld = pZW_Send_Data->m_bOwnsCommand;
    pZW_Send_Data->m_pZWaveCommand = pEncapsulation.release();
    pZW_Send_Data->m_bOwnsCommand = true;
    if (bOwnedOld && pOld != pZW_Send_Data->m_pZWaveCommand)
        delete pOld;
    return true;
}

ZW_ApplicationCommandHandler* ZWaveNode::DecryptMessage(ZW_ApplicationCommandHandler* pCommand, bool bInclusionKeys)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pCommand)
        return nullptr;
    if (m_pZWaveJobHandler && m_pZWaveJobHandler->m_bLearnMode && !bInclusionKeys)
        if (ZW_ApplicationCommandHandler* pResult = DecryptMessage(pCommand, true))
            return pResult;

    std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
    const int P = pCommand->m_pParams ? pCommand->m_cParamsLen : 0;
    const int iDevice = m_iDevice_Num_get();

    // The same frame again: what it held the first time (its nonce is spent by now).
    if (m_pDecryptedFrame == pCommand && m_iDecryptedFrameID == pCommand->m_iFrameID && m_vectDecrypted.size() >= 3)
    {
        auto* pResult = new ZW_ApplicationCommandHandler(m_pZWaveJobHandler, "inc_enc_fr");
        pResult->m_cStatus = m_vectDecrypted[0];
        pResult->m_cCommandClass = m_vectDecrypted[1];
        pResult->m_cCommand = m_vectDecrypted[2];
        pResult->m_cParamsLen = uint8_t(m_vectDecrypted.size() - 3);
        if (pResult->m_cParamsLen)
        {
            pResult->m_pParams = new uint8_t[pResult->m_cParamsLen];
            memcpy(pResult->m_pParams, m_vectDecrypted.data() + 3, pResult->m_cParamsLen);
        }
        pResult->m_pZWaveNode = pCommand->m_pZWaveNode;
        pResult->m_cSourceNodeID = pCommand->m_cSourceNodeID;
        pResult->m_bValid = true;
        pResult->m_bSecure = true;
        return pResult;
    }

    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(m_pZWaveJobHandler);
    Keys keys;
    const bool bKeys = pLink && pLink->CopyKeys(bInclusionKeys, keys.m_cAuthentication, keys.m_cEncryption);
    if (P < kEncapsulationOverhead)
    {
        // No room for an inner class and command.
        pLog->Write(2, "ZWaveNode::DecryptMessage node %d dev %d encapsulation of %d bytes dropped", m_cNodeID, iDevice,
                    P);
        return nullptr;
    }
    if ((!m_ZWaveNonce_Internal.m_dwSize && !m_BackupNonce.m_dwSize) || !bKeys)
    {
        pLog->Write(1, "ZWaveNode::DecryptMessage no nonce/keys %p len: %d",
                    static_cast<void*>(m_ZWaveNonce_Internal.m_pBlock), P);
        return nullptr;
    }
    const uint8_t* pReceived = pCommand->m_pParams;
    const uint8_t cNonceID = pReceived[P - 9];
    const int iEncrypted = P - 17;
    const time_t tNow = KolderClock::Now();
    auto live = [&](const StringUtils::SelfDeletingDataBlock& nonce, time_t tCreated) {
        return nonce.m_dwSize >= uint32_t(kNonceSize) && nonce.m_pBlock[0] == cNonceID && tNow >= tCreated &&
               tNow - tCreated <= kNonceLifetime;
    };
    const bool bInternal = live(m_ZWaveNonce_Internal, m_ZWaveNonce_Internal.m_tCreated);
    const bool bBackup = live(m_BackupNonce, m_tBackupNonceCreated);
    if (!bInternal && !bBackup)
    {
        pLog->Write(2, "ZWaveNode::DecryptMessage node %d dev %d no live nonce for the encapsulation (spent, stale or "
                       "another), dropped",
                    m_cNodeID, iDevice);
        return nullptr;
    }

    std::vector<uint8_t> work(pReceived, pReceived + P);
    uint8_t cMac[16] = {};
    const uint8_t cController = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_cNodeID : 0;
    int iGood = 1;
    bool bUsedBackup = false;
    if (bInternal)
    {
        iGood = !MacAndDecrypt(keys, pReceived, m_ZWaveNonce_Internal.m_pBlock, m_cNodeID, cController,
                               work.data() + 8, iEncrypted, cMac) ||
                CRYPTO_memcmp(cMac, pReceived + P - 8, 8);
    }
    if (iGood && bBackup)
    {
        work.assign(pReceived, pReceived + P);
        iGood = !MacAndDecrypt(keys, pReceived, m_BackupNonce.m_pBlock, m_cNodeID, cController, work.data() + 8,
                               iEncrypted, cMac) ||
                CRYPTO_memcmp(cMac, pReceived + P - 8, 8);
        bUsedBackup = true;
        pLog->Write(1, "ZWaveNode::DecryptMessage node %d dev %d failed and backup nonce is %d", m_cNodeID, iDevice,
                    iGood);
    }
    OPENSSL_cleanse(cMac, sizeof(cMac));
    const uint8_t cClass = work[9], cInner = work[10];
    auto wipe = [&]() { OPENSSL_cleanse(work.data(), work.size()); };
    if (iGood)
    {
        pLog->Write(1,
                    "XXX-ZWaveNode::DecryptMessage node %d dev %d len=%d/%d m_iFrameID %d good %d command class 0x%x "
                    "command 0x%x status 0x%x int nonce %s ext nonce %s temp key %d auth key %s mac %s data %s",
                    m_cNodeID, iDevice, int(uint8_t(P - kEncapsulationOverhead)), P, pCommand->m_iFrameID, iGood,
                    cClass, cInner, pCommand->m_cStatus, kSecret, kSecret, int(bInclusionKeys), kSecret, kSecret,
                    kSecret);
        wipe();
        return nullptr;
    }
    if (bInclusionKeys && cClass != COMMAND_CLASS_SECURITY)
    {
        // Under the inclusion keys only Security commands are taken.
        wipe();
        return nullptr;
    }

    // The nonce is spent.
    if (bUsedBackup)
    {
        OPENSSL_cleanse(m_BackupNonce.m_pBlock, m_BackupNonce.m_dwSize);
        m_BackupNonce.Clear();
    }
    else
    {
        OPENSSL_cleanse(m_ZWaveNonce_Internal.m_pBlock, m_ZWaveNonce_Internal.m_dwSize);
        m_ZWaveNonce_Internal.Clear();
    }

    auto* pResult = new ZW_ApplicationCommandHandler(m_pZWaveJobHandler, "inc_enc_fr");
    pResult->m_cStatus = pCommand->m_cStatus;
    pResult->m_pZWaveNode = pCommand->m_pZWaveNode;
    pResult->m_cSourceNodeID = pCommand->m_cSourceNodeID;
    pResult->m_cCommandClass = cClass;
    pResult->m_cCommand = cInner;
    pResult->m_cParamsLen = uint8_t(P - kEncapsulationOverhead);
    pResult->m_bValid = true;
    pResult->m_bSecure = true;
    if (pResult->m_cParamsLen)
    {
        pResult->m_pParams = new uint8_t[pResult->m_cParamsLen];
        memcpy(pResult->m_pParams, work.data() + 11, pResult->m_cParamsLen);
    }
    const std::string sInner = CommandText(work.data() + 9, unsigned(P - 18));
    pLog->Write(24,
                "XXX-ZWaveNode::DecryptMessage node %d device %d len=%d m_iFrameID %d command class 0x%x command 0x%x "
                "status 0x%x int nonce %s ext nonce %s temp key %d auth key %s mac %s data %s",
                m_cNodeID, iDevice, int(pResult->m_cParamsLen), pCommand->m_iFrameID, cClass, cInner,
                pCommand->m_cStatus, kSecret, kSecret, int(bInclusionKeys), kSecret, kSecret, sInner.c_str());
    pLog->Write(24,
                "ZWaveNode::DecryptMessage node %d device: %d decrypted m_iFrameID %d new frame id %d command class "
                "0x%x command 0x%x data %s",
                m_cNodeID, iDevice, pCommand->m_iFrameID, pResult->m_iFrameID, cClass, cInner, sInner.c_str());

    OPENSSL_cleanse(m_vectDecrypted.data(), m_vectDecrypted.size());
    m_vectDecrypted.assign({pCommand->m_cStatus, cClass, cInner});
    m_vectDecrypted.insert(m_vectDecrypted.end(), work.begin() + 11, work.begin() + 11 + pResult->m_cParamsLen);
    m_pDecryptedFrame = pCommand;
    m_iDecryptedFrameID = pCommand->m_iFrameID;
    wipe();
    if (!bInclusionKeys)
        SecureInclusion_set(SecureInclusion_Secure, "it sent a message under the network key");
    return pResult;
}

ZWJob_SendData* ZWaveNode::SecureClassesQuestion(const std::string& sName, int iMaxRetries)
{
    auto* pGet = new ZWaveCommand(COMMAND_CLASS_SECURITY, SECURITY_COMMANDS_SUPPORTED_GET, "", nullptr, 0,
                                  ZWaveCommand::ppc_None, false);
    auto* pJob = new ZWJob_SendData(this, pGet, m_pZWaveJobHandler, sName, "", ZWJob_SendData::sm_Ack,
                                    COMMAND_CLASS_SECURITY, SECURITY_COMMANDS_SUPPORTED_REPORT, nullptr);
    pJob->m_iMaxRetries = iMaxRetries;
    return pJob;
}

int ZWaveNode::config_GetSecureClasses(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                       std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_SECURITY) == 0 || !m_bIsSecure)
        return 1;
    if (iStep == 1)
    {
        iStep = 2;
        ZWJob_SendData* pJob = SecureClassesQuestion("secure node " + std::to_string(m_cNodeID), 1);
        const std::string sJob = pJob->ToString();
        m_pZWaveJobHandler->AddJob(pJob, false, true);
        listJobs.push_back(pJob);
        pLog->Write(24, "ZWaveNode::config_GetSecureClasses node %d added to %s config job %s jobsize %d", m_cNodeID,
                    pZWJob_ConfigureNode ? pZWJob_ConfigureNode->ToString().c_str() : "", sJob.c_str(),
                    int(listJobs.size()));
        return 2;
    }
    if (listJobs.empty() || bFailed)
    {
        pLog->Write(1, "ZWaveNode::config_GetSecureClasses node %d jobsize %d failed %d", m_cNodeID,
                    int(listJobs.size()), int(bFailed));
        // A node not known to hold the key is not held up by this: until its own questions decide
        // it (AskSecurity), what may go to it in the clear is held back as for any undecided node.
        if (m_eSecureInclusion != SecureInclusion_Secure && m_pZWaveJobHandler)
        {
            m_pZWaveJobHandler->AskSecurityOf(this, 0);
            return 1;
        }
        return 0;
    }
    pLog->Write(24, "ZWaveNode::config_GetSecureClasses node %d set name", m_cNodeID);
    return 1;
}

bool ZWaveNode::HandlePollUpdate_Security_Commands_Supported(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = m_iDevice_Num_get();
    // A report may list no class at all: its one byte, the count of reports to follow.
    if (!pCommand || !pCommand->m_pParams || pCommand->m_cParamsLen < 1)
    {
        pLog->Write(1,
                    "ZWaveNode::HandlePollUpdate_Security_Commands_Supported node %d device %d bad "
                    "SECURITY_COMMANDS_SUPPORTED_REPORT",
                    m_cNodeID, iDevice);
        return true;
    }
    pLog->Write(24,
                "ZWaveNode::HandlePollUpdate_Security_Commands_Supported node %d device %d "
                "SECURITY_COMMANDS_SUPPORTED_REPORT %s",
                m_cNodeID, iDevice, IOUtils::FormatHexBuffer(pCommand->m_pParams, pCommand->m_cParamsLen).c_str());
    if (!pCommand->m_bSecure)
    {
        // The node sends this report only under S0: a plain one is anyone's claim (a neighbour in
        // radio range can send it with the node's id) and changes nothing of what the node takes
        // or holds.
        pLog->Write(2,
                    "ZWaveNode::HandlePollUpdate_Security_Commands_Supported node %d device %d plain "
                    "SECURITY_COMMANDS_SUPPORTED_REPORT dropped: it counts only under the network key",
                    m_cNodeID, iDevice);
        return true;
    }
    for (int i = 1; i < pCommand->m_cParamsLen && pCommand->m_pParams[i] != COMMAND_CLASS_MARK; ++i)
        m_mapCommandClasses_Add(pCommand->m_pParams[i], enumCommandClass_Support(2), nullptr);
    // Which classes the node takes under S0 is known now and after a restart, also when it named
    // none; come under the network key, the report also shows that the node holds it.
    SecureInclusion_set(SecureInclusion_Secure, "it reported its secure classes");
    m_bSecureClassesKnown = true;
    SetVariable(kZWaveDevice, "SecureClassesRead", "1", true);
    SaveDataInDatabase(0, false);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Security_Commands_Get(ZW_ApplicationCommandHandler* pCommand)
{
    static const uint8_t kReport[] = {0x00, 0x98, 0xEF, 0x62, 0x63};
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_SECURITY, SECURITY_COMMANDS_SUPPORTED_REPORT,
                                        "sec_cmd_rep", kReport, sizeof(kReport), "sec_cmd_rep");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Security_Commands_Get node %d device %d send %s",
                                        m_cNodeID, m_iDevice_Num_get(), sJob.c_str());
    return true;
}
}  // namespace HX
