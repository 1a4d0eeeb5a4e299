// The request handlers whose own components are not built yet. Each answers as an id that no
// handler takes (result 0: the client gets nothing) until its component replaces the body.
#include <string>

#include "Bluetooth/Bluetooth.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "NotBuilt.h"
#include "UserData/RAServerSync.h"

namespace HX
{
int JobHandler_Hubrix::REQ_IR(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                              int& iAnswerLength, std::string& sAnswerType)
{
    HX_NOT_BUILT("JobHandler_Hubrix::REQ_IR");
    return 0;
}

}  // namespace HX
