// Loading the document: the file or the newest backup that loads, then the objects built from it.
#include <errno.h>
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LZO.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Alert.h"
#include "UserData/Event.h"
#include "UserData/Scene.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "UserData/UserDataShape.h"
#include "ZellConfig.h"

namespace HX
{
namespace
{
const char* const kUserDataFile = "/etc/vesk/user_data.json.lzo";
const char* const kLoadingMarker = "/tmp/loading";
const char* const kBuildVersion = "*1.7.3232*";
const char* const kSvnVersion = "*869e541*";
const char* const kTagRolledBack = "User data restored from a backup";

using SceneJson::IntOf;

const char* TokenerError(json_tokener_error err)
{
    switch (err)
    {
    case json_tokener_error_parse_eof: return "Tokener error: parse eof";
    case json_tokener_error_parse_unexpected: return "Tokener error: parse unexpected";
    case json_tokener_error_parse_null: return "Tokener error: parse null";
    case json_tokener_error_parse_boolean: return "Tokener error: parse boolean";
    case json_tokener_error_parse_number: return "Tokener error: parse number";
    case json_tokener_error_parse_array: return "Tokener error: parse array";
    case json_tokener_error_parse_object_key_name: return "Tokener error: key name";
    case json_tokener_error_parse_string: return "Tokener error: parse string";
    case json_tokener_error_parse_comment: return "Tokener error: parse comment";
    default: return "Tokener error";
    }
}

// A time member (seconds) read as atol would, but held inside the clock's valid range: the tag is
// the document's, any text at all, and the week the loader adds to it must not overflow.
long TimeMember(const char* sText)
{
    if (!sText)
        return 0;
    const long long t = strtoll(sText, nullptr, 10);  // saturates instead of wrapping
    return long(std::clamp<long long>(t, 0, KolderClock::kMaxValidTime));
}

// Hours between the local and the UTC date and hour of one moment (minutes are not compared).
int GmtOffset(time_t t)
{
    struct tm local, utc;
    localtime_r(&t, &local);
    gmtime_r(&t, &utc);
    time_t a = timegm(&local);
    time_t b = timegm(&utc);
    return int((a / 3600) - (b / 3600));
}

// The topmost ancestor of a device. A parent chain that loops is cut after as many steps as there
// are devices; the caller then treats the device as an orphan (null).
Device_Basic* Topmost(Device_Basic* pDevice, int iMaxSteps)
{
    Device_Basic* p = pDevice;
    for (int i = 0; p && p->m_pDevice_Basic_Parent; ++i)
    {
        if (i > iMaxSteps)
            return nullptr;
        p = p->m_pDevice_Basic_Parent;
    }
    return p;
}
}  // namespace

bool UserData::Load()
{
    m_vectRefusedFiles.clear();
    m_iLoadedDepth = -1;
    FinishInterruptedWrite();
    if (!LoadUserData(0))
    {
        if (!m_bShapeRefused)
            return false;
        HX::LoggerWrapper::GetInstance()->Write(1, "UserData::Load no file has the lists of the house whole; "
                                                   "reading them as they are");
        m_bShapeChecked = false;
        m_vectRefusedFiles.clear();
        m_iLoadedDepth = -1;
        if (!LoadUserData(0))
            return false;
    }
    if (m_iLoadedDepth > 0)
        ReportRollback();
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    AfterLoad();

    json_object* pValue = nullptr;
    if (!json_object_object_get_ex(m_pJson_Root, "ServerBackup", &pValue))
    {
        json_object_object_add(m_pJson_Root, "ServerBackup", json_object_new_string("1"));
        FileUtils::WriteBufferIntoFile("/tmp/server_backup", "", 0);
    }
    else if (IntOf(pValue) == 1)
        FileUtils::WriteBufferIntoFile("/tmp/server_backup", "", 0);
    else
        FileUtils::DelFile("/tmp/server_backup");

    // The configuration takes only "0" or "1": whatever else the document holds must not become
    // a line of the settings file.
    std::string sSSL = "0";
    if (json_object_object_get_ex(m_pJson_Root, "EnableSSL", &pValue) &&
        (json_object_is_type(pValue, json_type_string) ? strcmp(json_object_get_string(pValue), "1") == 0
                                                        : json_object_is_type(pValue, json_type_int) &&
                                                              json_object_get_int(pValue) == 1))
        sSSL = "1";
    {
        ZellConfig conf("/etc/vesk/vesk.conf");
        if (conf.ReadString("EnableSSL", "0") != sSSL)
        {
            conf.AddString("EnableSSL", sSSL);
            conf.WriteSettings();
        }
        m_bSecureUnit = conf.ReadString("SecureUnit", "0") == "1";
    }

    GetAlarmManager()->AddRelativeAlarm(900, this, ALARM_COMMIT, nullptr, false, false);
    return true;
}

char* UserData::GetUncompressedDataFromFile(const std::string& sPath)
{
    std::string sMarker;
    FileUtils::ReadTextFile(kLoadingMarker, sMarker);
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::GetUncompressedDataFromFile starting %s-%s", sPath.c_str(),
                                            sMarker.c_str());
    // The marker only says that the last start stopped while this file was being decompressed:
    // a kill or a power cut leaves it just as well as a bad file does. The decompressor checks
    // every length against its buffers, so the file is tried again; were the marker taken as a
    // verdict, an intact newest file would be passed over and the next save would write the
    // older backup over it.
    if (sMarker == sPath)
        HX::LoggerWrapper::GetInstance()->Write(1, "UserData::GetUncompressedDataFromFile %s was being read when the "
                                                   "last start stopped, trying it again",
                                                sPath.c_str());
    uint32_t iRaw = 0;
    errno = 0;
    char* pRaw = FileUtils::ReadFileIntoBuffer(sPath, iRaw, false);
    if (!pRaw || iRaw <= 4)
    {
        m_sLoadFailure = pRaw ? "too short" : errno == ENOENT || errno == 0 ? "missing" : strerror(errno);
        HX::LoggerWrapper::GetInstance()->Write(1, "Unabled to find/parse json file: %s", sPath.c_str());
        free(pRaw);
        return nullptr;
    }
    // The marker names the file while it is decompressed: a crash in the decompressor leaves it
    // behind, and the next start skips that file instead of crashing on it again.
    FileUtils::WriteBufferIntoFile(kLoadingMarker, sPath.c_str(), unsigned(sPath.size()));
    unsigned long iText = 0;
    unsigned char* pText = LZO::Decompress(reinterpret_cast<unsigned char*>(pRaw), iRaw, &iText);
    free(pRaw);
    FileUtils::DelFile(kLoadingMarker);
    if (!pText)
        m_sLoadFailure = "damaged, cannot be decompressed";
    HX::LoggerWrapper::GetInstance()->Write(10, "UserData::GetUncompressedDataFromFile done %s", sPath.c_str());
    return reinterpret_cast<char*>(pText);
}

void UserData::DiscardLoadedDocument()
{
    // Every object built from a document points into it or was numbered from it: a file that
    // counts as not loaded takes them all along, so the next backup starts from nothing.
    DeletePeersAndLoadedUPnPDevices();
    // The scenes' triggers and the alarms of their timers were made from it as well.
    Event::DeleteAll(m_hxc_Event);
    if (m_pJobHandler && m_pJobHandler->m_pAlarmManager)
        m_pJobHandler->m_pAlarmManager->CancelAlarmByType(JobHandler_Hubrix::ALARM_SCENE_TIMER);
    DeleteDevicesAndScenes();
    m_hxc_Room.Free(false);
    m_hxc_Section.Free(false);
    m_hxc_Remote.Free(false);
    m_iPK_Section_Next = 1;
    m_iPK_Room_Next = 1;
    m_iDevice_Num_Next = 1;
    m_iDevice_Num_Max = 1;
    m_iScene_Num_Next = 1;
    m_bDeviceNumChanged = false;
    m_iDataVersion_Static = 0;
    m_bZWave_Heal = false;
    m_cHouseMode = 0;
    m_sUserIds.clear();
    m_bFahrenheit = true;
    m_bNetPnP = true;
    m_fLongitude = 0;
    m_fLatitude = 0;
    m_mapRenumber_Devices.clear();
    m_mapRenumber_Rooms.clear();
    m_mapRenumber_Sections.clear();
    m_mapRenumber_Scenes.clear();
    m_sSignature_Devices.clear();
    m_sSignature_Rooms.clear();
    Device_Basic::HoldJson(m_pJson_Devices, nullptr);
    Device_Basic::HoldJson(m_pJson_Scenes, nullptr);
    if (m_pJson_Root)
    {
        // The weekly inventory alarm was set from the rejected document's "DeviceSync".
        GetAlarmManager()->CancelAlarmByType(ALARM_RESYNC_DEVICES);
        json_object_put(m_pJson_Root);
    }
    m_pJson_Root = nullptr;
}

std::string UserData::LoadRefusal() const
{
    const std::string sPrefix = std::string(kUserDataFile) + " ";
    for (const std::string& sFile : m_vectRefusedFiles)
        if (sFile.compare(0, sPrefix.size(), sPrefix) == 0)
            return sFile.substr(sPrefix.size());
    return "";
}

bool UserData::LoadUserData(int iDepth)
{
    std::string sPath = kUserDataFile;
    if (iDepth)
        sPath += "." + std::to_string(iDepth);

    m_sLoadFailure.clear();
    char* pText = GetUncompressedDataFromFile(sPath);
    std::string sModel;
    m_iModel = StringUtils::GetModel(&sModel);
    if (sModel.size() > 999)
        sModel.resize(999);

    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    bool bLoaded = false;
    bool bLogFailure = true;
    // Why this file was passed over, for the log and the message of a start on an older backup.
    std::string sRefusal;
    if (!pText)
    {
        sRefusal = m_sLoadFailure.empty() ? "missing" : m_sLoadFailure;
        // A damaged file is not called missing: the user must learn that the house was rolled back.
        if (sRefusal == "missing")
            HX::LoggerWrapper::GetInstance()->Write(1, "UserData::LoadUserData %s doesn't exist", sPath.c_str());
        else
            HX::LoggerWrapper::GetInstance()->Write(1, "UserData::LoadUserData %s is %s", sPath.c_str(),
                                                    sRefusal.c_str());
    }
    else
    {
        DiscardLoadedDocument();
        int iBefore = 0, iAfter = 0;
        MemBreak(iBefore);
        json_tokener_error err = json_tokener_success;
        json_object* pRoot = json_tokener_parse_verbose(pText, &err);
        free(pText);
        void* pMem = MemBreak(iAfter);
        HX::LoggerWrapper::GetInstance()->Write(10, "UserData::LoadUserData parsed user data pMem %p/%d diff: %d took %d",
                                                pMem, iAfter, iAfter - iBefore, 0);
        // JSON that is not an object ("[]") is whole but of the wrong shape: the log says which.
        const char* sNotObject = nullptr;
        if (pRoot && json_object_get_type(pRoot) != json_type_object)
        {
            sNotObject = json_type_to_name(json_object_get_type(pRoot));
            json_object_put(pRoot);
            pRoot = nullptr;
            err = json_tokener_error_parse_unexpected;
        }
        if (!pRoot)
        {
            sRefusal = sNotObject ? std::string("damaged, JSON but not an object (") + sNotObject + ")"
                                  : std::string("damaged, not JSON (") + TokenerError(err) + ")";
            HX::LoggerWrapper::GetInstance()->Write(1, "UserData::LoadUserData can't load: %s", sRefusal.c_str());
            lock.Release();
            usleep(1000 * 1000);
            lock.Relock();
            bLogFailure = false;
        }
        else
        {
            m_pJson_Root = pRoot;
            if (g_bRunningOnBatteries)
            {
                bool bChanged = false;
                json_object* pDevices = nullptr;
                if (json_object_object_get_ex(m_pJson_Root, "devices", &pDevices))
                    ParseDevices(pDevices, bChanged);
                m_iLoadedDepth = iDepth;
                return true;
            }
            bool bReload = false;
            m_sShapeRefusal.clear();
            bLoaded = LoadUserData(m_pJson_Root, bReload, sModel);
            if (!bLoaded && bReload)
            {
                lock.Release();
                if (SaveRepaired("reload after userdata"))
                    return false;
                lock.Relock();
                // Not saved: the repaired document in memory is read again, as the next start would
                // read it from the file, and the engine starts on it.
                json_object* pRepaired = json_object_get(m_pJson_Root);
                DiscardLoadedDocument();
                m_pJson_Root = pRepaired;
                bReload = false;
                bLoaded = LoadUserData(m_pJson_Root, bReload, sModel);
            }

            // Link the devices to their parents. A device that is its own parent, whose parent is
            // missing, or whose parent chain loops is an orphan.
            bool bOrphans = false;
            std::vector<Device_Basic*> vectDevices;
            for (int i = 0; i < m_hxc_Device_Basic.m_iCount; ++i)
            {
                if (m_hxc_Device_Basic.m_pPointers[i])
                    vectDevices.push_back(static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]));
            }
            for (Device_Basic* pDevice : vectDevices)
            {
                if (pDevice->m_iDevice_Num_Parent == 0)
                    continue;
                Device_Basic* pParent = static_cast<Device_Basic*>(m_hxc_Device_Basic.GetInt(pDevice->m_iDevice_Num_Parent));
                if (pParent && pParent != pDevice)
                {
                    pDevice->m_pDevice_Basic_Parent = pParent;
                    pParent->m_hxc_Device_Basic_children.Assign(pDevice, pDevice->m_iDevice_Num, nullptr, false, 0);
                    continue;
                }
                HX::LoggerWrapper::GetInstance()->Write(1, "UserData::LoadUserData orphan device %d or recursive %p",
                                                        pDevice->m_iDevice_Num, static_cast<void*>(pParent));
                pDevice->Delete(false);
                bOrphans = true;
            }
            // Devices whose parent chain loops, and every device below them. They are cut out of
            // the tree before any is deleted: deleting a device deletes its children, which inside a
            // loop would never end.
            const int iMaxSteps = int(vectDevices.size());
            std::vector<Device_Basic*> vectLooping;
            for (Device_Basic* pDevice : vectDevices)
            {
                if (pDevice->m_pDevice_Basic_Parent && !Topmost(pDevice, iMaxSteps))
                    vectLooping.push_back(pDevice);
            }
            for (Device_Basic* pDevice : vectLooping)
            {
                hxc& children = pDevice->m_pDevice_Basic_Parent->m_hxc_Device_Basic_children;
                children.RemoveSlot(children.Exists(pDevice));
            }
            for (Device_Basic* pDevice : vectLooping)
            {
                HX::LoggerWrapper::GetInstance()->Write(1, "UserData::LoadUserData orphan device %d or recursive %p",
                                                        pDevice->m_iDevice_Num,
                                                        static_cast<void*>(pDevice->m_pDevice_Basic_Parent));
                pDevice->m_pDevice_Basic_Parent = nullptr;
                pDevice->Delete(false);
                bOrphans = true;
            }
            if (bOrphans || bReload)
            {
                lock.Release();
                if (SaveRepaired("Orphans or reload"))
                    return false;
                lock.Relock();
            }
            for (Device_Basic* pDevice : vectDevices)
            {
                Device_Basic* pTop = pDevice->m_pDevice_Basic_Parent ? Topmost(pDevice, iMaxSteps) : nullptr;
                if (pTop && !pDevice->m_pUPnPDevice && pTop->m_pUPnPDevice)
                    BindChildUPnPDevice(pDevice, pTop);
            }
            if (bLoaded)
            {
                m_iLoadedDepth = iDepth;
                return true;
            }
            sRefusal = !m_sShapeRefusal.empty() ? "refused, " + m_sShapeRefusal
                       : bReload                  ? std::string("refused, its list of discovered devices is too long")
                                                  : std::string("holds no scenes, rooms or sections");
        }
    }
    m_vectRefusedFiles.push_back(sPath + " " + sRefusal);
    if (bLogFailure)
        HX::LoggerWrapper::GetInstance()->Write(1, "UserData::LoadUserData failed to load %s retry %d loaded: %d count: %d",
                                                sPath.c_str(), iDepth, 0, m_hxc_Device_Basic.m_iCount);
    lock.Release();
    if (iDepth < 5)
        return LoadUserData(iDepth + 1);
    return false;
}

bool UserData::SaveRepaired(const char* sReason)
{
    // The repaired document is written and the next start reads it. A flash that does not take it
    // must not keep the engine from starting (it would find the same fault at every start): the
    // engine starts on the repaired document in memory, and the save is tried again until it works.
    if (CommitToDatabase(false, true))
    {
        if (m_pJobHandler)
            m_pJobHandler->Reload(sReason, false);
        return true;
    }
    HX::LoggerWrapper::GetInstance()->Write(1, "UserData::LoadUserData cannot save the repaired user data (%s): "
                                               "starting on it in memory, it is saved as soon as the flash takes it",
                                            SaveError().c_str());
    return false;
}

void UserData::ReportRollback()
{
    const std::string f = kUserDataFile;
    const std::string sGood = f + "." + std::to_string(m_iLoadedDepth);
    std::string sRefused;
    for (const std::string& sFile : m_vectRefusedFiles)
        sRefused += (sRefused.empty() ? "" : "; ") + sFile;
    auto* pLog = HX::LoggerWrapper::GetInstance();
    pLog->Write(1, "UserData::Load rolled back to the backup %s; the newer files were refused: %s", sGood.c_str(),
                sRefused.c_str());
    // The rotation moves every file one place up at each save: damaged newer files left in it
    // would push the good backup out within a few saves. They are set aside under a name of their
    // own (kept to look at, replaced by the next such start), and the good backup becomes the file
    // itself, so the next save keeps it as the newest backup.
    for (int iDepth = 0; iDepth < m_iLoadedDepth; ++iDepth)
    {
        const std::string sFile = iDepth ? f + "." + std::to_string(iDepth) : f;
        if (rename(KolderRoot::Path(sFile).c_str(), KolderRoot::Path(sFile + ".damaged").c_str()) == 0)
            pLog->Write(1, "UserData::Load set %s aside as %s.damaged", sFile.c_str(), sFile.c_str());
    }
    if (rename(KolderRoot::Path(sGood).c_str(), KolderRoot::Path(f).c_str()) != 0)
        pLog->Write(1, "UserData::Load cannot put %s in place: %s", sGood.c_str(), strerror(errno));
    // Told as the failed writes are: an alert for upload and a message in the status.
    const std::string sText =
        "The user data was restored from the backup " + sGood + ": the newer files are damaged or missing";
    Alert::Post(GetAlarmManager(), this,
                new Alert(m_pJobHandler, nullptr, 7, 5, 0, 0, "user_data", 0, "", "user data restored from backup",
                          "1", "error.png", false, false));
    if (m_pJobHandler)
        m_pJobHandler->AddMessage(new System_Message(2, sText.c_str(), 0, kTagRolledBack), kTagRolledBack);
}

bool UserData::LoadUserData(json_object* pRoot, bool& bReload, const std::string& sModel)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    TempLogFileSystemFailure(true);

    // A list of the house that is not a list any more (written so by an older build, or by hand)
    // would load as empty, and the next write would make that final: the document counts as not
    // loaded, and the backup before it is tried.
    const std::string sShape = UserDataShape::CheckDocument(pRoot, !m_bShapeChecked);
    if (!sShape.empty())
    {
        pLog->Write(1, "UserData::LoadUserData %s the document: %s", m_bShapeChecked ? "refused" : "emptied the lists of",
                    sShape.c_str());
        m_bShapeRefused = true;
        if (m_bShapeChecked)
        {
            m_sShapeRefusal = sShape;
            return false;
        }
    }

    if (const size_t iNulls = UserDataShape::DropNulls(pRoot))
        pLog->Write(2, "UserData::LoadUserData dropped %d nulls from the lists", int(iNulls));
    // An id stored as a text (by hand, or by a client through an older build) is read as the
    // number it spells; it is served and written as that number, which is what clients compare.
    if (const size_t iIds = UserDataShape::IntegerIds(pRoot))
        pLog->Write(2, "UserData::LoadUserData turned %d ids given as texts into integers", int(iIds));

    const char* sPrior = GetTag("BuildVersion");
    m_sBuildVersion_Prior = sPrior ? sPrior : "";
    m_sBuildVersion = kBuildVersion;
    m_sSvnVersion = kSvnVersion;
    std::string sPlatform;
    if (FileUtils::ReadTextFile("/etc/vesk/platform", sPlatform))
        m_sPlatform = sPlatform;

    bool bFixup = FileUtils::FileExists("/etc/vesk/version.fixup");
    m_bBuildChanged = (!m_sBuildVersion_Prior.empty() && m_sBuildVersion_Prior != m_sBuildVersion) || bFixup;
    if (m_bBuildChanged)
    {
        pLog->Write(2, "UserData::LoadUserData changed from %s to %s exists %d", m_sBuildVersion_Prior.c_str(),
                    m_sBuildVersion.c_str(), int(bFixup));
        FileUtils::WriteBufferIntoFile("/etc/vesk/version.fixup", "", 0);
        FileUtils::WriteBufferIntoFile("/etc/vesk/zwave.fixup", "", 0);
        SetTag("device_sync", "", false);
    }

    const time_t tNow = KolderClock::Now();
    const char* sSync = GetTag("DeviceSync");
    long tLast = TimeMember(sSync);
    long tResync = tLast + 605700 < tNow ? long(tNow) + 900 : tLast + 604800;
    PostResync(tResync, true);

    int iPrior = 0;
    const std::string& p = m_sBuildVersion_Prior;
    if (p.rfind("*1.0.", 0) == 0)
        iPrior = atoi(p.c_str() + 5);
    else if (p.rfind("1.0.", 0) == 0)
        iPrior = atoi(p.c_str() + 4);
    else if (p.rfind("*1.1", 0) == 0 || p.rfind("1.1", 0) == 0)
        iPrior = 1000;
    else if (p.rfind("*1.2", 0) == 0 || p.rfind("1.2", 0) == 0)
        iPrior = 2000;
    pLog->Write(iPrior >= 1000 ? 10 : 2, "UserData::LoadUserData previous: %d from %s", iPrior, p.c_str());

    bool bResult = false;
    int iDocDeviceNext = 0, iDocSceneNext = 0;
    json_object_object_foreach(pRoot, sKey, pValue)
    {
        if (strcmp(sKey, "scenes") == 0)
        {
            Device_Basic::HoldJson(m_pJson_Scenes, pValue);
            bResult = true;
        }
        else if (strcmp(sKey, "rooms") == 0)
        {
            ParseRooms(pValue);
            bResult = true;
        }
        else if (strcmp(sKey, "sections") == 0)
        {
            ParseSections(pValue);
            bResult = true;
        }
        else if (strcmp(sKey, "devices") == 0)
            Device_Basic::HoldJson(m_pJson_Devices, pValue);
        else if (strcmp(sKey, "upnp_devices") == 0)
        {
            if (!ParseUpnpDevices(pValue))
            {
                bReload = true;
                return false;
            }
        }
        else if (strcmp(sKey, "longitude") == 0)
            m_fLongitude = float(json_object_get_double(pValue));
        else if (strcmp(sKey, "latitude") == 0)
            m_fLatitude = float(json_object_get_double(pValue));
        else if (strcmp(sKey, "TemperatureFormat") == 0)
            m_bFahrenheit = strchr(json_object_get_string(pValue), 'F') != nullptr;
        else if (strcmp(sKey, "zwave_heal") == 0)
            m_bZWave_Heal = IntOf(pValue) != 0;
        else if (strcmp(sKey, "Mode") == 0)
            m_cHouseMode = uint8_t(IntOf(pValue));
        else if (strcmp(sKey, "DataVersion_Static") == 0)
            m_iDataVersion_Static = IntOf(pValue);
        else if (strcmp(sKey, "Device_Num_Next") == 0)
            iDocDeviceNext = IntOf(pValue);
        else if (strcmp(sKey, "Scene_Num_Next") == 0)
            iDocSceneNext = IntOf(pValue);
        else if (strcmp(sKey, "net_pnp") == 0)
            m_bNetPnP = json_object_get_string(pValue)[0] != '0';
    }

    ParseUsers(pRoot);
    memset(m_acGeneratedScenes, 0, sizeof(m_acGeneratedScenes));
    int iDiff = 0;
    void* pMem = nullptr;
    if (m_pJson_Devices)
        ParseDevices(m_pJson_Devices, bReload);
    else
        pLog->Write(1, "UserData::LoadUserData NO DEVICES");
    pMem = MemBreak(iDiff);
    pLog->Write(10, "UserData::LoadUserData Parsed Devices pMem %p/%d diff: %d took %d", pMem, iDiff, iDiff, 0);
    if (m_pJson_Scenes)
        ParseScenes(m_pJson_Scenes);
    pMem = MemBreak(iDiff);
    pLog->Write(10, "UserData::LoadUserData Parsed Scenes pMem %p/%d diff: %d took %d", pMem, iDiff, iDiff, 0);

    if (iDocDeviceNext != m_iDevice_Num_Next)
    {
        pLog->Write(10, "UserData::LoadUserData static %d/%d/%d/%d", m_iDataVersion_Static, int(m_bBuildChanged),
                    iDocDeviceNext, m_iDevice_Num_Next);
        m_bDeviceNumChanged = true;
        if (iDocDeviceNext > m_iDevice_Num_Next)
            m_iDevice_Num_Next = iDocDeviceNext;
        else
            SetTag("Device_Num_Next", std::to_string(m_iDevice_Num_Next).c_str(), false);
    }
    if (iDocSceneNext != m_iScene_Num_Next)
    {
        if (iDocSceneNext > m_iScene_Num_Next)
            m_iScene_Num_Next = iDocSceneNext;
        else
            SetTag("Scene_Num_Next", std::to_string(m_iScene_Num_Next).c_str(), false);
    }

    ZellConfig servers("/etc/vesk/servers.conf");
    SetTag("BuildVersion", m_sBuildVersion.c_str(), false);
    SetTag("SvnVersion", m_sSvnVersion.c_str(), false);
    SetTag("model", sModel.c_str(), false);
    SetTag("local_udn", m_pJobHandler ? m_pJobHandler->m_szUDN.c_str() : "", false);
    SetTag("Server_Device", servers.ReadString("Server_Device", "").c_str(), false);
    SetTag("Server_Device_Alt", servers.ReadString("Server_Device_Alt", "").c_str(), false);
    SetTag("TemperatureFormat", m_bFahrenheit ? "F" : "C", false);
    SetTag("gmt_offset", std::to_string(GmtOffset(tNow)).c_str(), false);

    json_object_object_add(m_pJson_Short, "version", json_object_new_string(m_sBuildVersion.c_str()));
    json_object_object_add(m_pJson_Short, "model", json_object_new_string(sModel.c_str()));
    json_object_object_add(m_pJson_Short, "zwave_heal", json_object_new_int(m_bZWave_Heal ? 1 : 0));
    json_object_object_add(m_pJson_Short, "temperature", json_object_new_string(m_bFahrenheit ? "F" : "C"));

    std::string sSkin;
    if (FileUtils::ReadTextFile("/etc/vesk/ui_skin", sSkin))
    {
        sSkin = StringUtils::AZ09Only(sSkin);
        SetTag("skin", sSkin.c_str(), false);
        json_object_object_add(m_pJson_Short, "skin", json_object_new_string(sSkin.c_str()));
    }

    std::string sSerial;
    bool bSerial = FileUtils::ReadTextFile("/etc/vesk/PK_AccessPoint", sSerial);
    m_iPK_AccessPoint = bSerial ? atoi(sSerial.c_str()) : 0;
    if (bSerial)
    {
        std::string s = std::to_string(m_iPK_AccessPoint);
        SetTag("PK_AccessPoint", s.c_str(), false);
        json_object_object_add(m_pJson_Short, "serial_number", json_object_new_string(s.c_str()));
    }

    std::string sRelay = servers.ReadString("Server_Relay", "");
    std::string sRelayAlt = servers.ReadString("Server_Relay_Alt", "");
    SetTag("RA_Server", sRelay.c_str(), false);
    SetTag("RA_Server_Back", sRelayAlt.c_str(), false);

    const char* sNetPnP = GetTag("net_pnp");
    m_bNetPnP = !sNetPnP || sNetPnP[0] != '0';
    if (!sNetPnP)
        SetTag("net_pnp", "1", false);

    json_object_object_add(m_pJson_Short, "fwd1", json_object_new_string(sRelay.c_str()));
    json_object_object_add(m_pJson_Short, "fwd2", json_object_new_string(sRelayAlt.c_str()));

    pLog->Write(3, "UserData::LoadUserData BuildVersion: %s SvnVersion: %s Model: %d %s flush: %d changed: %d resync: %d",
                m_sBuildVersion.c_str(), m_sSvnVersion.c_str(), m_iModel, sModel.c_str(), int(g_bFlushLog),
                int(m_bBuildChanged), int((tResync - tNow) / 60));
    return bResult;
}
}  // namespace HX
