// MemoryBuffer: a growable byte buffer that owns its bytes.
//
// Holds the ring buffer's stream header and each frame's header and data, and the media storage
// upload's body. The bytes are not terminated by a zero byte; m_pData is null while the buffer is
// empty. Growth doubles the reserved room, so a header or frame collected chunk by chunk is copied
// a bounded number of times.
#ifndef GENERIC_IP_CAMERA_MANAGER_MEMORYBUFFER_H
#define GENERIC_IP_CAMERA_MANAGER_MEMORYBUFFER_H

#include <cstddef>

class MemoryBuffer
{
public:
    MemoryBuffer() = default;
    // Frees the bytes.
    ~MemoryBuffer();

    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;

    // Copies iLength bytes of pBytes to the end and returns the size before. A length of 0 or a
    // null pointer adds nothing. When memory cannot be had nothing is added either; the caller
    // sees the size unchanged.
    unsigned Append(const void* pBytes, unsigned iLength);
    // Inserts iLength bytes at iOffset (at most the size); the bytes from iOffset move back.
    // Returns false (nothing changed) for an offset past the end or when memory cannot be had.
    bool Insert(unsigned iOffset, const void* pBytes, unsigned iLength);
    // Shrinks to iLength bytes when the buffer holds more; otherwise does nothing.
    void Truncate(unsigned iLength);
    // Frees the bytes; the size becomes 0.
    void Clear();
    // Gives back the room reserved beyond the size, so that a buffer kept for long holds only
    // its own bytes (a header collected from a large chunk and cut short would otherwise keep
    // the whole chunk's room). When memory cannot be had the room stays as it was.
    void ShrinkToFit();
    // Bytes of memory reserved for the buffer: the size and the room beyond it.
    unsigned Capacity() const { return m_iCapacity; }

    unsigned char* m_pData = nullptr;  // null while empty
    unsigned m_iSize = 0;

private:
    // Makes room for at least iSize bytes; false when memory cannot be had.
    bool Reserve(unsigned iSize);

    unsigned m_iCapacity = 0;
};

#endif
