#include "ZWave/Jobs/ZWJob_UpdateFirmware.h"

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Md5.h"
#include "StringUtils.h"
#include "ZWave/Link/GetFramePending.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kNoteFailed[] = "GET_LANG(update_firmware_failed,Firmware update failed)";
// The image checksum is fed to the CRC in pieces of this many bytes.
const uint32_t kCrcPiece = 30000;
}  // namespace

ZWJob_UpdateFirmware::ZWJob_UpdateFirmware(ZWaveNode* pNode, ZWaveJobHandler* pZWaveJobHandler,
                                           const std::string& sName, const std::string& sURL, const std::string& sMD5)
    : ZWJob_Base(pZWaveJobHandler, sName, "FIRMWARE", ZWaveNode::DeviceOf(pNode)),
      m_pZWaveNode(pNode),
      m_sURL(sURL),
      m_sMD5(sMD5),
      m_iImageCrc(ZW_CRC16_INITIAL)
{
    LoggerWrapper::GetInstance()->Write(24, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(),
                                        int(m_cPriority), int(ZWAVE_PRIORITY_BACKGROUND));
    m_cPriority_set(ZWAVE_PRIORITY_BACKGROUND);
    if (pNode)
    {
        m_iOriginalSecurity = pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_FIRMWARE_UPDATE_MD);
        m_bSecure = m_iOriginalSecurity == 2 || m_iOriginalSecurity == 3;
    }
}

ZWJob_UpdateFirmware::~ZWJob_UpdateFirmware()
{
    m_bActive = false;
    RestoreSecurity();
    if (m_pZWaveNode)
        m_pZWaveNode->ReleaseUpgradeJob(this);
    free(m_pData);
}

bool ZWJob_UpdateFirmware::Fragment(uint32_t iImageSize, uint8_t cFragmentSize, uint32_t iReport, uint32_t& iOffset,
                                    uint32_t& iLength, bool& bLast)
{
    // Report numbers travel in 15 bits.
    if (iReport == 0 || iReport > 0x7FFF || cFragmentSize == 0)
        return false;
    const uint64_t iStart = uint64_t(iReport - 1) * cFragmentSize;
    if (iStart >= iImageSize)
        return false;
    iOffset = uint32_t(iStart);
    iLength = std::min<uint32_t>(cFragmentSize, iImageSize - iOffset);
    bLast = iStart + cFragmentSize >= iImageSize;
    return true;
}

std::string ZWJob_UpdateFirmware::ReportParameters(const uint8_t* pImage, uint32_t iImageSize, uint8_t cFragmentSize,
                                                   uint32_t iReport, bool bCrc, uint16_t* piCrc)
{
    uint32_t iOffset = 0, iLength = 0;
    bool bLast = false;
    if (piCrc)
        *piCrc = ZW_CRC16_INITIAL;
    if (!pImage || !Fragment(iImageSize, cFragmentSize, iReport, iOffset, iLength, bLast))
        return std::string();
    std::string s;
    s += char((bLast ? 0x80 : 0x00) | ((iReport >> 8) & 0x7F));
    s += char(iReport & 0xFF);
    s.append(reinterpret_cast<const char*>(pImage + iOffset), iLength);
    if (bCrc)
    {
        const uint8_t header[2] = {COMMAND_CLASS_FIRMWARE_UPDATE_MD, FIRMWARE_UPDATE_MD_REPORT};
        const uint16_t iCrc = ZW_CheckCrc16(ZW_CheckCrc16(ZW_CRC16_INITIAL, header, 2),
                                            reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
        s += char(iCrc >> 8);
        s += char(iCrc & 0xFF);
        if (piCrc)
            *piCrc = iCrc;
    }
    return s;
}

uint16_t ZWJob_UpdateFirmware::ImageChecksum(const uint8_t* pImage, uint32_t iImageSize)
{
    uint16_t iCrc = ZW_CRC16_INITIAL;
    for (uint32_t i = 0; pImage && i < iImageSize; i += kCrcPiece)
        iCrc = ZW_CheckCrc16(iCrc, pImage + i, std::min(kCrcPiece, iImageSize - i));
    return iCrc;
}

void ZWJob_UpdateFirmware::m_sNotesInternal_set(std::string sText, nsJobHandler::Job::JobStatus eStatus)
{
    m_sNotes_set(sText);
    if (Device_Basic* pDevice = ZWaveNode::DeviceOf(m_pZWaveNode))
    {
        const char* sTag = System_Message::InternTag("Firmware Update");
        pDevice->AddMessage(new System_Message(eStatus, sText.c_str(), 60, sTag), sTag);
    }
}

bool ZWJob_UpdateFirmware::Download()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    free(m_pData);
    m_pData = nullptr;
    m_iSize = 0;
    unsigned int iSize = 0;
    // Only http and https are fetched, with the peer verified.
    m_pData = reinterpret_cast<uint8_t*>(FileUtils::ReadURL(m_sURL, iSize, true, "", "", -1, 0, nullptr, nullptr, 0));
    if (!m_pData)
        iSize = 0;
    std::string sComputed;
    if (m_pData && iSize)
        sComputed = Md5::Hex(m_pData, iSize);
    // Nothing goes to the node unless the image is whole: its length within what the reports
    // can address, and its MD5 the one the offer named (compared exactly).
    if (iSize < kMinImageSize || iSize > kMaxImageSize || m_sMD5.empty() || m_sMD5 != sComputed)
    {
        pLog->Write(1, "ZWJob_UpdateFirmware::Download %s %s size %d md5:%s / %s", ToString().c_str(), m_sURL.c_str(),
                    int(iSize), m_sMD5.c_str(), sComputed.c_str());
        return false;
    }
    m_iSize = iSize;
    m_iImageSize = int(iSize);
    m_iImageCrc = ImageChecksum(m_pData, m_iSize);
    pLog->Write(35, "ZWJob_UpdateFirmware::Download %s got %d from %s", ToString().c_str(), int(iSize), m_sURL.c_str());
    m_tLastActivity = KolderClock::Now();
    return true;
}

bool ZWJob_UpdateFirmware::CheckZW_ApplicationCommandHandler(ZW_ApplicationCommandHandler* pCommand)
{
    return pCommand && m_pZWaveNode && pCommand->m_bValid &&
           pCommand->m_cCommandClass == COMMAND_CLASS_FIRMWARE_UPDATE_MD &&
           (pCommand->m_pZWaveNode == m_pZWaveNode || pCommand->m_cSourceNodeID == m_pZWaveNode->m_cNodeID);
}

// The frame helpers below run with the job's locks held by their caller (Run or ReceivedFrame).

bool ZWJob_UpdateFirmware::HandleFirmwareMDReport(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (pCommand->m_cCommand != FIRMWARE_MD_REPORT || pCommand->m_cParamsLen < 6 || !pCommand->m_pParams)
    {
        pLog->Write(1, "ZWJob_UpdateFirmware::HandleFirmwareMDReport %s node %d response %p len%d=%d",
                    ToString().c_str(), m_pZWaveNode->m_cNodeID, static_cast<void*>(pCommand),
                    int(pCommand->m_cParamsLen),
                    pCommand->m_cParamsLen == 1 && pCommand->m_pParams ? int(pCommand->m_pParams[0]) : -1);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return false;
    }
    bool bGot = false;
    if (m_pZWaveNode->HandlePollUpdate_FirmwareMD_Report(pCommand))
    {
        const char* sInfo = m_pZWaveNode->GetVariable(kZWaveDevice, "FirmwareInfo", false);
        if (!sInfo)
            pLog->Write(1, "ZWJob_UpdateFirmware::HandleFirmwareMDReport %s node %d NO FirmwareInfo variable",
                        ToString().c_str(), m_pZWaveNode->m_cNodeID);
        else
        {
            const std::vector<std::string> vect = StringUtils::Split(sInfo, ",", false);
            m_iManufacturerId = uint16_t(vect.size() > 0 ? atoi(vect[0].c_str()) : 0);
            m_iFirmwareId = uint16_t(vect.size() > 1 ? atoi(vect[1].c_str()) : 0);
            pLog->Write(10, "ZWJob_UpdateFirmware::HandleFirmwareMDReport got report ManufId: 0x%04x, FirmwareId: 0x%04x, CheckSum: 0x%04x",
                        m_iManufacturerId, m_iFirmwareId, vect.size() > 2 ? atoi(vect[2].c_str()) : 0);
            bGot = true;
        }
    }
    if (!bGot)
    {
        m_iManufacturerId = uint16_t(m_pZWaveNode->m_iManufacturer_get());
        m_iFirmwareId = 0;
        pLog->Write(2, "ZWJob_UpdateFirmware::HandleFirmwareMDReport didn't get report using ManufId: 0x%04x, FirmwareId: 0x%04x, CheckSum: 0x%04x",
                    m_iManufacturerId, m_iFirmwareId, 0);
    }
    m_tLastActivity = KolderClock::Now();
    return true;
}

bool ZWJob_UpdateFirmware::HandleFirmwareUpdateMDRequestReport(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (pCommand->m_cCommand != FIRMWARE_UPDATE_MD_REQUEST_REPORT || pCommand->m_cParamsLen < 1 || !pCommand->m_pParams)
    {
        pLog->Write(1, "ZWJob_UpdateFirmware::HandleFirmwareUpdateMDRequestReport %s node %d response %p len%d=%d",
                    ToString().c_str(), m_pZWaveNode->m_cNodeID, static_cast<void*>(pCommand),
                    int(pCommand->m_cParamsLen),
                    pCommand->m_cParamsLen == 1 && pCommand->m_pParams ? int(pCommand->m_pParams[0]) : -1);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return false;
    }
    const uint8_t cStatus = pCommand->m_pParams[0];
    m_bRequestAccepted = cStatus == 0xFF;
    pLog->Write(m_bRequestAccepted ? 10 : 1, "ZWJob_UpdateFirmware::HandleFirmwareUpdateMDRequestReport job %s Got Status 0x%02x",
                ToString().c_str(), cStatus);
    m_tLastActivity = KolderClock::Now();
    if (m_bRequestAccepted)
        PrepareSecurity();
    return true;
}

bool ZWJob_UpdateFirmware::HandleFirmwareUpdateMDGet(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (pCommand->m_cCommand != FIRMWARE_UPDATE_MD_GET || pCommand->m_cParamsLen < 3 || !pCommand->m_pParams)
    {
        if (!(m_bSecure && pCommand->m_cCommandClass == COMMAND_CLASS_SECURITY))
            pLog->Write(2, "ZWJob_UpdateFirmware::HandleFirmwareUpdateMDGet job %s got other data", ToString().c_str());
        return false;
    }
    const uint8_t cCount = pCommand->m_pParams[0];
    const uint16_t iFirst = uint16_t((pCommand->m_pParams[1] << 8) | pCommand->m_pParams[2]);
    pLog->Write(24, "ZWJob_UpdateFirmware::HandleFirmwareUpdateMDGet %s node %d Received NumReports: %d ReportNum: %d",
                ToString().c_str(), m_pZWaveNode->m_cNodeID, cCount, iFirst);
    // No fragment is ever read outside the image: a Get that starts outside it is not answered,
    // one that runs past the last fragment is cut there.
    uint32_t iOffset = 0, iLength = 0;
    bool bLast = false;
    if (!Fragment(m_iSize, m_cFragmentSize, iFirst, iOffset, iLength, bLast))
    {
        pLog->Write(1, "ZWJob_UpdateFirmware::HandleFirmwareUpdateMDGet %s node %d refused report %d of %d bytes",
                    ToString().c_str(), m_pZWaveNode->m_cNodeID, iFirst, int(m_iSize));
        return false;
    }
    const uint32_t iReports = (m_iSize + m_cFragmentSize - 1) / m_cFragmentSize;
    m_cNumReports = uint8_t(std::min<uint32_t>(cCount, iReports - iFirst + 1));
    m_iReportNumber = iFirst;
    m_tLastActivity = KolderClock::Now();
    return true;
}

bool ZWJob_UpdateFirmware::HandleFirmwareUpdateMDStatusReport(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (pCommand->m_cCommand != FIRMWARE_UPDATE_MD_STATUS_REPORT || pCommand->m_cParamsLen < 1 || !pCommand->m_pParams)
    {
        if (!(m_bSecure && pCommand->m_cCommandClass == COMMAND_CLASS_SECURITY))
            pLog->Write(2, "ZWJob_UpdateFirmware::HandleFirmwareUpdateMDStatusReport job %s got other data",
                        ToString().c_str());
        return false;
    }
    const uint8_t cStatus = pCommand->m_pParams[0];
    m_bUpdateSucceeded = cStatus == 0xFF;
    pLog->Write(m_bUpdateSucceeded ? 10 : 1, "ZWJob_UpdateFirmware::HandleFirmwareUpdateMDStatusReport job %s Got Status 0x%02x",
                ToString().c_str(), cStatus);
    m_tLastActivity = KolderClock::Now();
    return true;
}

int ZWJob_UpdateFirmware::SendCommand(uint8_t cCommand, const std::string& sParameters, const char* sLabel,
                                      uint8_t cInterceptCommand, ZWaveFrame** ppIntercepted)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    ZWaveSerial* pLink = h ? h->m_pZWaveSerial : nullptr;
    if (!pLink || !m_pZWaveNode)
        return ZWaveSerial::sr_NotSent;
    auto* pCommand = new ZWaveCommand(COMMAND_CLASS_FIRMWARE_UPDATE_MD, cCommand, "",
                                      reinterpret_cast<const uint8_t*>(sParameters.data()), uint8_t(sParameters.size()),
                                      ZWaveCommand::ppc_None, false);
    std::unique_ptr<ZW_Send_Data> pFrame(new ZW_Send_Data(h, sLabel, m_pZWaveNode, pCommand,
                                                          TRANSMIT_OPTIONS_ACK_AUTO_ROUTE | TRANSMIT_OPTION_EXPLORE,
                                                          nullptr, true, true));
    const JobStatus eBefore = m_eJobStatus;
    m_eJobStatus_set(JOBSTATUS_PENDINGDATA);
    std::unique_ptr<GetFramePending> pPending;
    if (cInterceptCommand)
    {
        pPending.reset(new GetFramePending(pLink, 0, m_pZWaveNode->m_cNodeID, COMMAND_CLASS_FIRMWARE_UPDATE_MD,
                                           cInterceptCommand, false));
        pLink->InterceptFrame(pPending.get());
    }
    // The locks are let go for the send; a frame of the node arriving meanwhile finds the job
    // PendingData and is handed over once the send has ended.
    if (m_pRunJobLock)
        m_pRunJobLock->Release();
    if (m_pRunManagerLock)
        m_pRunManagerLock->Release();
    int iResult = pLink->Send(pFrame.get());
    if (m_pRunManagerLock)
        m_pRunManagerLock->Relock();
    if (m_pRunJobLock)
        m_pRunJobLock->Relock();
    if (pPending && ppIntercepted)
        *ppIntercepted = pLink->GetFrame(pPending.get(), 0);
    pPending.reset();
    if (m_eJobStatus == JOBSTATUS_PENDINGDATA)
        m_eJobStatus_set(eBefore);
    // Sent means taken by the node too: a transmission it did not acknowledge is a failure.
    auto* pCallback = dynamic_cast<ZW_Send_Data*>(pFrame->m_pReq);
    if (iResult == ZWaveSerial::sr_OK && pCallback && pCallback->m_cTxStatus != 0)
        iResult = 0;
    return iResult;
}

bool ZWJob_UpdateFirmware::SendFirmwareMDGet()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // A Meta Data Report that arrives before the send has ended is caught and taken here rather
    // than lost.
    ZWaveFrame* pCaught = nullptr;
    const int iResult = SendCommand(FIRMWARE_MD_GET, std::string(), "fu_get", FIRMWARE_MD_REPORT, &pCaught);
    std::unique_ptr<ZWaveFrame> pEarly(pCaught);
    if (iResult != ZWaveSerial::sr_OK)
    {
        pLog->Write(1, "ZWJob_UpdateFirmware::SendFirmwareMDGet %s node %d failed %d", ToString().c_str(),
                    m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0, iResult);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return false;
    }
    pLog->Write(24, "ZWJob_UpdateFirmware::SendFirmwareMDGet %s node %d Successfully Sent 0x%02x/0x%02x",
                ToString().c_str(), m_pZWaveNode->m_cNodeID, int(COMMAND_CLASS_FIRMWARE_UPDATE_MD), int(FIRMWARE_MD_GET));
    m_tLastActivity = KolderClock::Now();
    auto* pReport = dynamic_cast<ZW_ApplicationCommandHandler*>(pEarly.get());
    if (pReport && CheckZW_ApplicationCommandHandler(pReport) && HandleFirmwareMDReport(pReport))
        m_bEarlyMDReport = true;
    return true;
}

bool ZWJob_UpdateFirmware::SendFirmwareUpdateMDRequestGet()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const uint8_t params[6] = {uint8_t(m_iManufacturerId >> 8), uint8_t(m_iManufacturerId),
                               uint8_t(m_iFirmwareId >> 8),     uint8_t(m_iFirmwareId),
                               uint8_t(m_iImageCrc >> 8),       uint8_t(m_iImageCrc)};
    const int iResult = SendCommand(FIRMWARE_UPDATE_MD_REQUEST_GET, std::string(reinterpret_cast<const char*>(params), 6),
                                    "fu_req_get");
    if (iResult != ZWaveSerial::sr_OK)
    {
        pLog->Write(1, "ZWJob_UpdateFirmware::SendFirmwareUpdateMDRequestGet %s node %d failed %d", ToString().c_str(),
                    m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0, iResult);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return false;
    }
    pLog->Write(24, "ZWJob_UpdateFirmware::SendFirmwareUpdateMDRequestGet %s node %d Successfully Sent 0x%02x/0x%02x",
                ToString().c_str(), m_pZWaveNode->m_cNodeID, int(COMMAND_CLASS_FIRMWARE_UPDATE_MD),
                int(FIRMWARE_UPDATE_MD_REQUEST_GET));
    m_tLastActivity = KolderClock::Now();
    return true;
}

bool ZWJob_UpdateFirmware::SendFirmwareUpdateMDReport()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // The batch is the one the last Get asked for; a Get arriving meanwhile names the next one.
    const uint16_t iFirst = m_iReportNumber;
    const uint8_t cCount = m_cNumReports;
    bool bHeldLast = false;
    for (unsigned i = 0; i < cCount; ++i)
    {
        const uint32_t iReport = uint32_t(iFirst) + i;
        uint32_t iOffset = 0, iLength = 0;
        bool bLast = false;
        if (!Fragment(m_iSize, m_cFragmentSize, iReport, iOffset, iLength, bLast))
            break;
        uint16_t iCrc = ZW_CRC16_INITIAL;
        const std::string sParameters = ReportParameters(m_pData, m_iSize, m_cFragmentSize, iReport, m_iVersion != 1, &iCrc);
        pLog->Write(35, "ZWJob_UpdateFirmware::SendFirmwareUpdateMDReport %s report %d offset %d bytes %d final %d checksum %d crc 0x%04x",
                    ToString().c_str(), int(iReport), int(iOffset), int(iLength), int(bLast), int(m_iImageCrc), iCrc);
        const int iResult = SendCommand(FIRMWARE_UPDATE_MD_REPORT, sParameters, "fu_REPORT");
        if (iResult != ZWaveSerial::sr_OK)
        {
            pLog->Write(1, "ZWJob_UpdateFirmware::SendFirmwareUpdateMDReport %s node %d failed to report %d with result %d.",
                        ToString().c_str(), m_pZWaveNode->m_cNodeID, int(iFirst), iResult);
            m_eJobStatus_set(JOBSTATUS_FAILED);
            return false;
        }
        pLog->Write(24, "ZWJob_UpdateFirmware::SendFirmwareUpdateMDReport node %d Successfully report %d",
                    m_pZWaveNode->m_cNodeID, int(iReport));
        bHeldLast = bHeldLast || bLast;
        if (IsDone())
            return false;
    }
    m_tLastActivity = KolderClock::Now();
    if (bHeldLast)
        m_iTimeout = 60;
    return true;
}

void ZWJob_UpdateFirmware::RemoveSecurity()
{
    if (!m_pZWaveNode)
        return;
    std::unique_ptr<KolderLock> pLock = m_pZWaveNode->LockVariable(__FILE__, __LINE__);
    CommandClassInfo* pInfo = m_pZWaveNode->m_mapCommandClasses_Find(COMMAND_CLASS_FIRMWARE_UPDATE_MD);
    if (pInfo && (pInfo->m_eSupport == CommandClass_SecureOnly || pInfo->m_eSupport == CommandClass_Both))
    {
        pInfo->m_eSupport = CommandClass_Plain;
        m_bSecure = false;
        LoggerWrapper::GetInstance()->Write(2, "ZWJob_UpdateFirmware::RemoveSecurity removing security %s",
                                            ToString().c_str());
    }
}

void ZWJob_UpdateFirmware::PrepareSecurity()
{
    if (m_bSecure && m_pZWaveNode && m_pZWaveNode->GetVariable_int(kZWaveDevice, "FrmwOTAUpdRemoveSecurity", 0) == 1)
        RemoveSecurity();
    m_cFragmentSize = m_bSecure ? 20 : (m_iVersion == 1 ? 42 : 40);
    m_iNumFragments = m_iImageSize / m_cFragmentSize;
}

void ZWJob_UpdateFirmware::RestoreSecurity()
{
    if (!m_pZWaveNode)
        return;
    std::unique_ptr<KolderLock> pLock = m_pZWaveNode->LockVariable(__FILE__, __LINE__);
    CommandClassInfo* pInfo = m_pZWaveNode->m_mapCommandClasses_Find(COMMAND_CLASS_FIRMWARE_UPDATE_MD);
    if (pInfo && int(pInfo->m_eSupport) != m_iOriginalSecurity)
    {
        pInfo->m_eSupport = enumCommandClass_Support(m_iOriginalSecurity);
        LoggerWrapper::GetInstance()->Write(2, "ZWJob_UpdateFirmware::RestoreSecurity reverting security %s",
                                            ToString().c_str());
        m_bSecure = m_iOriginalSecurity == 2 || m_iOriginalSecurity == 3;
    }
}

bool ZWJob_UpdateFirmware::ReceivedFrame(ZWaveFrame* pFrame)
{
    if (!pFrame || pFrame->GetFunctionID() != FUNC_ID_APPLICATION_COMMAND_HANDLER)
        return false;
    auto* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame);
    if (!pCommand)
        return false;
    if (!pCommand->m_bValid)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWJob_UpdateFirmware::ReceivedFrame job %s malformed command: dropped",
                                            ToString().c_str());
        return false;
    }
    // The manager holds its mutex while it offers the frame.
    KolderLock jobLock(&m_ThreadMutex, __FILE__, __LINE__);
    if (!CheckZW_ApplicationCommandHandler(pCommand))
    {
        if (pCommand->m_pZWaveNode == m_pZWaveNode &&
            !(m_bSecure && pCommand->m_cCommandClass == COMMAND_CLASS_SECURITY))
            LoggerWrapper::GetInstance()->Write(2, "ZWJob_UpdateFirmware::ReceivedFrame job %s got other data",
                                                ToString().c_str());
        return false;
    }
    bool bTaken = false;
    switch (m_iState)
    {
    case 2:
        if (HandleFirmwareMDReport(pCommand))
            bTaken = m_bMDReportReceived = true;
        break;
    case 3:
        if (!m_bRequestReportReceived)
        {
            // A frame that arrived while the job was sending is handed over later, so the
            // node's first Get can overtake its Request Report: it is kept for when the report
            // has come.
            if (pCommand->m_cCommand == FIRMWARE_UPDATE_MD_GET)
            {
                if (HandleFirmwareUpdateMDGet(pCommand))
                    bTaken = m_bFragmentGetReceived = true;
            }
            else if (HandleFirmwareUpdateMDRequestReport(pCommand))
                bTaken = m_bRequestReportReceived = true;
        }
        else if (m_bRequestAccepted && HandleFirmwareUpdateMDGet(pCommand))
            bTaken = m_bFragmentGetReceived = true;
        if (bTaken)
            m_tLastActivity = KolderClock::Now();
        break;
    case 4:
        if (HandleFirmwareUpdateMDGet(pCommand))
        {
            bTaken = m_bFragmentGetReceived = m_bReportsSent = true;
            m_bStatusReportReceived = false;
        }
        else if (HandleFirmwareUpdateMDStatusReport(pCommand))
        {
            bTaken = m_bStatusReportReceived = m_bReportsSent = true;
            m_bFragmentGetReceived = false;
        }
        break;
    default:
        break;
    }
    if (!bTaken)
    {
        // A frame handler that failed the job ends it here, with its security put back.
        if (m_eJobStatus == JOBSTATUS_FAILED && m_bActive)
        {
            jobLock.Release();
            JobFailed();
        }
        return false;
    }
    m_iSilentTimeouts = 0;
    // The job runs at once, and stays Waiting meanwhile: the node's next frame (a Get right
    // behind the Request Report) is offered to it too, instead of going to the node's handlers.
    m_tNextRunAttempt_set(KolderClock::Now());
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->BroadcastCond();
    return true;
}

void ZWJob_UpdateFirmware::WakeUp()
{
    LoggerWrapper::GetInstance()->Write(35, "ZWJob_UpdateFirmware::WakeUp %s receive wakeup", ToString().c_str());
    std::unique_ptr<KolderLock> pManagerLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    KolderLock jobLock(&m_ThreadMutex, __FILE__, __LINE__);
    if (!m_bWaitingForWakeup)
        return;
    m_tNextRunAttempt_set(KolderClock::Now());
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_bWokeUp = true;
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->BroadcastCond();
}

void ZWJob_UpdateFirmware::JobDone()
{
    LoggerWrapper::GetInstance()->Write(10, "ZWJob_UpdateFirmware::JobDone %s", ToString().c_str());
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    RestoreSecurity();
    m_bActive = false;
    if (!m_pZWaveNode)
        return;
    m_pZWaveNode->ReleaseUpgradeJob(this);
    m_pZWaveNode->SetVariable(kZWaveDevice, "PendingUpgrade", "", false);
    if (Device_Basic* pDevice = ZWaveNode::DeviceOf(m_pZWaveNode))
    {
        const char* sTag = System_Message::InternTag("System Failure");
        pDevice->AddMessage(
            new System_Message(JOBSTATUS_FAILED,
                               "GET_LANG(firmware_upgraded,The firmware upgrade was succesful.  Exclude and re-include the device)",
                               86400, sTag),
            nullptr);
    }
}

void ZWJob_UpdateFirmware::JobFailed()
{
    LoggerWrapper::GetInstance()->Write(1, "ZWJob_UpdateFirmware::JobFailed %s", ToString().c_str());
    m_eJobStatus_set(JOBSTATUS_FAILED);
    RestoreSecurity();
    m_bActive = false;
    if (m_pZWaveNode)
        m_pZWaveNode->ReleaseUpgradeJob(this);
}

void ZWJob_UpdateFirmware::Run()
{
    if (!m_pZWaveJobHandler || !m_pZWaveNode)
    {
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    KolderLock managerLock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    KolderLock jobLock(&m_ThreadMutex, __FILE__, __LINE__);
    m_pRunManagerLock = &managerLock;
    m_pRunJobLock = &jobLock;
    const int iEnd = Step();
    m_pRunManagerLock = nullptr;
    m_pRunJobLock = nullptr;
    const bool bWaiting = m_eJobStatus == JOBSTATUS_WAITING;
    jobLock.Release();
    if (iEnd == kEndDone)
        JobDone();
    else if (iEnd == kEndFailed)
        JobFailed();
    else if (iEnd == kEndBlock && bWaiting)
    {
        // From its first wait for the node until it ends, the update holds the network: no other
        // job of the manager runs in between.
        managerLock.Release();
        m_pZWaveJobHandler->BlockAllJobs(this);
    }
}

int ZWJob_UpdateFirmware::Step()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const std::string sJob = ToString();
    const time_t tNow = KolderClock::Now();
    if (m_bWaitingForWakeup)
    {
        if (!m_bWokeUp)
        {
            m_tNextRunAttempt_set(tNow + 10);
            return kEndNone;
        }
        m_bWaitingForWakeup = false;
    }
    pLog->Write(35, "ZWJob_UpdateFirmware::Run %s state %d", sJob.c_str(), m_iState);
    if (m_pZWaveNode->m_bNotListening)
        m_pZWaveNode->m_bWaitingForUpgrade_set(true, this);
    m_bActive = true;
    const StepContext step{sJob, tNow, m_tLastActivity != 0 && tNow - m_tLastActivity >= m_iTimeout};

    if (m_iState == 2 && m_bMDGetSent && !m_bUpdateSucceeded && m_tLastActivity && tNow - m_tLastActivity >= m_iTimeout &&
        !m_bMDReportReceived)
    {
        m_bMDReportReceived = true;
        pLog->Write(2, "ZWJob_UpdateFirmware::Run %s TIMEOUT! waiting for MD Report (%d), continuing", sJob.c_str(),
                    m_iState);
        m_tLastActivity = tNow;
        // Without the report the job asks with what it knows: the node's maker and firmware 0.
        if (!m_bEarlyMDReport && m_iManufacturerId == 0)
            m_iManufacturerId = uint16_t(m_pZWaveNode->m_iManufacturer_get());
    }
    if (m_iState == 4 && m_iNumFragments > 0 &&
        (m_iNumFragments <= 100 || m_iReportNumber % (m_iNumFragments / 100) == 0))
        m_sNotesInternal_set("GET_LANG(updating_firmware,Updating firmware) " +
                                 std::to_string(int(m_iReportNumber) * 100 / m_iNumFragments) + " %",
                             JOBSTATUS_RUNNING);

    switch (m_iState)
    {
    case 0:
        if (!StepChooseVersion(step))
            return kEndFailed;
        // fall through
    case 1:
    {
        const int iEnd = StepDownload(step);
        if (iEnd != kEndGoOn)
            return iEnd;
    }
        // fall through
    case 2: return StepMetaData(step);
    case 3: return StepRequest(step);
    case 4: return StepFragments(step);
    case 5: return StepFinish(step);
    case 6: return StepReadVersion(step);
    default: return kEndNone;
    }
}

int ZWJob_UpdateFirmware::WaitForNode(const StepContext& step)
{
    m_tLastActivity = step.tNow;
    m_tNextRunAttempt_set(step.tNow + m_iTimeout);
    m_eJobStatus_set(JOBSTATUS_WAITING);
    return kEndBlock;
}

int ZWJob_UpdateFirmware::RunNextStep(const StepContext& step)
{
    m_tNextRunAttempt_set(step.tNow);
    m_eJobStatus_set(JOBSTATUS_WAITING);
    return kEndBlock;
}

int ZWJob_UpdateFirmware::WaitMore(const StepContext& step, int iTimeout)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (step.bTimedOut && (m_iState == 3 || m_iState == 4))
    {
        // Nothing came from the node for a whole time-out: the wait starts again, at most
        // three times in a row.
        if (++m_iSilentTimeouts >= kMaxSilentTimeouts)
        {
            pLog->Write(1, "ZWJob_UpdateFirmware::Run %s no answer from node %d after %d time-outs", step.sJob.c_str(),
                        m_pZWaveNode->m_cNodeID, m_iSilentTimeouts);
            m_sNotesInternal_set(kNoteFailed, JOBSTATUS_FAILED);
            return kEndFailed;
        }
        m_tLastActivity = step.tNow;
    }
    const long iIn = long(m_tLastActivity + iTimeout - step.tNow);
    m_tNextRunAttempt_set(step.tNow + std::max(iIn, 1L));
    m_eJobStatus_set(JOBSTATUS_WAITING);
    pLog->Write(24, "ZWJob_UpdateFirmware::Run %s No response yet, setting next time callback: %d seconds",
                step.sJob.c_str(), int(iIn));
    return kEndBlock;
}

bool ZWJob_UpdateFirmware::StepChooseVersion(const StepContext& step)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_iVersion = 2;
    CommandClassInfo* pInfo;
    {
        std::unique_ptr<KolderLock> pLock = m_pZWaveNode->LockVariable(__FILE__, __LINE__);
        pInfo = m_pZWaveNode->m_mapCommandClasses_Find(COMMAND_CLASS_FIRMWARE_UPDATE_MD);
        if (pInfo && pInfo->m_eSupport != CommandClass_NotSupported && pInfo->m_cVersion != 0xFF)
            m_iVersion = pInfo->m_cVersion;
    }
    if (!pInfo || pInfo->m_eSupport == CommandClass_NotSupported)
    {
        pLog->Write(1, "ZWJob_UpdateFirmware::Run %s No COMMAND_CLASS_FIRMWARE_UPDATE_MD. State %d", step.sJob.c_str(),
                    m_iState);
        return false;
    }
    pLog->Write(24, "ZWJob_UpdateFirmware::Run %s COMMAND_CLASS_FIRMWARE_UPDATE_MD report version %d. State %d",
                step.sJob.c_str(), int(pInfo->m_cVersion), m_iState);
    pLog->Write(24, "ZWJob_UpdateFirmware::Run %s Using COMMAND_CLASS_FIRMWARE_UPDATE_MD_V%d. State %d",
                step.sJob.c_str(), m_iVersion, m_iState);
    m_iState = 1;
    return true;
}

int ZWJob_UpdateFirmware::StepDownload(const StepContext& step)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_sNotesInternal_set("GET_LANG(downloading_firmware,Downloading firmware)", JOBSTATUS_RUNNING);
    bool bGot = false;
    for (int iTry = 0; iTry < 3 && !bGot; ++iTry)
    {
        pLog->Write(24, "ZWJob_UpdateFirmware::Run %s Downloading firmware, retry: %d", step.sJob.c_str(), iTry);
        // The fetch takes its time; the job is Running, so no frame is offered to it meanwhile.
        m_pRunJobLock->Release();
        m_pRunManagerLock->Release();
        bGot = Download();
        m_pRunManagerLock->Relock();
        m_pRunJobLock->Relock();
    }
    if (!bGot)
    {
        m_sNotesInternal_set("GET_LANG(downloading_firmware_failed,Firmware download failed)", JOBSTATUS_FAILED);
        return kEndFailed;
    }
    m_iState = 2;
    m_iTimeout = 10;
    m_bMDGetSent = false;
    if (m_pZWaveNode->m_bNotListening)
    {
        pLog->Write(35, "ZWJob_UpdateFirmware::Run %s sleepy device, waiting for wakeup to continue", step.sJob.c_str());
        m_bWaitingForWakeup = true;
        m_eJobStatus_set(JOBSTATUS_WAITING);
        m_tNextRunAttempt_set(KolderClock::Now() + 10);
        m_tLastActivity = step.tNow;
        return kEndNone;
    }
    return kEndGoOn;
}

int ZWJob_UpdateFirmware::StepMetaData(const StepContext& step)
{
    if (!m_bMDGetSent)
    {
        if (!SendFirmwareMDGet())
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWJob_UpdateFirmware::Run %s, FirmwareMDGet Failed", step.sJob.c_str());
            return kEndFailed;
        }
        m_bMDGetSent = true;
        m_bMDReportReceived = m_bEarlyMDReport;
        if (m_bMDReportReceived)
        {
            // The report came with the Get's own transmission: go on at once.
            m_tLastActivity = step.tNow;
            return RunNextStep(step);
        }
        return WaitForNode(step);
    }
    if (m_bMDReportReceived)
    {
        m_iState = 3;
        m_bRequestGetSent = false;
        return RunNextStep(step);
    }
    return WaitMore(step, 10);
}

int ZWJob_UpdateFirmware::StepRequest(const StepContext& step)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_bRequestGetSent)
    {
        if (!SendFirmwareUpdateMDRequestGet())
        {
            pLog->Write(1, "ZWJob_UpdateFirmware::Run %s, FirmwareMDRequestGet Failed", step.sJob.c_str());
            return kEndFailed;
        }
        m_bRequestGetSent = true;
        m_bRequestReportReceived = false;
        m_bFragmentGetReceived = false;
        m_iTimeout = 10;
        return WaitForNode(step);
    }
    if (m_bRequestReportReceived && !m_bRequestAccepted)
    {
        pLog->Write(1, "ZWJob_UpdateFirmware::Run %s Request Report with fail status", step.sJob.c_str());
        return kEndFailed;
    }
    if (m_bRequestReportReceived)
    {
        if (!step.bTimedOut)
            m_tLastActivity = step.tNow;
        m_iTimeout = 20;
    }
    if (m_bFragmentGetReceived)
        m_tLastActivity = step.tNow;
    if (m_bRequestReportReceived && m_bFragmentGetReceived)
    {
        m_iState = 4;
        m_bReportsSent = false;
        return RunNextStep(step);
    }
    return WaitMore(step, m_iTimeout);
}

int ZWJob_UpdateFirmware::StepFragments(const StepContext& step)
{
    if (!m_bReportsSent)
    {
        if (!SendFirmwareUpdateMDReport())
        {
            if (m_eJobStatus == JOBSTATUS_ABORTED)
                return kEndNone;
            m_sNotesInternal_set(kNoteFailed, JOBSTATUS_FAILED);
            return kEndFailed;
        }
        m_bReportsSent = true;
        m_bFragmentGetReceived = false;
        m_bStatusReportReceived = false;
        return WaitForNode(step);
    }
    if (m_bStatusReportReceived)
    {
        m_iState = 5;
        m_tLastActivity = step.tNow;
        return RunNextStep(step);
    }
    if (m_bFragmentGetReceived)
    {
        m_bReportsSent = false;
        m_tLastActivity = step.tNow;
        return RunNextStep(step);
    }
    return WaitMore(step, m_iTimeout);
}

int ZWJob_UpdateFirmware::StepFinish(const StepContext& step)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_bUpdateSucceeded)
    {
        m_sNotesInternal_set(kNoteFailed, JOBSTATUS_FAILED);
        pLog->Write(1, "ZWJob_UpdateFirmware::Run %s Firmware NOT Updated", step.sJob.c_str());
        return kEndFailed;
    }
    m_sNotesInternal_set("GET_LANG(update_firmware_done,Firmware updated successfully)", JOBSTATUS_SUCCESSFUL);
    pLog->Write(10, "ZWJob_UpdateFirmware::Run %s Firmware Updated Successfully", step.sJob.c_str());
    m_iState = 6;
    m_bMDReportReceived = false;
    m_bMDGetSent = false;
    m_tNextRunAttempt_set(step.tNow + m_iTimeout);
    // The node is interviewed anew: what it said before the update no longer holds.
    m_pZWaveNode->ClearNodeSpecificData();
    if (m_pZWaveNode->m_bNotListening)
    {
        pLog->Write(35, "ZWJob_UpdateFirmware::Run %s sleepy device, waiting for wakeup to continue", step.sJob.c_str());
        m_bWaitingForWakeup = true;
        m_eJobStatus_set(JOBSTATUS_WAITING);
    }
    else
        m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_tLastActivity = step.tNow;
    return kEndNone;
}

int ZWJob_UpdateFirmware::StepReadVersion(const StepContext& step)
{
    m_tLastActivity = step.tNow;
    LoggerWrapper::GetInstance()->Write(10, "ZWJob_UpdateFirmware::Run %s Getting Version Info", step.sJob.c_str());
    m_pRunJobLock->Release();
    m_pRunManagerLock->Release();
    m_pZWaveNode->GetVersionInfo(0, "verinfo_get");
    m_pRunManagerLock->Relock();
    m_pRunJobLock->Relock();
    return kEndDone;
}

bool ZWJob_UpdateFirmware::LoseNode(ZWaveNode* pNode)
{
    return Forget(m_pZWaveNode, pNode);
}
}  // namespace HX
