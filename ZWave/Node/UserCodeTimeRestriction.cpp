#include "ZWave/Node/UserCodeTimeRestriction.h"

namespace HX
{
UserCodeTimeRestriction::UserCodeTimeRestriction(uint8_t cID, uint8_t cScheduleSlot, eTypeOfRestriction eType,
                                                 const std::string& sDays, uint8_t cStartHour, uint8_t cStartMinute,
                                                 uint8_t cStopHour, uint8_t cStopMinute)
    : m_cID(cID),
      m_cScheduleSlot(cScheduleSlot),
      m_eTypeOfRestriction(eType),
      m_sDaysOfWeek(sDays),
      m_cStartHour(cStartHour),
      m_cStopHour(cStopHour),
      m_cStartMinute(cStartMinute),
      m_cStopMinute(cStopMinute)
{
}

UserCodeTimeRestriction::UserCodeTimeRestriction(uint8_t cID, uint8_t cScheduleSlot, time_t tStart, time_t tStop)
    : m_cID(cID), m_cScheduleSlot(cScheduleSlot), m_tStart(tStart), m_tStop(tStop), m_eTypeOfRestriction(tor_YearDay)
{
}
}  // namespace HX
