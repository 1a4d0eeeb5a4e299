#include "StorageData.h"

namespace storage
{
bool CXCEData::empty() const
{
    return fileName.empty() || formatIn.empty() || formatOut.empty() || destinationType.empty() ||
           destinationFolder.empty() || destinationCredentials.empty() || apiKey.empty() || apiUrl.empty();
}
}  // namespace storage
