#include "Zigbee/Zigbee.h"

#include "NotBuilt.h"

namespace HX
{
Zigbee* Zigbee::pZigbee = nullptr;

Zigbee::Zigbee(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix)
    : m_pDevice_Hubrix(pDevice_Hubrix), m_pJobHandler_Hubrix(pJobHandler), m_pZigbeeJobHandler(nullptr)
{
    HX_NOT_BUILT("Zigbee::Zigbee");
}

Zigbee::~Zigbee() {}

Zigbee* Zigbee::createInstance(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix)
{
    deleteInstance();
    pZigbee = new Zigbee(pJobHandler, pDevice_Hubrix);
    return pZigbee;
}

void Zigbee::deleteInstance()
{
    delete pZigbee;
    pZigbee = nullptr;
}

bool Zigbee::Start()
{
    HX_NOT_BUILT("Zigbee::Start");
    return false;
}

void Zigbee::Reload()
{
    HX_NOT_BUILT("Zigbee::Reload");
}

void Zigbee::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                                 Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("Zigbee::HandleActionRequest");
}
}  // namespace HX
