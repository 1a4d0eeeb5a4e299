// Whether a node that lists Security holds the network key, decided from evidence only: an answer
// under the key, or the same silence to Nonce Gets at separate times while the node answers plain
// frames. Until then the node is undecided (what may go to it in the clear is held back as
// HoldsPlainCommand says), and the engine asks it itself: after the start for a node that listens
// (frequently or always), at its wake-up for one that sleeps.
#include <memory>
#include <string>

#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "StringUtils.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// Seconds between two looks at a node whose question or plain Get is still under way.
const int kLookAgainSeconds = 3;
// Steps (questions and plain Gets) one run of the engine spends on a node; a node that is still
// undecided after them is asked again at the next start (or, sleeping, not before it).
const int kMaxSecurityQuestions = 12;

// Whether a send job of that name to the node is under way (a send job's name ends with its node).
bool Queued(ZWaveJobHandler* h, const std::string& sName, uint8_t cNodeID)
{
    nsJobHandler::Job* pJob = h->FindJob(sName + " N:" + std::to_string(cNodeID));
    return pJob && !pJob->IsDone();
}
}  // namespace

void ZWaveNode::NonceGetUnanswered(uint64_t iSentMs)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    int iStrikes;
    std::string sEvidence;
    {
        std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
        if (iSentMs > m_iLastUnansweredMs)
            m_iLastUnansweredMs = iSentMs;
        // Decided already (asked again at a start): one more silence adds nothing.
        if (m_eSecureInclusion == SecureInclusion_NoKey)
            return;
        const bool bHeardSince = m_iPlainFrames.load() != m_iPlainFramesAtStrike;
        const bool bApart = iSentMs >= m_iLastStrikeMs + uint64_t(kNoKeyStrikeSpacingMs);
        if (m_iNoKeyStrikes > 0 && (!bHeardSince || !bApart))
        {
            pLog->Write(2, "ZWaveNode::NonceGetUnanswered node %d left a Nonce Get unanswered; not counted (%s)",
                        m_cNodeID, !bApart ? "too soon after the last" : "nothing plain heard from it since the last");
            return;
        }
        iStrikes = ++m_iNoKeyStrikes;
        m_iLastStrikeMs = iSentMs;
        m_iPlainFramesAtStrike = m_iPlainFrames.load();
        // The wall-clock moment of this silence, so that the next start goes on from here.
        const time_t tNow = KolderClock::Now();
        const uint64_t iNowMs = KolderClock::Milliseconds();
        const time_t tSent = iNowMs > iSentMs ? tNow - time_t((iNowMs - iSentMs) / 1000) : tNow;
        m_sNoKeyEvidence += (m_sNoKeyEvidence.empty() ? "" : ",") + std::to_string(static_cast<long long>(tSent));
        sEvidence = m_sNoKeyEvidence;
    }
    pLog->Write(2, "ZWaveNode::NonceGetUnanswered node %d acknowledged a Nonce Get and never answered it (%d of %d)",
                m_cNodeID, iStrikes, kNoKeyStrikes);
    if (iStrikes >= kNoKeyStrikes)
    {
        SecureInclusion_set(SecureInclusion_NoKey,
                            "it acknowledged Nonce Gets at separate times and answered none, while answering plain "
                            "frames");
    }
    // After the decision, so that one write keeps both.
    StoreNoKeyEvidence(sEvidence);
}

void ZWaveNode::StoreNoKeyEvidence(const std::string& sEvidence)
{
    SetVariable(kZWaveDevice, "SecureNoKeyEvidence", sEvidence.c_str(), true);
    // Written now rather than with the next save: a power cut a moment after a silence would
    // otherwise start the count over, and one after the decision would undo it. A node spends at
    // most kNoKeyStrikes such writes in a run, and one more when it answers.
    SaveDataInDatabase(0, true);
}

void ZWaveNode::LoadNoKeyEvidence()
{
    const std::string sStored = StringUtils::Text(GetVariable(kZWaveDevice, "SecureNoKeyEvidence", false));
    std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
    m_sNoKeyEvidence.clear();
    m_iNoKeyStrikes = 0;
    m_iLastStrikeMs = 0;
    time_t tLast = 0;
    // Hostile or damaged text is taken up to its first bad item: what is kept counts towards
    // "no key" only, and never beyond one short of the decision (the last silence is heard now).
    size_t iAt = 0;
    while (iAt < sStored.size() && m_iNoKeyStrikes < kNoKeyStrikes - 1)
    {
        size_t iEnd = sStored.find(',', iAt);
        if (iEnd == std::string::npos)
            iEnd = sStored.size();
        const std::string sItem = sStored.substr(iAt, iEnd - iAt);
        if (sItem.empty() || sItem.size() > 12 || sItem.find_first_not_of("0123456789") != std::string::npos)
            break;
        const time_t t = time_t(std::stoll(sItem));
        m_sNoKeyEvidence += (m_sNoKeyEvidence.empty() ? "" : ",") + sItem;
        ++m_iNoKeyStrikes;
        tLast = t;
        iAt = iEnd + 1;
    }
    if (!m_iNoKeyStrikes)
        return;
    // The last silence's moment on the millisecond clock (never ahead of now: a clock set back
    // since then counts the spacing from now).
    const time_t tNow = KolderClock::Now();
    const uint64_t iNowMs = KolderClock::Milliseconds();
    const uint64_t iAgoMs = tNow > tLast ? uint64_t(tNow - tLast) * 1000 : 0;
    m_iLastStrikeMs = iNowMs > iAgoMs ? iNowMs - iAgoMs : 0;
    m_iLastUnansweredMs = m_iLastStrikeMs;
    LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::LoadNoKeyEvidence node %d: %d silence(s) towards no key kept",
                                        m_cNodeID, m_iNoKeyStrikes);
}

bool ZWaveNode::NonceGetWorthAsking()
{
    if (m_eSecureInclusion == SecureInclusion_Secure)
        return true;
    std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
    return !m_iLastUnansweredMs ||
           KolderClock::Milliseconds() >= m_iLastUnansweredMs + uint64_t(kNoKeyStrikeSpacingMs);
}

bool ZWaveNode::NoKeyFromSilence()
{
    return !m_pZWaveNode_Parent && m_eSecureInclusion == SecureInclusion_NoKey &&
           m_mapCommandClasses_Supported(COMMAND_CLASS_SECURITY) &&
           GetVariable_int(kZWaveDevice, "SecurityFailed", 0) != 1;
}

std::string ZWaveNode::CodeRefusal(ZWaveCommand* pZWaveCommand)
{
    // User id and status come first; any byte after them is a code, whatever the status says (a
    // set marked "available" that still carries one puts it on the air all the same).
    if (!pZWaveCommand || pZWaveCommand->m_cCommandClass != COMMAND_CLASS_USER_CODE ||
        pZWaveCommand->m_cCommand != USER_CODE_SET || pZWaveCommand->m_cLength <= 2)
        return std::string();
    if (!NoKeyFromSilence())
        return std::string();
    return "ERROR: The lock was never seen included without security; it only left the network key's questions "
           "unanswered, so a code is not sent to it in the clear. Include the lock again with security to set codes";
}

bool ZWaveNode::SecurityUndecided()
{
    if (m_pZWaveNode_Parent || !m_bIsSecure || !m_mapCommandClasses_Supported(COMMAND_CLASS_SECURITY))
        return false;
    const int eInclusion = m_eSecureInclusion.load();
    if (eInclusion == SecureInclusion_NoKey)
        return false;
    return eInclusion != SecureInclusion_Secure || !SecureClassesKnown();
}

int ZWaveNode::AskSecurity()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h)
        return 0;
    KolderLock lockJobs(&h->m_ThreadMutex, __FILE__, __LINE__);
    std::unique_ptr<KolderLock> pVariable = LockVariable(__FILE__, __LINE__);
    if (!SecurityUndecided())
    {
        ResendPendingPinRemovals();
        // "No key" on silence alone is asked once more at each start: answered under the key,
        // the node is secure again (GetNonce, and the report it sends encrypted).
        if (NoKeyFromSilence() && !m_bNoKeyAskedAgain)
        {
            // Not within the spacing after a silence: that Nonce Get would decide nothing.
            if (!NonceGetWorthAsking())
                return kLookAgainSeconds;
            m_bNoKeyAskedAgain = true;
            // Encrypted although the node is not taken as secure now.
            ZWJob_SendData* pJob = SecureClassesQuestion("sec_ask " + std::to_string(m_cNodeID), 0);
            pJob->m_bSecure = true;
            h->AddJob(pJob);
            pLog->Write(2, "ZWaveNode::AskSecurity node %d is taken to have no network key on its silence alone: "
                           "asked again",
                        m_cNodeID);
        }
        return 0;
    }
    const std::string sID = std::to_string(m_cNodeID);
    const std::string sAsk = "sec_ask " + sID, sProbe = "sec_probe " + sID;
    // The configuration asks the same question; one at a time.
    if (Queued(h, sAsk, m_cNodeID) || Queued(h, sProbe, m_cNodeID) || NodeIsBeingConfigured())
        return kLookAgainSeconds;
    if (m_iSecurityQuestions >= kMaxSecurityQuestions)
    {
        pLog->Write(2, "ZWaveNode::AskSecurity node %d still undecided after %d questions: asked again at the next start",
                    m_cNodeID, m_iSecurityQuestions);
        return 0;
    }
    ++m_iSecurityQuestions;
    const bool bHeardSince = m_iPlainFrames.load() != m_iPlainFramesAtStrike;
    const uint64_t iNow = KolderClock::Milliseconds();
    if (m_iNoKeyStrikes > 0 && !bHeardSince)
    {
        // Between two unanswered Nonce Gets the node must show that its answers reach the
        // controller: a plain Get of a class it lists outside S0 (never one of a lock's own).
        uint8_t cClass = COMMAND_CLASS_BASIC, cGet = BASIC_GET, cReport = BASIC_REPORT;
        uint8_t cParam = 0;
        uint8_t iParams = 0;
        if (m_mapCommandClasses_Supported(COMMAND_CLASS_VERSION) == CommandClass_Plain)
        {
            cClass = COMMAND_CLASS_VERSION;
            cGet = VERSION_COMMAND_CLASS_GET;
            cReport = VERSION_COMMAND_CLASS_REPORT;
            cParam = COMMAND_CLASS_SECURITY;
            iParams = 1;
        }
        else if (m_mapCommandClasses_Supported(COMMAND_CLASS_MANUFACTURER_SPECIFIC) == CommandClass_Plain)
        {
            cClass = COMMAND_CLASS_MANUFACTURER_SPECIFIC;
            cGet = MANUFACTURER_SPECIFIC_GET;
            cReport = MANUFACTURER_SPECIFIC_REPORT;
        }
        auto* pGet = new ZWaveCommand(cClass, cGet, "", iParams ? &cParam : nullptr, iParams, ZWaveCommand::ppc_None,
                                      false);
        pGet->m_bForceUnsecure = true;
        auto* pJob = new ZWJob_SendData(this, pGet, h, sProbe, "", ZWJob_SendData::sm_Ack, cClass, cReport, nullptr);
        pJob->m_iMaxRetries = 0;
        h->AddJob(pJob);
        pLog->Write(24, "ZWaveNode::AskSecurity node %d plain Get 0x%x/0x%x", m_cNodeID, cClass, cGet);
        return kLookAgainSeconds;
    }
    // A Nonce Get left unanswered (counted or not) is not followed by another before the spacing.
    if (m_iLastUnansweredMs > 0 && iNow < m_iLastUnansweredMs + uint64_t(kNoKeyStrikeSpacingMs))
    {
        --m_iSecurityQuestions;
        return int((m_iLastUnansweredMs + uint64_t(kNoKeyStrikeSpacingMs) - iNow + 999) / 1000);
    }
    // Encrypted, so that a Nonce Get goes first: answered, the node holds the key and its report
    // names the classes it takes under S0; acknowledged and not answered, it counts as above.
    h->AddJob(SecureClassesQuestion(sAsk, 0));
    pLog->Write(2, "ZWaveNode::AskSecurity node %d: asking whether it holds the network key (question %d)", m_cNodeID,
                m_iSecurityQuestions);
    return kLookAgainSeconds;
}
}  // namespace HX
