#include "ZWave/Jobs/ZWJob_Initialize.h"

#include <list>

#include "FileUtils.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
const uint8_t ZWJob_Initialize::m_cCommandClassesSupported[22] = {
    0x5E, 0x86, 0x72, 0x5A, 0x59, 0x85, 0x73, 0x56, 0x21, 0x98, 0x22,
    0x8F, 0x8A, 0x8B, 0x2B, 0xEF, 0x60, 0x84, 0x81, 0x7A, 0x8E, 0x00};
const uint8_t ZWJob_Initialize::m_cCommandClassesSupportedVer[22] = {
    2, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 2, 1, 2, 3, 0};

ZWJob_Initialize::ZWJob_Initialize(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName)
    : ZWJob_GenericSendFrame(nullptr, nullptr, nullptr, false, false, false, pZWaveJobHandler, sName, "INIT",
                             NetworkDeviceOf(pZWaveJobHandler))
{
    ZWaveJobHandler* h = pZWaveJobHandler;
    m_listZWaveFrame.push_back(new ZW_AddNodeToNetwork(h, "add_can", 0x05, 0x00, false));
    m_listZWaveFrame.push_back(m_pVersion = new ZW_Version(h, "in_v"));
    m_listZWaveFrame.push_back(m_pMemoryGetID = new ZW_MemoryGetID(h, "in_mgi"));
    m_listZWaveFrame.push_back(m_pGetSUCNodeID = new ZW_GetSUCNodeID(h, "in_gsn"));
    m_listZWaveFrame.push_back(m_pCapabilities = new ZW_GetControllerCapabilities(h, "in_gcc"));
    m_listZWaveFrame.push_back(m_pNodeInfo = new ZW_Get_Application_Node_Info(h, "dl_ani", 0x03, 0x02, 0x07, 21,
                                                                              m_cCommandClassesSupported));
    m_listZWaveFrame.push_back(m_pGetInitData = new ZW_Get_Init_Data(h, "gn_id"));
    if (h && h->m_pZWave && h->m_pZWave->m_b500Series)
        m_listZWaveFrame.push_back(new ZW_PowerLevelSet(h, "pls_init", 0x00));
    if (h && !h->m_bUse45 && h->m_iRegion != 5 && h->m_iRegion != 6 && h->m_iRegion != 7)
        m_listZWaveFrame.push_back(new ZW_EnableSUC(h, "reset_sis1", 0x01, 0x01));
    m_itCurrentFrame = m_listZWaveFrame.begin();
    m_cPriority_set(ZWAVE_PRIORITY_CONTROLLER);
}

ZWJob_Initialize::~ZWJob_Initialize() {}

std::string ZWJob_Initialize::VersionLine(ZWaveJobHandler* h)
{
    const ZW_Version* pV = h->m_pVersionReply;
    return StringUtils::Format("%d.%d-l%d_r%d_h%lx_n%d_s%d_is%d_o%d_si%d_rp%d_su%d_pr%d", pV ? pV->m_iMajorVersion : 0,
                               pV ? pV->m_iMinorVersion : 0, pV ? int(pV->m_cLibraryType) : 0, h->m_iRole,
                               static_cast<unsigned long>(h->m_iHomeID), int(h->m_cNodeID), int(h->m_cSUCNodeID),
                               int(h->m_bCapSecondary), int(h->m_bCapOtherNetwork), int(h->m_bCapSISPresent),
                               int(h->m_bCapRealPrimary), int(h->m_bCapSUC), 0);
}

void ZWJob_Initialize::JobDone()
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h)
        return;
    Logger* pLog = LoggerWrapper::GetInstance();

    // Each answer is read only from a frame that is done and got it.
    auto* pVersion = m_pVersion->m_bDone ? dynamic_cast<ZW_Version*>(m_pVersion->m_pRes) : nullptr;
    if (pVersion)
    {
        delete h->m_pVersionReply;
        h->m_pVersionReply = pVersion;
        m_pVersion->m_pRes = nullptr;
    }
    if (h->m_pZWave)
        h->m_pZWave->m_bInitialized = true;
    if (auto* pId = m_pMemoryGetID->m_bDone ? dynamic_cast<ZW_MemoryGetID*>(m_pMemoryGetID->m_pRes) : nullptr)
    {
        h->m_iHomeID = pId->m_iHomeID;
        h->m_cNodeID = pId->m_cNodeID;
    }
    if (auto* pSuc = m_pGetSUCNodeID->m_bDone ? dynamic_cast<ZW_GetSUCNodeID*>(m_pGetSUCNodeID->m_pRes) : nullptr)
        h->m_cSUCNodeID = pSuc->m_cSUCNodeID;
    if (auto* pCap = m_pCapabilities->m_bDone ? dynamic_cast<ZW_GetControllerCapabilities*>(m_pCapabilities->m_pRes)
                                               : nullptr)
    {
        h->m_bCapSecondary = pCap->m_cCapabilities & 0x01;
        h->m_bCapOtherNetwork = pCap->m_cCapabilities & 0x02;
        h->m_bCapSISPresent = pCap->m_cCapabilities & 0x04;
        h->m_bCapRealPrimary = pCap->m_cCapabilities & 0x08;
        h->m_bCapSUC = pCap->m_cCapabilities & 0x10;
    }

    const char* sRole = "Master";
    h->m_iRole = 0;
    if (h->m_bCapSecondary)
    {
        h->m_iRole = 1;
        sRole = "Slave";
    }
    else if (h->m_cSUCNodeID == h->m_cNodeID)
    {
        h->m_iRole = 2;
        sRole = "Suc";
    }
    const ZW_Version* pV = h->m_pVersionReply;
    const int iMajor = pV ? pV->m_iMajorVersion : 0;
    pLog->Write(3,
                "ZWJob_Initialize::JobDone version %d.%d type %d role is %d house id %lx node id %d suc %d IsSecondary %d "
                "bOnOtherNetwork %d NodeIdServerPresent %d IsRealPrimary %d IsSuc %d locale %d fw_upgrade %d",
                iMajor, pV ? pV->m_iMinorVersion : 0, pV ? int(pV->m_cLibraryType) : 0, h->m_iRole,
                static_cast<unsigned long>(h->m_iHomeID), int(h->m_cNodeID), int(h->m_cSUCNodeID),
                int(h->m_bCapSecondary), int(h->m_bCapOtherNetwork), int(h->m_bCapSISPresent),
                int(h->m_bCapRealPrimary), int(h->m_bCapSUC), h->m_iRegion, -1);

    FileUtils::WriteTextFile("/etc/vesk/zwave_version", VersionLine(h));
    h->SetVariable(kZWaveNetwork, "VersionInfo",
                   StringUtils::Format("%d.%d L:%d", iMajor, pV ? pV->m_iMinorVersion : 0,
                                       pV ? int(pV->m_cLibraryType) : 0).c_str());
    h->SetVariable(kZWaveNetwork, "HomeID",
                   StringUtils::Format("House: %lx Node %x Suc %x", static_cast<unsigned long>(h->m_iHomeID),
                                       int(h->m_cNodeID), int(h->m_cSUCNodeID)).c_str());
    h->SetVariable(kZWaveNetwork, "Role",
                   (std::string(sRole) + (h->m_bCapSISPresent ? " SIS:YES" : " SIS:NO") +
                    (h->m_bCapRealPrimary ? " PRI:YES" : " PRI:NO")).c_str());

    const bool bOwnOrNoSuc = h->m_cSUCNodeID == 0 || h->m_cSUCNodeID == h->m_cNodeID;
    const bool bCandidate =
        (!h->m_bCapOtherNetwork && !h->m_bCapSecondary && bOwnOrNoSuc && !h->m_bCapSISPresent) ||
        (h->m_bCapOtherNetwork && h->m_bCapSecondary && h->m_cSUCNodeID == h->m_cNodeID && !h->m_bCapSISPresent);
    if (bCandidate && (iMajor == 2 || iMajor == 4))
    {
        auto* pJob = new ZWJob_GenericSendFrame(new ZW_SetSUCNodeID(h, "reset_sis2", 0x01, 0x01, 0x01, h->m_cNodeID),
                                                nullptr, nullptr, false, false, true, h, "make_sis", "INIT", nullptr);
        pLog->Write(2, "ZWJob_Initialize::JobDone added %s to make sis", pJob->ToString().c_str());
        h->AddJob(pJob);
    }
    else if (h->m_cSUCNodeID != 0 && h->m_cSUCNodeID != h->m_cNodeID)
        h->PostAlarm(ZWaveJobHandler::kNetworkUpdateSeconds, ZWAVE_ALARM_NETWORK_UPDATE, nullptr, false);
}

}  // namespace HX
