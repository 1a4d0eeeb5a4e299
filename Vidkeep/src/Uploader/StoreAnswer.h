// quelo::StoreAnswer: the stored item's number and key, as the media service answers a store.
#ifndef VIDKEEP_UPLOADER_STOREANSWER_H
#define VIDKEEP_UPLOADER_STOREANSWER_H

#include <string>

namespace quelo
{
struct StoreAnswer
{
    std::string storeId;  // PK_Store
    std::string key;      // Key

    // "PK_Store: <id>, PK_Key: <key>".
    std::string toString() const { return "PK_Store: " + storeId + ", PK_Key: " + key; }
};
}  // namespace quelo

#endif
