#include "Zigbee/ZBJob_OpenJoin.h"

#include "NotBuilt.h"

namespace HX
{
ZBJob_OpenJoin::ZBJob_OpenJoin(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, Device_Basic* pDevice,
                               uint8_t cPairTime, int iType, bool bMultiple, int iExpectedPnpDevice,
                               bool bReloadAfterPairing)
    : ZBJob_Base(pHandler, sName, sKey, pDevice),
      m_cPairTime(cPairTime),
      m_bAutoStop(cPairTime != 255),
      m_iType(iType),
      m_bMultiple(bMultiple),
      m_iExpectedPnpDevice(iExpectedPnpDevice),
      m_bReloadAfterPairing(bReloadAfterPairing)
{
}

void ZBJob_OpenJoin::Run()
{
    HX_NOT_BUILT("ZBJob_OpenJoin::Run");
    JobFailed();
}
}  // namespace HX
