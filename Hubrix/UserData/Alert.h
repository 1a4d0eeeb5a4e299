// HX::Alert: one alert of the installation, handed to the server sync for upload.
//
// Whoever raises an alert builds one and posts it as user-data alarm 155; from then on it belongs
// to the alarm and the sender, which put it into the alert list and free it. The list and the
// sending are the server sync's; this is the record alone.
#ifndef HUBRIX_USERDATA_ALERT_H
#define HUBRIX_USERDATA_ALERT_H

#include <stdint.h>
#include <time.h>

#include <string>

struct KolderDataBlock;

namespace HX
{
class JobHandler_Hubrix;
class Device_Basic;
class AlarmManager;
class UserData;

class Alert
{
public:
    // Builds an alert raised now; the caller posts it as user-data alarm 155, which owns it from
    // then on. When it is not itself a copy (bCopy false), bQueueCopy is set and the server sync
    // has an alternative event server, a copy for that server (bCopy true, no data block) is
    // posted as alarm 155 at once. pJobHandler_Hubrix may be null: then no copy is made.
    Alert(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice, int iEventType, int iSourceType,
          int iArgument, int iFormat, std::string sCode, int iSeverity, std::string sNewValue,
          std::string sDescription, std::string sUsers, std::string sIcon, bool bCopy, bool bQueueCopy);
    // Frees the data block and its bytes.
    ~Alert();

    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;

    // Posts pAlert as user-data alarm 155 on pManager, due iDelay seconds from now; it belongs to
    // the alarm from then on. Without a manager or user data, or when the manager refuses it (it
    // has stopped: nobody would send or free it), the alert is logged as not deliverable and
    // freed here. True when posted.
    static bool Post(AlarmManager* pManager, UserData* pUserData, Alert* pAlert, long iDelay = 0);

    Device_Basic* m_pDevice;       // the device the alert is about; null for the controller itself
    int64_t m_tLocalTimestamp;     // when it was raised (seconds)
    int m_iEventType;              // kind of event
    int m_iSourceType;             // kind of source
    int m_iArgument;               // event argument
    int m_iFormat;                 // attached file: 0 none, 1 jpg, 2 mjpg, 3 mp4, 4 tgz
    int m_iFileSize = 0;           // bytes of the stored file; 0 until stored
    int m_iSeverity;
    int m_iDataVersion = 0;        // variables data version of its last change in the list
    uint64_t m_iPK_Store = 0;      // key of the stored file; 0 when none
    uint64_t m_iPK_Alert = 0;      // the event server's number for it; 0 while not sent
    std::string m_sCode;           // short code of the event
    std::string m_sNewValue;       // the value that caused it
    std::string m_sDescription;    // text for the user
    std::string m_sUsers;          // who is told
    std::string m_sServer_Storage; // server that holds the stored file
    std::string m_sKey;            // key of the stored file
    std::string m_sIcon;           // icon file name for user interfaces
    bool m_bCopy;                  // the copy for the alternative event server
    bool m_bListed = false;        // in the alert list
    bool m_bDropped = false;       // given up by the list while still unsent; its sender frees it
    bool m_bSendingDone = false;   // its sender has ended without sending it (lost or given up):
                                   // from then on the list alone holds it
    KolderDataBlock* m_pDataBlock = nullptr;  // the file to store with it (malloc'd bytes); owned
    int m_iRetries = 0;            // failed send attempts so far
    std::string m_sPendingFile;    // its pending file under "/etc/vesk/persist/"; empty when none
    int m_iStorageMethod = 0;      // how the attached file was stored; 0 when none
};
}  // namespace HX

#endif
