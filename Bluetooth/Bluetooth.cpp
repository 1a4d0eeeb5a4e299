#include "Bluetooth/Bluetooth.h"

#include "NotBuilt.h"

namespace HX
{
Bluetooth* Bluetooth::m_pBluetoothInstance = nullptr;

Bluetooth::Bluetooth(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix)
    : m_pDevice_Hubrix(pDevice_Hubrix), m_pJobHandler_Hubrix(pJobHandler), m_pBluetoothJobHandler(nullptr)
{
    HX_NOT_BUILT("Bluetooth::Bluetooth");
}

Bluetooth::~Bluetooth() {}

Bluetooth* Bluetooth::createInstance(JobHandler_Hubrix* pJobHandler, Device_Hubrix* pDevice_Hubrix)
{
    deleteInstance();
    m_pBluetoothInstance = new Bluetooth(pJobHandler, pDevice_Hubrix);
    return m_pBluetoothInstance;
}

void Bluetooth::deleteInstance()
{
    delete m_pBluetoothInstance;
    m_pBluetoothInstance = nullptr;
}

bool Bluetooth::Start()
{
    HX_NOT_BUILT("Bluetooth::Start");
    return false;
}

void Bluetooth::Reload()
{
    HX_NOT_BUILT("Bluetooth::Reload");
}

void Bluetooth::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                                    Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("Bluetooth::HandleActionRequest");
}
}  // namespace HX
