#include "ZWave/ZWave.h"

#include "NotBuilt.h"

namespace HX
{
ZWave::ZWave(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix)
    : m_pJobHandler(pJobHandler), m_pZWaveJobHandler(nullptr), m_pDevice_Hubrix(pDevice_Hubrix)
{
    HX_NOT_BUILT("ZWave::ZWave");
}

ZWave::~ZWave() {}

bool ZWave::Start()
{
    HX_NOT_BUILT("ZWave::Start");
    return false;
}

int ZWave::NetworkStatus()
{
    HX_NOT_BUILT("ZWave::NetworkStatus");
    return 0;
}

void ZWave::Reload()
{
    HX_NOT_BUILT("ZWave::Reload");
}

void ZWave::NightlyMaintenance()
{
    HX_NOT_BUILT("ZWave::NightlyMaintenance");
}

void ZWave::ZWaveButtonPressed(bool bAdd, int iSeconds)
{
    HX_NOT_BUILT("ZWave::ZWaveButtonPressed");
}

void ZWave::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                                Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("ZWave::HandleActionRequest");
}

void ZWave::SetJobCallback(int iJobID, int iCallback)
{
    HX_NOT_BUILT("ZWave::SetJobCallback");
}

void ZWave::StartupSuccess(bool bOK)
{
    HX_NOT_BUILT("ZWave::StartupSuccess");
}

int ZWave::PreferredFirmware(int& iMinor, int& iMajor, std::string& sText)
{
    HX_NOT_BUILT("ZWave::PreferredFirmware");
    return 1;
}

void ZWave::HandleActionRequest(UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("ZWave::HandleActionRequest");
}

void ZWave::AbortHealConfigJobs()
{
    HX_NOT_BUILT("ZWave::AbortHealConfigJobs");
}

void ZWave::HandleActionRequest_ResetNetwork(UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("ZWave::HandleActionRequest_ResetNetwork");
}

void ZWave::DoResetNetwork(const char* sMode, const char* sHomeID, bool bZeroMemory)
{
    HX_NOT_BUILT("ZWave::DoResetNetwork");
}

void ZWave::HandleActionRequest_Backup(UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("ZWave::HandleActionRequest_Backup");
}

void ZWave::CheckAutoHeal()
{
    HX_NOT_BUILT("ZWave::CheckAutoHeal");
}

void ZWave::HandleActionRequest_ScheduleHeal(UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("ZWave::HandleActionRequest_ScheduleHeal");
}
}  // namespace HX
