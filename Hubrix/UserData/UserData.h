// HX::UserData: the installation's user data.
//
// Only what the job framework uses is declared so far: the variables data version that clients
// poll, and the receiver of the user data's own alarms (159 carries a finished job's report).
#ifndef HUBRIX_USERDATA_USERDATA_H
#define HUBRIX_USERDATA_USERDATA_H

#include "AlarmEvent.h"

namespace HX
{
class UserData : public AlarmEvent
{
public:
    // Delivers the user data's alarms; the receiver owns pData from then on.
    void AlarmCallback(int iType, void* pData) override;

    // Raises the variables data version by one and returns the new value; sReason is logged.
    int m_iDataVersion_Variables_incr(const char* sReason);
};
}  // namespace HX

#endif
