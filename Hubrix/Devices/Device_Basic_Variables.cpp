// The device's variables: one variable, the variables string, restore points.
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "LoggerWrapper.h"
#include "Engine/JobHandler_Hubrix.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
// One line of a variables string: "service,name=value". The value may itself hold "," and "=".
struct VariablesLine
{
    std::string sService, sName, sValue;
};

bool ParseLine(const std::string& sLine, VariablesLine& line)
{
    size_t iComma = sLine.find(',');
    if (iComma == std::string::npos)
        return false;
    size_t iEquals = sLine.find('=', iComma + 1);
    if (iEquals == std::string::npos)
        return false;
    line.sService = sLine.substr(0, iComma);
    line.sName = sLine.substr(iComma + 1, iEquals - iComma - 1);
    line.sValue = sLine.substr(iEquals + 1);
    return true;
}

std::vector<std::string> SplitLines(const std::string& s)
{
    std::vector<std::string> vect;
    size_t iStart = 0;
    while (iStart <= s.size())
    {
        size_t iEnd = s.find_first_of("\n\t", iStart);
        if (iEnd == std::string::npos)
            iEnd = s.size();
        vect.push_back(s.substr(iStart, iEnd - iStart));
        iStart = iEnd + 1;
    }
    return vect;
}

// The value as it may appear in the log: secrets never do.
const char* Loggable(const std::string& sName, const std::string& sValue)
{
    return UserData::IsSecretName(sName.c_str()) ? "***" : sValue.c_str();
}
}  // namespace

void Device_Basic::SetVariable(const char* sServiceID, const char* sVariable, const char* sValue)
{
    Device_Variable* pVariable = GetDevice_Variable(sServiceID, sVariable, sValue != nullptr);
    if (pVariable)
        pVariable->m_szValue_set(sValue, false, false);
}

void Device_Basic::SetVariables(const char* sVariables, bool bReplace, bool bPnp)
{
    auto* pLog = LoggerWrapper::GetInstance();
    std::vector<std::string> vectLines = SplitLines(sVariables ? sVariables : "");

    // The whole string is logged with the values of secret lines masked.
    std::string sMasked;
    for (const std::string& s : vectLines)
    {
        VariablesLine line;
        if (!sMasked.empty())
            sMasked += "\n";
        sMasked += ParseLine(s, line) && UserData::IsSecretName(line.sName.c_str())
                       ? line.sService + "," + line.sName + "=***"
                       : s;
    }
    pLog->Write(35, "Device_Basic::SetVariables device %d data %s, replacing %d, isPnP %d", m_iDevice_Num,
                sVariables ? sMasked.c_str() : "null", int(bReplace), int(bPnp));

    for (const std::string& s : vectLines)
    {
        VariablesLine line;
        if (!ParseLine(s, line))
            continue;
        const char* sShown = Loggable(line.sName, line.sValue);
        pLog->Write(35, "Device_Basic::SetVariables device %d. %s;%s=%s", m_iDevice_Num, line.sService.c_str(),
                    line.sName.c_str(), sShown);
        if (line.sService.empty())
        {
            if (m_pJobHandler_Hubrix && m_pJobHandler_Hubrix->m_pUserData)
                m_pJobHandler_Hubrix->m_pUserData->SetDeviceAttributeInDB(this, line.sName.c_str(), line.sValue.c_str());
            continue;
        }
        Device_Variable* pVariable = GetDevice_Variable(line.sService.c_str(), line.sName.c_str(), true);
        if (!pVariable || (pVariable->m_sValue && !bReplace))
            continue;
        pVariable->m_szValue_set(line.sValue.c_str(), false, bPnp);
        pLog->Write(35, "Device_Basic::SetVariables device %d. setting %s;%s=%s", m_iDevice_Num,
                    line.sService.c_str(), line.sName.c_str(), sShown);
    }
}

void Device_Basic::GotoRestorePoint()
{
    for (int i = 0; i < m_hxc_Device_Service.m_iCount; ++i)
    {
        Device_Service* pService = static_cast<Device_Service*>(m_hxc_Device_Service.m_pPointers[i]);
        if (pService && pService->m_sRestorePoint)
            pService->GotoRestorePoint();
    }
}
}  // namespace HX
