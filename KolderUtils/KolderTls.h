// KolderTls: the one TLS policy of every libcurl handle of the system.
//
// Peers and host names are always verified, against the system's CA bundle. An extra CA file can
// be named for the whole process (a local server with its own CA, as the tests run); it is given
// to libcurl as its CA file, while the system's CA folder stays in use, so the public CAs are
// still trusted. Every code path that makes or resets a libcurl handle calls Apply() on it.
#ifndef KOLDERUTILS_KOLDERTLS_H
#define KOLDERUTILS_KOLDERTLS_H

#include <curl/curl.h>

#include <string>

namespace KolderTls
{
// Names the extra CA file (PEM) for every handle set up from now on; "" names none. The path is a
// path on this machine, used as it stands. Thread-safe.
void SetExtraCaFile(const std::string& sPath);

// The extra CA file, or "" when none is set. Thread-safe.
std::string ExtraCaFile();

// Turns peer and host-name verification on (CURLOPT_SSL_VERIFYPEER 1, CURLOPT_SSL_VERIFYHOST 2)
// and, when an extra CA file is set, makes it the handle's CA file. Returns the first failing
// libcurl result, CURLE_OK when all were set, CURLE_BAD_FUNCTION_ARGUMENT for a null handle.
CURLcode Apply(CURL* pHandle);
}  // namespace KolderTls

#endif
