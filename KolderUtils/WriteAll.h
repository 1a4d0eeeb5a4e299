// WriteAll: writes a whole buffer to a file descriptor, as one call.
//
// Kept to the header, with nothing but the C library under it, so that the stand-in driver
// libraries of Platform/, which link nothing of ours, write the same way as the programs do.
#ifndef KOLDERUTILS_WRITEALL_H
#define KOLDERUTILS_WRITEALL_H

#include <errno.h>
#include <stddef.h>
#include <unistd.h>

// Writes the iLength bytes at pData to fd, again after a partial write or an interrupted call
// (EINTR). False on any other error, or when the descriptor takes nothing (write returned 0); then
// *piWritten (may be null) holds the bytes that did go, which a caller cannot take back.
inline bool WriteAll(int fd, const void* pData, size_t iLength, size_t* piWritten = nullptr)
{
    const char* p = static_cast<const char*>(pData);
    size_t iDone = 0;
    bool bResult = true;
    while (iDone < iLength)
    {
        const ssize_t n = write(fd, p + iDone, iLength - iDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            bResult = false;
            break;
        }
        iDone += size_t(n);
    }
    if (piWritten)
        *piWritten = iDone;
    return bResult;
}

#endif
