#include "Zigbee/Clusters/ZigbeeCluster.h"

#include <stdarg.h>
#include <stdio.h>

#include <vector>

#include "LoggerWrapper.h"
#include "Zigbee/Clusters/BasicCluster.h"
#include "Zigbee/Clusters/ElectricalMeasurementCluster.h"
#include "Zigbee/Clusters/FanControlCluster.h"
#include "Zigbee/Clusters/IASZoneCluster.h"
#include "Zigbee/Clusters/LevelControlCluster.h"
#include "Zigbee/Clusters/MeteringCluster.h"
#include "Zigbee/Clusters/OnOffCluster.h"
#include "Zigbee/Clusters/PowerConfigCluster.h"
#include "Zigbee/Clusters/RelHumidityMeasCluster.h"
#include "Zigbee/Clusters/TemperatureMeasCluster.h"
#include "Zigbee/Clusters/ThermostatCluster.h"
#include "Zigbee/Clusters/BinaryInputCluster.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/Clusters/ZigbeeDataType.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
ZigbeeCluster::ZigbeeCluster(ZigbeeNode* pNode)
    : m_iShortAddr(pNode ? pNode->m_iShortAddr : 0), m_pZigbeeNode(pNode)
{
}

int ZigbeeCluster::m_iDeviceNum_get() { return m_pZigbeeNode ? m_pZigbeeNode->m_iDeviceNum_get() : -1; }

void ZigbeeCluster::Log(int iLevel, const char* sTag, const char* sFormat, ...)
{
    char sText[512];
    va_list args;
    va_start(args, sFormat);
    vsnprintf(sText, sizeof(sText), sFormat, args);
    va_end(args);
    LoggerWrapper::GetInstance()->Write(iLevel, "%s 0x%04x (%d) %s", sTag, m_iShortAddr, m_iDeviceNum_get(), sText);
}

void ZigbeeCluster::SetVariable(const char* sService, const char* sVariable, const std::string& sValue)
{
    if (m_pZigbeeNode)
        m_pZigbeeNode->SetVariable(sService, sVariable, sValue.c_str(), false);
}

void ZigbeeCluster::SetVariableSilent(const char* sService, const char* sVariable, const std::string& sValue)
{
    if (m_pZigbeeNode)
        m_pZigbeeNode->SetVariable(sService, sVariable, sValue.c_str(), true);
}

std::string ZigbeeCluster::GetVariable(const char* sService, const char* sVariable)
{
    const char* s = m_pZigbeeNode ? m_pZigbeeNode->GetVariable(sService, sVariable, true) : nullptr;
    return s ? s : "";
}

bool ZigbeeCluster::Fahrenheit() { return m_pZigbeeNode && m_pZigbeeNode->TemperatureInFahrenheit(); }

double ZigbeeCluster::InInstallationUnit(double fCelsius) { return Fahrenheit() ? fCelsius * 9 / 5 + 32 : fCelsius; }

int ZigbeeCluster::GetVariable_int(const char* sService, const char* sVariable, int iDefault)
{
    return m_pZigbeeNode ? m_pZigbeeNode->GetVariable_int(sService, sVariable, iDefault) : iDefault;
}

std::vector<uint8_t> ZigbeeCluster::AttributeIds(std::initializer_list<uint16_t> attributes)
{
    std::vector<uint8_t> payload;
    for (uint16_t iId : attributes)
    {
        payload.push_back((uint8_t)(iId & 0xFF));
        payload.push_back((uint8_t)(iId >> 8));
    }
    return payload;
}

ZigbeeCommand* ZigbeeCluster::ReadAttributesCommand(std::initializer_list<uint16_t> attributes)
{
    std::vector<uint8_t> payload = AttributeIds(attributes);
    return new ZigbeeCommand(m_pZigbeeNode, GetClusterId(), ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_READ_ATTRIBUTES,
                             payload.data(), (uint16_t)payload.size());
}

ZigbeeCommand* ZigbeeCluster::ConfigureReportingCommand(std::initializer_list<ReportRecord> records)
{
    std::vector<uint8_t> payload;
    auto Put = [&payload](uint32_t iValue, int iBytes) {
        for (int i = 0; i < iBytes; i++)
            payload.push_back((uint8_t)(iValue >> (8 * i)));
    };
    for (const ReportRecord& r : records)
    {
        Put(ZCL_REPORT_DIRECTION_SEND, 1);
        Put(r.iAttrId, 2);
        Put(r.cType, 1);
        Put(r.iMinimum, 2);
        Put(r.iMaximum, 2);
        const bool bAnalog = (r.cType >= ZCL_TYPE_UINT8 && r.cType <= ZCL_TYPE_INT64) ||
                             (r.cType >= ZCL_TYPE_SEMI_FLOAT && r.cType <= ZCL_TYPE_DOUBLE) ||
                             (r.cType >= ZCL_TYPE_TIME_OF_DAY && r.cType <= ZCL_TYPE_UTC_TIME);
        if (bAnalog)
            Put(r.iChange, ZigbeeDataType::getByteSize(r.cType));
    }
    return new ZigbeeCommand(m_pZigbeeNode, GetClusterId(), ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_CONFIGURE_REPORTING,
                             payload.data(), (uint16_t)payload.size());
}

bool ZigbeeCluster::ReadOrReport(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults, const char* sTag,
                                 std::initializer_list<AttributeRule> rules, const ApplyFunction& apply,
                                 const std::function<void()>& afterRecords)
{
    if (!pFrame)
        return false;
    const uint16_t iCluster = GetClusterId();
    Log(10, sTag, "processing Command: 0x%02x, cluster: 0x%04x", pFrame->m_cZCLCommand, iCluster);
    if (pResults)
        pResults->clear();
    if (!pFrame->m_bParseResult)
    {
        Log(1, sTag, "ZigbeeFrame not parsed successfully Command: 0x%02x, cluster: 0x%04x", pFrame->m_cZCLCommand,
            iCluster);
        return false;
    }
    Log(27, sTag, "attr size: %d", (int)pFrame->m_vZCLAttrStatus.size());
    int iIndex = 0;
    for (const ZigbeeZCLAttrStatus* pRecord : pFrame->m_vZCLAttrStatus)
    {
        const ZigbeeZCLAttrStatus& r = *pRecord;
        Log(27, sTag, "attr %d Id 0x%04x Status 0x%02x, dataSize %d, dataType: 0x%02x", iIndex++, r.m_iAttrId,
            r.m_cStatus, r.m_iSize, r.m_eDataType);
        if (r.m_cStatus != 0 || !r.m_bValid)
        {
            Log(2, sTag, "cluster: 0x%04x, Attr 0x%04x Invalid. status 0x%02x valid %d", iCluster, r.m_iAttrId,
                r.m_cStatus, int(r.m_bValid));
            continue;
        }
        bool bApplied = false;
        const AttributeRule* pRule = nullptr;
        for (const AttributeRule& rule : rules)
            if (rule.iAttrId == r.m_iAttrId)
                pRule = &rule;
        if (pRule)
        {
            // The value must also hold the bytes the class reads: a record of the right type but too
            // short is refused like one of the wrong type.
            const bool bAccepted = (r.m_eDataType == pRule->iType || (pRule->iLength > 0 && r.m_iSize == pRule->iLength)) &&
                                   r.m_pValue && r.m_iSize >= (pRule->iLength > 0 ? pRule->iLength : 1);
            if (!bAccepted)
                Log(1, sTag, "datatype invalid: 0x%02x for cluster: 0x%04x, Attr 0x%04x", r.m_eDataType, iCluster,
                    r.m_iAttrId);
            else
                bApplied = apply(*pRule, r);
        }
        if (pResults)
            (*pResults)[r.m_iAttrId] = bApplied;
    }
    if (afterRecords)
        afterRecords();
    Log(10, sTag, "DONE processing Command: 0x%02x, cluster: 0x%04x", pFrame->m_cZCLCommand, iCluster);
    if (m_pZigbeeNode)
        m_pZigbeeNode->m_bLastContactFailed_set(false, "command arrive", false);
    return true;
}

ZigbeeCluster* ZigbeeKnownClusters::GetKnownCluster(unsigned short iCluster, ZigbeeNode* pNode)
{
    if (!pNode)
        return nullptr;
    switch (iCluster)
    {
    case ZCL_CLUSTER_BASIC:
        return new BasicCluster(pNode);
    case ZCL_CLUSTER_POWER_CONFIG:
        return new PowerConfigCluster(pNode);
    case ZCL_CLUSTER_ON_OFF:
        return new OnOffCluster(pNode);
    case ZCL_CLUSTER_LEVEL_CONTROL:
        return new LevelControlCluster(pNode);
    case ZCL_CLUSTER_BINARY_INPUT:
        return new BinaryInputCluster(pNode);
    case ZCL_CLUSTER_THERMOSTAT:
        return new ThermostatCluster(pNode);
    case ZCL_CLUSTER_FAN_CONTROL:
        return new FanControlCluster(pNode);
    case ZCL_CLUSTER_TEMPERATURE_MEASUREMENT:
        return new TemperatureMeasCluster(pNode);
    case ZCL_CLUSTER_RELATIVE_HUMIDITY:
        return new RelHumidityMeasCluster(pNode);
    case ZCL_CLUSTER_IAS_ZONE:
        return new IASZoneCluster(pNode);
    case ZCL_CLUSTER_METERING:
        return new MeteringCluster(pNode);
    case ZCL_CLUSTER_ELECTRICAL_MEASUREMENT:
        return new ElectricalMeasurementCluster(pNode);
    default: return nullptr;
    }
}
}  // namespace HX
