// HX::ZWaveJobHandler: the module's own memory (single bytes, the home id, the 4.52 conversion) and
// the repair of Z-Wave device data that older builds left behind.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// Where the module keeps its home id: the first byte read when searching for it, and how many.
const int kHomeIDSearchStart = 0x1900;
const int kHomeIDSearchLength = 48;

// Sends one frame on the link and waits for its answers; true when the link reports success.
bool SendNow(ZWaveSerial* pLink, ZWaveFrame* pFrame)
{
    return pLink && pLink->Send(pFrame) == ZWaveSerial::sr_OK;
}

// The command classes after the first "|" of a "Capabilities" text (decimal, comma-separated);
// bHasBar tells whether there was a "|" at all.
std::vector<int> CapabilityClasses(const char* sCapabilities, bool& bHasBar)
{
    std::vector<int> vect;
    const char* pBar = sCapabilities ? strchr(sCapabilities, '|') : nullptr;
    bHasBar = pBar != nullptr;
    if (!pBar)
        return vect;
    std::vector<std::string> items;
    StringUtils::Tokenize(pBar + 1, ",", items);
    for (const std::string& s : items)
        vect.push_back(atoi(s.c_str()));
    return vect;
}

bool Contains(const std::vector<int>& vect, int i)
{
    for (int j : vect)
        if (j == i)
            return true;
    return false;
}

bool IsNetworkDevice(Device_Basic* pDevice)
{
    return pDevice && pDevice->m_sDeviceType == kZWaveNetworkType;
}

// Clears a ZWaveDevice1 variable; true only when it held a value. A variable that is missing or
// empty already is left alone and is no change: a fix-up that counted it would ask for its restart
// at every start.
bool ClearVariable(Device_Basic* pDevice, const char* sVariable)
{
    const char* sValue = pDevice->GetVariable(kZWaveDevice, sVariable, false);
    if (!sValue || !*sValue)
        return false;
    pDevice->SetVariable(kZWaveDevice, sVariable, nullptr);
    return true;
}
}  // namespace

bool ZWaveJobHandler::PutByte(int iAddress, uint8_t cValue)
{
    for (int iFailures = 0; iFailures < 3; ++iFailures)
    {
        ZW_MemoryPutByte frame(this, "putbyte", uint16_t(iAddress), cValue);
        if (SendNow(m_pZWaveSerial, &frame))
            return true;
        LoggerWrapper::GetInstance()->Write(1, "ZWaveJobHandler::PutByte 0x%x=0x%x failures %d", iAddress, cValue,
                                            iFailures);
    }
    return false;
}

bool ZWaveJobHandler::ChangeHouseID(uint32_t iHomeID)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_pZWave && m_pZWave->m_b500Series)
    {
        pLog->Write(2, "ZWaveJobHandler::ChangeHouseID not supported on kr740");
        return true;
    }
    pLog->Write(2, "ZWaveJobHandler::ChangeHouseID changing to 0x%x", iHomeID);

    int iAddress = 0;
    const int iMajor = m_pVersionReply ? m_pVersionReply->m_iMajorVersion : 0;
    const int iMinor = m_pVersionReply ? m_pVersionReply->m_iMinorVersion : 0;
    if (iMajor == 2 && iMinor == 78)
        iAddress = 0x1908;
    else if (iMajor == 3 && iMinor == 20)
        iAddress = 0x1408;
    else
    {
        // Other firmware keeps the id somewhere in this block: find the current one there.
        uint8_t acMemory[kHomeIDSearchLength];
        for (int i = 0; i < kHomeIDSearchLength; ++i)
        {
            ZW_MemoryGetByte frame(this, "get", uint16_t(kHomeIDSearchStart + i));
            // Only a response of exactly one byte is a memory byte.
            if (!SendNow(m_pZWaveSerial, &frame) || !frame.m_pRes || !frame.m_pRes->m_pData ||
                frame.m_pRes->m_iDataLen != 1)
            {
                pLog->Write(1, "ZWaveJobHandler::ChangeHouseID failed to get house id");
                return false;
            }
            acMemory[i] = frame.m_pRes->m_pData[0];
        }
        uint32_t iFound = 0;
        for (int p = 0; p + 4 <= kHomeIDSearchLength && !iAddress; ++p)
        {
            iFound = (uint32_t(acMemory[p]) << 24) | (uint32_t(acMemory[p + 1]) << 16) |
                     (uint32_t(acMemory[p + 2]) << 8) | acMemory[p + 3];
            if (iFound == m_iHomeID)
                iAddress = kHomeIDSearchStart + p;
        }
        if (!iAddress)
        {
            pLog->Write(1, "ZWaveJobHandler::ChangeHouseID existing id in dongle 0x%x doesn't match API: 0x%x address 0x%x",
                        iFound, m_iHomeID, 0);
            return false;
        }
    }

    pLog->Write(24, "ZWaveJobHandler::ChangeHouseID from 0x%x to 0x%x at address 0x%x", m_iHomeID, iHomeID, iAddress);
    for (int i = 0; i < 4; ++i)
    {
        ZW_MemoryPutByte frame(this, "put", uint16_t(iAddress + i), uint8_t(iHomeID >> (24 - 8 * i)));
        if (!SendNow(m_pZWaveSerial, &frame))
        {
            pLog->Write(1, "ZWaveJobHandler::ChangeHouseID failed to update house id");
            return false;
        }
    }
    // The module reports the new id after its next reset; m_iHomeID follows then.
    return true;
}

bool ZWaveJobHandler::Convert502sp3_to_452()
{
    struct Write
    {
        int iAddress;
        uint8_t cValue;
    };
    std::vector<Write> vectWrites = {{0x14F8, 0x93}, {0x33C9, 0x00}, {0x3968, 0x00}, {0x3A8B, 0x28}};
    for (int iAddress = 0x3B00; iAddress <= 0x3B08; ++iAddress)
        vectWrites.push_back({iAddress, 0x00});
    bool bOK = true;
    for (const Write& w : vectWrites)
        if (!PutByte(w.iAddress, w.cValue))
        {
            bOK = false;
            break;
        }

    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(1, bOK ? "ZWaveJobHandler::Convert502sp3_to_452 success" : "ZWaveJobHandler::Convert502sp3_to_452 failed");
    NetworkHost* pEngine = m_pZWave ? m_pZWave->m_pJobHandler : nullptr;
    if (pEngine)
    {
        const char* sTag = System_Message::InternTag("452");
        // A failure stays a whole day: whoever looks next must see it.
        pEngine->AddMessage(new System_Message(2,
                                               bOK ? "SUCCESS! You have upgraded to Z-Wave version 4.52"
                                                   : "IMPORTANT: 4.52 MIGRATION FAILED. CONTACT TECH SUPPORT",
                                               bOK ? 300 : 86400, sTag),
                            sTag);
    }
    return bOK;
}

bool ZWaveJobHandler::VersionFixup()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "ZWaveJobHandler::VersionFixup starting");
    NetworkHost* pEngine = m_pZWave ? m_pZWave->m_pJobHandler : nullptr;
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    if (!pUserData)
        return false;

    // The devices are taken under "Variable"; a deletion takes the engine's locks itself.
    std::vector<Device_Basic*> vectDevices;
    {
        KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
        for (int i = 0; i < pUserData->m_hxc_Device_Basic.m_iCount; ++i)
            if (auto* pDevice = static_cast<Device_Basic*>(pUserData->m_hxc_Device_Basic.m_pPointers[i]))
                if (!pDevice->m_bDeleted)
                    vectDevices.push_back(pDevice);
    }

    bool bChanged = false;
    for (Device_Basic* pDevice : vectDevices)
    {
        if (!IsNetworkDevice(pDevice->m_pDevice_Basic_Parent))
            continue;
        const int iDevice = pDevice->m_iDevice_Num;
        const char* sNoChildren = pDevice->GetVariable(kZWaveDevice, "NoChildren", true);
        if (sNoChildren && *sNoChildren)
        {
            pLog->Write(35, "ZWaveJobHandler::VersionFixup device %d has NoChildren", iDevice);
            for (const char* sVariable : {"SensorBiType", "SensorMlType", "MultiChCapabilities", "MultiChEndpoint"})
                pDevice->SetVariable(kZWaveDevice, sVariable, nullptr);
            continue;
        }
        pLog->Write(35, "ZWaveJobHandler::VersionFixup device %d does not have NoChildren", iDevice);
        bool bHasBar = false;
        const std::vector<int> vectClasses =
            CapabilityClasses(pDevice->GetVariable(kZWaveDevice, "Capabilities", true), bHasBar);
        if (!bHasBar)
            continue;
        const bool bBinary = Contains(vectClasses, 48), bMultilevel = Contains(vectClasses, 49),
                   bMultiChannel = Contains(vectClasses, 96);
        pLog->Write(35, "ZWaveJobHandler::VersionFixup device %d  binary %d multilevel %d multichannel %d", iDevice,
                    int(bBinary), int(bMultilevel), int(bMultiChannel));
        if (!bBinary && ClearVariable(pDevice, "SensorBiType"))
            bChanged = true;
        if (!bMultilevel && ClearVariable(pDevice, "SensorMlType"))
            bChanged = true;
        if (bMultiChannel)
        {
            pLog->Write(35, "ZWaveJobHandler::VersionFixup device %d fixing multichannel capabilities", iDevice);
            pLog->Write(35, "ZWaveJobHandler::VersionFixup device %d maxEndpoints %d", iDevice,
                        GetVariable_int(kZWaveDevice, "MultiChMaxEndpoints", 0));
        }
        else
        {
            // Both go; either one that held a value is a change.
            const bool bCapabilities = ClearVariable(pDevice, "MultiChCapabilities");
            if (ClearVariable(pDevice, "MultiChEndpoint") || bCapabilities)
                bChanged = true;
        }
    }

    pLog->Write(35, "ZWaveJobHandler::VersionFixup Checking child devices");
    for (Device_Basic* pDevice : vectDevices)
    {
        Device_Basic* pParent = pDevice->m_pDevice_Basic_Parent;
        if (!pParent || !IsNetworkDevice(pParent->m_pDevice_Basic_Parent) || pDevice->m_bDeleted)
            continue;
        const char cKind = pDevice->m_sID.empty() ? 0 : pDevice->m_sID[0];
        if (cKind != 'b' && cKind != 'm' && cKind != 'e')
            continue;
        const int iDevice = pDevice->m_iDevice_Num;
        pLog->Write(35, "ZWaveJobHandler::VersionFixup device %d id %s", iDevice, pDevice->m_sID.c_str());
        const int iNoChildren = pParent->GetVariable_int(kZWaveDevice, "NoChildren", 0);
        pLog->Write(35, "ZWaveJobHandler::VersionFixup device %d no children %d", iDevice, iNoChildren);
        if (iNoChildren == 1)
        {
            pLog->Write(2, "ZWaveJobHandler::VersionFixup device %d is a ghost sensor, parent %d shouldn't have children",
                        iDevice, pParent->m_iDevice_Num);
            pDevice->Delete(false);
            bChanged = true;
            continue;
        }
        bool bValid = true;
        if (cKind != 'e')
            bValid = ZWaveNode::IsValidSensorType(pParent->GetVariable(kZWaveDevice, "SupportedMRTypes", true),
                                                  atoi(pDevice->m_sID.c_str() + 1), cKind == 'b' ? 0x30 : 0x31);
        pLog->Write(35, "ZWaveJobHandler::VersionFixup device %d valid sensor %d", iDevice, int(bValid));
        bool bHasBar = false;
        const std::vector<int> vectClasses =
            CapabilityClasses(pParent->GetVariable(kZWaveDevice, "Capabilities", true), bHasBar);
        const int iClass = cKind == 'b' ? 48 : cKind == 'm' ? 49 : 96;
        if (bValid && (!bHasBar || Contains(vectClasses, iClass)))
            continue;
        pLog->Write(2, "ZWaveJobHandler::VersionFixup device %d is an invalid %s", iDevice,
                    cKind == 'b'   ? "binary sensor"
                    : cKind == 'm' ? "multilevel sensor"
                                   : "multichannel endpoint");
        pDevice->Delete(false);
        bChanged = true;
    }

    pLog->Write(35, "ZWaveJobHandler::VersionFixup finishing return %d", int(bChanged));
    if (bChanged)
        pUserData->CommitToDatabase(false, true);
    return bChanged;
}
}  // namespace HX
