// Storage/ is the engine's upload service: the back ends that store alert snapshots and camera
// archives in the media storage service or the account's cloud drive, reached through this header.
//
// HX::Storage: one upload back end for one upload (a snapshot held in memory, or an archive
// stream produced while the upload runs). NewInstance chooses the back end from the account's
// storage method; the caller feeds it through Start, SendData and Finish, then reads m_iPK_Store
// (not 0 exactly when the item was stored), m_sKey and m_sStorageServer, and deletes it.
//
// The base also carries the helpers every back end shares: the session for the media storage
// service, the store-reply parser, extensions and content types, and the external-storage query.
#ifndef STORAGE_STORAGE_H
#define STORAGE_STORAGE_H

#include <cstdint>
#include <list>
#include <string>

#include "StorageData.h"

namespace HX
{
class NetworkHost;
class Device_Basic;

class Storage
{
public:
    // The state of an upload, as stored and logged.
    enum eStorageState
    {
        Idle = 1,
        Started = 2,
        ReadyForData = 3,
        Sending = 4,
        DataComplete = 5,
        Failed = 6,
        Stopped = 7,
    };

    // Neither the engine nor the device is owned; both must outlive the object.
    Storage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
            const std::string& sFormat, bool bHasHeader, int iDuration);
    virtual ~Storage();

    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // The back end for iStorageMethod (3, 5, 7 the cloud drives; 4 and 6 none: null and a level-2
    // line; any other value the media storage). The caller owns the result.
    static Storage* NewInstance(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User,
                                int iStorageType, const std::string& sFormat, bool bHasHeader, int iDuration,
                                int& iStorageMethod);

    // pData and iLength not 0: the whole buffer is uploaded before Start returns (the bytes stay
    // the caller's). Null and 0: a streamed upload, fed by SendData. The headers and the CXCE
    // record are read only by the cloud-drive back end that needs them.
    virtual void Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>& listHeaders,
                       const storage::CXCEData& cxce) = 0;
    // One piece of the stream; true once the back end has taken all of it.
    virtual bool SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader) = 0;
    // Ends the data and waits for the upload to end.
    virtual bool Finish() = 0;
    // Abandons the upload.
    virtual void Stop() = 0;

    void m_eStorageState_set(eStorageState eState);
    void m_sKey_set(const std::string& sKey);
    void m_sStorageServer_set(const std::string& sServer);
    void m_iPK_Store_set(uint64_t iPK_Store);
    void m_sBytesSent_Total_set(uint32_t iBytes);
    // Part-upload mode: SendData queues a copy of each piece and returns at once; the upload
    // thread sends the queue in numbered parts. Set before Start.
    void m_bPartUpload_set(bool bPartUpload) { m_bPartUpload = bPartUpload; }
    // Called with m_iStartCallbackArg once per upload, once the session is had and before the
    // first request; none when null.
    void m_pStartCallback_set(void (*pCallback)(int)) { m_pStartCallback = pCallback; }
    void m_iStartCallbackArg_set(int iArg) { m_iStartCallbackArg = iArg; }

    // "text/css", "image/jpeg" (jpg, jpeg), "text/html", "video/mp4"; "" for anything else. Exact case.
    static std::string GetContentType(const std::string& sExtension);
    // ".jpg" for 3, ".mp4" for 4, "" otherwise.
    std::string getFileExtension(int iStorageType) const;

    // 1 when a session id and its server were had for sStorageServer, else 0. With bReauth a
    // failing fetch is repeated once, again with a fresh login.
    int GetSessionKeyState(const std::string& sStorageServer, std::string& sSessionId, std::string& sSessionServer,
                           std::list<int>& listPermissions, bool bReauth);

    // Takes PK_Store (an unsigned 64-bit number) and Key (a JSON string) from a store reply and
    // stores them with sServer. A reply that is not a JSON object, or lacks either member, changes
    // nothing. sReply is not changed.
    void ParseStorageResponse(std::string& sReply, const std::string& sServer);

    // The account's external-storage settings from sServer; true when a reply body came. The
    // outputs keep their values otherwise; iHttpCode gets the status or the transport error.
    static bool getExternalStorageData(int iPK_Account, const std::string& sServer, const std::string& sSessionKey,
                                       std::string& sAccessToken, std::string& sRefreshToken,
                                       std::string& sFolderId, int& iStorageMethod, int& iHttpCode);

    // A reply as it may be logged: every "Key" member's value shown as "***" (the key opens the
    // stored item; SecretMask::MaskStorageKeys); any other text unchanged.
    static std::string MaskedReply(const std::string& sReply);

    int m_iPK_User;
    int m_iStorageType;         // 3 image, 4 video
    bool m_bHasHeader;
    std::string m_sFormat;      // "mjpg" for archives, the snapshot's format for snapshots
    uint32_t m_sBytesSent_Total = 0;
    volatile eStorageState m_eStorageState = Idle;
    NetworkHost* m_pHost;
    uint64_t m_iPK_Store = 0;   // not 0 exactly when the upload succeeded
    std::string m_sKey;
    std::string m_sStorageServer;
    int m_iStartCallbackArg = 0;
    void (*m_pStartCallback)(int) = nullptr;
    bool m_bPartUpload = false;
    Device_Basic* m_pDevice_Basic;
    int m_iDuration;            // seconds; 0 for none

protected:
    // The upload side of a hand-over: copies up to iCapacity bytes of the producer's piece
    // (pData, iSize bytes, iSent of them taken) to pDest and counts them in m_sBytesSent_Total.
    // A piece taken whole is cleared (pData null, iSize 0) and the state becomes 3, else 4; the
    // caller wakes the producer. sWho names the back end in the log.
    size_t TakeFromPiece(const unsigned char*& pData, uint32_t& iSent, uint32_t& iSize, unsigned char* pDest,
                         size_t iCapacity, const char* sWho);
    // The cloud-drive back ends' upload job: the engine's storage servers, account, controller
    // identity and this upload's type, with pData/iLength as the content (no path).
    storage::InputData_s MakeJob(const unsigned char* pData, uint32_t iLength) const;
    // The adapter's result into m_iPK_Store, m_sKey and m_sStorageServer; with bOnlyEmpty only
    // those still empty (0) are filled. pkStore's leading decimal digits, 64 bits (empty: 0).
    void TakeResult(const storage::OutputData_s& result, bool bOnlyEmpty);
    // Stores job whole through adapter (a library adapter's Store) and takes its result; a failed
    // store leaves the results empty in state 6.
    template <class Adapter>
    void StoreWhole(Adapter& adapter, const storage::InputData_s& job)
    {
        storage::OutputData_s result;
        if (adapter.Store(job, result))
            TakeResult(result, false);
        else
            m_eStorageState_set(Failed);
    }
};
}  // namespace HX

#endif
