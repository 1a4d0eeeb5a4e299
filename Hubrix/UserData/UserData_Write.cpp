// Writing the document back to flash, and the downtime list appended at every start.
//
// What a reader may assume after a power cut or a kill at any moment of a write:
//   - "/etc/vesk/user_data.json.lzo" (F) is always a whole document, the new or the previous one:
//     the new bytes are written under F.new, flushed with fsync and only then renamed over F
//     (rename(2) replaces atomically), and the folder is flushed so the rename itself is kept.
//   - The file being replaced is first given a second name, F.tmp (a hard link, so F never goes
//     missing), and after the rename it is rotated into F.1 while F.1 to F.4 move up one place;
//     or, when the backups moved less than five minutes ago, F.tmp is removed and they stay.
//   - A write interrupted before the rotation leaves F.tmp behind. The next write finishes that
//     rotation first, so the interrupted previous file still becomes a backup and the current
//     good file is rotated as usual: a stale F.tmp never takes the place of F.
//   - A write that fails leaves F as it was and the document dirty, so the next commit retries.
//   - A write that never got to its rename (a flash that stopped answering held it in the kernel
//     until the process was killed, and then took it) leaves the new copy whole under F.new: the
//     next start checks that it reads back and puts it in place as the write would have, so the
//     changes it holds, answered before the flash hung, are not lost. A copy that does not read
//     back (cut short by a power cut) is left, and the next write replaces it.
#include <dirent.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "Devices/System_Message.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LZO.h"
#include "LoggerWrapper.h"
#include "UserData/Alert.h"
#include "UserData/JsonText.h"
#include "UserData/UserData.h"
#include "Utf8.h"
#include "WriteAll.h"

namespace HX
{
namespace
{
const char* const kFile = "/etc/vesk/user_data.json.lzo";

std::string Local(const std::string& sFixed)
{
    return KolderRoot::Path(sFixed);
}

void SyncFolder(const std::string& sFixedFile)
{
    std::string sDir = Local(FileUtils::BasePath(sFixedFile));
    int fd = open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}

bool Exists(const std::string& sFixed, struct stat* pStat = nullptr)
{
    struct stat st;
    return lstat(Local(sFixed).c_str(), pStat ? pStat : &st) == 0;
}

bool Rename(const std::string& sFrom, const std::string& sTo)
{
    return rename(Local(sFrom).c_str(), Local(sTo).c_str()) == 0;
}

// Writes the new copy F.new in place and flushes it; on failure it is removed (a full flash gets
// its room back) and errno tells why. F.new is itself the temporary name under which F is
// replaced: a second temporary under it would cost each save one more rename and folder flush,
// and would hide the copy that a write the kernel held finishes after the kill (the next start
// looks for it under F.new). A copy cut short is never taken for a document: the start checks it
// (FinishInterruptedWrite), and the next write truncates it.
bool WriteNewCopy(const std::string& sFixed, const char* pData, size_t iLength)
{
    const std::string sLocal = Local(sFixed);
    int fd = open(sLocal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT)
    {
        FileUtils::MakeDir(FileUtils::BasePath(sFixed));
        fd = open(sLocal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0)
        return false;
    bool bOk = WriteAll(fd, pData, iLength) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && bOk)
    {
        bOk = false;
        err = errno;
    }
    if (!bOk)
    {
        unlink(sLocal.c_str());
        errno = err;
    }
    return bOk;
}

// The backups move at most once in this many seconds; a write in between replaces the file
// alone. A burst of writes (a client looping on a setting, a script renaming every scene) would
// otherwise push every backup out within a second, and with them the last good house before the
// burst. Told in docs/settings.md.
const time_t kBackupEverySeconds = 300;

// Drops ".5", moves ".4" to ".5" ... ".1" to ".2", and F.tmp to ".1"; all by rename, so no step
// leaves a half file. A missing step is harmless. The new ".1" takes the time of the rotation as
// its modification time (a rename keeps the old one), which BackupDue reads.
void Rotate()
{
    const std::string f = kFile;
    unlink(Local(f + ".5").c_str());
    for (int i = 4; i >= 1; --i)
        Rename(f + "." + std::to_string(i), f + "." + std::to_string(i + 1));
    if (Rename(f + ".tmp", f + ".1"))
    {
        const timespec now = {KolderClock::Now(), 0};
        const timespec times[2] = {now, now};
        utimensat(AT_FDCWD, Local(f + ".1").c_str(), times, 0);
    }
    SyncFolder(f);
}

// Finishes the rotation of a write interrupted before it: F.tmp, the file that write replaced,
// becomes the newest backup (true), or goes when it is F itself or empty; when F is missing, it
// is put back in its place.
bool FinishRotation()
{
    const std::string f = kFile;
    struct stat stTmp, stF;
    if (!Exists(f + ".tmp", &stTmp))
        return false;
    if (!Exists(f, &stF))
        Rename(f + ".tmp", f);
    else if (stF.st_ino == stTmp.st_ino && stF.st_dev == stTmp.st_dev)
        unlink(Local(f + ".tmp").c_str());
    else if (stTmp.st_size > 0)
    {
        Rotate();
        return true;
    }
    else
        unlink(Local(f + ".tmp").c_str());
    return false;
}

// True when the backups may move: no ".1" yet, or its rotation lies kBackupEverySeconds or more
// away (either way: a clock set back by hours must not stop the backups for good).
bool BackupDue()
{
    struct stat st;
    if (!Exists(std::string(kFile) + ".1", &st))
        return true;
    const time_t tAge = KolderClock::Now() - st.st_mtime;
    return tAge >= kBackupEverySeconds || tAge <= -kBackupEverySeconds;
}

// The last iLines lines of a text.
std::string Tail(const std::string& s, int iLines)
{
    size_t pos = s.size();
    if (pos && s[pos - 1] == '\n')
        --pos;
    while (pos > 0 && iLines > 0)
    {
        pos = s.rfind('\n', pos - 1);
        if (pos == std::string::npos)
            return s;
        --iLines;
    }
    return iLines > 0 ? s : s.substr(pos + 1);
}
}  // namespace

namespace
{
// Tags the document-size message by address (System_Message compares tags that way).
const char* const kTagTooBig = "User data too big";
const uint64_t kTooBigLogMs = 60000;

// The length of a value as the document writes it.
size_t WrittenLength(json_object* p)
{
    return p ? strlen(json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN)) : 4;
}

// The largest values of the document, as "what size" texts, largest first: the tags (a member
// holding a list counts as one value), the devices' attributes and their variables.
std::string LargestValues(json_object* pRoot, size_t iCount)
{
    std::vector<std::pair<size_t, std::string>> vectValues;
    auto Add = [&](size_t iSize, std::string sWhat) { vectValues.emplace_back(iSize, std::move(sWhat)); };
    json_object_object_foreach(pRoot, sKey, pValue)
    {
        if (strcmp(sKey, "devices") != 0 || !json_object_is_type(pValue, json_type_array))
        {
            Add(WrittenLength(pValue), std::string("tag ") + sKey);
            continue;
        }
        for (size_t i = 0; i < json_object_array_length(pValue); ++i)
        {
            json_object* pDevice = json_object_array_get_idx(pValue, i);
            if (!json_object_is_type(pDevice, json_type_object))
                continue;
            json_object* pId = nullptr;
            json_object_object_get_ex(pDevice, "id", &pId);
            const std::string sDevice = "device " + std::to_string(json_object_get_int(pId)) + " ";
            json_object_object_foreach(pDevice, sAttribute, pAttribute)
            {
                if (strcmp(sAttribute, "states") != 0 || !json_object_is_type(pAttribute, json_type_array))
                {
                    Add(WrittenLength(pAttribute), sDevice + "attribute " + sAttribute);
                    continue;
                }
                for (size_t j = 0; j < json_object_array_length(pAttribute); ++j)
                {
                    json_object* pState = json_object_array_get_idx(pAttribute, j);
                    json_object *pService = nullptr, *pVariable = nullptr;
                    json_object_object_get_ex(pState, "service", &pService);
                    json_object_object_get_ex(pState, "variable", &pVariable);
                    Add(WrittenLength(pState), sDevice + "service " + (pService ? json_object_get_string(pService) : "") +
                                                   " variable " + (pVariable ? json_object_get_string(pVariable) : ""));
                }
            }
        }
    }
    iCount = std::min(iCount, vectValues.size());
    std::partial_sort(vectValues.begin(), vectValues.begin() + long(iCount), vectValues.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string sText;
    for (size_t i = 0; i < iCount; ++i)
        sText += (i ? ", " : "") + vectValues[i].second + " " + std::to_string(vectValues[i].first);
    return sText;
}
}  // namespace

namespace
{
const char* const kTagInvalid = "User data invalid";

// The place of the first key or text of the tree that is not UTF-8 ("rooms[3].name"), in sPath;
// false when there is none.
bool FindNotUtf8(json_object* p, std::string& sPath)
{
    if (json_object_is_type(p, json_type_string))
        return !Utf8::IsValid(std::string_view(json_object_get_string(p), size_t(json_object_get_string_len(p))));
    if (json_object_is_type(p, json_type_object))
    {
        json_object_object_foreach(p, sKey, pValue)
        {
            if (!Utf8::IsValid(sKey) || FindNotUtf8(pValue, sPath))
            {
                sPath = sPath.empty() ? sKey : std::string(sKey) + (sPath[0] == '[' ? "" : ".") + sPath;
                return true;
            }
        }
    }
    else if (json_object_is_type(p, json_type_array))
    {
        for (size_t i = 0; i < json_object_array_length(p); ++i)
        {
            if (FindNotUtf8(json_object_array_get_idx(p, i), sPath))
            {
                sPath = "[" + std::to_string(i) + "]" + (sPath.empty() || sPath[0] == '[' ? "" : ".") + sPath;
                return true;
            }
        }
    }
    return false;
}

// Empty when the text reads back as one JSON value with the loader's parser, else why not.
std::string ParseBackError(const std::string& sText)
{
    json_tokener* pTokener = json_tokener_new();
    if (!pTokener)
        return "no memory to check";
    json_object* pParsed = json_tokener_parse_ex(pTokener, sText.c_str(), int(sText.size()));
    const json_tokener_error eError = json_tokener_get_error(pTokener);
    std::string sError;
    if (!pParsed || eError != json_tokener_success)
        sError = std::string("not JSON: ") + json_tokener_error_desc(eError) + " at byte " +
                 std::to_string(json_tokener_get_parse_end(pTokener));
    else if (json_tokener_get_parse_end(pTokener) != sText.size())
        sError = "not JSON: text after the end at byte " + std::to_string(json_tokener_get_parse_end(pTokener));
    json_object_put(pParsed);
    json_tokener_free(pTokener);
    return sError;
}
}  // namespace

void UserData::ReportInvalid(const std::string& sCulprit)
{
    // Writing it would replace the last good file by one that no reader takes.
    if (ShowUnwritable(m_bInvalid, m_iInvalidLogged, kTagInvalid))
        HX::LoggerWrapper::GetInstance()->Write(
            1, "UserData::CommitToDatabase user data invalid, not written (the last good file stays): %s",
            sCulprit.c_str());
}

bool UserData::ShowUnwritable(std::atomic<bool>& bFlag, uint64_t& iLogged, const char* sTag, const std::string& sText)
{
    // Persistence has stopped: the user must see it (the message's text is its tag unless told)
    // and the log must say why, without flooding it while every change retries.
    if (!bFlag.exchange(true) && m_pJobHandler)
        m_pJobHandler->AddMessage(new System_Message(2, sText.empty() ? sTag : sText.c_str(), 0, sTag), sTag);
    const uint64_t iNow = KolderClock::Milliseconds();
    if (iLogged && iNow - iLogged < kTooBigLogMs)
        return false;
    iLogged = iNow;
    return true;
}

void UserData::EndUnwritable(std::atomic<bool>& bFlag, uint64_t& iLogged, const char* sTag, const std::string& sLine)
{
    bFlag = false;
    iLogged = 0;
    HX::LoggerWrapper::GetInstance()->Write(1, "UserData::CommitToDatabase %s", sLine.c_str());
    if (m_pJobHandler)
    {
        hxc& messages = m_pJobHandler->m_hxc_System_Message;
        for (int i = 0; i < messages.m_iCount; ++i)
        {
            auto* pMessage = static_cast<System_Message*>(messages.m_pPointers[i]);
            if (pMessage && pMessage->m_szTag == sTag)
                delete static_cast<System_Message*>(messages.RemoveSlot(i));
        }
        m_pJobHandler->UpdateSystemMessagesTasks();
    }
    m_iDataVersion_Variables_incr(sTag);
}

namespace
{
const char* const kTagNotSaved = "User data not saved";
const int kMaxSaveRetrySeconds = 60;
// How long an edit of the house waits to be saved: the edits of one burst (a client saving a
// scene, its room and its devices) go into one write.
const int kSaveSoonSeconds = 1;
// The data of a save retry that a refused edit asks for (not the back-off's own: it leaves the
// back-off's mark alone), and how often one may be asked.
const char kEditRetry[] = "edit";
const uint64_t kEditRetryMs = 5000;
// Set on the alarm thread while a back-off retry writes: a retry of the same changes raises no
// alert of its own (one per failed change is enough; a minute's retries would flood the user).
thread_local bool t_bRetryingSave = false;
// Set by WriteUserData on its thread when a write under way did not end within the record's wait.
thread_local bool t_bWriteTimedOut = false;
}  // namespace

void UserData::PostWriteAlert()
{
    Alert::Post(GetAlarmManager(), this,
                new Alert(m_pJobHandler, nullptr, 7, 5, 0, 0, "user_data", 0, "", "cannot write user data", "1",
                          "error.png", false, false));
}

void UserData::SaveFailed(const std::string& sReason)
{
    const std::string sError = sReason.empty() ? "unknown reason" : sReason;
    {
        std::lock_guard<std::mutex> lock(m_mutexUnsaved);
        m_sSaveError = sError;
    }
    if (!t_bRetryingSave)
        PostWriteAlert();
    if (ShowUnwritable(m_bSaveFailing, m_iSaveFailLogged, kTagNotSaved, "Changes are not being saved: " + sError))
        HX::LoggerWrapper::GetInstance()->Write(1, "UserData::WriteUserData changes are not being saved: %s",
                                                sError.c_str());
    // Tried again by itself, sooner at first: a flash that was full for a moment is written as soon
    // as it has room, and a lasting fault costs one try a minute. Not once the engine stops: the
    // stop makes its own tries.
    m_iSaveRetrySeconds = m_iSaveRetrySeconds ? std::min(2 * m_iSaveRetrySeconds, kMaxSaveRetrySeconds) : 1;
    if (!EngineQuit() && GetAlarmManager() && !m_bCommitRetryPending.exchange(true))
        GetAlarmManager()->AddRelativeAlarm(m_iSaveRetrySeconds, this, ALARM_COMMIT_RETRY, nullptr, false, false);
}

void UserData::SaveWorked()
{
    m_iSaveRetrySeconds = 0;
    if (!m_bDirty)
    {
        std::lock_guard<std::mutex> lock(m_mutexUnsaved);
        m_setUnsaved.clear();
    }
    if (!m_bSaveFailing)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutexUnsaved);
        m_sSaveError.clear();
    }
    EndUnwritable(m_bSaveFailing, m_iSaveFailLogged, kTagNotSaved, "user data saved again");
    // A reload that waited for this save goes on now.
    if (m_pJobHandler)
        m_pJobHandler->UserDataSaved();
}

bool UserData::SaveOnce(bool bOnlyIfDirty, bool bRetry)
{
    const bool bWas = t_bRetryingSave;
    t_bRetryingSave = bWas || bRetry;
    const bool bSaved = CommitToDatabase(bOnlyIfDirty, true);
    t_bRetryingSave = bWas;
    return bSaved;
}

std::string UserData::SaveError()
{
    // Without "Variable": a reload that a stuck lock triggered asks it too.
    if (m_writeWatch.Hung())
        return kWriteBusy;
    if (m_bTooBig)
        return kTagTooBig;
    if (m_bInvalid)
        return kTagInvalid;
    std::lock_guard<std::mutex> lock(m_mutexUnsaved);
    return m_sSaveError;
}

bool UserData::SaveForReload(int iLockSeconds, int iWriteWaitMs, bool bRetry, std::string& sBusy)
{
    sBusy.clear();
    const bool bWas = t_bRetryingSave;
    t_bRetryingSave = bWas || bRetry;
    const bool bSaved = Commit(false, true, iLockSeconds, iWriteWaitMs, &sBusy);
    t_bRetryingSave = bWas;
    return bSaved;
}

void UserData::HoldWriteForTests()
{
    m_mutexWrite.lock();
    m_writeWatch.Begin();
}

void UserData::WriteHangs(uint64_t iMs)
{
    // Runs on the watch's thread, which holds nothing: the writing thread is in the kernel.
    HX::LoggerWrapper::GetInstance()->Write(
        1, "UserData::WriteUserData a write under way has not ended for %d s: the flash does not answer; "
           "edits are refused and the engine restarts",
        int(iMs / 1000));
    // Once the engine stops, its watchdog ends the process: no reload of its own then.
    if (m_pJobHandler && !EngineQuit())
        m_pJobHandler->Reload(kReloadWriteHangs, true);
}

void UserData::WriteEnded(uint64_t iMs)
{
    HX::LoggerWrapper::GetInstance()->Write(1, "UserData::WriteUserData the write that hung ended after %d ms",
                                            int(iMs));
}

void UserData::SaveOffAlarmThread(std::function<void()> save)
{
    m_saveThread.Run(std::move(save), kAlarmSaveWaitMs);
}

namespace
{
// The user data the watchdog's last words read; its destructor forgets it under the mutex first.
std::mutex g_mutexLive;
UserData* g_pLive = nullptr;
}  // namespace

void UserData::SetLive(UserData* pUserData, bool bLive)
{
    std::lock_guard<std::mutex> lock(g_mutexLive);
    if (bLive)
        g_pLive = pUserData;
    else if (g_pLive == pUserData)
        g_pLive = nullptr;
}

void UserData::LogUnsavedAtKill()
{
    std::unique_lock<std::mutex> live(g_mutexLive, std::try_to_lock);
    if (!live.owns_lock() || !g_pLive || !g_pLive->Unsaved())
        return;
    std::string sReasons = "(not known: their list is being changed)";
    std::unique_lock<std::mutex> lock(g_pLive->m_mutexUnsaved, std::try_to_lock);
    if (lock.owns_lock())
    {
        sReasons.clear();
        for (const std::string& sReason : g_pLive->m_setUnsaved)
            sReasons += (sReasons.empty() ? "" : ", ") + sReason;
    }
    HX::LoggerWrapper::GetInstance()->Write(1, "UserData::LogUnsavedAtKill killed with changes not saved: %s",
                                            sReasons.empty() ? "(unknown)" : sReasons.c_str());
}

bool UserData::LockWrite(std::unique_lock<std::timed_mutex>& write, int iWaitMs)
{
    if (iWaitMs >= 0)
        return write.try_lock_for(std::chrono::milliseconds(iWaitMs));
    // No bound asked: waits as long as the write under way takes. One that hangs is the write
    // watch's to tell (it asks for the restart), from a thread that waits for no write.
    write.lock();
    return true;
}

void UserData::LogUnsaved(const char* sWho, const std::string& sBusy)
{
    std::string sReasons;
    {
        std::lock_guard<std::mutex> lock(m_mutexUnsaved);
        for (const std::string& sReason : m_setUnsaved)
            sReasons += (sReasons.empty() ? "" : ", ") + sReason;
    }
    const std::string sWhy = !sBusy.empty() ? sBusy : SaveError();
    HX::LoggerWrapper::GetInstance()->Write(1, "%s stopping with changes not saved (%s): %s", sWho,
                                            sWhy.empty() ? "unknown reason" : sWhy.c_str(),
                                            sReasons.empty() ? "(unknown)" : sReasons.c_str());
}

void UserData::SaveSoon()
{
    // One commit pending at a time: every edit made before it runs goes into its one write.
    if (GetAlarmManager() && !EngineQuit() && !m_bSaveSoonPending.exchange(true))
        GetAlarmManager()->AddRelativeAlarm(kSaveSoonSeconds, this, ALARM_COMMIT_SOON, nullptr, false, false);
}

std::string UserData::EditRefusal()
{
    // A write that hangs: nothing reaches the flash until the restart.
    if (m_writeWatch.Hung())
        return std::string("cannot save the user data: ") + kWriteBusy;
    if (!m_bSaveFailing)
        return std::string();
    // The flash may have room again (the user freed some and retries): a refused edit asks for a
    // try now, beside the back-off's own (at most one a few seconds), so that an edit is taken
    // again as soon as a save works rather than up to a minute later.
    const uint64_t iNow = KolderClock::Milliseconds();
    uint64_t iLast = m_iEditRetryMs;
    if ((iLast == 0 || iNow - iLast >= kEditRetryMs) && m_iEditRetryMs.compare_exchange_strong(iLast, iNow) &&
        GetAlarmManager() && !EngineQuit())
        GetAlarmManager()->AddRelativeAlarm(0, this, ALARM_COMMIT_RETRY, const_cast<char*>(kEditRetry), false, false);
    const std::string sError = SaveError();
    return "cannot save the user data" + (sError.empty() ? std::string() : ": " + sError);
}

bool UserData::SaveNow(std::string& sError, bool bRetry)
{
    if (SaveOnce(false, bRetry))
        return true;
    sError = SaveError();
    sError = "cannot save the user data" + (sError.empty() ? std::string() : ": " + sError);
    return false;
}

void UserData::SaveForStop()
{
    // A stop asked by the system (a shutdown, an update, the run command) cannot wait for the
    // flash: whoever stops the engine kills it when it lingers, and the watchdog ends it 7.1 s
    // after the stop began. So a few tries over about two seconds, then the log tells what is lost.
    // A write under way that does not end (a flash that stopped answering) is waited for briefly
    // once: the next tries would wait for it again.
    static const int kPauseMs[] = {0, 250, 500, 1250};
    std::string sBusy;
    for (int iPauseMs : kPauseMs)
    {
        if (iPauseMs)
            usleep(useconds_t(iPauseMs) * 1000);
        if (!m_bDirty)
            return;
        const bool bWas = t_bRetryingSave;
        t_bRetryingSave = bWas || iPauseMs != 0;
        const bool bSaved = Commit(true, true, -1, kStopWriteWaitMs, &sBusy);
        t_bRetryingSave = bWas;
        if (bSaved)
            return;
        if (!sBusy.empty() || !m_bSaveFailing)
            break;  // not the flash (a document too big or not valid): waiting does not mend it
    }
    LogUnsaved("UserData::SaveForStop", sBusy);
}

bool UserData::CommitToDatabase(bool bOnlyIfDirty, bool bWriteNow)
{
    return Commit(bOnlyIfDirty, bWriteNow, -1, -1, nullptr);
}

bool UserData::Commit(bool bOnlyIfDirty, bool bWriteNow, int iLockSeconds, int iWriteWaitMs, std::string* pBusy)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    KolderLock lock(MutexVariable(), __FILE__, __LINE__, "", iLockSeconds >= 0, iLockSeconds);
    if (!lock.m_bGotLock)
    {
        if (pBusy)
            *pBusy = "\"Variable\" is held";
        return false;
    }
    if (!m_pJson_Root)
        return false;
    if (bOnlyIfDirty && !m_bDirty)
    {
        pLog->Write(10, "UserData::CommitToDatabase skipping");
        return false;
    }
    pLog->Write(10, "UserData::CommitToDatabase dirty %d starting with: %d devices terminate %d", int(m_bDirty),
                m_hxc_Device_Basic.m_iCount, int(EngineQuit()));
    pLog->Write(10, "UserData::CommitToDatabase got lock");
    std::string sText = WrittenText(m_pJson_Root);
    m_iTextSizeEstimate = sText.size();
    // A file the loader refuses is worse than no write: after six such saves no copy would load
    // and the engine would never start again. The requests refuse changes that would get here;
    // should the document still outgrow the limit, the files on flash stay as they are and the
    // document stays dirty, so a change that shrinks it is written.
    if (sText.size() > LZO::kMaxDecodedLength)
    {
        if (ShowUnwritable(m_bTooBig, m_iTooBigLogged, kTagTooBig))
            pLog->Write(1, "UserData::CommitToDatabase user data too big %d; largest values: %s", int(sText.size()),
                        LargestValues(m_pJson_Root, 5).c_str());
        return false;
    }
    if (m_bTooBig)
        EndUnwritable(m_bTooBig, m_iTooBigLogged, kTagTooBig, "user data fits again " + std::to_string(sText.size()));
    // The last guard: whatever way a byte got past the setters, a document that would not read
    // back is not written. A text that is not UTF-8 is found here, with its place for the log.
    if (!Utf8::IsValid(sText))
    {
        std::string sPath;
        FindNotUtf8(m_pJson_Root, sPath);
        ReportInvalid("not UTF-8 at " + (sPath.empty() ? std::string("(unknown)") : sPath));
        return false;
    }
    // A change made from here on marks the document dirty again and goes with the next commit.
    m_bDirty = false;
    const int64_t iSequence = ++m_iCommitSequence;
    lock.Release();

    // The parse back (json-c, as the loader reads it) runs without the lock: it takes a while on a
    // big document, and sText is this commit's own copy.
    const std::string sParseError = ParseBackError(sText);
    if (!sParseError.empty())
    {
        KolderLock again(MutexVariable(), __FILE__, __LINE__);
        m_bDirty = true;
        ReportInvalid(sParseError);
        return false;
    }
    if (m_bInvalid)
    {
        KolderLock again(MutexVariable(), __FILE__, __LINE__);
        EndUnwritable(m_bInvalid, m_iInvalidLogged, kTagInvalid, "user data valid again");
    }

    pLog->Write(10, "UserData::CommitToDatabase data size %d", int(sText.size()));
    unsigned long iSize = 0;
    unsigned char* pData =
        LZO::Compress(reinterpret_cast<unsigned char*>(&sText[0]), sText.size(), &iSize);
    if (!pData)
    {
        KolderLock again(MutexVariable(), __FILE__, __LINE__);
        m_bDirty = true;
        return false;
    }
    pLog->Write(10, "UserData::CommitToDatabase compressed data size %d", int(iSize));
    auto* pRecord = new UserDataWriteRecord;
    pRecord->m_pData = reinterpret_cast<char*>(pData);
    pRecord->m_iSize = int(iSize);
    pRecord->m_iSequence = iSequence;
    pRecord->m_iLockSeconds = iLockSeconds;
    pRecord->m_iWriteWaitMs = iWriteWaitMs;
    bool bResult = true;
    // A stopped alarm manager refuses the deferred write: it is written now, as the stop writes.
    if (EngineQuit() || bWriteNow ||
        GetAlarmManager()->AddRelativeAlarm(0, this, ALARM_WRITE, pRecord, false, false) < 0)
    {
        t_bWriteTimedOut = false;
        bResult = WriteUserData(pRecord);
        if (!bResult && t_bWriteTimedOut && pBusy)
            *pBusy = kWriteBusy;
    }
    pLog->Write(10, "UserData::CommitToDatabase done");
    return bResult;
}

bool UserData::FinishInterruptedWrite()
{
    const std::string f = kFile;
    if (!Exists(f + ".new"))
        return false;
    // A write under way is not an interrupted one (nothing writes before the load; the lock says so).
    std::unique_lock<std::timed_mutex> write(m_mutexWrite, std::try_to_lock);
    if (!write.owns_lock())
        return false;
    auto* pLog = HX::LoggerWrapper::GetInstance();
    // Whole only when it decompresses to the length it states and reads back as one JSON object.
    // A power cut before its fsync can leave a short or zeroed copy: that one stays where it is,
    // and the next write replaces it.
    char* pText = GetUncompressedDataFromFile(f + ".new");
    json_object* pRoot = pText ? json_tokener_parse(pText) : nullptr;
    free(pText);
    const bool bWhole = pRoot && json_object_is_type(pRoot, json_type_object);
    json_object_put(pRoot);
    if (!bWhole)
    {
        pLog->Write(2, "UserData::Load %s.new is not whole: left for the next write to replace", f.c_str());
        return false;
    }
    // The rest of that write's steps, so that nothing it held is lost: the file it replaces kept
    // under a second name and rotated into ".1" (F itself stays in place until the rename), then
    // the new copy renamed over F. A kill at any step leaves F whole and F.new for the next start.
    FinishRotation();
    if (Exists(f))
    {
        if (link(Local(f).c_str(), Local(f + ".tmp").c_str()) == 0 || FileUtils::PUCopyFile(f, f + ".tmp"))
            Rotate();
        else
            pLog->Write(1, "UserData::Load cannot keep the previous copy: %s", strerror(errno));
    }
    if (!Rename(f + ".new", f))
    {
        pLog->Write(1, "UserData::Load cannot put %s.new in place: %s", f.c_str(), strerror(errno));
        return false;
    }
    SyncFolder(f);
    pLog->Write(1, "UserData::Load put in place the copy a write left in %s.new (it never got to its rename); "
                   "the file it replaces is %s.1", f.c_str(), f.c_str());
    return true;
}

bool UserData::WriteUserData(UserDataWriteRecord* pRecord)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    const std::string f = kFile;
    pLog->Write(10, "UserData::WriteUserData starting");
    // The file steps hold only the write mutex: the record is a copy of the document, so the model
    // may change meanwhile, and requests need not wait for the flash. "Variable" is taken after,
    // for what the result changes in memory.
    std::unique_lock<std::timed_mutex> write(m_mutexWrite, std::defer_lock);
    if (!LockWrite(write, pRecord->m_iWriteWaitMs))
    {
        // The document stays dirty (set without "Variable", which a stuck thread may hold too):
        // whoever gave the bound logs what is not saved.
        pLog->Write(1, "UserData::WriteUserData gives up: a write under way did not end within %d ms",
                    pRecord->m_iWriteWaitMs);
        t_bWriteTimedOut = true;
        m_bDirty = true;
        free(pRecord->m_pData);
        delete pRecord;
        return false;
    }
    // The file steps are watched from here until the write mutex is given up.
    m_writeWatch.Begin();
    struct Watched
    {
        WriteWatch& watch;
        std::unique_lock<std::timed_mutex>& write;
        ~Watched()
        {
            if (write.owns_lock())
                watch.End();
        }
    } watched{m_writeWatch, write};
    bool bOk = true;
    // A deferred write that waited on the alarm thread while a newer snapshot was written at once
    // holds an older document: writing it would bring back what the newer one removed.
    if (pRecord->m_iSequence != 0 && pRecord->m_iSequence < m_iWrittenSequence)
    {
        pLog->Write(10, "UserData::WriteUserData skipping an older copy");
        free(pRecord->m_pData);
        delete pRecord;
        return true;
    }
    const int iLockSeconds = pRecord->m_iLockSeconds;

    // Finish what an interrupted write left behind. Its file then took the newest backup's place:
    // the file replaced now is kept too, whatever the time of the last rotation.
    const bool bRecovered = FinishRotation();

    // Why the write did not reach the flash, for the log, the alert's message and the answers.
    std::string sReason;
    bool bAlerted = false;
    if (!WriteNewCopy(f + ".new", pRecord->m_pData, size_t(pRecord->m_iSize)))
    {
        sReason = strerror(errno);
        pLog->Write(1, "UserData::WriteUserData failed: %s", sReason.c_str());
        TempLogFileSystemFailure(true);
        bOk = false;
    }
    else
    {
        // A save that works logs its sizes; the folder listing and the system's diagnostics are
        // for the writes that fail (a listing per save tripled the log's growth).
        pLog->Write(1, "UserData::WriteUserData saved--before move File Size: %d save size %d", pRecord->m_iSize,
                    FileUtils::FileSize(f + ".new"));

        // Keep the file being replaced under a second name; F itself stays in place.
        bool bHadPrevious = Exists(f);
        if (bHadPrevious && link(Local(f).c_str(), Local(f + ".tmp").c_str()) != 0 &&
            !FileUtils::PUCopyFile(f, f + ".tmp"))
            pLog->Write(1, "UserData::WriteUserData cannot keep the previous copy: %s", strerror(errno));

        if (!Rename(f + ".new", f))
        {
            sReason = strerror(errno);
            pLog->Write(1, "UserData::WriteUserData cannot move the new copy in place: %s", sReason.c_str());
            unlink(Local(f + ".tmp").c_str());
            unlink(Local(f + ".new").c_str());
            bOk = false;
        }
        else
        {
            SyncFolder(f);
            bool bRotate = true;
            if (FileUtils::FileSize(f) != pRecord->m_iSize)
            {
                bAlerted = true;  // posted below, under "Variable"
                FileUtils::WriteBufferIntoFile("/etc/vesk/test_output1", "123", 3);
                FileUtils::WriteBufferIntoFile("/etc/vesk/test_output2", "test\n", 5);
                pLog->Write(1, "UserData::WriteUserData failed File Size: %d save size %d", pRecord->m_iSize,
                            FileUtils::FileSize(f));
                TempLogFileSystemFailure(true);
                bool bResult = FileUtils::WriteBufferIntoFile(f, pRecord->m_pData, unsigned(pRecord->m_iSize));
                int iSize2 = FileUtils::FileSize(f);
                pLog->Write(1, "UserData::WriteUserData failed result:%d size2:%d vs %d", int(bResult), iSize2,
                            pRecord->m_iSize);
                if (iSize2 != pRecord->m_iSize)
                {
                    sReason = bResult ? "the written file has the wrong size" : strerror(errno);
                    if (bHadPrevious)
                        Rename(f + ".tmp", f);
                    SyncFolder(f);
                    bRotate = false;
                    bOk = false;
                }
                TempLogFileSystemFailure(true);
                FileUtils::DelFile("/etc/vesk/test_output1");
                FileUtils::DelFile("/etc/vesk/test_output2");
            }
            if (bRotate && (bRecovered || BackupDue()))
            {
                pLog->Write(10, "UserData::WriteUserData moving old files");
                Rotate();
            }
            else if (bRotate)
            {
                // The replaced file goes; the backups stay as they are, all from before the burst.
                pLog->Write(10, "UserData::WriteUserData keeping the backups (moved less than %d s ago)",
                            int(kBackupEverySeconds));
                unlink(Local(f + ".tmp").c_str());
                SyncFolder(f);
            }
        }
    }
    pLog->Write(10, "UserData::WriteUserData doneFile Size: %d save size %d", pRecord->m_iSize, FileUtils::FileSize(f));
    if (bOk && pRecord->m_iSequence > m_iWrittenSequence)
        m_iWrittenSequence = pRecord->m_iSequence;
    free(pRecord->m_pData);
    delete pRecord;
    m_writeWatch.End();
    write.unlock();

    KolderLock lock(MutexVariable(), __FILE__, __LINE__, "", iLockSeconds >= 0, iLockSeconds);
    if (!lock.m_bGotLock)
    {
        // A reload that goes on past a stuck lock: only the flag, which it reads to log the loss.
        if (!bOk)
            m_bDirty = true;
        return bOk;
    }
    if (bAlerted)
        PostWriteAlert();
    // The data did not reach the file: keep the document dirty so the next commit tries again.
    if (!bOk)
    {
        m_bDirty = true;
        const bool bWasRetrying = t_bRetryingSave;
        t_bRetryingSave = bWasRetrying || bAlerted;  // one alert per failed save
        SaveFailed(sReason);
        t_bRetryingSave = bWasRetrying;
    }
    else
        SaveWorked();
    return bOk;
}

void UserData::TempLogFileSystemFailure(bool bFull)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    pLog->Write(2, "UserData::TempLogFileSystemFailure start %d", int(bFull));
    std::string sText;
    if (DIR* d = opendir(Local("/etc/vesk").c_str()))
    {
        std::vector<std::string> vectNames;
        while (struct dirent* e = readdir(d))
        {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                vectNames.push_back(e->d_name);
        }
        closedir(d);
        std::sort(vectNames.begin(), vectNames.end());
        for (const std::string& sName : vectNames)
        {
            struct stat st;
            if (lstat(Local("/etc/vesk/" + sName).c_str(), &st) != 0)
                continue;
            char sLine[512];
            snprintf(sLine, sizeof(sLine), "%c%04o %10lld %ld /etc/vesk/%s\n", S_ISDIR(st.st_mode) ? 'd' : '-',
                     unsigned(st.st_mode & 07777), static_cast<long long>(st.st_size), long(st.st_mtime),
                     sName.c_str());
            sText += sLine;
        }
    }
    if (bFull)
    {
        // Board tools; off the board they run only when present under the root.
        const std::pair<const char*, std::vector<std::string>> steps[] = {
            {"df -h", {"df", "-h"}}, {"logread", {"logread"}}, {"dmesg", {"dmesg"}}};
        for (const auto& step : steps)
        {
            CommandRunner::Result r = CommandRunner::RunProgram(step.second, true, 10000);
            sText += std::string(step.first) + "\n";
            if (r.iExitCode >= 0)
                sText += step.second[0] == std::string("df") ? r.sOut : Tail(r.sOut, 10);
        }
    }
    pLog->Write(2, "UserData::TempLogFileSystemFailure %d res:%d\n%s", int(sText.size()), 0, sText.c_str());
}

void UserData::AddDownTime()
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_pJson_Root)
    {
        pLog->Write(1, "UserData::AddDownTime no json_obj for UserData");
        return;
    }
    json_object* pArray = nullptr;
    if (!json_object_object_get_ex(m_pJson_Root, "downtime", &pArray) || !json_object_is_type(pArray, json_type_array))
    {
        pLog->Write(2, "UserData::AddDownTime no downtime array, creating it");
        pArray = json_object_new_array();
        json_object_object_add(m_pJson_Root, "downtime", pArray);
    }
    int iLen = int(json_object_array_length(pArray));
    pLog->Write(2, "UserData::AddDownTime array size %d", iLen);
    if (iLen >= 100)
    {
        pLog->Write(2, "UserData::AddDownTime array full, clearing oldest element");
        json_object_array_del_idx(pArray, 0, 1);
    }
    const time_t tNow = KolderClock::Now();
    for (int i = 0; i < int(json_object_array_length(pArray));)
    {
        json_object* pEntry = json_object_array_get_idx(pArray, i);
        if (!pEntry)
        {
            pLog->Write(1, "UserData::AddDownTime array element %i is null", i);
            ++i;
            continue;
        }
        if (!json_object_is_type(pEntry, json_type_string))
        {
            pLog->Write(2, "UserData::AddDownTime array element %i is not a string deleting it", i);
            json_object_array_del_idx(pArray, i, 1);
            continue;
        }
        const char* s = json_object_get_string(pEntry);
        if (!*s)
        {
            pLog->Write(2, "UserData::AddDownTime array element %i entry is null", i);
            json_object_array_del_idx(pArray, i, 1);
            continue;
        }
        long tRestart = atol(s);
        if (tRestart < long(tNow) - 1209600)
        {
            pLog->Write(2, "UserData::AddDownTime array element %d is too old %d, clearing it", i, int(tRestart));
            json_object_array_del_idx(pArray, i, 1);
            continue;
        }
        ++i;
    }
    if (const char* sAlive = GetTag("HubrixAlive"))
    {
        long tAlive = atol(sAlive);
        pLog->Write(35, "UserData::AddDownTime using last alive time %d", int(tAlive));
        std::string sEntry = std::to_string(long(tNow)) + "-" + std::to_string(long(tNow) - tAlive);
        json_object_array_add(pArray, json_object_new_string(sEntry.c_str()));
    }
    else
        pLog->Write(2, "UserData::AddDownTime no last alive time");
    DataIsDirty("Downtime", false);
    if (m_pJobHandler && GetAlarmManager())
        GetAlarmManager()->AddRelativeAlarm(0, m_pJobHandler, JobHandler_Hubrix::ALARM_KEEP_ALIVE, nullptr, false, false);
}
}  // namespace HX
