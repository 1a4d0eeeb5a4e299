// The Insteon network's answers to the engine's own requests.
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Insteon/Insteon.h"
#include "Insteon/InsteonNode.h"
#include "KolderLock.h"
#include "UserData/UserData.h"

namespace HX
{
void Insteon::ReadDeviceLinks(NetworkHost* pHost, int iDevice_Num)
{
    InsteonNode* pNode = nullptr;
    {
        KolderLock lock(pHost->m_mutexVariable_get(), __FILE__, __LINE__);
        UserData* pUserData = pHost->m_pUserData_get();
        Device_Basic* pDevice = pUserData ? pUserData->m_hxc_Device_Basic_Find(iDevice_Num) : nullptr;
        Device_Hubrix* pWrapper = pDevice ? pDevice->m_pDevice_Hubrix : nullptr;
        pNode = pWrapper ? pWrapper->m_pInsteonNode : nullptr;
    }
    // The read waits on the device for seconds: never under "Variable".
    if (pNode)
        pNode->ReadALDB();
}
}  // namespace HX
