#include "Lua/LuaInterface.h"

#include "NotBuilt.h"

namespace HX
{
hxc LuaInterface::m_hxc_LuaInterface(nullptr, false, 5);

LuaInterface::LuaInterface(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Hubrix* pDevice_Hubrix, const char* sName)
    : m_pDevice_Hubrix(pDevice_Hubrix)
{
    HX_NOT_BUILT("LuaInterface::LuaInterface");
}

LuaInterface::~LuaInterface() {}

void LuaInterface::CallFunction_JobEvent(const char* sFunction, int iEvent, nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("LuaInterface::CallFunction_JobEvent");
}

bool LuaInterface::StartEngine()
{
    HX_NOT_BUILT("LuaInterface::StartEngine");
    return false;
}

bool LuaInterface::CallFunction_Request(const char* sFunction, const char* sRequestName, std::string& sAnswerType,
                                        hxc* pParameters, char*& pAnswer, int& iAnswerLength)
{
    HX_NOT_BUILT("LuaInterface::CallFunction_Request");
    return false;
}

void LuaInterface::CallFunction_Variable(Device_Variable* pVariable, const char* sFunction, int iDevice_Num,
                                         const char* sOldValue, const char* sNewValue)
{
    HX_NOT_BUILT("LuaInterface::CallFunction_Variable");
}
}  // namespace HX
