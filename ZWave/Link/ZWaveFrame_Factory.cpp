#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"

namespace HX
{
ZWaveFrame* ZWaveFrame::GetZWaveFrame(ZWaveLinkHost* pHost, uint8_t cType, uint8_t cFunctionID,
                                      const uint8_t* pData, unsigned int iDataLen)
{
    // A length without bytes behind it is no payload at all.
    if (!pData)
        iDataLen = 0;
    ZWaveLinkHost* const h = pHost;
    const uint8_t t = cType;
    const uint8_t* const p = pData;
    const unsigned int n = iDataLen;
    switch (cFunctionID)
    {
        case FUNC_ID_SERIAL_API_GET_INIT_DATA: return new ZW_Get_Init_Data(h, "gwf_agid", t, p, n);
        case FUNC_ID_SERIAL_API_APPL_NODE_INFORMATION: return new ZW_Get_Application_Node_Info(h, "gwf_ani", t, p, n);
        case FUNC_ID_APPLICATION_COMMAND_HANDLER:
        case FUNC_ID_APPLICATION_COMMAND_HANDLER_BRIDGE: return new ZW_ApplicationCommandHandler(h, "gwf_ach", t, cFunctionID, p, n);
        case FUNC_ID_ZW_GET_CONTROLLER_CAPABILITIES: return new ZW_GetControllerCapabilities(h, "gwf_gcc", t, p, n);
        case FUNC_ID_ZW_SET_RF_RECEIVE_MODE: return new ZW_SetRFReceiveMode(h, "gwf_rfrm", t, p, n);
        case FUNC_ID_ZW_SEND_DATA:
        case FUNC_ID_ZW_SEND_DATA_MULTI:
        case FUNC_ID_ZW_SEND_DATA_ROUTED:
        case FUNC_ID_ZW_SEND_DATA_BRIDGE: return new ZW_Send_Data(h, "gwf_sd", t, cFunctionID, p, n);
        case FUNC_ID_ZW_GET_VERSION: return new ZW_Version(h, "gwf_gv", t, p, n);
        case FUNC_ID_ZW_RF_POWER_LEVEL_SET: return new ZW_PowerLevelSet(h, "gwf_pls", t, p, n);
        case FUNC_ID_ZW_GET_RANDOM: return new ZW_GetRandomWord(h, "gwf_gra", t, p, n);
        case FUNC_ID_MEMORY_GET_ID: return new ZW_MemoryGetID(h, "gwf_mgi", t, p, n);
        case FUNC_ID_MEMORY_GET_BYTE: return new ZW_MemoryGetByte(h, "gwf_mgby", t, p, n);
        case FUNC_ID_MEMORY_PUT_BYTE: return new ZW_MemoryPutByte(h, "gwf_mpby", t, p, n);
        case FUNC_ID_MEMORY_GET_BUFFER: return new ZW_MemoryGetBuffer(h, "gwf_mgb", t, p, n);
        case FUNC_ID_MEMORY_PUT_BUFFER: return new ZW_MemoryPutBuffer(h, "gwf_mpb", t, p, n);
        case FUNC_ID_ZW_GET_NODE_PROTOCOL_INFO: return new ZW_Get_Node_Protocol_Info(h, "gwf_gnpi", t, p, n);
        case FUNC_ID_ZW_SET_DEFAULT: return new ZW_Set_Default(h, "gwf_zsd", t, p, n);
        case FUNC_ID_ZW_REPLICATION_SEND_DATA: return new ZW_ReplicationSend(h, "gwf_rsd", t, p, n);
        case FUNC_ID_ZW_ASSIGN_RETURN_ROUTE: return new ZW_AssignReturnRoute(h, "gwf_arr", t, p, n);
        case FUNC_ID_ZW_DELETE_RETURN_ROUTE: return new ZW_DeleteReturnRoute(h, "gwf_drr", t, p, n);
        case FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE: return new ZW_RequestNodeNeighborUpdate(h, "gwf_nnu", t, p, n);
        case FUNC_ID_ZW_APPLICATION_UPDATE: return new ZW_ApplicationUpdate(h, "gwf_zu", t, p, n);
        case FUNC_ID_ZW_ADD_NODE_TO_NETWORK: return new ZW_AddNodeToNetwork(h, "gwf_antn", t, p, n);
        case FUNC_ID_ZW_REMOVE_NODE_FROM_NETWORK: return new ZW_RemoveNodeFromNetwork(h, "gwf_rmfn", t, p, n);
        case FUNC_ID_ZW_CONTROLLER_CHANGE: return new ZW_AddNodeToNetwork(h, "gwf_coch", t, p, n, true);
        case FUNC_ID_ZW_SET_LEARN_MODE: return new ZW_SetLearnMode(h, "gwf_slm", t, p, n);
        case FUNC_ID_ZW_ENABLE_SUC: return new ZW_EnableSUC(h, "gwf_es", t, p, n);
        case FUNC_ID_ZW_REQUEST_NETWORK_UPDATE: return new ZW_RequestNetWorkUpdate(h, "gwf_un", t, p, n);
        case FUNC_ID_ZW_SET_SUC_NODE_ID: return new ZW_SetSUCNodeID(h, "gwf_ssni", t, p, n);
        case FUNC_ID_ZW_GET_SUC_NODE_ID: return new ZW_GetSUCNodeID(h, "gwf_sni", t, p, n);
        case FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE_DIRECT: return new ZW_RequestNodeNeighborUpdate(h, "gwf_nnud", t, p, n, true);
        case FUNC_ID_ZW_REQUEST_NODE_INFO: return new ZW_Request_Node_Info(h, "gwf_rni", t, p, n);
        case FUNC_ID_ZW_REMOVE_FAILED_NODE_ID: return new ZW_RemoveFailedNodeID(h, "gwf_rfni", t, p, n);
        case FUNC_ID_ZW_REPLACE_FAILED_NODE: return new ZW_ReplaceFailed(h, "gwf_repf", t, p, n);
        case FUNC_ID_ZW_FIRMWARE_UPDATE_NVM: return new ZW_FirmwareUpdate_NVM_Init(h, "gwf_fu", t, p, n);
        case FUNC_ID_ZW_GET_ROUTING_INFO: return new ZW_GetRoutingInfo(h, "gwf_rtl", t, p, n);
        default: return new ZWaveFrame(h, "gwf_un", t, p, n, cFunctionID);
    }
}
}  // namespace HX
