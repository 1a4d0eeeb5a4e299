// KolderRoot: the one place where a fixed path of the system becomes a path on this machine.
//
// Every fixed path ("/etc/vesk/vesk.conf", "/tmp/log/vesk/Hubrix.log", "/var/run/hubrix.pid", ...)
// is written in the code exactly as the board spells it, and every open, stat, listing, removal
// or run of such a path goes through KolderRoot::Path(), which puts the process's root in front.
// On the board the root is empty and the paths are used as they stand. Off the board the programs
// take "--root DIR" and the tests call KolderRoot::Set(), so the whole system runs as an ordinary
// user inside a temporary folder and never touches the machine's own /etc.
//
// The root is set once at start-up (or by a test before it starts any thread) and only read
// afterwards.
#ifndef KOLDERUTILS_KOLDERROOT_H
#define KOLDERUTILS_KOLDERROOT_H

#include <string>
#include <vector>

namespace KolderRoot
{
// Sets the root folder. A trailing "/" is dropped; "" or "/" means no root.
void Set(const std::string& sRoot);

// The root folder without a trailing "/", or "" on the board.
const std::string& Get();

// True when a root is set (that is, the process is not running on the board).
bool IsSet();

// The path on this machine for a fixed path of the system. An absolute path gets the root in
// front; a relative path is returned unchanged (it is relative to the working folder).
std::string Path(const std::string& sFixedPath);

// The command line of a program that takes "--root DIR" before its own arguments: sets the root
// when argv[1] is "--root" with a value, and returns the other arguments (argv[0] first) followed
// by a null pointer, as a program's own argument vector.
std::vector<char*> TakeRootArgument(int argc, char** argv);

// Makes the folder of a fixed path with its parents under the root, as a tool run off the board
// needs them in a fresh root ("/tmp" for the session cache and record files). True when it is
// there afterwards.
bool MakeFolders(const std::string& sFixedPath);

// The reverse of Path(): strips the root from a path on this machine, so that a path found by
// listing a folder can be shown, stored or compared in the board's spelling. A path outside the
// root is returned unchanged.
std::string Strip(const std::string& sLocalPath);
}  // namespace KolderRoot

#endif
