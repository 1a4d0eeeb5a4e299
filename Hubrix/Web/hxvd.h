// The engine's request entry and virtual directories.
//
// Every request of the web server on port 3480 ends in hxvd_get_info: "/data_request" runs the
// request parser and the dispatcher (HX::JobHandler_Hubrix::HandleRequest); any other target is a
// file of the download folder or, second, of the built-in folder (a leading "/hxvd/" removed, a
// ".lzo" twin served decompressed). The UPnP library reads the same two folders through the
// virtual-directory callbacks below (read-only: nothing from the network is ever written there).
//
// Containment: a name from a request is joined to a folder only when the file it reaches (after
// resolving links and "..") lies inside that folder; the web server's own normalisation is not
// relied on.
#ifndef HUBRIX_WEB_HXVD_H
#define HUBRIX_WEB_HXVD_H

#include <stddef.h>
#include <sys/types.h>
#include <upnp.h>

#include <string>

#include "hxc.h"

struct mg_connection;
struct mg_request_info;

// The download folder "/etc/vesk-hxdl/", searched first, and the built-in folder "/etc/vesk-hx/",
// searched second; owned copies (malloc) set by the engine's constructor, null before.
extern char* g_pRootWebDirectory;
extern char* g_pRootWebDirectory2;

// Open virtual files (key: time opened), in-memory buffers (key: time opened) and the file-size
// cache; the engine binds them to "Variable" at construction.
extern HX::hxc hxc_File;
extern HX::hxc hxc_FileBuffer;
extern HX::hxc hxc_Inode_Size;

// The controller's root description in memory ("/description.xml" of the UPnP virtual directory)
// and its size; null and 0 while there is none. Never released by the virtual-file code.
extern char* g_pDeviceDescription;
extern int g_iDeviceDescriptionSize;

// One buffer served to the UPnP library: read-only bytes with a read position.
struct hxvd_FileBuffer
{
    char* m_pStart = nullptr;    // owned (malloc), unless it is g_pDeviceDescription
    char* m_pCurrent = nullptr;  // between m_pStart and m_pStart + m_iSize, both ends allowed
    char* m_pName = nullptr;     // owned (malloc), or null
    int m_iSize = 0;
};

// ---- Request entry (web-server worker threads) ----

// Answers one request of port 3480. sTarget is the path with "?" and the raw query appended when
// the request had one. Returns 0 when an answer was written, -1 when nothing was written (engine
// stopping, file not found or refused, request not handled).
int hxvd_get_info(const char* sTarget, mg_connection* pConnection, const mg_request_info* pRequest);

// The "/data_request" part of hxvd_get_info: parses the parameters, calls the dispatcher, converts
// the answer for "xml" and "jsonmz" and writes it. Same arguments and result.
int hxvd_get_info_data_request(const char* sTarget, mg_connection* pConnection, const mg_request_info* pRequest);

// Appends the parameters of the request's body ("a=b&c=d", names and values URL-decoded, extra =
// the value's length) to pList. Nothing without a body or for an "add_alert" request. A value
// that a zero byte cut short names its parameter in *psNul (when given, the first one only).
void parse_post_data(HX::hxc* pList, const mg_request_info* pRequest, std::string* psNul = nullptr);

// The fixed path (board spelling) of sName inside sFolder when the file, or else its ".lzo" twin,
// exists as a regular file whose real path lies inside the folder's real path; "" otherwise.
std::string hxvd_resolve(const char* sFolder, const std::string& sName);

// The end of the heap now, and its growth since the engine started (for the "pMem" log lines).
void* hxvd_heap_end();
int hxvd_heap_growth(void* pEnd);

// ---- UPnP virtual-directory callbacks (the UPnP library's threads) ----

// A "/hxvd/" name that port 3480 would serve as a file (the same containment check, a ".lzo" twin
// counted at its decompressed length) is described as readable "text/xml": 0. Everything else,
// "/data_request" included, is reported absent: -1.
int hxvd_get_info_upnp(const char* sPath, UpnpFileInfo* pInfo, const void* pCookie);
// A file of the two folders opened for reading, or its ".lzo" twin or the root description as a
// buffer. Null when none exists, and always for UPNP_WRITE.
UpnpWebFileHandle hxvd_open(const char* sPath, enum UpnpOpenFileMode eMode, const void* pCookie);
// Bytes copied (0 at the end); -1 for an unknown handle.
int hxvd_read(UpnpWebFileHandle hFile, char* pBuffer, size_t iLength, const void* pCookie);
// Always -1: virtual files are read-only.
int hxvd_write(UpnpWebFileHandle hFile, char* pBuffer, size_t iLength, const void* pCookie);
// 0, or -1 for an unknown handle or a position outside a buffer (origin 0 start, 1 current, 2 end).
int hxvd_seek(UpnpWebFileHandle hFile, off_t iOffset, int iOrigin, const void* pCookie);
// 0 for a buffer, fclose's result for a file, -1 for an unknown handle.
int hxvd_close(UpnpWebFileHandle hFile, const void* pCookie);

// Closes virtual files and buffers open for more than 300 seconds (engine alarm 12).
void hxvd_check_for_leaks();

// Asks the engine to restart the web server in 1 second (engine alarm 53).
void hxvd_restart_mongoose();

#endif
