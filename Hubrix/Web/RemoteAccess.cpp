#include "Web/RemoteAccess.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include <json-c/json.h>

#include "Web/MacIP.h"

namespace HX
{
namespace RemoteAccess
{
bool IsPortText(const std::string& sText)
{
    if (sText.empty() || sText.size() > 5 || sText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int iPort = atoi(sText.c_str());
    return iPort >= 1 && iPort <= 65535;
}

bool IsDeviceAddress(const std::string& sText)
{
    const std::string::size_type colon = sText.find(':');
    const std::string sHost = sText.substr(0, colon);
    // The IPv4 check alone would take nothing but four dotted numbers; the character test keeps
    // anything outside digits and dots away whatever the C library accepts.
    if (sHost.empty() || sHost.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    if (!MacIP::IsIPv4(sHost.c_str()))
        return false;
    return colon == std::string::npos || IsPortText(sText.substr(colon + 1));
}

std::string CompactJson(json_object* pObject)
{
    return json_object_to_json_string_ext(pObject, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

std::string ErrorJson(const std::string& sText)
{
    std::unique_ptr<json_object, int (*)(json_object*)> pError(json_object_new_object(), json_object_put);
    json_object_object_add(pError.get(), "Error", json_object_new_string(sText.c_str()));
    return json_object_to_json_string_ext(pError.get(), JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE);
}
}  // namespace RemoteAccess
}  // namespace HX
