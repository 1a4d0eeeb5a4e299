#include "ZWave/ZWave.h"

#include "NotBuilt.h"

namespace HX
{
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

void ZWave::SetJobCallback(int iJobID, int iCallback)
{
    HX_NOT_BUILT("ZWave::SetJobCallback");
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
