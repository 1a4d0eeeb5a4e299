// HX::INJob_SendData: sends one command to one device's node and waits for its reply. Declared
// for the purge of superseded sends; its work comes with the device actions.
#ifndef INSTEON_INJOB_SENDDATA_H
#define INSTEON_INJOB_SENDDATA_H

#include <string>

#include "Insteon/INJob_Base.h"

namespace HX
{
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
    // Takes pCommand. Priority 35.
    INJob_SendData(InsteonNode* pNode, InsteonCommand* pCommand, InsteonJobHandler* pHandler, std::string sName,
                   std::string sKey, MessageType eType, unsigned char cExpectedCmd1, unsigned char cExpectedCmd2);
    ~INJob_SendData() override;

    void Run() override;
    std::string GetType() override { return "INJob_SendData"; }

    InsteonCommand* m_pInsteonCommand;  // owned
    InsteonNode* m_pInsteonNode;        // not owned
    unsigned char m_cExpectedCmd1;
    unsigned char m_cExpectedCmd2;
    MessageType m_eMessageType;
};
}  // namespace HX

#endif
