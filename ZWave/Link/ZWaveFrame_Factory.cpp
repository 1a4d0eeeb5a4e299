#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"

namespace HX
{
ZWaveFrame* ZWaveFrame::GetZWaveFrame(ZWaveJobHandler* pZWaveJobHandler, uint8_t cType, uint8_t cFunctionID,
                                      const uint8_t* pData, unsigned int iDataLen)
{
    // A length without bytes behind it is no payload at all.
    if (!pData)
        iDataLen = 0;
    ZWaveJobHandler* const h = pZWaveJobHandler;
    const uint8_t t = cType;
    const uint8_t* const p = pData;
    const unsigned int n = iDataLen;
    switch (cFunctionID)
    {
        case 0x02: return new ZW_Get_Init_Data(h, "gwf_agid", t, p, n);
        case 0x03: return new ZW_Get_Application_Node_Info(h, "gwf_ani", t, p, n);
        case 0x04:
        case 0xA8: return new ZW_ApplicationCommandHandler(h, "gwf_ach", t, cFunctionID, p, n);
        case 0x05: return new ZW_GetControllerCapabilities(h, "gwf_gcc", t, p, n);
        case 0x10: return new ZW_SetRFReceiveMode(h, "gwf_rfrm", t, p, n);
        case 0x13:
        case 0x14:
        case 0x19:
        case 0xA9: return new ZW_Send_Data(h, "gwf_sd", t, cFunctionID, p, n);
        case 0x15: return new ZW_Version(h, "gwf_gv", t, p, n);
        case 0x17: return new ZW_PowerLevelSet(h, "gwf_pls", t, p, n);
        case 0x1C: return new ZW_GetRandomWord(h, "gwf_gra", t, p, n);
        case 0x20: return new ZW_MemoryGetID(h, "gwf_mgi", t, p, n);
        case 0x21: return new ZW_MemoryGetByte(h, "gwf_mgby", t, p, n);
        case 0x22: return new ZW_MemoryPutByte(h, "gwf_mpby", t, p, n);
        case 0x23: return new ZW_MemoryGetBuffer(h, "gwf_mgb", t, p, n);
        case 0x24: return new ZW_MemoryPutBuffer(h, "gwf_mpb", t, p, n);
        case 0x41: return new ZW_Get_Node_Protocol_Info(h, "gwf_gnpi", t, p, n);
        case 0x42: return new ZW_Set_Default(h, "gwf_zsd", t, p, n);
        case 0x45: return new ZW_ReplicationSend(h, "gwf_rsd", t, p, n);
        case 0x46: return new ZW_AssignReturnRoute(h, "gwf_arr", t, p, n);
        case 0x47: return new ZW_DeleteReturnRoute(h, "gwf_drr", t, p, n);
        case 0x48: return new ZW_RequestNodeNeighborUpdate(h, "gwf_nnu", t, p, n);
        case 0x49: return new ZW_ApplicationUpdate(h, "gwf_zu", t, p, n);
        case 0x4A: return new ZW_AddNodeToNetwork(h, "gwf_antn", t, p, n);
        case 0x4B: return new ZW_RemoveNodeFromNetwork(h, "gwf_rmfn", t, p, n);
        case 0x4D:
        {
            // A controller change reports like an inclusion but answers to its own function id.
            auto pFrame = new ZW_AddNodeToNetwork(h, "gwf_coch", t, p, n);
            pFrame->m_bControllerChange = true;
            pFrame->m_cFunctionID = 0x4D;
            return pFrame;
        }
        case 0x50: return new ZW_SetLearnMode(h, "gwf_slm", t, p, n);
        case 0x52: return new ZW_EnableSUC(h, "gwf_es", t, p, n);
        case 0x53: return new ZW_RequestNetWorkUpdate(h, "gwf_un", t, p, n);
        case 0x54: return new ZW_SetSUCNodeID(h, "gwf_ssni", t, p, n);
        case 0x56: return new ZW_GetSUCNodeID(h, "gwf_sni", t, p, n);
        case 0x5A: return new ZW_RequestNodeNeighborUpdateDirect(h, "gwf_nnud", t, p, n);
        case 0x60: return new ZW_Request_Node_Info(h, "gwf_rni", t, p, n);
        case 0x61: return new ZW_RemoveFailedNodeID(h, "gwf_rfni", t, p, n);
        case 0x63: return new ZW_ReplaceFailed(h, "gwf_repf", t, p, n);
        case 0x78: return new ZW_FirmwareUpdate_NVM_Init(h, "gwf_fu", t, p, n);
        case 0x80: return new ZW_GetRoutingInfo(h, "gwf_rtl", t, p, n);
        default: return new ZWaveFrame(h, "gwf_un", t, p, n, cFunctionID);
    }
}
}  // namespace HX
