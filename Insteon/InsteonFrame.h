// HX::InsteonFrame: one message between the Insteon stack and the modem, with a subclass for each
// message whose payload is built or read field by field; HX::InsteonCommand, one command for a
// device; HX::InsteonNode_JobCallBack, the follow-up steps run when a command's send job ends.
//
// Frames made from the modem's bytes are hostile input: every subclass checks the payload length
// before it reads a field, and a payload of the wrong length gives a frame with m_bGoodData false.
#ifndef INSTEON_INSTEONFRAME_H
#define INSTEON_INSTEONFRAME_H

#include <string>

#include "Insteon/InsteonNumbers.h"

namespace HX
{
class InsteonJobHandler;
class InsteonNode;
class InsteonCommand;

class InsteonFrame
{
public:
    // Copies sName and, when given, the payload; takes the next frame number.
    InsteonFrame(InsteonJobHandler* pHandler, const char* sName, const unsigned char* pData, unsigned int iLength,
                 unsigned char cCommand, char cAckByte);
    // Frees name and payload and deletes the echo.
    virtual ~InsteonFrame();

    InsteonFrame(const InsteonFrame&) = delete;
    InsteonFrame& operator=(const InsteonFrame&) = delete;

    // Rebuilds the payload before a transmission; nothing here.
    virtual void BuildData() {}
    virtual unsigned char GetCommandID() { return m_cCommand; }
    // Milliseconds the link waits for the echo per transmission.
    virtual int GetResponseTimeout() { return 5000; }
    // Sends the generic send-frame job may try.
    virtual int GetJobTries() { return 3; }
    // Resends the link makes when no echo came.
    virtual int GetLinkRetries() { return 3; }
    // True when pOther could be this frame's echo: the same command byte.
    virtual bool MatchesResponse(InsteonFrame* pOther) { return pOther && pOther->GetCommandID() == GetCommandID(); }

    // Replaces the payload with a copy of pData (iLength bytes; none when null).
    void SetData(const unsigned char* pData, unsigned int iLength);

    // The receive parser's factory: the frame class that belongs to cCommand, named "gwf_u".
    static InsteonFrame* GetInsteonFrame(InsteonJobHandler* pHandler, unsigned char cCommand, const unsigned char* pPayload,
                                         unsigned int iLength, char cAckByte);

    int m_iFrameID;
    char* m_szName = nullptr;           // own copy
    unsigned char* m_pData = nullptr;   // payload after the command byte; owned; null when none
    unsigned int m_iDataLength = 0;
    unsigned char m_cCommand;
    char m_cAckByte;                    // status byte after an echo (0x06 / 0x15); 0 otherwise
    InsteonFrame* m_pRes = nullptr;     // the echo; owned
    bool m_bGoodData = false;
    bool m_bSent = false;
    bool m_bReceived = false;
    bool m_bPoll = false;
    bool m_bDeleteAfterUse = true;
    InsteonJobHandler* m_pInsteonJobHandler;  // not owned
    InsteonNode* m_pInsteonNode = nullptr;    // not owned
    int m_iTries = 0;
};

// Get modem info (0x60); the echo carries the modem's id, category, subcategory and firmware.
class IN_Version : public InsteonFrame
{
public:
    IN_Version(InsteonJobHandler* pHandler, const char* sName);
    IN_Version(InsteonJobHandler* pHandler, const char* sName, const unsigned char* pPayload, unsigned int iLength,
               char cAckByte);
    unsigned char GetCommandID() override { return IM_GET_VERSION; }
    int GetResponseTimeout() override { return 1000; }
    int GetJobTries() override { return 1; }
    int GetLinkRetries() override { return 1; }

    unsigned char m_cDevCat = 0;
    unsigned char m_cSubCat = 0;
    unsigned char m_cFirmware = 0;
    int m_iID = 0;
};

// A standard (0x50) or extended (0x51) message from a device.
class IN_IncomingMessage : public InsteonFrame
{
public:
    IN_IncomingMessage(InsteonJobHandler* pHandler, const char* sName, const unsigned char* pPayload,
                       unsigned int iLength, char cAckByte);
    ~IN_IncomingMessage() override;
    unsigned char GetCommandID() override { return m_pExtendedData ? IM_EXTENDED_MESSAGE : IM_STANDARD_MESSAGE; }

    unsigned char m_cCmd1 = 0;
    unsigned char m_cCmd2 = 0;
    unsigned char m_cFlags = 0;
    unsigned char m_cTo[3] = {0, 0, 0};
    unsigned char* m_pExtendedData = nullptr;  // 14 bytes, owned, or null
};

// X10 received (0x52).
class IN_IncomingX10Message : public InsteonFrame
{
public:
    IN_IncomingX10Message(InsteonJobHandler* pHandler, const char* sName, const unsigned char* pPayload,
                          unsigned int iLength, char cAckByte);
    unsigned char GetCommandID() override { return IM_X10_RECEIVED; }

    unsigned char m_cRawX10 = 0;
    unsigned char m_cX10Flag = 0;
};

// One record of the modem's all-link database (0x57).
class IN_AllLinkRecordResponse : public InsteonFrame
{
public:
    IN_AllLinkRecordResponse(InsteonJobHandler* pHandler, const char* sName, const unsigned char* pPayload,
                             unsigned int iLength, char cAckByte);
    unsigned char GetCommandID() override { return IM_ALL_LINK_RECORD; }

    unsigned char m_cFlags = 0;
    unsigned char m_cGroup = 0;
    unsigned char m_cData[3] = {0, 0, 0};
    int m_iID = 0;
};

// Send a message to a device (0x62), or the modem's echo of one.
class IN_Send_Data : public InsteonFrame
{
public:
    IN_Send_Data(InsteonJobHandler* pHandler, const char* sName, InsteonNode* pNode, InsteonCommand* pCommand,
                 bool bOwnsCommand);
    // The echo form: no command, node or payload.
    IN_Send_Data(InsteonJobHandler* pHandler, const char* sName, const unsigned char* pPayload, unsigned int iLength,
                 char cAckByte);
    ~IN_Send_Data() override;
    // Node id (high first), flags 0x0F or 0x1F, cmd1, cmd2 and for an extended command its 14 bytes.
    void BuildData() override;
    unsigned char GetCommandID() override { return IM_SEND_MESSAGE; }

    bool m_bOwnsCommand = false;
    InsteonCommand* m_pInsteonCommand = nullptr;
};

class InsteonNode_JobCallBack
{
public:
    enum CallBackType
    {
        cbt_None = 0,
        cbt_SetVariable = 2  // set a variable when the job succeeded
    };
    InsteonNode_JobCallBack(CallBackType eType, int iValue1, int iValue2, std::string sServiceId,
                            std::string sVariable, std::string sValue);
    // Deletes the rest of the chain.
    ~InsteonNode_JobCallBack();

    InsteonNode_JobCallBack(const InsteonNode_JobCallBack&) = delete;
    InsteonNode_JobCallBack& operator=(const InsteonNode_JobCallBack&) = delete;

    CallBackType m_eCallBackType;
    int m_iValue1;
    int m_iValue2;
    std::string m_sServiceId;
    std::string m_sVariable;
    std::string m_sValue;
    InsteonNode_JobCallBack* m_pNext = nullptr;  // owned
};

class InsteonCommand
{
public:
    enum enumPurgePriorCommand
    {
        ppc_Keep = 0,
        ppc_Purge = 1
    };
    // pExtendedData null: a standard message; otherwise its first 14 bytes are copied.
    InsteonCommand(unsigned char cCmd1, unsigned char cCmd2, std::string sDescription,
                   const unsigned char* pExtendedData, enumPurgePriorCommand ePurge, bool bQueueOnFailure);
    // Deletes the callback chain.
    virtual ~InsteonCommand();

    InsteonCommand(const InsteonCommand&) = delete;
    InsteonCommand& operator=(const InsteonCommand&) = delete;

    // Deletes the chain held so far and keeps pCallBack.
    void m_pInsteonNode_JobCallBack_set(InsteonNode_JobCallBack* pCallBack);

    unsigned char m_cCmd1;
    unsigned char m_cCmd2;
    unsigned char m_cExtendedData[14] = {};
    bool m_bExtended = false;
    enumPurgePriorCommand m_ePurgePriorCommand;
    bool m_bQueueOnFailure;
    std::string m_sDescription;
    InsteonNode_JobCallBack* m_pInsteonNode_JobCallBack = nullptr;  // owned
};
}  // namespace HX

#endif
