// HX::ZWaveCommand: one command-class command to send to a node (class, command, parameters),
// with what the network manager and the send job do around it.
//
// Ownership: the command owns its end-of-job action (and through it the action's chain). A send
// job owns its command; a Send Data frame owns its command only when built so. The action is the
// node layer's: the command carries it unread, and the destructor and m_pZWaveNode_JobCallBack_set,
// which free it, are defined beside it (ZWave/Node/ZWaveNode_JobCallBack.cpp).
#ifndef ZWAVE_ZWAVECOMMAND_H
#define ZWAVE_ZWAVECOMMAND_H

#include <stdint.h>

#include <string>

#include "ZWave/ZWaveNumbers.h"

namespace HX
{
class ZWaveNode_JobCallBack;

class ZWaveCommand
{
public:
    // What queuing this command's send job does to sends of the same kind already queued.
    enum enumPurgePriorCommand
    {
        ppc_None = 0,      // nothing
        ppc_SameCommand = 1  // abort queued, not yet started sends to the node with the same class and command
    };

    // Stores the values and copies iLength bytes of pData when pData is given and iLength is not 0;
    // respond-as 0, no end-of-job action, not forced unsecure.
    ZWaveCommand(uint8_t cCommandClass, uint8_t cCommand, const char* sName, const uint8_t* pData, uint8_t iLength,
                 enumPurgePriorCommand ePurgePriorCommand, bool bRequeueOnFailure);
    // A copy of pZWaveCommand wrapped for endpoint cEndpoint: Multi Channel encapsulation (0x60 0x0D,
    // source endpoint 0) when bMultiChannel, else Multi Instance (0x60 0x06). Purge mode, requeue
    // flag and name are copied; the end-of-job action is not. When the wrapped command would not
    // fit the 65 parameter bytes, the copy is left empty with m_bTooLong set.
    ZWaveCommand(ZWaveCommand* pZWaveCommand, uint8_t cEndpoint, bool bMultiChannel);
    // Logs, deletes the end-of-job action and its chain.
    virtual ~ZWaveCommand();

    ZWaveCommand(const ZWaveCommand&) = delete;
    ZWaveCommand& operator=(const ZWaveCommand&) = delete;

    // Replaces the end-of-job action (deleting the old one and its chain); pAction may be null.
    void m_pZWaveNode_JobCallBack_set(ZWaveNode_JobCallBack* pAction);

    // Turns the command in place into a Multi Command encapsulation holding it; a command that
    // already is one (0x8F 0x01) stays as it is, and so does one of more than 61 parameter bytes
    // (logged), for which the four header bytes have no room.
    void ConvertToMultiCommand();

    // Appends pOther to this Multi Command (converting this one first). True when it fitted: pOther
    // is then deleted. False when this command's length plus pOther's parameter length exceeds 60
    // or this command cannot be converted: pOther stays the caller's, unchanged.
    bool AppendMultiCommand(ZWaveCommand* pOther);

    static const int kMaxParameters = 65;

    uint8_t m_cLength = 0;                                   // parameter bytes used in m_cData
    uint8_t m_cCommandClass = 0;
    uint8_t m_cCommand = 0;
    uint8_t m_cData[kMaxParameters] = {};
    enumPurgePriorCommand m_ePurgePriorCommand = ppc_None;
    bool m_bRequeueOnFailure = false;                        // keep for a sleeping node's wake-up; single try
    int m_iRespondAs = 0;                                    // 0 plain, 1 CRC-16, 2 Multi Command
    std::string m_sName;
    ZWaveNode_JobCallBack* m_pZWaveNode_JobCallBack = nullptr;  // owned
    bool m_bForceUnsecure = false;                           // never encrypt, even for a secure node
    bool m_bTooLong = false;   // the parameters did not fit the room: no frame may carry the command
};
}  // namespace HX

#endif
