// The temporary root that every fuzz target runs in.
//
// A fuzz target reads and writes only under this root: the fixed paths of the code under test
// resolve inside it (KolderRoot), and the root is removed when the target exits normally. A
// target that crashes leaves its root behind for the report; scripts/fuzz.sh runs the targets
// with TMPDIR set to a folder of its own and removes that folder afterwards.
#ifndef FUZZ_FUZZ_ROOT_H
#define FUZZ_FUZZ_ROOT_H

#include <string>

namespace FuzzRoot
{
// Makes a new root under $TMPDIR (else /tmp) named after sName, points KolderRoot at it and
// installs the process's logger on a file of the root that is a link to /dev/null: every log line
// is formatted as in the engine (so a bad format argument still shows) and nothing accumulates.
// Registers the root's removal at exit. Call once, from LLVMFuzzerInitialize.
void Make(const char* sName);

// Writes the bytes to a fixed path of the system under the root, without the engine's fsync and
// rename (speed); false on failure.
bool PutFile(const std::string& sFixedPath, const void* pData, size_t iLength);
}  // namespace FuzzRoot

#endif
