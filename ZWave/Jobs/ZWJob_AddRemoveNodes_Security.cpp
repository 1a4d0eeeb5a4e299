// The S0 key exchange with a node that has just joined: scheme, network key, scheme inheritance
// for a controller, and the node's information read again for its secure classes. The network key
// never reaches a log line or a note.
#include <openssl/crypto.h>
#include <string.h>

#include <memory>
#include <mutex>

#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes_Exchange.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"

namespace HX
{
namespace
{
const int kAnswerWaitMs = 10000;
}

int ZWJob_AddRemoveNodes::ExchangeKeys(ZWaveNode* pNode)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
    if (!pNode || !pLink || !pLink->ConfirmSecurity(false))
    {
        pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys %s node %d failed ConfirmSecurity", ToString().c_str(),
                    pNode ? int(pNode->m_cNodeID) : 0);
        AddToNotes("ERROR: Failed to exchange security keys\n", JOBSTATUS_FAILED);
        return 0;
    }
    const int iNode = pNode->m_cNodeID;
    pLog->Write(24, "ZWJob_AddRemoveNodes::ExchangeKeys %s node %d starting controller %d", ToString().c_str(), iNode,
                int(m_bController));
    AddToNotes("Exchanging security keys...", JOBSTATUS_RUNNING);
    const time_t t0 = KolderClock::Now();
    int iResult = 0;

    // Scheme: the node must support scheme 0.
    const uint8_t cScheme = 0x00;
    auto pReport =
        addremove::Exchange(m_pZWaveJobHandler, pNode, "ek_1", COMMAND_CLASS_SECURITY, SECURITY_SCHEME_GET, &cScheme, 1,
                            COMMAND_CLASS_SECURITY, SECURITY_SCHEME_REPORT, kAnswerWaitMs, iResult);
    if (iResult != ZWaveSerial::sr_OK)
    {
        AddToNotes("WARNING: Cannot get security scheme\n", JOBSTATUS_FAILED);
        pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys %s SECURITY_SCHEME_GET to node %d failed %d",
                    ToString().c_str(), iNode, iResult);
        return 0;
    }
    if (!pReport || pReport->m_cParamsLen < 1 || !pReport->m_pParams || (pReport->m_pParams[0] & 0x01))
    {
        AddToNotes("ERROR adding the node.  Cannot setup security scheme.\n", JOBSTATUS_FAILED);
        pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys bad SECURITY_SCHEME_REPORT %p",
                    static_cast<void*>(pReport.get()));
        return 0;
    }
    pLog->Write(24, "ZWJob_AddRemoveNodes::ExchangeKeys SECURITY_SCHEME_REPORT %d/%d", int(pReport->m_cParamsLen),
                int(pReport->m_pParams[0]));
    pReport.reset();
    const time_t t1 = KolderClock::Now();
    if (!addremove::InTime(t0, t1))
    {
        pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys slow SECURITY_SCHEME_REPORT %d secs", int(t1 - t0));
        return 0;
    }
    pLog->Write(24, "ZWJob_AddRemoveNodes::ExchangeKeys got SECURITY_SCHEME_REPORT after %d secs", int(t1 - t0));

    // Key: sent under the temporary keys (the link's choice for this command); any verification counts.
    uint8_t cKey[16];
    {
        std::lock_guard<std::mutex> keys(pLink->m_KeysMutex);
        memcpy(cKey, pLink->m_cNetworkKey, sizeof(cKey));
    }
    pReport =
        addremove::Exchange(m_pZWaveJobHandler, pNode, "ek_1", COMMAND_CLASS_SECURITY, SECURITY_NETWORK_KEY_SET, cKey,
                            sizeof(cKey), COMMAND_CLASS_SECURITY, SECURITY_NETWORK_KEY_VERIFY, kAnswerWaitMs, iResult);
    OPENSSL_cleanse(cKey, sizeof(cKey));
    if (!pReport)
    {
        AddToNotes("ERROR: Cannot send network key\n", JOBSTATUS_FAILED);
        pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys %s NETWORK_KEY_SET to node %d failed %d", ToString().c_str(),
                    iNode, iResult);
        return 0;
    }
    pLog->Write(24, "ZWJob_AddRemoveNodes::ExchangeKeys got NETWORK_KEY_VERIFY");
    pReport.reset();
    const time_t t2 = KolderClock::Now();
    if (!addremove::InTime(t1, t2))
    {
        pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys slow NETWORK_KEY_VERIFY %d secs", int(t2 - t1));
        return 0;
    }
    pLog->Write(24, "ZWJob_AddRemoveNodes::ExchangeKeys got NETWORK_KEY_VERIFY after %d secs", int(t2 - t1));

    // Inherit: a controller takes the scheme on.
    if (m_bController)
    {
        pReport =
            addremove::Exchange(m_pZWaveJobHandler, pNode, "ek_1", COMMAND_CLASS_SECURITY, SECURITY_SCHEME_INHERIT,
                                &cScheme, 1, COMMAND_CLASS_SECURITY, SECURITY_SCHEME_REPORT, kAnswerWaitMs, iResult);
        if (iResult != ZWaveSerial::sr_OK)
        {
            AddToNotes("ERROR: Cannot send scheme inherit\n", JOBSTATUS_FAILED);
            pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys %s SECURITY_SCHEME_INHERIT to node %d failed %d",
                        ToString().c_str(), iNode, iResult);
            return 0;
        }
        if (!pReport)
        {
            AddToNotes("ERROR: Cannot get scheme inherit\n", JOBSTATUS_FAILED);
            pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys %s SECURITY_SCHEME_REPORT to node %d failed %d",
                        ToString().c_str(), iNode, iResult);
            return 0;
        }
        const int iFirst = pReport->m_cParamsLen && pReport->m_pParams ? pReport->m_pParams[0] : -1;
        if (pReport->m_cParamsLen != 1 || (iFirst & 0x01))
        {
            pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys got bad SECURITY_SCHEME_REPORT 0x%x-0x%x %d-%d",
                        int(pReport->m_cCommandClass), int(pReport->m_cCommand), int(pReport->m_cParamsLen), iFirst);
            return 0;
        }
        pLog->Write(24, "ZWJob_AddRemoveNodes::ExchangeKeys got SECURITY_SCHEME_REPORT after inherit");
        pReport.reset();
        const time_t t3 = KolderClock::Now();
        if (!addremove::InTime(t2, t3))
        {
            pLog->Write(1, "ZWJob_AddRemoveNodes::ExchangeKeys slow SECURITY_SCHEME_REPORT %d secs", int(t3 - t2));
            return 0;
        }
        pLog->Write(24, "ZWJob_AddRemoveNodes::ExchangeKeys got SECURITY_SCHEME_REPORT after %d secs", int(t3 - t2));
    }

    // The node information again: now it names the secure classes too. Only the node's own
    // information replaces its classes: a module's "request failed" update carries none.
    ZW_Request_Node_Info request(m_pZWaveJobHandler, "gnd_nisec", pNode, false);
    if (pLink->Send(&request) == ZWaveSerial::sr_OK)
        if (auto* pUpdate = dynamic_cast<ZW_ApplicationUpdate*>(request.m_pReq))
            if (pUpdate->GetFunctionID() == FUNC_ID_ZW_APPLICATION_UPDATE &&
                pUpdate->m_cStatus == UPDATE_STATE_NODE_INFO_RECEIVED)
            {
                int iOld, iNew;
                {
                    std::unique_ptr<KolderLock> pVariable =
                        ZWaveNode::LockVariable(m_pZWaveJobHandler, nullptr, __FILE__, __LINE__);
                    iOld = int(pNode->m_mapCommandClasses.size());
                    pNode->m_mapCommandClasses_clear();
                    pNode->HandleApplicationUpdate(pUpdate, true);
                    iNew = int(pNode->m_mapCommandClasses.size());
                }
                pLog->Write(24, "ZWJob_AddRemoveNodes::ExchangeKeys successfully got %d new command classes from %d",
                            iNew, iOld);
            }
    pLog->Write(24, "ZWJob_AddRemoveNodes::ExchangeKeys done controller: %d", int(m_bController));
    AddToNotes("Successfully exchanged security keys\n", JOBSTATUS_RUNNING);
    return 1;
}
}  // namespace HX
