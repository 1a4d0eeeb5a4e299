// The user-data loader on arbitrary JSON documents.
//
// Each input is the text of "/etc/vesk/user_data.json.lzo": it is put in its container, a new user
// data of the one engine of this process loads it through UserData::Load, reads each device's
// state list as the start-up does next, writes back what the load changed (as the engine's
// teardown does) and is deleted. Everything happens in the temporary root.
//
// The engine is made once: making one per input starts and joins two alarm threads each time,
// which caps the fuzzer at a few hundred inputs a second. So what a load leaves in the engine is
// reset after every input: queued alarms, the UPnP devices made for device entries, the quit flag
// a restart request raises. Its alarm managers deliver nothing (a delivery on their threads would
// race with the next input and make a run unrepeatable).
//
// Reaches: HX::UserData::ParseDevice HX::UserData::ParseStateList
#include <json-c/json.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPDevice.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LZO.h"
#include "UserData/UserData.h"
#include "UserData/tests/EngineOnUserData.h"
#include "fuzz_root.h"

namespace
{
const char kFile[] = "/etc/vesk/user_data.json.lzo";

// Longer texts only slow the fuzzer down; the size limits have tests of their own.
constexpr size_t kMaxInput = 256 * 1024;

HX::JobHandler_Hubrix* g_pEngine = nullptr;

// The engine is deleted at exit, when its alarm threads still wait. Their timed waits use a
// registry that lives in a function-local static of KolderLock, destroyed at exit in the reverse
// order of its making: one wait here, before the engine exists, makes it first so it goes last.
void MakeWaitRegistry()
{
    pthread_cond_t cond;
    pthread_cond_init(&cond, nullptr);
    {
        kolder_pthread_mutex_t mutex("fuzz", false);
        mutex.Init(nullptr, &cond);
        KolderLock lock(&mutex);
        timespec past{1, 0};
        lock.TimedCondWait(past);
    }
    pthread_cond_destroy(&cond);
}

void StopEngine()
{
    delete g_pEngine;
    g_pEngine = nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzRoot::Make("userdata");
    std::filesystem::create_directories(KolderRoot::Path("/tmp"));
    // The engine's teardown starts the shutdown watchdog unless one runs; this process is not
    // shutting down, so it counts as having one.
    g_WatchDogFlag = true;
    MakeWaitRegistry();
    g_pEngine = new HX::JobHandler_Hubrix(false);
    g_pEngine->m_pAlarmManager->m_bRunning = false;
    g_pEngine->m_pAlarmManager2->m_bRunning = false;
    atexit(StopEngine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize == 0 || iSize > kMaxInput)
        return -1;
    // The loader reads the decoded text as a C string. A text the tokener does not read as an
    // object makes it wait a second before the next backup (the wait is the start-up's, not a
    // parser's), so only objects are loaded; json-c's own parser is not what is tested here.
    const std::string sText(reinterpret_cast<const char*>(pData), iSize);
    json_tokener_error err = json_tokener_success;
    json_object* pProbe = json_tokener_parse_verbose(sText.c_str(), &err);
    const bool bObject = pProbe && json_object_is_type(pProbe, json_type_object);
    json_object_put(pProbe);
    if (!bObject)
        return -1;

    unsigned long iPacked = 0;
    unsigned char* pPacked =
        LZO::Compress(reinterpret_cast<unsigned char*>(const_cast<char*>(sText.data())), iSize, &iPacked);
    if (!pPacked)
        abort();
    const bool bPut = FuzzRoot::PutFile(kFile, pPacked, iPacked);
    free(pPacked);
    if (!bPut)
        abort();
    // Backups written after the previous input are not this input's concern.
    for (int i = 1; i <= 5; ++i)
        unlink(KolderRoot::Path(std::string(kFile) + "." + std::to_string(i)).c_str());

    HX::JobHandler_Hubrix* pEngine = g_pEngine;
    HX::UserData* pUserData = pEngine->m_pUserData = new HX::UserData(pEngine);
    if (pUserData->Load())
    {
        KolderLock lock(pUserData->MutexVariable(), __FILE__, __LINE__);
        for (int i = 0; i < pUserData->m_hxc_Device_Basic.m_iCount; ++i)
        {
            auto* pDevice = static_cast<HX::Device_Basic*>(pUserData->m_hxc_Device_Basic.m_pPointers[i]);
            if (pDevice)
                pUserData->ParseStateList(pDevice, pDevice->m_pJson_States);
        }
    }
    // As the engine's teardown: queued writes, then a dirty document at once.
    pEngine->WritePendingUserData();
    pUserData->CommitToDatabase(true, true);
    // Forgets the alarms the load queued (a write record is released with its alarm).
    hxtest::DropPendingAlarms(pEngine->m_pAlarmManager);
    hxtest::DropPendingAlarms(pEngine->m_pAlarmManager2);
    delete pUserData;
    pEngine->m_pUserData = nullptr;
    {
        KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        for (int i = 0; i < pEngine->m_hxc_UPnPDevice.m_iCount; ++i)
            delete static_cast<HX::UPnPDevice*>(pEngine->m_hxc_UPnPDevice.m_pPointers[i]);
        pEngine->m_hxc_UPnPDevice.Free(false);
    }
    if (pEngine->m_bQuit)
        pEngine->m_bQuit_set(false, "fuzz_userdata next input");
    g_bDidAReload = false;
    return 0;
}
