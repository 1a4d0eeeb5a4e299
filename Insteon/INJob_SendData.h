// HX::INJob_SendData: sends one command to one device's node and, when the command calls for it,
// waits up to 11 s for the device's reply. While it waits it blocks every other Insteon job.
// A command is sent at most six times (each send being up to four transmissions by the link).
#ifndef INSTEON_INJOB_SENDDATA_H
#define INSTEON_INJOB_SENDDATA_H

#include <string>

#include "Insteon/INJob_Base.h"

namespace HX
{
class IN_Send_Data;
class InsteonCommand;
class InsteonNode;

class INJob_SendData : public INJob_Base
{
public:
    enum MessageType
    {
        mt_ReplyIfExpected = 0,  // a reply only when an expected cmd1 is given
        mt_Reply = 1,
        mt_ExtendedReply = 2,
        mt_BroadcastOrNak = 3
    };
    // Takes pCommand. Priority 35; the label gets " N:" and the node id in decimal.
    INJob_SendData(InsteonNode* pNode, InsteonCommand* pCommand, InsteonJobHandler* pHandler, std::string sName,
                   std::string sKey, MessageType eType, unsigned char cExpectedCmd1, unsigned char cExpectedCmd2);
    ~INJob_SendData() override;

    void Run() override;
    std::string XMLAttributes() override;
    bool Abort(bool bRequeue) override;
    void JobFailed() override;
    void JobDone() override;
    std::string GetType() override { return "INJob_SendData"; }
    bool ReceivedFrame(InsteonFrame* pFrame) override;
    bool UsesNodes() override { return m_pInsteonNode != nullptr; }
    // The reply wait ran out: send again, or give up after the sixth time.
    virtual void ReturnMessageNotReceived();

    // Whether pFrame is the reply this job waits for.
    bool Fits(InsteonFrame* pFrame);

    InsteonCommand* m_pInsteonCommand;  // owned
    InsteonNode* m_pInsteonNode;        // not owned
    IN_Send_Data* m_pIN_Send_Data = nullptr;  // owned; the current send
    int m_iRetries = 0;
    int m_iMaxRetries = 5;
    unsigned char m_cExpectedCmd1;
    unsigned char m_cExpectedCmd2;
    MessageType m_eMessageType;
    InsteonFrame* m_pResponse = nullptr;  // owned; the accepted reply
    bool m_bQuitJob = false;              // told to quit: the next failure ends the job
    static const int kReplyWaitSeconds = 11;
};
}  // namespace HX

#endif
