// MZ: compression of answers for the "jsonmz" format (zlib stream format, RFC 1950).
#ifndef KOLDERUTILS_MZ_H
#define KOLDERUTILS_MZ_H

namespace MZ
{
// Compresses iLength bytes at pData into a zlib stream (RFC 1950: deflate with a two-byte header and
// an Adler-32 trailer; any inflate reverses it). Returns a new buffer allocated with malloc, which
// the caller releases with free, and writes its length to *piOutLength. Returns null (and 0 as the
// length) for null data, a negative length or a failure; zero bytes give a valid empty stream.
unsigned char* Compress(unsigned char* pData, int iLength, int* piOutLength);
}  // namespace MZ

#endif
