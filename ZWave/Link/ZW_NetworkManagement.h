// Building and keeping the network: inclusion, exclusion, learn mode, replication, routes,
// neighbours, the static update controller and failed nodes.
//
// Each class lays out its own request and parses its own answers; the link only moves the bytes.
#ifndef ZWAVE_ZW_NETWORKMANAGEMENT_H
#define ZWAVE_ZW_NETWORKMANAGEMENT_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "ZWave/Link/ZWaveFrame.h"

namespace HX
{
class ZWaveCommand;
class ZWaveNode;

// Resets the module to factory defaults (a new home id). Function 0x42.
class ZW_Set_Default : public ZWaveFrame
{
public:
    // The request to send.
    ZW_Set_Default(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_Set_Default(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                   unsigned int iDataLen);

    void BuildData() override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    uint8_t m_cCallbackID = 0;
};

// Ends a controller replication. Function 0x44.
class ZW_ReplicationCommandComplete : public ZWaveFrame
{
public:
    // The request to send.
    ZW_ReplicationCommandComplete(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_ReplicationCommandComplete(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                  const uint8_t* pData,
                                  unsigned int iDataLen);

    void BuildData() override;
};

// Sends a command to the controller being replicated. Function 0x45.
class ZW_ReplicationSend : public ZWaveFrame
{
public:
    // The request to send.
    ZW_ReplicationSend(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode,
                       ZWaveCommand* pZWaveCommand, uint8_t cTxOptions);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_ReplicationSend(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                       unsigned int iDataLen);

    void BuildData() override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    ZWaveCommand* m_pZWaveCommand = nullptr;                 // not owned
    uint8_t m_cTxOptions = 0;
    uint8_t m_cCallbackID = 0;
    uint8_t m_cReturnValue = 0;
    uint8_t m_cStatus = 0;
};

// Gives a node a return route to a destination (0: the controller). Function 0x46.
class ZW_AssignReturnRoute : public ZWaveFrame
{
public:
    // The request to send.
    ZW_AssignReturnRoute(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode,
                         uint8_t cDestinationNodeID);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_AssignReturnRoute(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                         unsigned int iDataLen);

    void BuildData() override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    uint8_t m_cDestinationNodeID = 0;
    uint8_t m_cCallbackID = 0;
    uint8_t m_cReturnValue = 0;
    uint8_t m_cStatus = 0;
};

// Deletes a node's return routes. Function 0x47.
class ZW_DeleteReturnRoute : public ZWaveFrame
{
public:
    // The request to send.
    ZW_DeleteReturnRoute(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_DeleteReturnRoute(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                         unsigned int iDataLen);

    void BuildData() override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    uint8_t m_cCallbackID = 0;
    uint8_t m_cReturnValue = 0;
    uint8_t m_cStatus = 0;
};

// Has a node discover its neighbours: function 0x48, or with bDirect the direct form 0x5A, which
// carries one more byte. The callback that ends the wait is the final status (done or failed).
class ZW_RequestNodeNeighborUpdate : public ZWaveFrame
{
public:
    // The request to send.
    ZW_RequestNodeNeighborUpdate(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode,
                                 bool bDirect = false);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_RequestNodeNeighborUpdate(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                 const uint8_t* pData, unsigned int iDataLen, bool bDirect = false);

    void BuildData() override;
    int ReplyWaitMs() override;
    bool MatchesRequest(ZWaveFrame* pFrame) override;

    // The next callback id of each form; see ZWaveFrame::NextCallbackID. The two forms count
    // apart, as the module sees two functions.
    static std::atomic<uint8_t> g_cNextCallbackID;
    static std::atomic<uint8_t> g_cNextDirectCallbackID;

    uint8_t m_cCallbackID = 0;
    uint8_t m_cStatus = 0;
};

// Inclusion (0x4A), or controller change (0x4D), and its status reports. Function 0x4A.
class ZW_AddNodeToNetwork : public ZWaveFrame
{
public:
    // The request to send.
    ZW_AddNodeToNetwork(ZWaveLinkHost* pHost, const char* sName, uint8_t cMode, uint8_t cCallbackID,
                        bool bControllerChange);
    // A frame received from the module, parsed from pData/iDataLen; a controller change's status
    // report (bControllerChange) reads like an inclusion's but answers to 0x4D.
    ZW_AddNodeToNetwork(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                        unsigned int iDataLen, bool bControllerChange = false);

    void BuildData() override;

    uint8_t m_cMode = 0;
    bool m_bControllerChange = false;                        // sent as 0x4D
    uint8_t m_cCallbackID = 0;
    uint8_t m_cStatus = 0;
    uint8_t m_cNodeID = 0;
    uint8_t m_cInfoLen = 0;
    uint8_t m_cBasic = 0;
    uint8_t m_cGeneric = 0;
    uint8_t m_cSpecific = 0;
    std::vector<uint8_t> m_vectCommandClasses;
    bool m_bHasNodeID = false;                               // received: the callback carried a node id
};

// Exclusion and its status reports. Function 0x4B.
class ZW_RemoveNodeFromNetwork : public ZWaveFrame
{
public:
    // The request to send.
    ZW_RemoveNodeFromNetwork(ZWaveLinkHost* pHost, const char* sName, uint8_t cMode, uint8_t cCallbackID);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_RemoveNodeFromNetwork(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                             unsigned int iDataLen);

    void BuildData() override;

    uint8_t m_cMode = 0;
    uint8_t m_cCallbackID = 0;
    uint8_t m_cStatus = 0;
    uint8_t m_cNodeID = 0;
    uint8_t m_cInfoLen = 0;
    uint8_t m_cBasic = 0;
    uint8_t m_cGeneric = 0;
    uint8_t m_cSpecific = 0;
    std::vector<uint8_t> m_vectCommandClasses;
    bool m_bHasNodeID = false;                               // received: the callback carried a node id
};

// Learn mode (joining another network) and its status reports. Function 0x50.
class ZW_SetLearnMode : public ZWaveFrame
{
public:
    // The request to send.
    ZW_SetLearnMode(ZWaveLinkHost* pHost, const char* sName, uint8_t cMode);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_SetLearnMode(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                    unsigned int iDataLen);

    void BuildData() override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    uint8_t m_cMode = 0;
    uint8_t m_cCallbackID = 0;
    uint8_t m_cStatus = 0;
    uint8_t m_cNodeID = 0;
    uint8_t m_cInfoLen = 0;
    std::vector<uint8_t> m_vectInfo;                         // the information bytes
};

// Makes the controller a static update controller or not. Function 0x52.
class ZW_EnableSUC : public ZWaveFrame
{
public:
    // The request to send.
    ZW_EnableSUC(ZWaveLinkHost* pHost, const char* sName, uint8_t cState, uint8_t cCapabilities);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_EnableSUC(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                 unsigned int iDataLen);

    void BuildData() override;

    uint8_t m_cState = 0;
    uint8_t m_cCapabilities = 0;
    uint8_t m_cReturnValue = 0;
};

// Asks the static update controller for the network's changes. Function 0x53.
class ZW_RequestNetWorkUpdate : public ZWaveFrame
{
public:
    // The request to send.
    ZW_RequestNetWorkUpdate(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_RequestNetWorkUpdate(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                            unsigned int iDataLen);

    void BuildData() override;
    int ReplyWaitMs() override;
    int MaxJobRetries() override;
    bool MatchesRequest(ZWaveFrame* pFrame) override;
    bool IsSuccess(std::string& sError) override;
    // A job giving up on this request first stops the module's transmission.
    bool AbortOnFailure() override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    uint8_t m_cCallbackID = 0;
    uint8_t m_cReturnValue = 0;
    uint8_t m_cStatus = 0;
};

// Names the static update controller (node id 0: the controller itself). Function 0x54.
class ZW_SetSUCNodeID : public ZWaveFrame
{
public:
    // The request to send.
    ZW_SetSUCNodeID(ZWaveLinkHost* pHost, const char* sName, uint8_t cState, uint8_t cTxOption,
                    uint8_t cCapabilities, uint8_t cNodeID);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_SetSUCNodeID(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                    unsigned int iDataLen);

    void BuildData() override;
    int ExpectedReply() override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    uint8_t m_cState = 0;
    uint8_t m_cTxOption = 0;
    uint8_t m_cCapabilities = 0;
    uint8_t m_cNodeIDSUC = 0;
    uint8_t m_cCallbackID = 0;
    uint8_t m_cReturnValue = 0;
    uint8_t m_cStatus = 0;
};

// Asks a node for its node information. Function 0x60.
class ZW_Request_Node_Info : public ZWaveFrame
{
public:
    // The request to send.
    ZW_Request_Node_Info(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode, bool bAnyNode);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_Request_Node_Info(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                         unsigned int iDataLen);

    void BuildData() override;
    int ReplyWaitMs() override;
    int MaxJobRetries() override;
    bool MatchesRequest(ZWaveFrame* pFrame) override;
    bool IsSuccess(std::string& sError) override;
    // A job giving up on this request first stops the module's transmission.
    bool AbortOnFailure() override;

    bool m_bAnyNode = false;                                 // any node's information answers it
};

// Removes a node the module marked as failed. Function 0x61.
class ZW_RemoveFailedNodeID : public ZWaveFrame
{
public:
    // The request to send.
    ZW_RemoveFailedNodeID(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_RemoveFailedNodeID(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                          unsigned int iDataLen);

    void BuildData() override;
    int ExpectedReply() override;
    int ReplyWaitMs() override;
    bool IsSuccess(std::string& sError) override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    uint8_t m_cCallbackID = 0;
    uint8_t m_cReturnValue = 0;
    uint8_t m_cStatus = 0;
};

// Replaces a failed node with a new one under its id. Function 0x63.
class ZW_ReplaceFailed : public ZWaveFrame
{
public:
    // The request to send.
    ZW_ReplaceFailed(ZWaveLinkHost* pHost, const char* sName, uint8_t cNodeID, uint8_t cCallbackID);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_ReplaceFailed(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                     unsigned int iDataLen);

    void BuildData() override;

    uint8_t m_cNodeIDFailed = 0;
    uint8_t m_cCallbackID = 0;
    uint8_t m_cReturnValue = 0;
    uint8_t m_cStatus = 0;
};

// A node's neighbour list as the module stores it. Function 0x80.
class ZW_GetRoutingInfo : public ZWaveFrame
{
public:
    // The request to send.
    ZW_GetRoutingInfo(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode, uint8_t cOption1,
                      uint8_t cOption2, uint8_t cOption3);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_GetRoutingInfo(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                      unsigned int iDataLen);

    void BuildData() override;
    int MaxJobRetries() override;

    uint8_t m_cOption1 = 0;
    uint8_t m_cOption2 = 0;
    uint8_t m_cOption3 = 0;
    bool m_abNeighbor[232] = {};                             // node id n is a neighbour at index n - 1
    // The request: refuses an answer that is not the 29-byte neighbour mask.
    bool IsSuccess(std::string& sError) override;
};

}  // namespace HX

#endif
