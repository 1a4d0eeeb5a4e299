#include "CyphreStorage.h"

#include "LoggerWrapper.h"

namespace HX
{
CyphreStorage::CyphreStorage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration)
    : Storage(pHost, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader, iDuration)
{
}

CyphreStorage::~CyphreStorage() = default;

void CyphreStorage::Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>& listHeaders,
                          const storage::CXCEData& cxce)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "CyphreStorage::Start %p", static_cast<void*>(this));
    m_eStorageState_set(Started);
    if (pData && iLength)
    {
        Run(false, pData, iLength);
        return;
    }
    pLog->Write(22, "CyphreStorage::Start - Starting chunked upload to cyphre");
    storage::InputData_s job = MakeJob(nullptr, 0);
    job.headers.assign(listHeaders.begin(), listHeaders.end());
    job.cxce = cxce;
    m_CyphreAdapter.setInputData(job);
    // A start that fails shows as an empty result after Finish.
    m_CyphreAdapter.Start();
}

bool CyphreStorage::SendData(const unsigned char* pData, uint32_t iLength, bool)
{
    return m_CyphreAdapter.SendData(pData, iLength);
}

bool CyphreStorage::Finish()
{
    m_CyphreAdapter.Finish();
    // After a whole-buffer upload the member adapter was never started: its empty result leaves
    // those of Run in place.
    TakeResult(m_CyphreAdapter.getOutputData(), true);
    return true;
}

void CyphreStorage::Stop()
{
    m_eStorageState_set(Stopped);
}

void CyphreStorage::Run(bool, const unsigned char* pData, uint32_t iLength)
{
    const storage::InputData_s job = MakeJob(pData, iLength);
    storage::CyphreStorageBLAdapter adapter;
    adapter.setInputData(job);
    StoreWhole(adapter, job);
}
}  // namespace HX
