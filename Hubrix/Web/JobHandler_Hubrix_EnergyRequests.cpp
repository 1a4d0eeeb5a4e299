// The compact read-only views for small clients: "temperature" (a thermostat's setpoints,
// temperature and modes in the scale the client asks for) and "live_energy_usage" (the power
// every metered device draws now, as tab-separated lines).
#include <math.h>
#include <stdlib.h>

#include <string>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Engine/RequestParameters.h"
#include "Web/Temperature.h"
#include "Devices/ServiceIds.h"

namespace
{
// A device text as a JSON string with its quotes, escaped by json-c.
std::string JsonString(const char* sText)
{
    json_object* p = json_object_new_string(sText);
    std::string s = json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
    json_object_put(p);
    return s;
}

// Tabs and line breaks would split a line of the tab-separated answer: they become blanks.
std::string OneField(std::string s)
{
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// How "temperature" writes its numbers.
struct TemperatureFormat
{
    int iConvert = 0;     // 1 Fahrenheit to Celsius, 2 Celsius to Fahrenheit, 0 none
    bool bHalves = false;
    int iDecimals = 0;

    std::string Write(const std::string& sValue) const
    {
        double f = strtod(sValue.c_str(), nullptr);  // not a number: 0
        if (iConvert)
            f = HX::ConvertTemperature(f, iConvert == 2);
        if (bHalves)
        {
            const double fWhole = trunc(f);
            const double fRest = f - fWhole;
            f = fRest < 0.25 ? fWhole : fRest <= 0.75 ? fWhole + 0.5 : fWhole + 1;
        }
        return StringUtils::ftos(f, iDecimals);
    }
};
}  // namespace

namespace HX
{
int JobHandler_Hubrix::REQTemperature(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                      char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    const char* sDeviceNum = Parameter(pParameters, "DeviceNum");
    const char* sTempFormat = Parameter(pParameters, "TempFormat");
    const char* sDecimals = Parameter(pParameters, "Decimals");

    // Everything is read and written under "Variable": a change from another thread may free a
    // value text.
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    Device_Basic* pDevice = sDeviceNum ? m_pUserData->m_hxc_Device_Basic_Find(StringUtils::BoundedInt(sDeviceNum))
                                       : nullptr;
    if (!pDevice || pDevice->m_bDeleted)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::REQTemperature can't find device %s",
                                            sDeviceNum ? sDeviceNum : "");
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "error: no device", "text");
        return 1;
    }

    TemperatureFormat format;
    if (sTempFormat && sTempFormat[0] == 'C' && m_pUserData->m_bFahrenheit)
        format.iConvert = 1;
    else if (sTempFormat && sTempFormat[0] == 'F' && !m_pUserData->m_bFahrenheit)
        format.iConvert = 2;
    if (sDecimals && sDecimals[0] == 'H')
    {
        format.bHalves = true;
        format.iDecimals = 1;
    }
    else if (sDecimals)
        format.iDecimals = StringUtils::BoundedInt(sDecimals) & 0xff;

    auto Member = [](const char* sName, const std::string& sQuoted) {
        return "\"" + std::string(sName) + "\": " + sQuoted;
    };
    std::string sText = "{";
    if (Device_Variable* pSetpoints = pDevice->GetDevice_Variable(kSetpoint, "AllSetpoints", false))
    {
        const char* sAll = pSetpoints->m_szValue_get();
        const std::string sValues = sAll ? sAll : "";
        unsigned int iPos = 0;
        const char* asNames[] = {"Heat", "Cool", "Auto"};
        for (const char* sName : asNames)
        {
            // A missing piece reads as 0.
            const std::string sPiece = iPos < sValues.size() ? StringUtils::Tokenize(sValues, ",", iPos, false) : "";
            sText += std::string(sName == asNames[0] ? "" : ",") + Member(sName, "\"" + format.Write(sPiece) + "\"");
        }
    }
    if (Device_Variable* pTemperature = pDevice->GetDevice_Variable(kTemperatureSensor, "CurrentTemperature", false))
    {
        const char* s = pTemperature->m_szValue_get();
        sText += std::string(sText.size() > 2 ? "," : "") +
                 Member("Temperature", "\"" + format.Write(s ? s : "") + "\"");
    }
    const char* sMode = pDevice->GetVariable(kHvacUserMode, "ModeStatus", false);
    if (sMode && *sMode)
        sText += std::string(sText.size() > 2 ? "," : "") + Member("Mode", JsonString(sMode));
    const char* sAutoMode = pDevice->GetVariable(kSetpoint, "AutoMode", false);
    if (sAutoMode && *sAutoMode)
        sText += std::string(sText.size() > 2 ? "," : "") + Member("AutoMode", JsonString(sAutoMode));
    sText += "}";
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText.c_str(), "text");
    return 1;
}

int JobHandler_Hubrix::REQ_LiveEnergyUsage(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                           char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    std::string sText;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (!pDevice || pDevice->m_bDeleted)
                continue;
            Device_Variable* pWatts = pDevice->GetDevice_Variable(kEnergyMetering, "Watts", false);
            if (!pWatts)
                continue;
            const char* sRoom = nullptr;
            int iSlot = -1;
            m_pUserData->m_hxc_Room.GetInt(pDevice->m_iRoom_Num, &iSlot);
            if (iSlot >= 0)
                sRoom = m_pUserData->m_hxc_Room.m_pszNames[iSlot];
            const char* sWatts = pWatts->m_szValue_get();
            sText += std::to_string(pDevice->m_iDevice_Num) + "\t" + OneField(pDevice->m_sDescription) + "\t" +
                     OneField(sRoom ? sRoom : "") + "\t" + std::to_string(pDevice->m_iCategory_Num) + "\t" +
                     (sWatts ? sWatts : "") + "\n";
        }
    }
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText.empty() ? "No devices" : sText.c_str(), "text");
    return 1;
}
}  // namespace HX
