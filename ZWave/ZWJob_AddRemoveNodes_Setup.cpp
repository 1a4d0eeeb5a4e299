// The set-up of a node that has just joined.
#include "ZWave/ZWJob_AddRemoveNodes.h"

#include "NotBuilt.h"

namespace HX
{
int ZWJob_AddRemoveNodes::SetupNewNode()
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::SetupNewNode");
    // Until the set-up exists a cycle ends without it.
    m_bProtocolDone = false;
    m_bSetupDone = true;
    return 1;
}

int ZWJob_AddRemoveNodes::GetBasicConfig(ZWaveNode*, int)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::GetBasicConfig");
    return 0;
}

int ZWJob_AddRemoveNodes::SetCustomSettings(ZWaveNode*)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::SetCustomSettings");
    return 1;
}

int ZWJob_AddRemoveNodes::SetCustomSettings_Leviton(ZWaveNode*)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::SetCustomSettings_Leviton");
    return 1;
}

int ZWJob_AddRemoveNodes::SetSis(ZWaveNode*)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::SetSis");
    return 1;
}

int ZWJob_AddRemoveNodes::ExchangeKeys(ZWaveNode*)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::ExchangeKeys");
    return 0;
}

void ZWJob_AddRemoveNodes::TransferScenes()
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::TransferScenes");
}

int ZWJob_AddRemoveNodes::TransferScene(ZWaveCommand*)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::TransferScene");
    return 0;
}

int ZWJob_AddRemoveNodes::TransferSceneName(int, const std::string&)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::TransferSceneName");
    return 0;
}

void ZWJob_AddRemoveNodes::AeonTransferScenes()
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::AeonTransferScenes");
}
}  // namespace HX
