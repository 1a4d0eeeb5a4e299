// HX::InsteonJobHandler: the Insteon network's job handler.
//
// Declared so far: what the engine's Lua job watches and its port reset use, and what the modem
// link calls (received frames, a dropped incomplete message, variables, the status, the node map).
#ifndef INSTEON_INSTEONJOBHANDLER_H
#define INSTEON_INSTEONJOBHANDLER_H

#include <time.h>

#include <map>

#include "JobHandler.h"

namespace HX
{
class Insteon;
class InsteonFrame;
class InsteonNode;

class InsteonJobHandler : public nsJobHandler::JobHandler
{
public:
    // The handler of the network device pInsteon (not owned; may be null in tests); its engine is
    // pInsteon's.
    explicit InsteonJobHandler(Insteon* pInsteon);

    // Sets a variable of the Insteon network device.
    void SetVariable(const char* sServiceId, const char* sVariable, const char* sValue);
    // Takes a frame from the modem that nobody awaited; the handler owns it from here.
    virtual void ReceivedFrame(InsteonFrame* pFrame);
    // The link dropped an incomplete message.
    virtual void FailedToReceiveFrame();
    // Sets the network's status (4: no modem) and mirrors it into the network device.
    virtual void m_eInsteonStatus_set(int iStatus);

    Insteon* m_pInsteon;                          // not owned
    std::map<int, InsteonNode*> m_mapInsteonNode;  // by 24-bit id; guarded by "Variable"
    time_t m_tLastFrameSent = 0;                  // last send of a frame that is not a poll
};
}  // namespace HX

#endif
