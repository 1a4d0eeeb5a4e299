#include "Insteon/INJob_AddRemoveNodes.h"

#include <stdio.h>
#include <string.h>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Insteon/Insteon.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonSerial.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Insteon/InsteonServiceIds.h"
#include "Insteon/InsteonNumbers.h"

namespace HX
{
namespace
{
// The bytes in lower-case hexadecimal without leading zeros, joined by ".".
std::string DottedHex(const unsigned char* p, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "." : "") + StringUtils::itoh(p[i]);
    return s;
}
}  // namespace

INJob_AddRemoveNodes::INJob_AddRemoveNodes(InsteonJobHandler* pHandler, const std::string& sName, bool bAdd)
    : INJob_Base(pHandler, sName, bAdd ? "ADD" : "REMOVE", nullptr), m_bAdd(bAdd)
{
    LoggerWrapper::GetInstance()->Write(10, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(), int(m_cPriority),
                                        int(INSTEON_PRIORITY_MODEM));
    m_cPriority_set(INSTEON_PRIORITY_MODEM);
}

void INJob_AddRemoveNodes::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        if (m_bReported)
        {
            HandleReport();
            SendStop();
            m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
            return;
        }
        if (KolderClock::Now() >= m_tNextRunAttempt)
            ReturnMessageNotReceived();
        return;
    }
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    const unsigned char cData[2] = {static_cast<unsigned char>(m_bAdd ? IM_LINK_EITHER : IM_LINK_DELETED), 0x01};
    InsteonFrame frame(m_pInsteonJobHandler, "startalllink", cData, sizeof(cData), IM_START_ALL_LINKING, 0);
    InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr;
    int iResult = pLink ? pLink->Send(&frame) : int(InsteonSerial::sr_NoResponse);
    if (iResult == InsteonSerial::sr_OK && frame.m_pRes && frame.m_pRes->m_cAckByte == InsteonSerial::m_cAck)
    {
        m_bLinking = true;
        m_sNotes_set(m_bAdd ? "Press the set button of the device to add" : "Press the set button of the device to remove");
        m_tNextRunAttempt_set(long(KolderClock::Now()) + kLinkWaitSeconds);
        m_eJobStatus_set(JOBSTATUS_WAITING);
    }
    else if (iResult == InsteonSerial::sr_OK)
    {
        pLog->Write(1, "INJob_AddRemoveNodes::Run didn't get response");
        m_eJobStatus_set(JOBSTATUS_FAILED);
    }
    else
    {
        pLog->Write(1, "INJob_AddRemoveNodes::Run %s failed to start %d", ToString().c_str(), iResult);
        m_eJobStatus_set(JOBSTATUS_ABORTED);
    }
}

bool INJob_AddRemoveNodes::ReceivedFrame(InsteonFrame* pFrame)
{
    if (!pFrame || m_bReported || pFrame->GetCommandID() != IM_ALL_LINKING_COMPLETED || !pFrame->m_pData || pFrame->m_iDataLength != 8)
        return false;
    // Handled on the job's own run: deleting a device drops its modem link, a serial send that
    // must not happen here under the job mutex.
    memcpy(m_cReport, pFrame->m_pData, sizeof(m_cReport));
    m_bReported = true;
    m_tNextRunAttempt_set(long(KolderClock::Now()));
    if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->WakeUp();
    return true;
}

void INJob_AddRemoveNodes::HandleReport()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const unsigned char* p = m_cReport;
    const int iID = (p[2] << 16) | (p[3] << 8) | p[4];
    const int iCategory = p[5];
    const int iSubCategory = p[6];
    const std::string sAddress = DottedHex(p + 2, 3);
    const std::string sCategory = StringUtils::itoh(iCategory);
    InsteonNode* pNode = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_mapInsteonNode_ByID_Find(iID) : nullptr;
    if (p[0] == IM_LINK_DELETED)
    {
        Device_Basic* pDevice = pNode ? pNode->DeviceBasic() : nullptr;
        // The node first: a child report that comes after this must not find it and make the
        // device again.
        if (m_pInsteonJobHandler)
            m_pInsteonJobHandler->ForgetNode(iID, true);
        if (pDevice)
            pDevice->Delete(false);
        m_sNotes_set("Removed node " + sAddress + " category: " + sCategory);
        pLog->Write(26, "INJob_AddRemoveNodes::ReceivedFrame removed node %s", sAddress.c_str());
    }
    else if (pNode)
    {
        m_sNotes_set("Existing node " + sAddress + " category: " + sCategory);
        pLog->Write(26, "INJob_AddRemoveNodes::ReceivedFrame added node %s as device %d", sAddress.c_str(),
                    pNode->m_iDevice_Num_get());
    }
    else
    {
        char sVariables[160];
        snprintf(sVariables, sizeof(sVariables), "%s,%s=%d,%d", kInsteonDevice, "Capabilities", iCategory, iSubCategory);
        const char* sDeviceType = nullptr;
        const char* sDeviceFile = nullptr;
        InsteonNode::GetDeviceType(uint8_t(iCategory), uint8_t(iSubCategory), &sDeviceType, &sDeviceFile);
        NetworkHost* pHost = m_pInsteonJobHandler ? m_pInsteonJobHandler->Host() : nullptr;
        Device_Basic* pNetwork = m_pInsteonJobHandler ? m_pInsteonJobHandler->NetworkDevice() : nullptr;
        Device_Basic* pDevice = nullptr;
        if (pHost && pHost->m_pUserData_get())
            pDevice = pHost->m_pUserData_get()->CreateDevice(sDeviceType, StringUtils::itoh(iID).c_str(), nullptr,
                                                             sDeviceFile, nullptr, nullptr, nullptr, nullptr,
                                                             pNetwork ? pNetwork->m_iDevice_Num : 0, 0, 0, sVariables, 0);
        // The device first, then its node: a child report that finds the node must also find
        // the device, or it would make a second one.
        if (pDevice && m_pInsteonJobHandler)
            m_pInsteonJobHandler->AddLinkedNode(iID, pDevice, uint8_t(iCategory), uint8_t(iSubCategory));
        pLog->Write(26, "INJob_AddRemoveNodes::ReceivedFrame added node %s device %d type %s", sAddress.c_str(),
                    pDevice ? pDevice->m_iDevice_Num : 0, sDeviceType ? sDeviceType : "");
        m_sNotes_set("Added node " + sAddress + " category: " + sCategory);
    }
}

bool INJob_AddRemoveNodes::SendStop()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_bLinking = false;
    InsteonFrame frame(m_pInsteonJobHandler, "cancelalllink", nullptr, 0, IM_CANCEL_ALL_LINKING, 0);
    InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr;
    int iResult = pLink ? pLink->Send(&frame) : int(InsteonSerial::sr_NoResponse);
    if (iResult == InsteonSerial::sr_OK && frame.m_pRes && frame.m_pRes->m_cAckByte == InsteonSerial::m_cAck)
        return true;
    if (iResult == InsteonSerial::sr_OK)
        pLog->Write(1, "INJob_AddRemoveNodes::SendStop didn't get resposne");
    else
        pLog->Write(1, "INJob_AddRemoveNodes::SendStop %s failed to start %d", ToString().c_str(), iResult);
    return false;
}

bool INJob_AddRemoveNodes::Abort(bool bRequeue)
{
    if (m_bLinking.exchange(false))
        SendStop();
    return nsJobHandler::Job::Abort(bRequeue);
}

void INJob_AddRemoveNodes::ReturnMessageNotReceived()
{
    Abort(false);
    m_eJobStatus_set(JOBSTATUS_FAILED);
}
}  // namespace HX
