// Sensor capability, binary sensor, multilevel sensor and meter reports of a node.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Node/CommandClassInfo.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// Rounded to ten-thousandths in 64 bits: meter totals pass 214748 kWh, which a 32-bit rounding
// would clip. Values too large even for that stay as they are.
double RoundKwh(double dValue)
{
    const double dScaled = dValue * 10000.0;
    if (std::isnan(dScaled) || std::fabs(dScaled) >= 9.0e18)
        return dValue;
    return double(std::llround(dScaled)) / 10000.0;
}

int SensorChildDeviceNum(ZWaveNode* pNode)
{
    return pNode ? pNode->m_iDevice_Num_get() : -1;
}
}  // namespace

double ZWaveNode::ConvertTemperature(double dValue, int iScale, bool bFahrenheit)
{
    if (iScale == 1 && !bFahrenheit)
        dValue = (dValue - 32.0) * 5.0 / 9.0;
    else if (iScale == 0 && bFahrenheit)
        dValue = dValue * 9.0 / 5.0 + 32.0;
    return StringUtils::round(dValue, 2);
}

bool ZWaveNode::IsFahrenheit()
{
    NetworkHost* pEngine = Engine();
    return !pEngine || !pEngine->m_pUserData_get() || pEngine->m_pUserData_get()->m_bFahrenheit;
}

double ZWaveNode::LastAirTemperature()
{
    for (uint8_t cKey : {uint8_t(10), uint8_t(11)})
    {
        auto it = m_mapLastReading.find({uint8_t(COMMAND_CLASS_SENSOR_MULTILEVEL), cKey});
        if (it != m_mapLastReading.end())
            return it->second;
    }
    return 0.0;
}

int ZWaveNode::SetTripped(bool bTripped)
{
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveNode::SetTripped node %d device %d now is %d was %d at %d. filtering %d", m_cNodeID,
        m_iDevice_Num_get(), int(bTripped), GetVariable_int(kSecuritySensor, "Tripped", 0),
        GetVariable_int(kSecuritySensor, "LastTrip", -99999), pDevice ? int(pDevice->m_bTripFiltering.load()) : 0);
    SetVariable(kSecuritySensor, "Tripped", bTripped ? "1" : "0", false);
    return 1;
}

namespace
{
// Writes the types of a supported-sensor bit mask that got a sensor node, "," separated, ascending: bit j
// of byte i is type 8·i + j + iFirstType. Types bRefused rejects are logged with sRefusedFormat and
// skipped; bSkipped ones pass silently. The caller holds "Variable", so children made here and the
// list form one step.
template <typename Refused, typename Skipped>
void SupportedTypes(ZWaveNode* pNode, ZW_ApplicationCommandHandler* pCommand, bool bBinary, int iFirstType,
                           const char* sHandler, const char* sRefusedFormat, Refused bRefused, Skipped bSkipped)
{
    std::string sTypes;
    for (int i = 0; i < pCommand->m_cParamsLen && pCommand->m_pParams; ++i)
        for (int j = 0; j < 8; ++j)
        {
            if (!(pCommand->m_pParams[i] & (1 << j)))
                continue;
            const int iType = 8 * i + j + iFirstType;
            if (bSkipped(iType))
                continue;
            if (bRefused(iType))
            {
                LoggerWrapper::GetInstance()->Write(2, sRefusedFormat, pNode->m_cNodeID, pNode->m_iDevice_Num_get(), iType);
                continue;
            }
            ZWaveNode* pChild = pNode->FindChildSensor(uint8_t(iType), bBinary, true);
            if (pChild)
                sTypes += (sTypes.empty() ? "" : ",") + StringUtils::itos(iType);
            LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::%s node %d device %d sensortype: %d node: %d device: %d",
                                                sHandler, pNode->m_cNodeID, pNode->m_iDevice_Num_get(), iType,
                                                pChild ? int(pChild->m_cNodeID) : -1, SensorChildDeviceNum(pChild));
        }
    pNode->SetVariable(kZWaveDevice, bBinary ? "SensorBiType" : "SensorMlType", sTypes.c_str(), false);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::%s node %d device %d sensortypes: %s children: %d", sHandler,
                                        pNode->m_cNodeID, pNode->m_iDevice_Num_get(), sTypes.c_str(),
                                        int(pNode->m_mapChildren.size()));
}
}  // namespace

bool ZWaveNode::HandlePollUpdate_SensorBinary_SupportedSensor(ZW_ApplicationCommandHandler* pCommand)
{
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    SupportedTypes(
        this, pCommand, true, 0, "HandlePollUpdate_SensorBinary_SupportedSensor",
        "ZWaveNode::HandlePollUpdate_SensorBinary_SupportedSensor node %d device %d wrong sensortype: %d reported",
        [](int iType) { return iType == 0 || iType > 13; }, [](int iType) { return iType == 8; });
    return true;
}

bool ZWaveNode::HandlePollUpdate_SensorMultiLevel_SupportedSensor(ZW_ApplicationCommandHandler* pCommand)
{
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    SupportedTypes(
        this, pCommand, false, 1, "HandlePollUpdate_SensorMultiLevel_SupportedSensor",
        "ZWaveNode::HandlePollUpdate_SensorMultiLevel_SupportedSensor node %d device %d sensortype: %d unsupported",
        [](int iType) { return iType >= 52; }, [](int) { return false; });
    return true;
}

bool ZWaveNode::HandlePollUpdate_SensorMultiLevel_SupportedScale(ZW_ApplicationCommandHandler* pCommand)
{
    if (pCommand->m_cParamsLen < 2 || !pCommand->m_pParams)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_SensorMultiLevel_SupportedScale node %d short report: %d bytes",
                                            m_cNodeID, int(pCommand->m_cParamsLen));
        return true;
    }
    const uint8_t cType = pCommand->m_pParams[0];
    const uint8_t cMask = pCommand->m_pParams[1];
    ZWaveNode* pChild = FindChildSensor(cType, false, true);
    if (pChild)
        pChild->SetVariable(kZWaveDevice, "SensorMlScale", StringUtils::itos(cMask).c_str(), false);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_SensorMultiLevel_SupportedScale node %d device %d type: %d=%d",
                                        pChild ? int(pChild->m_cNodeID) : -1, SensorChildDeviceNum(pChild), int(cType), int(cMask));
    return true;
}

bool ZWaveNode::HandlePollUpdate_Sensor_Binary_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (pCommand->m_cParamsLen < 1 || !pCommand->m_pParams)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_Sensor_Binary_Report node %d short report: %d bytes",
                                            m_cNodeID, int(pCommand->m_cParamsLen));
        return false;
    }
    const int iUsingClass = GetVariable_int(kHaDevice, "UsingClass", 0);
    if (iUsingClass && iUsingClass != COMMAND_CLASS_SENSOR_BINARY)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_Sensor_Binary_Report node %d device %d not class %d",
                                            m_cNodeID, m_iDevice_Num_get(), iUsingClass);
        return false;
    }
    if (pCommand->m_cParamsLen >= 2 && !m_mapChildren.empty())
    {
        const uint8_t cType = pCommand->m_pParams[1];
        ZWaveNode* pChild = FindChildSensor(cType, true, false);
        if (pChild && pChild != this)
        {
            LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Sensor_Binary_Report node %d device %d passing type %d to child %d",
                                                m_cNodeID, m_iDevice_Num_get(), int(cType), pChild->m_iDevice_Num_get());
            return pChild->HandlePollUpdate_Sensor_Binary_Report(pCommand);
        }
    }
    const bool bTripped = pCommand->m_pParams[0] != 0;
    int iResult = 0;
    if (pCommand->m_bPollReply || KolderClock::Now() - m_tLastPolled < 5)
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_Sensor_Binary_Report node %d device %d poll response",
                                            m_cNodeID, m_iDevice_Num_get());
    else
        iResult = SetTripped(bTripped);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Sensor_Binary_Report node %d device %d set trip to %d result %d",
                                        m_cNodeID, m_iDevice_Num_get(), int(bTripped), iResult);
    return true;
}

bool ZWaveNode::HandlePollUpdate_SensorMultiLevel_MeterReport(ZW_ApplicationCommandHandler* pCommand)
{
    if (!m_pDevice_Hubrix)
        return true;
    const uint8_t cClass = pCommand->m_cCommandClass;
    if (!m_mapCommandClasses_Supported(COMMAND_CLASS_METER) &&
        !m_mapCommandClasses_Supported(COMMAND_CLASS_SENSOR_MULTILEVEL))
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::HandlePollUpdate_SensorMultiLevel_MeterReport stray node %d device %d",
                                            m_cNodeID, m_iDevice_Num_get());
        return true;
    }
    const int iLen = pCommand->m_pParams ? pCommand->m_cParamsLen : 0;
    if (iLen < 2)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_SensorMultiLevel_MeterReport node %d device %d short report: %d bytes",
                                            m_cNodeID, m_iDevice_Num_get(), iLen);
        return true;
    }
    const uint8_t* p = pCommand->m_pParams;
    int iType, iRateType = 0, iScale = (p[1] >> 3) & 3;
    if (cClass == COMMAND_CLASS_METER)
    {
        iType = p[0] & 0x1F;
        iRateType = (p[0] >> 5) & 3;
        // An unlearned version is stored as 255 and compared as a signed byte, so it counts as old.
        if ((p[0] & 0x80) && ClassVersion(COMMAND_CLASS_METER, -1) >= 3)
            iScale += 4;
    }
    else
        iType = p[0];
    const int iPrecision = (p[1] >> 5) & 7;
    const uint8_t cSize = p[1] & 7;
    // Sizes other than 1-4 read one byte, which the report must still carry.
    const int iValueBytes = (cSize >= 1 && cSize <= 4) ? cSize : 1;
    if (iLen < 2 + iValueBytes)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_SensorMultiLevel_MeterReport node %d device %d short report: %d bytes, size %d",
                                            m_cNodeID, m_iDevice_Num_get(), iLen, int(cSize));
        return true;
    }
    const char* sSupported = GetVariable(kZWaveDevice, "SupportedMRTypes", true);
    if (!IsValidSensorType(sSupported, iType, cClass))
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::HandlePollUpdate_SensorMultiLevel_MeterReport node %d device %d got incorrect type %d",
                                            m_cNodeID, m_iDevice_Num_get(), iType);
        return true;
    }
    double dValue = ConvertPtrToDouble(p + 2, cSize, iPrecision, true);
    const std::pair<uint8_t, uint8_t> key(cClass, uint8_t(iType * 10 + iScale));
    const auto itWas = m_mapLastReading.find(key);
    const double dWas = itWas == m_mapLastReading.end() ? 0.0 : itWas->second;

    int iDelta = -1;
    double dPrevious = -1.0;
    int iCategory = CATEGORY_NONE;
    int iLogType = iType, iLogScale = iScale;
    ZWaveNode* pTarget = nullptr;  // the node the sensor rows write on, when one was found
    // A sensor row with a category writes through the target-device rule.
    auto WriteSensor = [&](const char* sService, const char* sVariable, const std::string& sText) {
        ZWaveNode* pWrite = this;
        if (!m_mapChildren.empty())
        {
            pTarget = FindChildSensor(uint8_t(iType), false, false);
            if (pTarget)
                pWrite = pTarget;
        }
        pWrite->SetVariable(sService, sVariable, sText.c_str(), false);
    };

    if (cClass == COMMAND_CLASS_SENSOR_MULTILEVEL)
    {
        if (iType == 1)
        {
            dValue = ConvertTemperature(dValue, iScale, IsFahrenheit());
            iCategory = CATEGORY_TEMPERATURE_SENSOR;
            WriteSensor(kTemperatureSensor, "CurrentTemperature", StringUtils::ftos(dValue, 2));
            m_mapLastReading[key] = dValue;
        }
        else if ((iType == 2 && m_iManufacturer == MAKER_INNOVUS) || (iType == 4 && iScale == 0))
        {
            if (iType == 2)
                iLogType = 4, iLogScale = 0;
            SetVariable(kEnergyMetering, "Watts", StringUtils::ftos(dValue, iPrecision).c_str(), false);
            SetVariable(kEnergyMetering, "ActualUsage", "1", false);
            m_mapLastReading[key] = dValue;
        }
        else if (iType == 4)
        {
            // Power in another scale than watts has no variable.
        }
        else if (iType == 3 || iType == 5 || iType == 25 || iType == 27)
        {
            const char* sService = iType == 5 ? kHumiditySensor : iType == 25 ? kGenericSensor : kLightSensor;
            iCategory = iType == 3    ? CATEGORY_LIGHT_SENSOR
                        : iType == 5  ? CATEGORY_HUMIDITY_SENSOR
                        : iType == 25 ? CATEGORY_GENERIC_SENSOR
                                      : CATEGORY_UV_SENSOR;
            WriteSensor(sService, "CurrentLevel", StringUtils::ftos(dValue, iPrecision));
            m_mapLastReading[key] = dValue;
        }
        else
        {
            SetVariable(kGenericSensor, "CurrentLevel", StringUtils::ftos(dValue, iPrecision).c_str(), false);
            m_mapLastReading[key] = dValue;
        }
    }
    else
    {
        if (iLen >= cSize + 4)
            iDelta = ConvertPtrToSize(p + 2 + cSize, 2, false);
        if (iLen >= 4 + cSize + iValueBytes)
            dPrevious = ConvertPtrToDouble(p + 4 + cSize, cSize, iPrecision, true);
        if (iType == 1)
        {
            if (iScale == 0)
            {
                dValue = RoundKwh(dValue);
                SetVariable(kEnergyMetering, "KWH", StringUtils::ftos(dValue, 4).c_str(), false);
                SetVariable(kEnergyMetering, "KWHReading", std::to_string(KolderClock::Now()).c_str(), false);
                m_mapLastReading[key] = dValue;
            }
            else if (iScale == 2)
            {
                dValue = StringUtils::round(dValue, iPrecision);
                SetVariable(kEnergyMetering, "Watts", StringUtils::ftos(dValue, iPrecision).c_str(), false);
                SetVariable(kEnergyMetering, "ActualUsage", "1", false);
                m_mapLastReading[key] = dValue;
            }
            else if (iScale == 4 || iScale == 5 || iScale == 6)
            {
                dValue = StringUtils::round(dValue, iPrecision);
                SetVariable(kEnergyMetering, iScale == 4 ? "Volts" : iScale == 5 ? "Amps" : "PowerFactor",
                            StringUtils::ftos(dValue, iPrecision).c_str(), false);
            }
        }
        else
        {
            SetVariable(kGenericSensor, "CurrentLevel", StringUtils::ftos(dValue, iPrecision).c_str(), false);
            m_mapLastReading[key] = dValue;
        }
    }
    LoggerWrapper::GetInstance()->Write(
        24,
        "ZWaveNode::HandlePollUpdate_SensorMultiLevel_MeterReport 0x%x node %d device %d child %d/%d cat %d embed: %d "
        "type %d rate type %d is %lf was %lf prec %d sca %d size %d delta %d previous %lf len %d",
        int(cClass), m_cNodeID, m_iDevice_Num_get(), pTarget ? int(pTarget->m_cNodeID) : 0,
        pTarget ? pTarget->m_iDevice_Num_get() : 0, iCategory, int(m_mapChildren.size()), iLogType, iRateType, dValue,
        dWas, iPrecision, iLogScale, int(cSize), iDelta, dPrevious, iLen);
    return true;
}
}  // namespace HX
