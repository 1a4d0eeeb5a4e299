// quelo::Block: one piece of a file on its way to the store, read out by Uploader::readData.
#ifndef VIDKEEP_UPLOADER_BLOCK_H
#define VIDKEEP_UPLOADER_BLOCK_H

#include <cstddef>
#include <string>
#include <vector>

namespace quelo
{
struct Block
{
    // `data` holds uCapacity zero bytes; read position 0, index and count 1, format "null".
    explicit Block(size_t uCapacity) : data(uCapacity, 0) {}

    std::vector<char> data;
    size_t readPos = 0;      // bytes of data already handed out
    int index = 1;           // from 1
    int count = 1;           // blocks of the file
    std::string format = "null";
};
}  // namespace quelo

#endif
