// HX::AlarmEvent: the receiver of alarms posted on an HX::AlarmManager.
#ifndef KOLDERUTILS_ALARMEVENT_H
#define KOLDERUTILS_ALARMEVENT_H

namespace HX
{
class AlarmEvent
{
public:
    virtual ~AlarmEvent() {}

    // Called on the manager's thread once per due alarm, with the type and data it was posted
    // with. The receiver owns pData from then on.
    virtual void AlarmCallback(int iType, void* pData) = 0;
};
}  // namespace HX

#endif
