// HX::UserCodeTimeRestriction: one validity window of a lock's user code.
//
// A code (HX::UserCodeInfo) owns its windows, keyed by the window id. A window lives either in the
// lock as a Schedule Entry Lock schedule (its slot is the lock's schedule slot, the three flags
// follow the set or erase on its way) or in the controller (slot 1), which then programs the code
// while a window is open.
#ifndef ZWAVE_USERCODETIMERESTRICTION_H
#define ZWAVE_USERCODETIMERESTRICTION_H

#include <stdint.h>
#include <time.h>

#include <string>

namespace HX
{
class UserCodeTimeRestriction
{
public:
    // 0 and 2 are weekly spans (days and a time of day range), 1 a date window.
    enum eTypeOfRestriction
    {
        tor_WeekDay = 0,
        tor_YearDay = 1,
        tor_DailyRepeating = 2
    };

    // A weekly or daily-repeating window; note the order of the four times. Flags clear, no dates.
    UserCodeTimeRestriction(uint8_t cID, uint8_t cScheduleSlot, eTypeOfRestriction eType, const std::string& sDays,
                            uint8_t cStartHour, uint8_t cStartMinute, uint8_t cStopHour, uint8_t cStopMinute);
    // A date window from tStart to tStop (0: open on that side). Flags clear.
    UserCodeTimeRestriction(uint8_t cID, uint8_t cScheduleSlot, time_t tStart, time_t tStop);

    UserCodeTimeRestriction(const UserCodeTimeRestriction&) = delete;
    UserCodeTimeRestriction& operator=(const UserCodeTimeRestriction&) = delete;

    // True for the kinds evaluated as a weekly span (types 0 and 2).
    bool IsWeekly() const { return m_eTypeOfRestriction == tor_WeekDay || m_eTypeOfRestriction == tor_DailyRepeating; }

    uint8_t m_cID;
    uint8_t m_cScheduleSlot;
    bool m_bScheduleConfirmed = false;  // the lock's report matched the outstanding change
    bool m_bSchedulePending = false;    // a set or erase was sent; its report is awaited
    bool m_bScheduleRemoving = false;   // the outstanding change is an erase
    time_t m_tStart = 0;
    time_t m_tStop = 0;
    eTypeOfRestriction m_eTypeOfRestriction;
    std::string m_sDaysOfWeek;          // digits 1 (Monday) to 7 (Sunday)
    uint8_t m_cStartHour = 0;
    uint8_t m_cStopHour = 0;
    uint8_t m_cStartMinute = 0;
    uint8_t m_cStopMinute = 0;
};
}  // namespace HX

#endif
