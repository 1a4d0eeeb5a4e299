// ResidentPages: gives back the pages of the program and its libraries that the process only
// needed once.
//
// Start-up runs code and reads tables of every library it initialises (the crypto library's
// providers and error texts, the HTTP client's protocols), and each fault maps the pages around
// it as well, so most of those files stay mapped into the process although the engine at rest
// uses a small part of them. Such pages are clean copies of their files: dropping them from the
// process loses nothing, and a page used again is mapped again from the file (or from the system's
// cache of it) on its next use. Only the read-only segments of the program and of the libraries
// it loaded are touched (code and constant tables, never a relocated or writable one), and only
// while the loader's lock is held, so no library can be unloaded and its range reused meanwhile.
#ifndef KOLDERUTILS_RESIDENTPAGES_H
#define KOLDERUTILS_RESIDENTPAGES_H

#include <cstddef>

namespace ResidentPages
{
// Drops the process's pages of those segments. Returns the bytes of the segments given back.
size_t DropCleanFilePages();
}  // namespace ResidentPages

#endif
