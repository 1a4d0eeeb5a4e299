#include "Zigbee/Messages/EmberWrapper.h"

#include <stdlib.h>

#include <mutex>

#include "FileUtils.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "ZBQuelo.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/ZigbeeNumbers.h"

using HX::Logger;
using HX::LoggerWrapper;

EmberWrapper* EmberWrapper::m_pEmberWrapperInstance = nullptr;

namespace
{
// The library's own complaints (bad frames from the coordinator) go to the log as warnings.
void LibraryLog(const char* sLine) { LoggerWrapper::GetInstance()->Write(2, "EmberWrapper %s", sLine); }
}  // namespace

EmberWrapper* EmberWrapper::Instance()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { m_pEmberWrapperInstance = new EmberWrapper(); });
    return m_pEmberWrapperInstance;
}

int EmberWrapper::Init(const char* sPort, bool bFormNetwork)
{
    if (!sPort || !*sPort || !FileUtils::FileExists(sPort))
    {
        LoggerWrapper::GetInstance()->Write(1, "EmberWrapper::Init Comm port empty");
        return -1;
    }
    ZBQueloSetLogHandler(LibraryLog);
    std::string sLocal = KolderRoot::Path(sPort);
    char sName[] = "Hubrix", sBaudOpt[] = "-b", sBaud[] = "57600", sFlowOpt[] = "-f", sFlow[] = "x", sPortOpt[] = "-p";
    char* argv[] = {sName, sBaudOpt, sBaud, sFlowOpt, sFlow, sPortOpt, &sLocal[0]};
    int iErrorCode = 0;
    int iResult = ZBQueloInit(7, argv, &iErrorCode);
    if (iResult != 0)
    {
        LoggerWrapper::GetInstance()->Write(1, "EmberWrapper::Init %s status 0x%02x", ZBQueloInitErrorCode(iErrorCode),
                                            iResult);
        return iResult;
    }
    if (bFormNetwork)
    {
        uint8_t cChannel = 0;
        uint16_t iPanId = 0;
        uint8_t* pEpanId = nullptr;
        FormNetwork(cChannel, iPanId, &pEpanId);
        free(pEpanId);
    }
    return 0;
}

void EmberWrapper::Tick() { ZBQueloTick(); }

void EmberWrapper::Close() { ZBQueloClose(); }

std::string EmberWrapper::GetStackVersion()
{
    char* sVersion = ZBQueloGetStackVersion();
    std::string sResult = sVersion ? sVersion : "";
    free(sVersion);
    return sResult;
}

bool EmberWrapper::GetNetworkInfo(uint8_t& cState, uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppMac,
                                  uint8_t** ppEpanId)
{
    int iStatus = ZBQueloGetNetworkInfo(&cState, &cChannel, &iPanId, ppMac, ppEpanId);
    LoggerWrapper::GetInstance()->Write(27, "EmberWrapper::GetNetworkInfo status: %02x, state: %02x", iStatus, cState);
    return iStatus == HX::ZB_STACK_SUCCESS;
}

int EmberWrapper::FormNetwork(uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppEpanId)
{
    int iStatus = ZBQueloFormNetwork(&cChannel, &iPanId, ppEpanId);
    std::string sEpanId = ppEpanId && *ppEpanId ? HX::eui64ToHexString(*ppEpanId) : "";
    LoggerWrapper::GetInstance()->Write(27, "EmberWrapper::FormNetwork status 0x%02x, channel %d, panId 0x%04x epanId: %s",
                                        iStatus, cChannel, iPanId, sEpanId.c_str());
    return iStatus;
}

int EmberWrapper::FormNewNetwork(uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppEpanId)
{
    int iStatus = ZBQueloFormNewNetwork(&iPanId, &cChannel, ppEpanId);
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(27, "EmberWrapper::FormNewNetwork attempt form on channel %d with panid 0x%04x", cChannel, iPanId);
    pLog->Write(27, "EmberWrapper::FormNewNetwork status 0x%02x", iStatus);
    return iStatus;
}

bool EmberWrapper::RestartNetwork(uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppEpanId)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (cChannel != 0 && (cChannel < 11 || cChannel > 26))
        pLog->Write(2, "EmberWrapper::RestartNetwork passed BAD channel of %d for restart nwk", cChannel);
    if (iPanId == HX::ZB_PAN_ID_NONE)
    {
        pLog->Write(1, "EmberWrapper::RestartNetwork passed BAD panid of 0x%04x for restart nwk", iPanId);
        return false;
    }
    int iStatus = ZBQueloFormNewNetwork(&iPanId, &cChannel, ppEpanId);
    pLog->Write(iStatus != HX::ZB_STACK_SUCCESS ? 1 : 70, "EmberWrapper::RestartNetwork result %02x", iStatus);
    return iStatus == HX::ZB_STACK_SUCCESS;
}

int EmberWrapper::OpenPairing(uint8_t cSeconds)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (cSeconds == HX::ZB_PERMIT_JOIN_CLOSE)
        pLog->Write(27, "EmberWrapper::OpenPairing pairTime=0, DISABLE pairing");
    else if (cSeconds == HX::ZB_PERMIT_JOIN_FOREVER)
        pLog->Write(27, "EmberWrapper::OpenPairing pairTime=255, ENABLE pairing indefinitely");
    else
        pLog->Write(27, "EmberWrapper::OpenPairing ENABLE pairing for %d seconds", cSeconds);
    return ZBQueloPermitJoin(cSeconds);
}

int EmberWrapper::SendMessage(uint16_t iDestination, uint16_t iProfileId, uint16_t iClusterId, uint8_t cSrcEndpoint,
                              uint8_t cDstEndpoint, uint8_t cTag, uint8_t* pSeqBuf, uint8_t cLength, uint8_t* pPayload)
{
    int iStatus = ZBQueloSendMessage(iDestination, iProfileId, iClusterId, cSrcEndpoint, cDstEndpoint, cTag, pSeqBuf,
                                     cLength, pPayload);
    LoggerWrapper::GetInstance()->Write(27, "EmberWrapper::SendMessage status 0x%02x", iStatus);
    return iStatus;
}

// The library's callbacks: they hand each report to the handler that HX::Zigbee has installed.
extern "C" {

int ZBQueloMessageReceivedCallback(uint16_t profileId, uint16_t clusterId, uint8_t srcEndpoint, uint8_t dstEndpoint,
                                   uint16_t extra1, uint16_t extra2, uint8_t sequence, uint16_t sender, uint16_t length,
                                   uint8_t* payload)
{
    EmberWrapper* pWrapper = EmberWrapper::Instance();
    if (!pWrapper->m_pMessageReceivedHandler)
        return 0;
    pWrapper->m_pMessageReceivedHandler(profileId, clusterId, srcEndpoint, dstEndpoint, extra1, extra2, sequence,
                                        sender, length, payload);
    return 1;
}

int ZBQueloMessageSentCallback(uint16_t destination, uint16_t profileId, uint16_t clusterId, uint8_t srcEndpoint,
                               uint8_t dstEndpoint, uint8_t sequence, uint16_t length, uint8_t* payload,
                               uint8_t status)
{
    EmberWrapper* pWrapper = EmberWrapper::Instance();
    if (!pWrapper->m_pMessageSentHandler)
        return 0;
    // The library does not carry the tag back; the engine matches delivery reports by sequence.
    pWrapper->m_pMessageSentHandler(status, destination, profileId, clusterId, srcEndpoint, dstEndpoint, 0, sequence,
                                    length, payload);
    return 1;
}

void ZBQueloJoinCallback(uint16_t shortAddress, uint8_t* eui64, uint16_t parent, uint8_t status, uint8_t decision)
{
    EmberWrapper* pWrapper = EmberWrapper::Instance();
    if (pWrapper->m_pJoinHandler)
        pWrapper->m_pJoinHandler(shortAddress, eui64, parent, status, decision);
}

}  // extern "C"
