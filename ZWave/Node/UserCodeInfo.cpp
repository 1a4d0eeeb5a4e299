#include "ZWave/Node/UserCodeInfo.h"

#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"

namespace HX
{
namespace
{
const char kScrambled[] = ".e1.";
const size_t kScrambledPrefix = 4;

int NodeID(ZWaveNode* pNode)
{
    return pNode ? pNode->m_cNodeID : 0;
}
}  // namespace

UserCodeInfo::UserCodeInfo(ZWaveNode* pNode, uint8_t cUserID, CodeActive eCodeActive, const std::string& sPin,
                           const std::string& sName, bool bPending, int iSequence)
    : m_eCodeActive(eCodeActive),
      m_bPending(bPending),
      m_iSequence(iSequence),
      m_cUserID(cUserID),
      m_pZWaveNode(pNode),
      m_sName(sName),
      m_sPin(DecryptPin(sPin))
{
    if (m_iSequence == 0 && pNode)
        m_iSequence = pNode->m_iUserCodeSequence++;
}

UserCodeInfo::~UserCodeInfo()
{
    for (auto& entry : m_mapUserCodeTimeRestriction)
        delete entry.second;
}

std::string UserCodeInfo::DecryptPin(const std::string& sStored)
{
    if (sStored.size() <= kScrambledPrefix || sStored.compare(0, kScrambledPrefix, kScrambled) != 0)
        return sStored;
    return StringUtils::XOR(StringUtils::URLDecode(sStored.substr(kScrambledPrefix)), g_sPinEncryption);
}

std::string UserCodeInfo::EncryptPin(const std::string& sPin)
{
    if (g_sPinEncryption.empty())
        return "****";
    return kScrambled + StringUtils::URLEncode(StringUtils::XOR(sPin, g_sPinEncryption));
}

void UserCodeInfo::m_eCodeActive_set(CodeActive eCodeActive)
{
    LoggerWrapper::GetInstance()->Write(2, "UserCodeInfo::m_eCodeActive_set node %d code %d was %d now %d",
                                        NodeID(m_pZWaveNode), m_cUserID, int(m_eCodeActive), int(eCodeActive));
    m_eCodeActive = eCodeActive;
}

void UserCodeInfo::m_bPending_set(bool bPending)
{
    LoggerWrapper::GetInstance()->Write(2, "UserCodeInfo::m_bPending_set node %d code %d was %d now %d",
                                        NodeID(m_pZWaveNode), m_cUserID, int(m_bPending), int(bPending));
    m_bPending = bPending;
}

void UserCodeInfo::m_bRemoving_set(bool bRemoving)
{
    LoggerWrapper::GetInstance()->Write(2, "UserCodeInfo::m_bRemoving_set node %d code %d was %d now %d",
                                        NodeID(m_pZWaveNode), m_cUserID, int(m_bRemoving), int(bRemoving));
    m_bRemoving = bRemoving;
}

void UserCodeInfo::m_bFailed_set(bool bFailed)
{
    LoggerWrapper::GetInstance()->Write(2, "UserCodeInfo::m_bFailed_set node %d code %d was %d now %d",
                                        NodeID(m_pZWaveNode), m_cUserID, int(m_bFailed), int(bFailed));
    m_bFailed = bFailed;
}
}  // namespace HX
