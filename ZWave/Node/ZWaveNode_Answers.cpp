// What the controller answers when a node asks it something: its association group 1
// ("Lifeline", kept in the network device's AssociationSet), its group information, Z-Wave Plus,
// manufacturer, device and version data, the date and time, its Basic value and its radio power;
// and what the setting requests change (the association list, the radio power, a power test).
//
// Every answer goes out as a send job in the form the request came: S0-encrypted when it arrived
// encrypted, CRC-16 or Multi Command wrapped when it arrived so. Every request is checked for the
// parameter bytes it needs before one is read: a shorter one gets no answer.
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "AlarmManager.h"
#include "IOUtils.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_Initialize.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Jobs/ZWJob_TestNode.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// The controller's manufacturer id in its Manufacturer Specific Report.
const int kManufacturerID = 0xFFFF;
// The association group 1 holds this many nodes at most.
const int kMaxAssociations = 5;

uint8_t ParamCount(ZW_ApplicationCommandHandler* pCommand)
{
    return pCommand && pCommand->m_pParams ? pCommand->m_cParamsLen : 0;
}

// The parts of a comma-separated text, empty parts included.
std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = s.find(',', start);
        parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

std::string AssociationSet(ZWaveJobHandler* pManager)
{
    const char* s = pManager ? pManager->GetVariable(kZWaveDevice, "AssociationSet", true) : "";
    return s ? s : "";
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& part : parts)
        s += (s.empty() ? "" : ",") + part;
    return s;
}

// The local (or UTC) calendar time of the clock's present second.
struct tm Now(bool bUtc)
{
    const time_t t = KolderClock::Now();
    struct tm when = {};
    if (bUtc)
        gmtime_r(&t, &when);
    else
        localtime_r(&t, &when);
    return when;
}
}  // namespace

std::string ZWaveNode::SendAnswer(ZW_ApplicationCommandHandler* pRequest, uint8_t cCommandClass, uint8_t cCommand,
                                  const char* sCommandName, const uint8_t* pData, uint8_t iLength, const char* sJobName)
{
    auto* pAnswer = new ZWaveCommand(cCommandClass, cCommand, sCommandName, pData, iLength, ZWaveCommand::ppc_None, false);
    auto* pJob = new ZWJob_SendData(this, pAnswer, m_pZWaveJobHandler, sJobName, "", ZWJob_SendData::sm_Ack, 0, 0,
                                    pRequest);
    pJob->m_cPriority_set(ZWAVE_PRIORITY_IMMEDIATE);
    const std::string sJob = pJob->ToString();
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->AddJob(pJob, false, false);
    else
        delete pJob;
    return sJob;
}

bool ZWaveNode::HandlePollUpdate_Association_GroupingsGET(ZW_ApplicationCommandHandler* pCommand)
{
    static const uint8_t kReport[] = {0x01};
    SendAnswer(pCommand, COMMAND_CLASS_ASSOCIATION, ASSOCIATION_GROUPINGS_REPORT, "", kReport, sizeof(kReport),
               "ass_grp_get");
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveNode::HandlePollUpdate_Association_GroupingsGET node %d device %d m_cAssociationGroupings %d "
            "ASSOCIATION_GROUPINGS_REPORT %s",
        m_cNodeID, m_iDevice_Num_get(), m_cAssociationGroupings,
        IOUtils::FormatHexBuffer(pCommand ? pCommand->m_pParams : nullptr, ParamCount(pCommand)).c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Association_SG_Get(ZW_ApplicationCommandHandler* pCommand)
{
    static const uint8_t kReport[] = {0x01};
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_ASSOCIATION, ASSOCIATION_SPECIFIC_GROUP_REPORT, "",
                                        kReport, sizeof(kReport), "ass_sg_get");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Association_SG_Get node %d device %d send %s",
                                        m_cNodeID, m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Association_Get(ZW_ApplicationCommandHandler* pCommand)
{
    if (ParamCount(pCommand) < 1)
        return false;
    std::vector<uint8_t> report = {0x01, uint8_t(kMaxAssociations), 0x00};
    const std::string sSet = AssociationSet(m_pZWaveJobHandler);
    if (!sSet.empty())
    {
        const std::vector<std::string> parts = Split(sSet);
        for (size_t i = 0; i < parts.size() && i < size_t(kMaxAssociations); ++i)
            report.push_back(uint8_t(atoi(parts[i].c_str())));
    }
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_ASSOCIATION, ASSOCIATION_REPORT, "", report.data(),
                                        uint8_t(report.size()), "ass_get");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Association_Get node %d device %d send %s",
                                        m_cNodeID, m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Name_Get(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (ParamCount(pCommand) != 1 || pCommand->m_pParams[0] != 0x01)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Assocation_Group_Name_Get node %d device %d unknown", m_cNodeID,
                    m_iDevice_Num_get());
        return false;
    }
    static const uint8_t kReport[] = {0x01, 0x08, 'L', 'i', 'f', 'e', 'l', 'i', 'n', 'e'};
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_ASSOCIATION_GRP_INFO, ASSOCIATION_GROUP_NAME_REPORT,
                                        "ass_grpname", kReport, sizeof(kReport), "ass_grpname");
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Assocation_Group_Name_Get node %d device %d send %s", m_cNodeID,
                m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Get(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const bool bListMode = ParamCount(pCommand) == 2 && (pCommand->m_pParams[0] & 0x40);
    if (ParamCount(pCommand) != 2 || (!bListMode && pCommand->m_pParams[1] != 1))
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Get node %d device %d unknown", m_cNodeID,
                    m_iDevice_Num_get());
        return false;
    }
    const uint8_t report[] = {uint8_t(bListMode ? 0x81 : 0x01), 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_ASSOCIATION_GRP_INFO, ASSOCIATION_GROUP_INFO_REPORT,
                                        "agi", report, sizeof(report), "agi");
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Get node %d device %d send %s", m_cNodeID,
                m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Command_Get(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (ParamCount(pCommand) != 2 || pCommand->m_pParams[1] != 1)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Command_Get node %d device %d unknown",
                    m_cNodeID, m_iDevice_Num_get());
        return false;
    }
    static const uint8_t kReport[] = {0x01, 0x01, 0x5A};
    const std::string sJob =
        SendAnswer(pCommand, COMMAND_CLASS_ASSOCIATION_GRP_INFO, ASSOCIATION_GROUP_COMMAND_LIST_REPORT, "agi_list",
                   kReport, sizeof(kReport), "agi_list");
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Assocation_Group_Info_Command_Get node %d device %d send %s",
                m_cNodeID, m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Plus_Get(ZW_ApplicationCommandHandler* pCommand)
{
    static const uint8_t kReport[] = {0x01, 0x00, 0x00, 0x05, 0x00, 0x05, 0x00};
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_ZWAVEPLUS_INFO, ZWAVEPLUS_INFO_REPORT, "", kReport,
                                        sizeof(kReport), "zwp_get");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Plus_Get node %d device %d send %s", m_cNodeID,
                                        m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Manufacturer_Specific_Get(ZW_ApplicationCommandHandler* pCommand)
{
    NetworkHost* pEngine = Engine();
    const int iModel = pEngine && pEngine->m_pUserData_get() ? pEngine->m_pUserData_get()->m_iModel : 0;
    uint8_t report[6] = {0, 0, 0x00, 0x01, 0, 0};
    ConvertLongToPtr(report, kManufacturerID, 2);
    ConvertLongToPtr(report + 4, iModel, 2);
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_MANUFACTURER_SPECIFIC, MANUFACTURER_SPECIFIC_REPORT, "",
                                        report, sizeof(report), "mfr_get");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Manufacturer_Specific_Get node %d device %d send %s",
                                        m_cNodeID, m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (ParamCount(pCommand) < 1)
    {
        pLog->Write(2,
                    "ZWaveNode::HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet node %d device %d without its "
                    "device id type, no answer",
                    m_cNodeID, m_iDevice_Num_get());
        return false;
    }
    const uint8_t b = pCommand->m_pParams[0];
    uint8_t report[7] = {b, 0, 0, 0, 0, 0, 0};
    switch (b & 0x03)
    {
    case 0:
        memcpy(report + 1, "\x05KR740", 6);
        break;
    case 1:
        break;
    case 2:
        memcpy(report + 1, "\x05PSEUO", 6);
        break;
    default:
        pLog->Write(2,
                    "ZWaveNode::HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet node %d device %d unknown, "
                    "DeviceIDType invalid",
                    m_cNodeID, m_iDevice_Num_get());
        return false;
    }
    const std::string sJob =
        SendAnswer(pCommand, COMMAND_CLASS_MANUFACTURER_SPECIFIC, MANUFACTURER_SPECIFIC_DEVICE_SPECIFIC_REPORT, "",
                   report, sizeof(report), "mfr_dev_spec_get");
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Manufacturer_Specific_DeviceSpecificGet node %d device %d send %s",
                m_cNodeID, m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Version_Get(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZW_Version* pVersion = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pVersionReply : nullptr;
    if (!pVersion)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Version_Get node %d device %d no version of the module yet, no answer",
                    m_cNodeID, m_iDevice_Num_get());
        return false;
    }
    const uint8_t report[] = {pVersion->m_cLibraryType, uint8_t(pVersion->m_iMajorVersion),
                              uint8_t(pVersion->m_iMinorVersion), 0x04, 0x05, 0x04, 0x01, 0x03, 0x07};
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_VERSION, VERSION_REPORT, "version_rep", report,
                                        sizeof(report), "version_rep");
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Version_Get node %d device %d send %s", m_cNodeID, m_iDevice_Num_get(),
                sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Version_Command_Class_Get(ZW_ApplicationCommandHandler* pCommand)
{
    if (ParamCount(pCommand) < 1)
        return false;
    const uint8_t cClass = pCommand->m_pParams[0];
    uint8_t cVersion = 0;
    for (int i = 0; ZWJob_Initialize::m_cCommandClassesSupported[i]; ++i)
        if (ZWJob_Initialize::m_cCommandClassesSupported[i] == cClass)
        {
            cVersion = ZWJob_Initialize::m_cCommandClassesSupportedVer[i];
            break;
        }
    const uint8_t report[] = {cClass, cVersion};
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_VERSION, VERSION_COMMAND_CLASS_REPORT,
                                        "version_class_rep", report, sizeof(report), "version_class_rep");
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveNode::HandlePollUpdate_Version_Command_Class_Get node %d device %d class 0x%x version %d send %s",
        m_cNodeID, m_iDevice_Num_get(), cClass, cVersion, sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Time_Get(ZW_ApplicationCommandHandler* pCommand)
{
    const struct tm t = Now(false);
    const uint8_t report[] = {uint8_t(t.tm_hour), uint8_t(t.tm_min), uint8_t(t.tm_sec)};
    const std::string sJob =
        SendAnswer(pCommand, COMMAND_CLASS_TIME, TIME_REPORT, "time_rep", report, sizeof(report), "time_rep");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Time_Get node %d device %d send %s", m_cNodeID,
                                        m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Date_Get(ZW_ApplicationCommandHandler* pCommand)
{
    const struct tm t = Now(false);
    uint8_t report[4] = {0, 0, uint8_t(t.tm_mon + 1), uint8_t(t.tm_mday)};
    ConvertLongToPtr(report, t.tm_year + 1900, 2);
    const std::string sJob =
        SendAnswer(pCommand, COMMAND_CLASS_TIME, DATE_REPORT, "date_rep", report, sizeof(report), "date_rep");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Date_Get node %d device %d send %s", m_cNodeID,
                                        m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_TimeParm_Get(ZW_ApplicationCommandHandler* pCommand)
{
    const struct tm t = Now(true);
    uint8_t report[7] = {0,
                         0,
                         uint8_t(t.tm_mon + 1),
                         uint8_t(t.tm_mday),
                         uint8_t(t.tm_hour),
                         uint8_t(t.tm_min),
                         uint8_t(t.tm_sec)};
    ConvertLongToPtr(report, t.tm_year + 1900, 2);
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_TIME_PARAMETERS, TIME_PARAMETERS_REPORT, "timeparm_rep",
                                        report, sizeof(report), "timeparm_rep");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_TimeParm_Get node %d device %d send %s",
                                        m_cNodeID, m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Clock_Get(ZW_ApplicationCommandHandler* pCommand)
{
    const struct tm t = Now(false);
    const int iWeekday = t.tm_wday == 0 ? 7 : t.tm_wday;
    const uint8_t report[] = {uint8_t(iWeekday * 32 + t.tm_hour), uint8_t(t.tm_min)};
    const std::string sJob =
        SendAnswer(pCommand, COMMAND_CLASS_CLOCK, CLOCK_REPORT, "clock_rep", report, sizeof(report), "clock_rep");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Clock_Get node %d device %d send %s", m_cNodeID,
                                        m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Basic_Get(ZW_ApplicationCommandHandler* pCommand)
{
    static const uint8_t kReport[] = {0x00};
    const uint8_t cClass = pCommand ? pCommand->m_cCommandClass : uint8_t(COMMAND_CLASS_BASIC);
    const std::string sJob = SendAnswer(pCommand, cClass, BASIC_REPORT, "bas_rep", kReport, sizeof(kReport), "bas_rep");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Basic_Get node %d device %d send %s", m_cNodeID,
                                        m_iDevice_Num_get(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_PowerLevel_Get(ZW_ApplicationCommandHandler* pCommand)
{
    ZWave* pZWave = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWave : nullptr;
    long iRemain = 0;
    if (AlarmManager* pAlarms = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pAlarmManager_get() : nullptr)
    {
        int iCount = 0;
        const int iID = pAlarms->FindAlarmByType(ZWAVE_ALARM_POWER_LEVEL_RESTORE, &iCount);
        long tWhen = 0;
        if (iID > 0 && pAlarms->GetAlarmInfo(iID, &tWhen, nullptr, nullptr) > 0 && tWhen > long(KolderClock::Now()))
            iRemain = tWhen - long(KolderClock::Now());
    }
    const uint8_t report[] = {pZWave ? pZWave->m_cPowerLevel : uint8_t(0), uint8_t(iRemain > 255 ? 255 : iRemain)};
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_POWERLEVEL, POWERLEVEL_REPORT, "powerl_rep", report,
                                        sizeof(report), "powerl_rep");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_PowerLevel_Get node %d device %d send %s remain %d",
                                        m_cNodeID, m_iDevice_Num_get(), sJob.c_str(), int(iRemain));
    return true;
}

bool ZWaveNode::HandlePollUpdate_PowerLevel_TestNodeGet(ZW_ApplicationCommandHandler* pCommand)
{
    const char* s = m_pZWaveJobHandler ? m_pZWaveJobHandler->GetVariable(kZWaveNetwork, "TestNode", true) : "";
    const std::string sTestNode = s ? s : "";
    const std::vector<std::string> parts = Split(sTestNode);
    // The writers store the status as "0x02" or "0x00": read in any base, it is the number meant.
    auto number = [&](size_t i) { return i < parts.size() ? strtol(parts[i].c_str(), nullptr, 0) : 0L; };
    uint8_t report[4] = {uint8_t(number(0)), uint8_t(number(1)), 0, 0};
    ConvertLongToPtr(report + 2, number(2), 2);
    const std::string sJob = SendAnswer(pCommand, COMMAND_CLASS_POWERLEVEL, POWERLEVEL_TEST_NODE_REPORT, "powerltn_rep",
                                        report, sizeof(report), "powerltn_rep");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_PowerLevel_TestNodeGet node %d device %d result %s send %s",
                                        m_cNodeID, m_iDevice_Num_get(), sTestNode.c_str(), sJob.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_SceneActuatorConfGet(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (ParamCount(pCommand) != 1)
        return false;
    const uint8_t cScene = pCommand->m_pParams[0];
    if (cScene != 0)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_SceneActuatorConfGet can't respond to node %d scene %d", m_cNodeID,
                    cScene);
        return true;
    }
    const uint8_t cLast = uint8_t(GetVariable_int(kSceneController, "LastSceneID", 0));
    const uint8_t report[] = {cLast, 0x00, 0x00};
    SendAnswer(pCommand, COMMAND_CLASS_SCENE_ACTUATOR_CONF, SCENE_ACTUATOR_CONF_REPORT, "act_conf_rep", report,
               sizeof(report), "act_conf_rep");
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_SceneActuatorConfGet node %d scene %d", m_cNodeID, cLast);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Association_Set(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iCount = ParamCount(pCommand);
    if (iCount < 2)
        return false;
    const uint8_t g = pCommand->m_pParams[0];
    if (g != 1)
    {
        pLog->Write(1, "ZWaveNode::HandlePollUpdate_Association_Set node %d device %d unknown %d", m_cNodeID,
                    m_iDevice_Num_get(), g);
        return false;
    }
    std::string sSet = AssociationSet(m_pZWaveJobHandler);
    for (int i = 1; i < iCount; ++i)
    {
        const int iID = pCommand->m_pParams[i];
        const std::vector<std::string> parts = sSet.empty() ? std::vector<std::string>() : Split(sSet);
        bool bFound = false;
        for (size_t k = 0; k < parts.size() && k < size_t(kMaxAssociations); ++k)
            if (atoi(parts[k].c_str()) == iID)
                bFound = true;
        if (!bFound && parts.size() < size_t(kMaxAssociations))
            sSet += (sSet.empty() ? "" : ",") + std::to_string(iID);
    }
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->SetVariable(kZWaveDevice, "AssociationSet", sSet.c_str());
    pLog->Write(1, "ZWaveNode::HandlePollUpdate_Association_Set node %d device %d = %s", m_cNodeID, m_iDevice_Num_get(),
                sSet.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Association_Remove(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iCount = ParamCount(pCommand);
    if (iCount < 1)
        return false;
    const uint8_t g = pCommand->m_pParams[0];
    if (g >= 2 && g <= 254)
    {
        pLog->Write(1, "ZWaveNode::HandlePollUpdate_Association_Remove node %d device %d grouping identifier %d",
                    m_cNodeID, m_iDevice_Num_get(), g);
        return true;
    }
    const std::string sBefore = AssociationSet(m_pZWaveJobHandler);
    std::vector<std::string> kept;
    if (g != 255 && iCount > 1 && !sBefore.empty())
        for (const std::string& part : Split(sBefore))
        {
            bool bRemoved = false;
            for (int i = 1; i < iCount; ++i)
                if (atoi(part.c_str()) == pCommand->m_pParams[i])
                    bRemoved = true;
            if (!bRemoved)
                kept.push_back(part);
        }
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->SetVariable(kZWaveDevice, "AssociationSet", Join(kept).c_str());
    pLog->Write(1, "ZWaveNode::HandlePollUpdate_Association_Remove node %d device %d = %s", m_cNodeID,
                m_iDevice_Num_get(), sBefore.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_PowerLevel_Set(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (ParamCount(pCommand) < 2)
        return false;
    const uint8_t l = pCommand->m_pParams[0], t = pCommand->m_pParams[1];
    if (l >= 10)
    {
        pLog->Write(2,
                    "ZWaveNode::HandlePollUpdate_PowerLevel_Set node %d device %d invalid level %d timeout %d, ignoring "
                    "command",
                    m_cNodeID, m_iDevice_Num_get(), l, t);
        return true;
    }
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_PowerLevel_Set node %d device %d level %d timeout %d", m_cNodeID,
                m_iDevice_Num_get(), l, t);
    ZWaveJobHandler* pManager = m_pZWaveJobHandler;
    if (!pManager)
        return true;
    pManager->PostAlarm(2, ZWAVE_ALARM_DEVICE_STATUS, nullptr, true);
    auto* pJob = new ZWJob_GenericSendFrame(new ZW_PowerLevelSet(pManager, "pls", l), nullptr, nullptr, false, false,
                                            false, pManager, "POWERLEVEL_SET " + std::to_string(m_cNodeID), "", nullptr);
    // The priority is set before the job is queued, where the queue can still order it.
    pJob->m_cPriority_set(ZWAVE_PRIORITY_CONTROLLER);
    pManager->AddJob(pJob, false, true);
    if (l != 0)
        pManager->PostAlarm(t, ZWAVE_ALARM_POWER_LEVEL_RESTORE, nullptr, false);
    if (pManager->m_pZWave)
        pManager->m_pZWave->m_cPowerLevel = l;
    return true;
}

bool ZWaveNode::HandlePollUpdate_PowerLevel_TestNodeSet(ZW_ApplicationCommandHandler* pCommand)
{
    if (ParamCount(pCommand) < 4 || !m_pZWaveJobHandler)
        return false;
    const uint8_t n = pCommand->m_pParams[0], l = pCommand->m_pParams[1];
    const int c = pCommand->m_pParams[2] * 256 + pCommand->m_pParams[3];
    m_pZWaveJobHandler->SetVariable(kZWaveNetwork, "TestNode", (std::to_string(n) + ",0x02").c_str());
    auto* pJob = new ZWJob_TestNode(m_pZWaveJobHandler, "test_node", n, l, c);
    const std::string sJob = pJob->ToString();
    m_pZWaveJobHandler->AddJob(pJob, false, false);
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveNode::HandlePollUpdate_PowerLevel_TestNodeSet node %d device %d dest %d level %d send %s", m_cNodeID,
        m_iDevice_Num_get(), n, l, sJob.c_str());
    return true;
}
}  // namespace HX
