#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"
#include "UserData/UserData.h"

namespace
{
const char kCameraDeviceType[] = "urn:schemas-upnp-org:device:DigitalSecurityCamera:1";
const int kCameraCategory = 6;
}  // namespace

namespace HX
{
Generic_IP_Camera_Manager::Generic_IP_Camera_Manager(JobHandler_Hubrix* pJobHandler) : m_pJobHandler(pJobHandler) {}

Generic_IP_Camera_Manager::~Generic_IP_Camera_Manager()
{
    for (auto& entry : m_mapIPCamera)
        delete entry.second;
}

IPCamera* Generic_IP_Camera_Manager::m_mapIPCamera_Find(int iDevice_Num)
{
    auto it = m_mapIPCamera.find(iDevice_Num);
    return it == m_mapIPCamera.end() ? nullptr : it->second;
}

bool Generic_IP_Camera_Manager::Start()
{
    UserData* pUserData = m_pJobHandler ? m_pJobHandler->m_pUserData : nullptr;
    if (!pUserData)
        return true;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, __FILE__, __LINE__);
        hxc& devices = pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            if (!pDevice ||
                (pDevice->m_sDeviceType != kCameraDeviceType && pDevice->m_iCategory_Num != kCameraCategory))
                continue;
            IPCamera*& pCamera = m_mapIPCamera[pDevice->m_iDevice_Num];
            delete pCamera;
            pCamera = new IPCamera(this, pDevice);
        }
    }
    HX_NOT_BUILT("Generic_IP_Camera_Manager::Start device files, related lights and sensors, archive timers");
    return true;
}

void Generic_IP_Camera_Manager::AlarmCallback(int iType, void* pData)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::AlarmCallback");
}

void Generic_IP_Camera_Manager::Reload()
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::Reload");
}

void Generic_IP_Camera_Manager::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::HandleActionRequest");
}

void Generic_IP_Camera_Manager::RemovingRingBuffer(RingBuffer* pRingBuffer)
{
    KolderLock lock(&m_pJobHandler->m_mutexVariable, __FILE__, __LINE__);
    m_listRemovingRingBuffer.push_back(pRingBuffer);
    LoggerWrapper::GetInstance()->Write(22, "Generic_IP_Camera_Manager::RemovingRingBuffer %p size:%d total:%d",
                                        static_cast<void*>(pRingBuffer), pRingBuffer->m_iSize, m_iTotalSize);
}

void Generic_IP_Camera_Manager::RemovedRingBuffer(RingBuffer* pRingBuffer)
{
    KolderLock lock(&m_pJobHandler->m_mutexVariable, __FILE__, __LINE__);
    m_listRemovingRingBuffer.remove(pRingBuffer);
    LoggerWrapper::GetInstance()->Write(22, "Generic_IP_Camera_Manager::RemovedRingBuffer %p size:%d total:%d",
                                        static_cast<void*>(pRingBuffer), pRingBuffer->m_iSize, m_iTotalSize);
}
}  // namespace HX
