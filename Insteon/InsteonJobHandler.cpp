#include "Insteon/InsteonJobHandler.h"

#include "Insteon/Insteon.h"
#include "Insteon/InsteonFrame.h"
#include "NotBuilt.h"

namespace HX
{
InsteonJobHandler::InsteonJobHandler(Insteon* pInsteon)
    : nsJobHandler::JobHandler(pInsteon ? pInsteon->m_pJobHandler : nullptr), m_pInsteon(pInsteon)
{
}

void InsteonJobHandler::SetVariable(const char* sServiceId, const char* sVariable, const char* sValue)
{
    HX_NOT_BUILT("InsteonJobHandler::SetVariable");
}

void InsteonJobHandler::ReceivedFrame(InsteonFrame* pFrame)
{
    HX_NOT_BUILT("InsteonJobHandler::ReceivedFrame");
    // Until the handler is built nobody takes the frame: dropping it here loses nothing more.
    delete pFrame;
}

void InsteonJobHandler::FailedToReceiveFrame()
{
    HX_NOT_BUILT("InsteonJobHandler::FailedToReceiveFrame");
}

void InsteonJobHandler::m_eInsteonStatus_set(int iStatus)
{
    HX_NOT_BUILT("InsteonJobHandler::m_eInsteonStatus_set");
}
}  // namespace HX
