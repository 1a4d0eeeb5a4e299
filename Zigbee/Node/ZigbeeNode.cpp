#include "Zigbee/Node/ZigbeeNode.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Zigbee/Jobs/ZBJob_ConfigNode.h"
#include "Zigbee/Jobs/ZBJob_PollNode.h"
#include "Zigbee/Jobs/ZBJob_RemoveNode.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Devices/ServiceIds.h"
#include "Zigbee/ZigbeeServiceIds.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{

// The leading hexadecimal digits of a text as a number (0 when there are none).
unsigned long ZbHexNumber(const std::string& s) { return strtoul(s.c_str(), nullptr, 16); }
}  // namespace

ZigbeeNode::ZigbeeNode(Zigbee* pZigbee, unsigned short iShortAddr, const unsigned char* pEui64)
{
    Log()->Write(35, "ZigbeeNode::ZigbeeNode %p simple", (void*)this);
    m_iShortAddr = iShortAddr;
    if (pEui64)
        memcpy(m_eui64, pEui64, 8);
    NetworkHost* pEngine = Zigbee::EngineOf(pZigbee);
    Device_Basic* pDevice = nullptr;
    if (pEngine && pEngine->m_pUserData_get())
    {
        VariableHold hold(pEngine);
        pDevice = pEngine->m_pUserData_get()->m_hxc_Device_Basic_FindByMac(eui64ToHexString(m_eui64).c_str());
    }
    Log()->Write(27, "ZigbeeNode::ZigbeeNode 0x%04x (%d) mac 0x%s", m_iShortAddr, pDevice ? pDevice->m_iDevice_Num : -1,
                 eui64ToHexString(m_eui64).c_str());
    init(pZigbee, pDevice);
}

ZigbeeNode::ZigbeeNode(Zigbee* pZigbee, Device_Hubrix* pDevice)
{
    Log()->Write(35, "ZigbeeNode::ZigbeeNode %p device", (void*)this);
    Device_Basic* pBasic = pDevice ? pDevice->m_pDevice_Basic : nullptr;
    if (pBasic)
    {
        m_iShortAddr = (uint16_t)ZbHexNumber(pBasic->m_sID);
        stringToEui64(pBasic->m_sMacAddress, m_eui64, false);
    }
    init(pZigbee, pBasic);
}

ZigbeeNode::~ZigbeeNode()
{
    Log()->Write(35, "ZigbeeNode::~ZigbeeNode 0x%04x (%d) %p", m_iShortAddr, m_iDeviceNum_get(), (void*)this);
    // The jobs still queued for the node must not reach it any more.
    auto detach = [this] {
        if (m_pZBJob_PollNode)
            m_pZBJob_PollNode->m_pZigbeeNode = nullptr;
        if (m_pZBJob_ConfigNode)
            m_pZBJob_ConfigNode->m_pZigbeeNode = nullptr;
    };
    // Without jobs there is nothing to lock for (the handler may be gone already).
    if (m_pZigbeeJobHandler && (m_pZBJob_PollNode || m_pZBJob_ConfigNode))
    {
        KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        detach();
    }
    else
        detach();
    ClearZigbeeClusters();
}

void ZigbeeNode::init(Zigbee* pZigbee, Device_Basic* pDevice)
{
    m_pZigbee = pZigbee;
    m_setSupportedClusters.clear();
    m_mBindClusters.clear();
    m_mReportConfiguredClusters.clear();
    m_mConfiguredClusters.clear();
    m_mReportAttributes.clear();
    m_pDeviceHubrix = nullptr;
    m_iZoneType = m_iZoneStatus = 0;
    m_iZoneState = 0;
    memset(m_iCIEAddr, 0, sizeof(m_iCIEAddr));
    m_iManufCode = 0;
    m_vEndpoints.clear();
    m_cHaEndpoint = 0;
    m_bHaEndpointKnown = false;
    m_iAppTypeId = 0;
    m_eConfigured = 0;
    m_pZigbeeJobHandler = pZigbee ? pZigbee->m_pZigbeeJobHandler : nullptr;
    m_sManufacturer = m_sModelNumber = "Unknown";
    m_iPKDevice = m_iCategory = m_iSubCategory = 0;
    m_tIgnoreMessagesUntil = KolderClock::Now();
    m_tLastPolled = 0;
    m_iPollFreq = 60;
    m_bEnablePolling = true;
    m_bBatteryPowered = false;
    m_eNextConfigState = 0;
    m_tLastConfigAttempt = 0;
    m_pZBJob_ConfigNode = nullptr;
    m_pZBJob_PollNode = nullptr;
    m_iWaitingBindCluster = 0;
    m_bWaitingBindResponse = false;

    Device_Basic* pNetwork =
        pZigbee && pZigbee->m_pDevice_Hubrix ? pZigbee->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    Device_Basic* pTop = pDevice;
    while (pTop && pTop->m_pDevice_Basic_Parent)
        pTop = pTop->m_pDevice_Basic_Parent;
    NetworkHost* pEngine = Zigbee::EngineOf(pZigbee);
    if (pDevice && pNetwork && pTop == pNetwork)
    {
        Log()->Write(27, "ZigbeeNode::init 0x%04x using device (%d)", m_iShortAddr, pDevice->m_iDevice_Num);
        // A device made since the engine started is brought up now, if it was not as it was made.
        m_pDeviceHubrix = pEngine ? pEngine->StartRuntimeDevice(pDevice) : pDevice->m_pDevice_Hubrix;
        if (m_pDeviceHubrix)
            m_pDeviceHubrix->m_pZigbeeNode = this;
        loadFromDevice();
        return;
    }
    Log()->Write(27, "ZigbeeNode::init 0x%04x creating device", m_iShortAddr);
    if (!pEngine || !pNetwork)
        return;
    Device_Basic* pNew = pEngine->CreateDevice(nullptr, shortIntToHexString(m_iShortAddr).c_str(), nullptr,
                                               "D_GenericIO1.xml", nullptr, nullptr, nullptr,
                                               eui64ToHexString(m_eui64).c_str(), "0", "0", pNetwork->m_iDevice_Num, 0,
                                               0, nullptr, 0, nullptr, nullptr, false, true);
    if (!pNew)
        return;  // the node stays without a device: every device step is then skipped
    Log()->Write(27, "ZigbeeNode::init 0x%04x using device (%d)", m_iShortAddr, pNew->m_iDevice_Num);
    m_pDeviceHubrix = pEngine->StartRuntimeDevice(pNew);
    if (m_pDeviceHubrix)
        m_pDeviceHubrix->m_pZigbeeNode = this;
}

bool ZigbeeNode::loadFromDevice()
{
    const int iNum = m_iDeviceNum_get();
    Log()->Write(27, "ZigbeeNode::loadFromDevice 0x%04x (%d)", m_iShortAddr, iNum);
    Device_Basic* pDevice = DeviceBasic();
    if (!pDevice)
        return false;
    LoadSupportedClusters();
    LoadBindClusters();
    LoadReportAttributes();
    LoadReportConfiguredClusters();
    LoadConfiguredClusters();
    LoadEndpointList();
    auto Step = [&](const char* sWhat) {
        Log()->Write(27, "ZigbeeNode::loadFromDevice 0x%04x (%d) Loading %s", m_iShortAddr, iNum, sWhat);
    };
    auto Present = [](const char* s) { return s && *s; };
    bool bAll = true;

    Step("ZoneInfo");
    const char* sZone = GetVariable(kZigbeeDevice, "ZoneInfo", false);
    m_iZoneType = m_iZoneStatus = 0;
    m_iZoneState = 0;
    if (sZone)
    {
        std::vector<std::string> parts = StringUtils::Split(sZone, ",");
        m_iZoneType = parts.size() > 0 ? (uint16_t)ZbHexNumber(parts[0]) : 0;
        m_iZoneStatus = parts.size() > 1 ? (uint16_t)ZbHexNumber(parts[1]) : 0;
        m_iZoneState = parts.size() > 2 ? (uint8_t)ZbHexNumber(parts[2]) : 0;
    }
    else
        bAll = false;

    Step("ManufCode");
    const char* sManuf = GetVariable(kZigbeeDevice, "ManufCode", false);
    bAll = bAll && Present(sManuf);
    m_iManufCode = sManuf ? (uint16_t)ZbHexNumber(sManuf) : 0;
    m_sManufacturer = pDevice->m_sManufacturer;
    m_sModelNumber = pDevice->m_sModel;

    Step("AppType");
    const char* sApp = GetVariable(kZigbeeDevice, "AppTypeId", false);
    bAll = bAll && Present(sApp);
    m_iAppTypeId = sApp ? (uint16_t)ZbHexNumber(sApp) : 0;
    Step("HA Endpoint");
    const char* sEndpoint = GetVariable(kZigbeeDevice, "HaEndpoint", false);
    bAll = bAll && Present(sEndpoint);
    m_bHaEndpointKnown = sEndpoint != nullptr;
    m_cHaEndpoint = sEndpoint ? (uint8_t)ZbHexNumber(sEndpoint) : 0;

    Step("Polling Settings");
    const char* sPoll = GetVariable(kZigbeeDevice, "PollEnabled", false);
    if (Present(sPoll))
        m_bEnablePolling = atoi(sPoll) == 1;
    else
        bAll = false;
    const char* sFreq = GetVariable(kZigbeeDevice, "PollFreq", false);
    if (Present(sFreq))
        m_iPollFreq = atoi(sFreq);
    else
        bAll = false;

    Step("ConfigState");
    m_eNextConfigState = GetVariable_int(kZigbeeDevice, "LastConfigStep", 0);
    m_tLastConfigAttempt = GetVariable_int(kZigbeeDevice, "LastConfigAttempt", 0);
    m_tLastPolled = GetVariable_int(kZigbeeDevice, "LastPolled", 0);
    Step("PnP");
    m_eConfigured = pDevice->m_eConfigured;
    m_iPKDevice = pDevice->m_iPnpID;
    return bAll;
}

// ---- text forms ----

void ZigbeeNode::stringToEui64(const std::string& sText, unsigned char* pOut, bool bTextOrder)
{
    if (!pOut)
        return;
    memset(pOut, 0, 8);
    // User data and action arguments may hold anything: never more than 8 bytes are written.
    const std::string s = sText.size() > 16 ? sText.substr(sText.size() - 16) : sText;
    int iByte = 0;
    for (int iEnd = (int)s.size(); iEnd > 0 && iByte < 8; iEnd -= 2, iByte++)
    {
        const int iStart = iEnd >= 2 ? iEnd - 2 : 0;
        unsigned iValue = 0;
        for (int i = iStart; i < iEnd && isxdigit((unsigned char)s[i]); i++)
            iValue = iValue * 16 + (isdigit((unsigned char)s[i]) ? s[i] - '0' : tolower((unsigned char)s[i]) - 'a' + 10);
        pOut[bTextOrder ? 7 - iByte : iByte] = (unsigned char)iValue;
    }
}

std::string ZigbeeNode::shortIntToHexString(unsigned short iValue)
{
    char s[8];
    snprintf(s, sizeof(s), "%04x", iValue);
    return s;
}

std::string ZigbeeNode::charToHexString(unsigned char cValue)
{
    char s[4];
    snprintf(s, sizeof(s), "%02x", cValue);
    return s;
}

// ---- the device ----

Device_Basic* ZigbeeNode::DeviceBasic() { return m_pDeviceHubrix ? m_pDeviceHubrix->m_pDevice_Basic : nullptr; }

int ZigbeeNode::m_iDeviceNum_get()
{
    Device_Basic* p = DeviceBasic();
    return p ? p->m_iDevice_Num : -1;
}

const char* ZigbeeNode::GetVariable(const char* sService, const char* sVariable, bool bEmpty)
{
    Device_Basic* p = DeviceBasic();
    if (!p)
    {
        Log()->Write(35, "ZigbeeNode::GetVariable 0x%04x (%d) Getting Temp: Service: %s, Variable: %s", m_iShortAddr,
                     -1, sService, sVariable);
        return m_pZigbeeJobHandler ? m_pZigbeeJobHandler->GetVariable_tmp(this, sService, sVariable, bEmpty)
                                   : (bEmpty ? "" : nullptr);
    }
    Log()->Write(35, "ZigbeeNode::GetVariable 0x%04x (%d) Getting: Service: %s, Variable: %s", m_iShortAddr,
                 p->m_iDevice_Num, sService, sVariable);
    return p->GetVariable(sService, sVariable, bEmpty);
}

int ZigbeeNode::GetVariable_int(const char* sService, const char* sVariable, int iDefault)
{
    Device_Basic* p = DeviceBasic();
    return p ? p->GetVariable_int(sService, sVariable, iDefault) : iDefault;
}

double ZigbeeNode::GetVariable_double(const char* sService, const char* sVariable, double fDefault)
{
    Device_Basic* p = DeviceBasic();
    return p ? p->GetVariable_double(sService, sVariable, fDefault) : fDefault;
}

void ZigbeeNode::SetVariable(const char* sService, const char* sVariable, const char* sValue, bool bSilent)
{
    Log()->Write(35, "ZigbeeNode::SetVariable");
    Device_Basic* p = DeviceBasic();
    if (!p)
    {
        if (m_pZigbeeJobHandler)
            m_pZigbeeJobHandler->SetVariable_tmp(this, sService, sVariable, sValue);
        return;
    }
    Log()->Write(35, "ZigbeeNode::SetVariable 0x%04x (%d) Setting: Service: %s, Variable: %s = %s", m_iShortAddr,
                 p->m_iDevice_Num, sService, sVariable, sValue ? sValue : "(none)");
    if (!bSilent)
        p->SetVariable(sService, sVariable, sValue);
    else if (Device_Variable* pVariable = p->GetDevice_Variable(sService, sVariable, true))
        pVariable->m_szValue_silent_set(sValue);
}

void ZigbeeNode::ClearVariable(const char* sVariable) { SetVariable(kZigbeeDevice, sVariable, nullptr); }

void ZigbeeNode::m_eui64_get(unsigned char* pOut)
{
    if (pOut)
        memcpy(pOut, m_eui64, 8);
}

// ---- persisting setters ----

void ZigbeeNode::m_cHaEndpoint_set(unsigned char cEndpoint)
{
    m_cHaEndpoint = cEndpoint;
    m_bHaEndpointKnown = true;
    SetVariable(kZigbeeDevice, "HaEndpoint", charToHexString(cEndpoint).c_str());
}

void ZigbeeNode::m_bEnablePolling_set(bool bEnable)
{
    m_bEnablePolling = bEnable;
    SetVariable(kZigbeeDevice, "PollEnabled", bEnable ? "1" : "0");
}

void ZigbeeNode::m_iPollFreq_set(int iSeconds)
{
    m_iPollFreq = iSeconds;
    SetVariable(kZigbeeDevice, "PollFreq", std::to_string(iSeconds).c_str());
}

void ZigbeeNode::m_eNextConfigState_set(int eState)
{
    m_eNextConfigState = eState;
    SetVariable(kZigbeeDevice, "LastConfigStep", std::to_string(eState).c_str());
}

void ZigbeeNode::m_tLastPolled_set(long tWhen, bool bWrite)
{
    m_tLastPolled = tWhen;
    if (bWrite)
        SetVariable(kZigbeeDevice, "LastPolled", std::to_string(tWhen).c_str());
}

void ZigbeeNode::m_tLastConfigAttempt_set(long tWhen, bool bWrite)
{
    m_tLastConfigAttempt = tWhen;
    if (bWrite)
        SetVariable(kZigbeeDevice, "LastConfigAttempt", std::to_string(tWhen).c_str());
}

int ZigbeeNode::m_iManufCode_set(unsigned short iCode)
{
    m_iManufCode = iCode;
    SetVariable(kZigbeeDevice, "ManufCode", shortIntToHexString(iCode).c_str());
    return m_iPKDevice_FindSetAndGet(true, false);
}

int ZigbeeNode::m_sManufacturer_set(const std::string& sText)
{
    m_sManufacturer = sText;
    if (Device_Basic* p = DeviceBasic())
        p->m_sManufacturer_set(sText, true);
    return m_iPKDevice_FindSetAndGet(true, false);
}

int ZigbeeNode::m_sModelNumber_set(const std::string& sText)
{
    m_sModelNumber = sText;
    if (Device_Basic* p = DeviceBasic())
        p->m_sModel_set(sText, true);
    return m_iPKDevice_FindSetAndGet(true, false);
}

void ZigbeeNode::m_iCIEAddr_set(const unsigned char* pAddr)
{
    if (!pAddr)
        return;
    memcpy(m_iCIEAddr, pAddr, 8);
    SetVariable(kZigbeeDevice, "CIEAddr", eui64ToHexString(m_iCIEAddr).c_str());
}

void ZigbeeNode::m_iShortAddr_set(unsigned short iShortAddr)
{
    Log()->Write(2, "ZigbeeNode::m_iShortAddr 0x%04x (%d) update before: 0x%04x, now: 0x%04x", m_iShortAddr,
                 m_iDeviceNum_get(), m_iShortAddr, iShortAddr);
    m_iShortAddr = iShortAddr;
    Device_Basic* p = DeviceBasic();
    const std::string sAltId = shortIntToHexString(iShortAddr);
    if (p && p->m_sID != sAltId)
    {
        p->m_sID = sAltId;
        NetworkHost* pEngine = Zigbee::EngineOf(m_pZigbee);
        if (pEngine && pEngine->m_pUserData_get())
            pEngine->m_pUserData_get()->SetDeviceAttributeInDB(p, "altid", sAltId.c_str());
    }
}

// ---- zone data ----

int ZigbeeNode::CommitZoneInfo()
{
    if (DeviceBasic())
        SetVariable(kZigbeeDevice, "ZoneInfo",
                    (shortIntToHexString(m_iZoneType) + "," + shortIntToHexString(m_iZoneStatus) + "," +
                     charToHexString(m_iZoneState))
                        .c_str());
    return m_iPKDevice_FindSetAndGet(true, false);
}

void ZigbeeNode::m_iZoneStatus_set(unsigned short iStatus, bool bCommit)
{
    m_iZoneStatus = iStatus;
    if (bCommit)
        CommitZoneInfo();
}

void ZigbeeNode::m_iZoneState_set(unsigned char cState, bool bCommit)
{
    m_iZoneState = cState;
    if (bCommit)
        CommitZoneInfo();
}

void ZigbeeNode::SetZoneInfo(unsigned short iType, unsigned short iStatus, unsigned char cState)
{
    m_iZoneType = iType;
    m_iZoneStatus = iStatus;
    m_iZoneState = cState;
    CommitZoneInfo();
}

bool ZigbeeNode::SetTripped(bool bTripped, int iFilterSeconds)
{
    if (DeviceBasic())
    {
        const int tLastTrip = GetVariable_int(kSecuritySensor, "LastTrip", Zigbee::kAbsent);
        Log()->Write(27, "ZigbeeNode::SetTripped 0x%04x (%d) now is %d was %d at %d. filtering %d", m_iShortAddr,
                     m_iDeviceNum_get(), int(bTripped), GetVariable_int(kSecuritySensor, "Tripped", 0), tLastTrip,
                     iFilterSeconds);
    }
    SetVariable(kSecuritySensor, "Tripped", bTripped ? "1" : "0");
    return true;
}

bool ZigbeeNode::SetTampered(bool bTampered, int iFilterSeconds)
{
    const int iAlarm = GetVariable_int(kHaDevice, "sl_TamperAlarm", 0);
    const long tLastTamper = GetVariable_int(kSecuritySensor, "LastTamper", Zigbee::kAbsent);
    const time_t tNow = KolderClock::Now();
    const bool bSkip =
        bTampered && iFilterSeconds != 0 && tLastTamper != Zigbee::kAbsent && tNow - tLastTamper < iFilterSeconds;
    if (DeviceBasic())
        Log()->Write(24, "ZigbeeNode::SetTampered 0x%04x (%d) now is %d was %d at %d skip %d", m_iShortAddr,
                     m_iDeviceNum_get(), int(bTampered), iAlarm, (int)tLastTamper, int(bSkip));
    if (bTampered == (iAlarm != 0) || bSkip)
        return false;
    SetVariable(kHaDevice, "sl_TamperAlarm", bTampered ? "1" : "0");
    if (bTampered)
        SetVariable(kSecuritySensor, "LastTamper", std::to_string(tNow).c_str());
    return true;
}

// ---- contact, configuration, polling ----

bool ZigbeeNode::m_bEnablePolling_get() { return IsClusterSupported(ZCL_CLUSTER_IAS_ZONE) ? false : m_bEnablePolling; }

bool ZigbeeNode::IsBeingConfigured()
{
    return (m_eConfigured == -2 || m_eConfigured == -1) && m_pZBJob_ConfigNode != nullptr;
}

bool ZigbeeNode::m_bLastContactFailed_get()
{
    Device_Basic* p = DeviceBasic();
    return p && p->m_iLastContactFailed == 1;
}

void ZigbeeNode::m_bLastContactFailed_set(bool bFailed, const std::string& sReason, bool bForce)
{
    // A battery node sleeps most of the time: missing answers say nothing unless the caller knows.
    if (!bForce && m_bBatteryPowered && bFailed)
        return;
    if (Device_Basic* p = DeviceBasic())
        p->m_iLastContactFailed_set(bFailed ? 1 : 0, sReason.c_str(), false);
}

void ZigbeeNode::m_eConfigured_set(int eState, const std::string& sReason)
{
    m_eConfigured = eState;
    if (Device_Basic* p = DeviceBasic())
        p->m_eConfigured_set(Device_Basic::enumConfigured(eState), sReason.c_str(), false);
}

bool ZigbeeNode::SetWaitingBindResponse(unsigned short iCluster)
{
    m_iWaitingBindCluster = iCluster;
    m_bWaitingBindResponse = true;
    return true;
}

void ZigbeeNode::ClearWaitingBindResponse()
{
    m_iWaitingBindCluster = 0;
    m_bWaitingBindResponse = false;
}

void ZigbeeNode::WakeUp()
{
    if (m_pDeviceHubrix)
        SetVariable(kZigbeeDevice, "LastWakeup", std::to_string(KolderClock::Now()).c_str());
}

void ZigbeeNode::leaveNetwork(unsigned char cOption)
{
    if (!m_pZigbeeJobHandler)
        return;
    m_pZigbeeJobHandler->AddJob(new ZBJob_RemoveNode(m_pZigbeeJobHandler, "zb_remove_node", "", this, cOption, 15),
                                false, true);
}

bool ZigbeeNode::RemoveFromNetwork()
{
    leaveNetwork(ZDO_LEAVE_REMOVE_CHILDREN);
    return true;
}

void ZigbeeNode::ResetNode()
{
    const int iNum = m_iDeviceNum_get();
    Log()->Write(27, "ZigbeeNode::ResetNode 0x%04x (%d)", m_iShortAddr, iNum);
    Device_Basic* p = DeviceBasic();
    if (!p)
    {
        Log()->Write(1, "ZigbeeNode::ResetNode 0x%04x (%d) without device basic", m_iShortAddr, iNum);
        return;
    }
    p->m_sMacAddress_set("", true);
    {
        VariableHold hold(Zigbee::EngineOf(m_pZigbee));
        m_setSupportedClusters.clear();
        ClearVariable("SupportedClusters");
        m_mBindClusters.clear();
        ClearVariable("BindClusters");
        m_mReportAttributes.clear();
        ClearVariable("ReportAttrib");
        m_mReportConfiguredClusters.clear();
        ClearVariable("ConfigClusters");
        m_mConfiguredClusters.clear();
        ClearVariable("ConfiguredClusters");
        m_vEndpoints.clear();
        ClearVariable("EndpointList");
    }
    m_iZoneType = m_iZoneStatus = 0;
    m_iZoneState = 0;
    ClearVariable("ZoneInfo");
    m_iManufCode = 0;
    ClearVariable("ManufCode");
    m_sManufacturer = "Unknown";
    p->m_sManufacturer_set("", true);
    m_sModelNumber = "Unknown";
    p->m_sModel_set("", true);
    m_iAppTypeId = 0;
    ClearVariable("AppTypeId");
    m_cHaEndpoint = 0;
    ClearVariable("HaEndpoint");
    m_bEnablePolling = false;
    ClearVariable("PollEnabled");
    m_iPollFreq = 60;
    ClearVariable("PollFreq");
    m_eNextConfigState = 0;
    ClearVariable("LastConfigStep");
    m_tLastConfigAttempt = 0;
    ClearVariable("LastConfigAttempt");
    m_tLastPolled = 0;
    ClearVariable("LastPolled");
    m_eConfigured = 0;
    p->m_eConfigured_set(Device_Basic::CONFIGURED_NO, "reseting node", false);
    m_iPKDevice = 0;
    p->m_iPnpID_set(0, true);
    m_iShortAddr = 0;
    p->m_sIP_set("", true);
    m_bHaEndpointKnown = false;
    m_pZBJob_ConfigNode = nullptr;
    m_pZBJob_PollNode = nullptr;
    m_tIgnoreMessagesUntil = KolderClock::Now();
    m_iCategory = m_iSubCategory = 0;
    m_bBatteryPowered = false;
    ClearWaitingBindResponse();
    NetworkHost* pEngine = Zigbee::EngineOf(m_pZigbee);
    if (pEngine && pEngine->m_pUserData_get())
        pEngine->m_pUserData_get()->CommitToDatabase(false, false);
    Log()->Write(27, "ZigbeeNode::ResetNode 0x%04x (%d) DONE", m_iShortAddr, iNum);
}

bool ZigbeeNode::HasEndpoint(unsigned char cEndpoint)
{
    for (uint8_t c : m_vEndpoints)
        if (c == cEndpoint)
            return true;
    return false;
}

bool ZigbeeNode::GetEndpointAt(int iPosition, unsigned char* pOut)
{
    if (iPosition < 0 || iPosition >= (int)m_vEndpoints.size() || !pOut)
        return false;
    *pOut = m_vEndpoints[iPosition];
    return true;
}
}  // namespace HX
