// Making a parent's children match the list its owner describes.
#include "Devices/Child_Devices.h"

#include <string>
#include <vector>

#include "Devices/Child_Device.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char* OrNull(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}


// True when pDevice is pTop or lies below it. Bounded by the device count, so a looping chain ends.
bool IsWithin(Device_Basic* pDevice, Device_Basic* pTop, int iMaxSteps)
{
    for (int i = 0; pDevice && i <= iMaxSteps; ++i, pDevice = pDevice->m_pDevice_Basic_Parent)
    {
        if (pDevice == pTop)
            return true;
    }
    return false;
}
}  // namespace

Child_Devices::Child_Devices(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pParent)
    : m_pJobHandler_Hubrix(pJobHandler_Hubrix),
      m_pDevice_Basic_Parent(pParent),
      m_hxc_Child_Device(pJobHandler_Hubrix ? &pJobHandler_Hubrix->m_mutexVariable : nullptr, false, 5)
{
}

Child_Devices::~Child_Devices()
{
    for (int i = 0; i < m_hxc_Child_Device.m_iCount; ++i)
        delete static_cast<Child_Device*>(m_hxc_Child_Device.m_pPointers[i]);
    m_hxc_Child_Device.Free(false);
}

Child_Device* Child_Devices::AddChild(const char* sParentID, const char* sID, const char* sDescription,
                                      const char* sFourth, const char* sDeviceType, const char* sDeviceFile,
                                      const char* sJsonFile, const char* sImplFile, const char* sParameters, int iPnp,
                                      bool bEmbedded, bool bInvisible)
{
    HX::LoggerWrapper::GetInstance()->Write(
        11,
        "Child_Devices::AddChild id %s parent id %s pnp:%d embed:%d invis:%d device type %s parent device: %d "
        "devfile:%s desc:%s parms: %s",
        StringUtils::Text(sID).c_str(), StringUtils::Text(sParentID).c_str(), iPnp, int(bEmbedded), int(bInvisible), StringUtils::Text(sDeviceType).c_str(),
        m_pDevice_Basic_Parent ? m_pDevice_Basic_Parent->m_iDevice_Num : 0, StringUtils::Text(sDeviceFile).c_str(),
        StringUtils::Text(sDescription).c_str(), StringUtils::Text(sParameters).c_str());
    auto* pChild = new Child_Device;
    pChild->m_sParentID = StringUtils::Text(sParentID);
    pChild->m_sID = StringUtils::Text(sID);
    pChild->m_sDescription = StringUtils::Text(sDescription);
    pChild->m_sFourth = StringUtils::Text(sFourth);
    pChild->m_sDeviceType = StringUtils::Text(sDeviceType);
    pChild->m_sDeviceFile = StringUtils::Text(sDeviceFile);
    pChild->m_sJsonFile = StringUtils::Text(sJsonFile);
    pChild->m_sImplFile = StringUtils::Text(sImplFile);
    pChild->m_sParameters = StringUtils::Text(sParameters);
    pChild->m_iPnp = iPnp;
    pChild->m_bEmbedded = bEmbedded;
    pChild->m_bInvisible = bInvisible;
    if (m_hxc_Child_Device.Assign(pChild, -1, nullptr, false, 0) < 0)
    {
        delete pChild;
        return nullptr;
    }
    return pChild;
}

bool Child_Devices::Synchronize(bool bReload)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (!pUserData || !m_pDevice_Basic_Parent)
        return false;
    int iCreated = 0, iRemoved = 0;
    bool bChanged = false;
    {
        // Deleting a child takes the central handler's job mutex, which comes before "Variable".
        KolderLock lockJobs(&m_pJobHandler_Hubrix->m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lock(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        hxc& devices = pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            if (auto* p = static_cast<Device_Basic*>(devices.m_pPointers[i]))
                p->m_bSyncMark = false;
        }
        m_pDevice_Basic_Parent->m_bSyncMark = true;
        m_setWalked.clear();

        pLog->Write(11, "Child_Devices::Synchronize %d devices parent %d", m_hxc_Child_Device.m_iCount,
                    m_pDevice_Basic_Parent->m_iDevice_Num);
        for (int i = 0; i < m_hxc_Child_Device.m_iCount; ++i)
        {
            auto* pChild = static_cast<Child_Device*>(m_hxc_Child_Device.m_pPointers[i]);
            if (!pChild || !pChild->m_sParentID.empty())
                continue;
            Device_Basic* pDevice = ProcessChildDevice(nullptr, pChild, iCreated, iRemoved, bChanged);
            pLog->Write(11, "Child_Devices::Synchronize child %d current %d id %s parent %d",
                        pDevice ? pDevice->m_iDevice_Num : -1, int(pChild->m_bProcessed), pChild->m_sID.c_str(),
                        m_pDevice_Basic_Parent->m_iDevice_Num);
        }

        // Whatever lies below the parent and was neither kept nor made is no longer described.
        std::vector<Device_Basic*> vectDevices;
        for (int i = 0; i < devices.m_iCount; ++i)
        {
            if (auto* p = static_cast<Device_Basic*>(devices.m_pPointers[i]))
                vectDevices.push_back(p);
        }
        for (Device_Basic* pDevice : vectDevices)
        {
            if (pDevice->m_bSyncMark || pDevice->m_bDeleted || pDevice->m_bNoChildSync ||
                !IsWithin(pDevice, m_pDevice_Basic_Parent, int(vectDevices.size())))
                continue;
            pLog->Write(9, "Child_Devices::Synchronize removing %d from parent %d", pDevice->m_iDevice_Num,
                        m_pDevice_Basic_Parent->m_iDevice_Num);
            pDevice->Delete(false);
            ++iRemoved;
        }
        pLog->Write(11, "Child_Devices::Synchronize parent: %d %d new and %d removed devices",
                    m_pDevice_Basic_Parent->m_iDevice_Num, iCreated, iRemoved);
    }

    if (iCreated == 0 && iRemoved == 0 && !bChanged)
        return false;
    // The controller's stored backup no longer matches the network's devices.
    ZWave* pZWave = m_pJobHandler_Hubrix->m_pZWave;
    if (pZWave && pZWave->HasManager() && pZWave->m_pDevice_Hubrix && pZWave->m_pDevice_Hubrix->m_pDevice_Basic)
        pZWave->m_pDevice_Hubrix->m_pDevice_Basic->SetVariable(kZWaveNetwork,
                                                               "LastDongleBackup", "");
    pUserData->m_iZWave_Heal_set(int(KolderClock::Now()));
    if (bReload)
    {
        pUserData->DataVersion_Static_Changed();
        pUserData->CommitToDatabase(false, true);
        m_pJobHandler_Hubrix->Reload(bChanged ? "ChildDevices_Change" : "ChildDevices", false);
    }
    return true;
}

Device_Basic* Child_Devices::ProcessChildDevice(Child_Device* pParent, Child_Device* pChild, int& iCreated,
                                                int& iRemoved, bool& bChanged)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    if (!m_setWalked.insert(pChild).second)
        return pChild->m_pDevice_Basic;
    UserData* pUserData = m_pJobHandler_Hubrix->m_pUserData;
    Device_Basic* pUnder = pParent && pParent->m_pDevice_Basic ? pParent->m_pDevice_Basic : m_pDevice_Basic_Parent;
    Device_Basic* pDevice = pUnder->m_hxc_Device_Basic_children_ByID(pChild->m_sID);

    if (pDevice)
    {
        const bool bTypeOk = pChild->m_sDeviceType.empty() || pChild->m_sDeviceType == pDevice->m_sDeviceType;
        const bool bFileOk = pChild->m_sDeviceFile.empty() || pChild->m_sDeviceFile == pDevice->m_sUpnpDevFilename;
        if (bTypeOk && bFileOk && pChild->m_bEmbedded == pDevice->m_bEmbedded)
        {
            if (!pChild->m_sJsonFile.empty() && pChild->m_sJsonFile != pDevice->m_sDevJsonFilename)
            {
                pLog->Write(11, "Child_Devices::ProcessChildDevice json %d o:%s!=n:%s", pDevice->m_iDevice_Num,
                            pDevice->m_sDevJsonFilename.c_str(), pChild->m_sJsonFile.c_str());
                pDevice->m_sDevJsonFilename_set(pChild->m_sJsonFile, true);
                // The category follows from the new files at the next start.
                pDevice->m_iCategory_Num_set(CATEGORY_NONE, true);
                bChanged = true;
            }
            if (!pChild->m_sImplFile.empty() && pChild->m_sImplFile != pDevice->m_sUpnpImplFilename)
            {
                pLog->Write(11, "Child_Devices::ProcessChildDevice device %d o:%s!=n:%s", pDevice->m_iDevice_Num,
                            pDevice->m_sUpnpImplFilename.c_str(), pChild->m_sImplFile.c_str());
                pDevice->m_sUpnpImplFilename_set(pChild->m_sImplFile, true);
                bChanged = true;
            }
            pChild->m_bProcessed = true;
        }
        else
        {
            Device_Basic* pTop = pDevice->m_pDevice_Basic_TopMost();
            pLog->Write(9,
                        "Child_Devices::ProcessChildDevice deleting device %d id %s room %d desc %s under %d topmost "
                        "parent %d because type o:%s!=n:%s or file o:%s!=n:%s embedded o:%d!=n:%d ok:%d/%d",
                        pDevice->m_iDevice_Num, pChild->m_sID.c_str(), pDevice->m_iRoom_Num,
                        pDevice->m_sDescription.c_str(), pUnder->m_iDevice_Num, pTop ? pTop->m_iDevice_Num : 0,
                        pDevice->m_sDeviceType.c_str(), pChild->m_sDeviceType.c_str(),
                        pDevice->m_sUpnpDevFilename.c_str(), pChild->m_sDeviceFile.c_str(), int(pDevice->m_bEmbedded),
                        int(pChild->m_bEmbedded), int(bTypeOk), int(bFileOk));
            // The re-created device stays where the old one was, under the name a user gave it.
            pChild->m_iRoom_Num = pDevice->m_iRoom_Num;
            if (!pDevice->m_sDescription.empty() && pDevice->m_sDescription[0] != '_')
                pChild->m_sDescription = pDevice->m_sDescription;
            pDevice->Delete(false);
            ++iRemoved;
            pDevice = nullptr;
        }
    }

    if (pDevice)
    {
        if (!pChild->m_sParameters.empty())
            pDevice->SetVariables(pChild->m_sParameters.c_str(), false, pChild->m_iPnp != 0);
        if (!pChild->m_sDescription.empty() &&
            (pDevice->m_sDescription.empty() || pDevice->m_sDescription[0] == '_'))
            pDevice->m_sDescription_set(pChild->m_sDescription, true);
        if (!pChild->m_sDeviceFile.empty())
            pDevice->m_sUpnpDevFilename_set(pChild->m_sDeviceFile, true);
        if (!pChild->m_sJsonFile.empty())
            pDevice->m_sDevJsonFilename_set(pChild->m_sJsonFile, true);
        if (!pChild->m_sImplFile.empty())
            pDevice->m_sUpnpImplFilename_set(pChild->m_sImplFile, true);
        if (pChild->m_iPnp == 0 && pDevice->m_iPnpID != 0)
            pDevice->m_iPnpID_set(0, true);
    }
    else
    {
        ++iCreated;
        pDevice = pUserData->CreateDevice(OrNull(pChild->m_sDeviceType), OrNull(pChild->m_sID),
                                          OrNull(pChild->m_sDescription), OrNull(pChild->m_sDeviceFile),
                                          OrNull(pChild->m_sJsonFile), OrNull(pChild->m_sImplFile), nullptr, nullptr,
                                          pUnder->m_iDevice_Num, pChild->m_iRoom_Num, 0,
                                          OrNull(pChild->m_sParameters), pChild->m_iPnp);
        if (!pDevice)
            return nullptr;
        Device_Basic* pTop = pDevice->m_pDevice_Basic_TopMost();
        pLog->Write(9, "Child_Devices::ProcessChildDevice created device %d id %s under %d topmost parent %d",
                    pDevice->m_iDevice_Num, pChild->m_sID.c_str(), pUnder->m_iDevice_Num, pTop ? pTop->m_iDevice_Num : 0);
    }

    pChild->m_pDevice_Basic = pDevice;
    pDevice->m_bSyncMark = true;
    if (pChild->m_bEmbedded && !pDevice->m_bEmbedded)
    {
        pDevice->m_bEmbedded = true;
        pUserData->SetDeviceAttributeInDB(pDevice, "embedded", "1");
    }
    if (pChild->m_bInvisible && !pDevice->m_bInvisible)
    {
        pDevice->m_bInvisible = true;
        pUserData->SetDeviceAttributeInDB(pDevice, "invisible", "1");
    }
    for (const Child_Variable& variable : pChild->m_vectChild_Variable)
        pDevice->SetVariable(variable.m_sServiceId.c_str(), variable.m_sVariable.c_str(), variable.m_sValue.c_str());

    for (int i = 0; i < m_hxc_Child_Device.m_iCount; ++i)
    {
        auto* pGrandChild = static_cast<Child_Device*>(m_hxc_Child_Device.m_pPointers[i]);
        if (!pGrandChild || pGrandChild == pChild || pGrandChild->m_sParentID != pChild->m_sID)
            continue;
        Device_Basic* pSub = ProcessChildDevice(pChild, pGrandChild, iCreated, iRemoved, bChanged);
        pLog->Write(11, "Child_Devices::ProcessChildDevice embedded child %d current %d id %s",
                    pSub ? pSub->m_iDevice_Num : -1, int(pGrandChild->m_bProcessed), pGrandChild->m_sID.c_str());
    }
    return pDevice;
}
}  // namespace HX
