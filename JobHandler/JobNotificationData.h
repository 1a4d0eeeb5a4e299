// HX::JobNotificationData: the report of a finished job that carries a callback number.
//
// The job makes it when it becomes done and posts it as user-data alarm 159; from then on it
// belongs to its receiver, which hands it to the server sync.
#ifndef JOBHANDLER_JOBNOTIFICATIONDATA_H
#define JOBHANDLER_JOBNOTIFICATIONDATA_H

#include <time.h>

#include <string>

namespace HX
{
struct JobNotificationData
{
    int m_iCallback = 0;       // the job's callback number
    int m_iRetries = 0;        // sending attempts so far
    time_t m_tCreated = 0;     // the job's creation time, seconds
    time_t m_tDone = 0;        // the time the job became done, seconds
    int m_iStatus = 0;         // the job's status (nsJobHandler::Job::JobStatus)
    std::string m_sDescription;  // the job's description text, reported as its users
    std::string m_sNotes;      // the job's note, reported as its comments
    std::string m_sComments;   // left empty by the job
    std::string m_sPendingFile;  // its pending file under "/etc/vesk/persist/"; empty when none
};
}  // namespace HX

#endif
