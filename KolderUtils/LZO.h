// LZO: the compressed container of ".lzo" files.
//
// Container: bytes 0-3 the uncompressed length N (unsigned 32-bit little-endian), then one LZO1X-1
// stream of the N bytes, ending with its end marker; no magic number, no checksum. A reader
// accepts N up to 6,000,000. Both operations are safe to call from many threads at once.
#ifndef KOLDERUTILS_LZO_H
#define KOLDERUTILS_LZO_H

class LZO
{
public:
    LZO() = delete;

    // The largest uncompressed length a reader accepts.
    static const unsigned long kMaxDecodedLength = 6000000;

    // A new malloc buffer with the container of the iLength bytes at pIn; *pOutLength is set to
    // its size. Null (and *pOutLength 0) when the input is longer than 32 bits can say or memory
    // runs out.
    static unsigned char* Compress(unsigned char* pIn, unsigned long iLength, unsigned long* pOutLength);

    // A new malloc buffer of N + 1 bytes holding the decoded data followed by zeros, with
    // *pOutLength set to the decoded length; null (logged at level 1) when the container is too
    // short, announces more than 6,000,000 bytes, does not decode, decodes to nothing, would decode
    // past N, or has bytes after the end marker. Never reads or writes outside its buffers.
    static unsigned char* Decompress(unsigned char* pIn, unsigned long iLength, unsigned long* pOutLength);
};

#endif
