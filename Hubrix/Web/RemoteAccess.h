// What the requests that let a client outside the home reach a LAN device share (relay, URL
// fetch, camera stream tunnel, hole punching): the checks of the address texts that go into a
// relay query or onto a command line, and the two forms of their JSON answers.
#ifndef HUBRIX_WEB_REMOTEACCESS_H
#define HUBRIX_WEB_REMOTEACCESS_H

#include <string>

#include "Engine/RequestAnswer.h"

struct json_object;

namespace HX
{
namespace RemoteAccess
{
// True for a text of 1 to 5 decimal digits whose value is 1 to 65535.
bool IsPortText(const std::string& sText);

// True for a dotted IPv4 address ("192.168.1.20"), optionally followed by ":" and a port text
// ("192.168.1.20:8080"), as device addresses are written. Nothing else passes: no names, no
// blanks, no characters a query or a command line would read.
bool IsDeviceAddress(const std::string& sText);

// The object written compactly, members in their order, "/" unescaped: {"a":"b","c":1}.
std::string CompactJson(json_object* pObject);

// The error answer {"Error": sText} written as { "Error": "..." } (one blank after "{", after
// the colon and before "}"), the text escaped.
std::string ErrorJson(const std::string& sText);

// HX::SetRequestAnswer under the name the cloud sync's handlers know it by.
inline void SetAnswer(char*& pAnswer, int& iAnswerLength, std::string& sAnswerType, const std::string& sText,
                      const char* sType)
{
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText, sType);
}
}  // namespace RemoteAccess
}  // namespace HX

#endif
