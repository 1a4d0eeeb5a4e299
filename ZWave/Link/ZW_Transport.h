// Carrying commands between the engine and the nodes: Send Data in its four serial forms, its
// abort, and the two frames that only arrive (a node's command and a node's information).
//
// Each class lays out its own request and parses its own answers; the link only moves the bytes.
#ifndef ZWAVE_ZW_TRANSPORT_H
#define ZWAVE_ZW_TRANSPORT_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "ZWave/Link/ZWaveFrame.h"

namespace HX
{
class ZWaveCommand;
class ZWaveNode;

// A command for one node (0x13), several nodes (multicast, 0x14), one node over an explicit route
// (0x19) or through the bridge library (0xA9); its response and its transmit-status callback.
class ZW_Send_Data : public ZWaveFrame
{
public:
    // The request for pNode carrying pZWaveCommand with transmit options cTxOptions. pRoute, when
    // given, holds four repeater node ids (first 0: none, 0xFF: direct). bWaitForCallback makes the
    // link wait for the callback too; bOwnsCommand makes the frame delete the command. With
    // sMulticastNodeList (comma-separated node ids, copied) the request is a multicast (0x14) to
    // pNode and those nodes; without, one node's in the form the host speaks.
    ZW_Send_Data(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode, ZWaveCommand* pZWaveCommand,
                 uint8_t cTxOptions, const uint8_t* pRoute, bool bWaitForCallback, bool bOwnsCommand,
                 const char* sMulticastNodeList = nullptr);
    // A response or callback received with function id cFunctionID.
    ZW_Send_Data(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, uint8_t cFunctionID,
                 const uint8_t* pData, unsigned int iDataLen);
    ~ZW_Send_Data() override;

    void BuildData() override;
    int ExpectedReply() override;
    int NumRetriesForAck() override;

    // Whether the command can be laid out whole: there is one, it was not cut, and for an
    // endpoint its Multi Channel (or Multi Instance) wrap fits the 65 parameter bytes. A frame
    // whose command does not fit is never sent (the link refuses it).
    bool CommandFits();
    // Whether the module answered this request with return value 0: it has not taken the frame
    // (its transmit queue is full) and no callback will come.
    bool Refused();
    // Whether the command travels inside the endpoint wrap: an endpoint's command that is not
    // already in its S0 envelope.
    bool NeedsEndpointWrap();

    // True for the function ids of Send Data: 0x13, 0x14, 0x19 and 0xA9.
    static bool IsZW_Send_Data(ZWaveFrame* pFrame);

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    bool m_bWaitForCallback = false;
    bool m_bOwnsCommand = false;
    uint8_t m_cCallbackID = 0;
    uint8_t m_cReturnValue = 0;                    // of a received response
    uint8_t m_cTxStatus = 0;                       // of a received callback; 0 delivered
    bool m_bNonceRefused = false;                  // the module refused the S0 Nonce Get made for this frame
    uint8_t m_cTxOptions = 0;                      // TRANSMIT_OPTION_* bits
    uint8_t m_cRoute[4] = {};                      // repeaters; first 0 none, 0xFF direct
    char* m_sMulticastNodeList = nullptr;          // comma-separated node ids (multicast only); owned
    ZWaveCommand* m_pZWaveCommand = nullptr;       // owned when m_bOwnsCommand
};

// Stops the transmission the module is making. Function 0x16; ACK only, never retried by the link.
class ZW_Send_Data_Abort : public ZWaveFrame
{
public:
    explicit ZW_Send_Data_Abort(ZWaveLinkHost* pHost, const char* sName);

    int NumRetriesForAck() override;
};

// A command a node sent (0x04, or 0xA8 from the bridge library). Only arrives.
class ZW_ApplicationCommandHandler : public ZWaveFrame
{
public:
    // A frame received with function id cFunctionID.
    ZW_ApplicationCommandHandler(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                 uint8_t cFunctionID, const uint8_t* pData, unsigned int iDataLen);
    // An empty command of type 0, which the unwrapping of encapsulated commands fills.
    ZW_ApplicationCommandHandler(ZWaveLinkHost* pHost, const char* sName);
    ~ZW_ApplicationCommandHandler() override;


    uint8_t m_cStatus = 0;                         // receive status
    uint8_t m_cParamsLen = 0;                      // parameter bytes after class and command
    uint8_t* m_pParams = nullptr;                  // owned; null when none
    uint8_t m_cCommandClass = 0;
    uint8_t m_cCommand = 0;
    uint8_t m_cSourceNodeID = 0;                   // as received; the node object is m_pZWaveNode
    bool m_bPollReply = false;                     // answers a poll
    int m_iRespondAs = 0;                          // arrived in: 0 plain, 1 CRC-16, 2 Multi Command
};

// A node's information, or news of a node (0x49). Only arrives.
class ZW_ApplicationUpdate : public ZWaveFrame
{
public:
    ZW_ApplicationUpdate(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                         unsigned int iDataLen);


    uint8_t m_cStatus = 0;
    uint8_t m_cInfoLen = 0;
    uint8_t m_cBasic = 0;
    uint8_t m_cGeneric = 0;
    uint8_t m_cSpecific = 0;
    std::vector<uint8_t> m_vectCommandClasses;     // in the order announced
};

// The value every CRC-16 of the stack starts from: the CRC-16 encapsulation's and the firmware
// update's checksums both begin here.
inline constexpr uint16_t ZW_CRC16_INITIAL = 0x1D0F;

// CRC-16 (polynomial 0x1021) over iLength bytes of pData, starting from iCrc (ZW_CRC16_INITIAL for
// a fresh checksum).
uint16_t ZW_CheckCrc16(uint16_t iCrc, const uint8_t* pData, unsigned int iLength);
}  // namespace HX

#endif
