// KolderTls: the one TLS policy of every libcurl handle of the system.
//
// Peers and host names are always verified, against the system's CA bundle. An extra CA file can
// be named for the whole process (a local server with its own CA, as the tests run); it is given
// to libcurl as its CA file, while the system's CA folder stays in use, so the public CAs are
// still trusted. Every code path that makes or resets a libcurl handle calls Apply() on it.
//
// The extra CA file is named by the key "CA_FILE" of "/etc/vesk/vesk.conf" (a fixed path of the
// system, so it lies under the process root). Apply() reads that key lazily, once per root (that
// is, once per process on the board).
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

// Reads "CA_FILE" from "/etc/vesk/vesk.conf" unless it was read for the current root already. When
// the key holds a path, that path (under the root) becomes the extra CA file; when the file or the
// key is missing, the extra CA file stays as it is. Thread-safe.
void LoadSettings();

// Limits the handle to http and https, also for redirections. Returns the first failing libcurl
// result; CURLE_BAD_FUNCTION_ARGUMENT for a null handle.
CURLcode AllowHttpOnly(CURL* pHandle);

// Loads the settings (LoadSettings), then turns peer and host-name verification on (CURLOPT_SSL_VERIFYPEER 1, CURLOPT_SSL_VERIFYHOST 2)
// and, when an extra CA file is set, makes it the handle's CA file. Returns the first failing
// libcurl result, CURLE_OK when all were set, CURLE_BAD_FUNCTION_ARGUMENT for a null handle.
CURLcode Apply(CURL* pHandle);
}  // namespace KolderTls

#endif
