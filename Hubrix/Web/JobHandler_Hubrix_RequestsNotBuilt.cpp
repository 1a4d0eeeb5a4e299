// The request handlers whose own components are not built yet. Each answers as an id that no
// handler takes (result 0: the client gets nothing) until its component replaces the body.
#include <string>

#include "Bluetooth/Bluetooth.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "NotBuilt.h"

namespace HX
{
int Generic_IP_Camera_Manager::HandleRequest(std::string& sId, const char* sParameters, hxc* pParameters,
                                             const char* sInputFormat, char*& pAnswer, int& iAnswerLength,
                                             std::string& sAnswerType)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::HandleRequest");
    return 0;
}

int Generic_IP_Camera_Manager::REQ_Image(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                         char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                         mg_connection* pConnection)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::REQ_Image");
    return 0;
}

int Generic_IP_Camera_Manager::REQ_ArchiveVideo(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                                char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                                mg_connection* pConnection)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::REQ_ArchiveVideo");
    return 0;
}

int Generic_IP_Camera_Manager::REQ_Stream(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                          char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                          mg_connection* pConnection, const mg_request_info* pRequest)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::REQ_Stream");
    return 0;
}

int Generic_IP_Camera_Manager::REQ_ServeStream(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                               char*& pAnswer, int& iAnswerLength, std::string& sAnswerType,
                                               mg_connection* pConnection, const mg_request_info* pRequest)
{
    HX_NOT_BUILT("Generic_IP_Camera_Manager::REQ_ServeStream");
    return 0;
}

int Bluetooth::REQ_ScanResult(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                              int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                              const mg_request_info* pRequest)
{
    HX_NOT_BUILT("Bluetooth::REQ_ScanResult");
    return 0;
}
}  // namespace HX
