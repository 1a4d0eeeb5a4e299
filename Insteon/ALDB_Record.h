// HX::ALDB_Record: one cached record of an Insteon device's all-link database.
#ifndef INSTEON_ALDB_RECORD_H
#define INSTEON_ALDB_RECORD_H

#include "Insteon/InsteonNumbers.h"

namespace HX
{
class InsteonNode;

class ALDB_Record
{
public:
    // The eight record bytes as they travel on the wire: flags, group, linked id (3), data (3).
    enum
    {
        kFlags = 0,
        kGroup = 1,
        kID = 2,
        kData = 5,
        kSize = 8
    };
    bool InUse() const { return (m_cRecord[kFlags] & IN_LINK_IN_USE) != 0; }

    int m_iAddress = 0;                 // address in the device's database; 0x0FFF first, then 8 lower
    int m_iLinkedID = 0;                // Insteon id of the other side of the link
    InsteonNode* m_pLinkedNode = nullptr;  // the handler's node for that id; null for the modem; not owned
    unsigned char m_cRecord[kSize] = {};
};
}  // namespace HX

#endif
