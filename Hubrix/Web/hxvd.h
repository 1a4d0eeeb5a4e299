// The engine's virtual directories: the folders files are served from and the process-wide lists
// of files and buffers that the UPnP library holds open.
#ifndef HUBRIX_WEB_HXVD_H
#define HUBRIX_WEB_HXVD_H

#include "hxc.h"

// The download folder "/etc/vesk-hxdl/", searched first, and the built-in folder "/etc/vesk-hx/",
// searched second; owned copies (malloc) set by the engine's constructor, null before.
extern char* g_pRootWebDirectory;
extern char* g_pRootWebDirectory2;

// Open virtual files (key: time opened), in-memory buffers (key: time opened) and the file-size
// cache; the engine binds them to "Variable" at construction.
extern HX::hxc hxc_File;
extern HX::hxc hxc_FileBuffer;
extern HX::hxc hxc_Inode_Size;

// Drops open virtual files and parked request answers older than 300 s (engine alarm 12).
void hxvd_check_for_leaks();

#endif
