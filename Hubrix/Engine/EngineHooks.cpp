#include "EngineHooks.h"

#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"

const char* volatile g_szNeedReload = nullptr;

void MongooseError(const char* text)
{
    HX::LoggerWrapper::GetInstance()->Write(1, "Mongoose %s", text ? text : "");
}

void GlobalLog(int level, const char* text, const char* text2, int number)
{
    HX::LoggerWrapper::GetInstance()->Write(level, "GlobalLog: %s s:%s d:%d", text ? text : "", text2 ? text2 : "",
                                            number);
}

void DeadlockHandler(KolderLock*)
{
    HX::JobHandler_Hubrix* pEngine = g_pJobHandler_Hubrix;
    if (!pEngine)
        return;
    HX::LoggerWrapper::GetInstance()->Write(1, "Deadlock problem. going to reload and quit");
    pEngine->Reload("deadlock", true);
}
