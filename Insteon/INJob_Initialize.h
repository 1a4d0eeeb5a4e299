// HX::INJob_Initialize: the first job of a started Insteon network. It asks the modem for its own
// id and version (get modem info, 0x60) and stores the id in the job handler.
#ifndef INSTEON_INJOB_INITIALIZE_H
#define INSTEON_INJOB_INITIALIZE_H

#include <string>

#include "Insteon/INJob_GenericSendFrame.h"

namespace HX
{
class IN_Version;

class INJob_Initialize : public INJob_GenericSendFrame
{
public:
    // Priority 10, key "INIT", on the network device, with one frame "in_v".
    INJob_Initialize(InsteonJobHandler* pHandler, std::string sName);

    // Stores the modem's id from the echo in the handler's m_iDongleId.
    void JobDone() override;
    void JobFailed() override {}
    std::string GetType() override { return "INJob_Initialize"; }

    IN_Version* m_pIN_Version;  // the only frame of the list, which owns it
};
}  // namespace HX

#endif
