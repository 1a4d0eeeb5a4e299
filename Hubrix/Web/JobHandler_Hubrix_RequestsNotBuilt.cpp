// The request handlers whose own components are not built yet. Each answers as an id that no
// handler takes (result 0: the client gets nothing) until its component replaces the body.
#include <string>

#include "Bluetooth/Bluetooth.h"
#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
int Bluetooth::REQ_ScanResult(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                              int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                              const mg_request_info* pRequest)
{
    HX_NOT_BUILT("Bluetooth::REQ_ScanResult");
    return 0;
}
}  // namespace HX
