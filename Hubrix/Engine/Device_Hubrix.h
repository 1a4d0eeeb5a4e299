// HX::Device_Hubrix: the run-time side of a device that is described by files (a device
// description "D_*.xml", the service descriptions "S_*.xml" it lists, a static JSON file, and its
// implementation files) rather than by built-in code.
//
// The engine makes one per described device at start-up and calls LoadDeviceDoc, then
// CreateServices, then the implementation steps; AddDeviceToTree finally copies the description
// into the controller's root description and frees it. The device networks make one for each node
// they own.
//
// Threads: the loading steps and AddDeviceToTree run on the main thread during start-up, before
// the job loop, under no lock of their own. The constructor and destructor also run on the device
// networks' threads.
#ifndef HUBRIX_ENGINE_DEVICE_HUBRIX_H
#define HUBRIX_ENGINE_DEVICE_HUBRIX_H

#include <stdint.h>
#include <time.h>

#include <string>

#include "hxc.h"

struct _IXML_Document;
struct _IXML_Element;

namespace HX
{
class BluetoothNode;
class Device_Basic;
class Device_Interface;
class HxImplementation;
class ImplAction;
class InsteonNode;
class IOPort;
class JobHandler_Hubrix;
class Scene_Entry;
class UPnPActionWrapper;
class UPnPService;
class ZigbeeNode;
class ZWaveNode;

class Device_Hubrix
{
public:
    // The companion of pDevice_Basic (not owned; must outlive the companion): the device's
    // companion pointer is set to it, and a device without parent gets its own Lua side.
    explicit Device_Hubrix(Device_Basic* pDevice_Basic);
    // Deletes the Lua side only when this companion made it (a child shares its top-level one)
    // and the description document. The implementations belong to the engine and stay.
    virtual ~Device_Hubrix();

    Device_Hubrix(const Device_Hubrix&) = delete;
    Device_Hubrix& operator=(const Device_Hubrix&) = delete;

    // Loads the device's description file (download folder, then built-in folder, each plain or
    // ".lzo"), takes name, category and subcategory from it where the device has none, and writes
    // the engine's values (number, UDN, published name, ...) into it. False when the device names
    // no file, the file is missing or not XML, or it has no device element; the document is then
    // freed. The engine needs a user data.
    bool LoadDeviceDoc();

    // Binds a child's Lua side to its top-level device's, creates the services the description
    // lists (removing the elements that fail), adds the generic HaDevice1 element to an empty list,
    // and reads device type, commUse, commProv, a default name and the static JSON. False without
    // a usable Lua side (none, or the top-level one failed to load).
    bool CreateServices();

    // The shared description of one service element, its control and event URLs numbered with the
    // engine's counter; null (nothing numbered) for an incomplete element, a service id already
    // known with another type or SCPD URL, or a service file that is missing or not XML.
    UPnPService* CreateService(_IXML_Element* pService);
    // The shared description of one service element (type, id, SCPD URL), loaded and kept by id
    // when new (*pbNew then true: not parsed yet); an id already known is returned as it is. Null
    // for an incomplete element, a known id with another type or SCPD URL, or a service file that
    // is missing or not XML. iDevice_Num and sWho name the asker in the messages.
    static UPnPService* DescribeService(JobHandler_Hubrix* pEngine, _IXML_Element* pService, int iDevice_Num,
                                        const char* sWho, bool* pbNew);

    // Publishes the device type's static JSON once per file (the engine caches it) and links the
    // device to its scene and event templates.
    void CreateStaticData();

    // Appends a deep copy of the device element to the "deviceList" under pParentDevice (an
    // element of the root description) and, below that copy, the elements of the child devices;
    // then frees the own document. False for an imported UPnP device, without a loaded
    // description, or when the root document refuses the change.
    bool AddDeviceToTree(_IXML_Element* pParentDevice);

    // Marks the Lua side (made now when the device has none, also for a child) as failed to load;
    // bWaitingForDownload tells that the description is still being downloaded.
    void SetFailedToLoadDeviceInterface(bool bWaitingForDownload);

    // The implementation steps of the device's Lua side; see JobHandler_Hubrix::CreateAllImplementations.
    // CreateImplementations takes the files of the description's first implementationList, then
    // impl_file; false only for a device whose description failed to load.
    bool CreateImplementations();
    // The engine's implementation of the file the element's text names (made when new), held once
    // in this device's list and once in its Lua side's; null without a Lua side or a name.
    HxImplementation* CreateImplementation(_IXML_Element* pImplementationFile);
    // Links the device's services and actions to the action records of its implementations; a
    // later implementation covering the same service or action wins.
    void MatchupImplementations();

    // Carries out an action on this device through the implementations that have it (all of them),
    // or those of the top-level device when its description handles the children. The outcome is
    // written into pWrapper's request: -911 "Device not ready", -911 "Device communication
    // failure" (unless the argument IgnoreFail begins with "1"), 501 "No implementation".
    void HandleActionRequest(UPnPActionWrapper* pWrapper, Scene_Entry* pScene_Entry);
    // True when one of the implementations HandleActionRequest would use has the action.
    bool Implements(const char* sServiceId, const char* sAction);

    // Opens the device's port to sHost:iPort (replacing a running one) for device iDevice_Num and
    // waits for the connection; true when it is confirmed. Runs on a Lua or alarm thread, never on
    // the port's own receive thread.
    bool StartIOPort(int iDevice_Num, const char* sHost, int iPort);

    // One message from pPort (on its receive thread; the port frees pData afterwards): to the
    // first waiting Lua job of this device that takes it, else to "hx_incoming" once per
    // implementation with an incoming part. No engine lock is held while Lua runs.
    void IncomingData(IOPort* pPort, const char* pData, int iLength);

    // Releases the loaded description (null afterwards): once the device is in the root
    // description, or brought up after the start-up, nothing reads it any more.
    void FreeDeviceDoc();

    // The default name of a device type ("_Dimmable Light"), or null when the table has none.
    static const char* DefaultName(const std::string& sDeviceType);

    Device_Basic* m_pDevice_Basic = nullptr;          // the model device; not owned
    // The Lua side: owned by a device without parent; a child takes its top-level device's one in
    // CreateServices (shared, not owned).
    Device_Interface* m_pDevice_Interface = nullptr;
    _IXML_Document* m_pDeviceDoc = nullptr;           // the description, until AddDeviceToTree
    std::string m_sUDN;                               // "uuid:..." once loaded; "" until then
    time_t m_tLastAction = 0;                         // last action not from a scene
    std::string m_sProtocol;                          // framing protocol of the I/O port
    IOPort* m_pIOPort = nullptr;                      // the device's port, or null; owned

    // The device's node on each device network; null until that network binds a node to the
    // device. Not owned: each network keeps its own nodes.
    ZWaveNode* m_pZWaveNode = nullptr;
    InsteonNode* m_pInsteonNode = nullptr;
    ZigbeeNode* m_pZigbeeNode = nullptr;
    BluetoothNode* m_pBluetoothNode = nullptr;

    hxc m_hxc_HxImplementation;   // this device's implementations by file name; not owned

    // A file name taken from the user data or from a description is a bare name: no "/" and no
    // "..", so nothing outside the two description folders is ever read.
    static bool IsBareName(const std::string& sName);
    // Reads a description file: the download folder, then the built-in folder, each also as the
    // ".lzo" twin. sBuiltinPath gets the built-in folder's path (for the messages). Null (size 0)
    // when neither folder has it or the name is not bare; the caller frees the result.
    static char* ReadDeviceFile(const std::string& sName, std::string& sBuiltinPath, uint32_t& iSize);
    // Parses a text that ReadDeviceFile (or FileUtils::ReadFileIntoBuffer) gave, and frees the
    // text. The document (the caller frees it), or null with iResult the parser's code; a partial
    // document of a failed parse is freed here.
    static _IXML_Document* ParseDeviceText(char* pText, int& iResult);

private:
    // This device, or its top-level device when that one's description handles the children.
    Device_Hubrix* ImplementingDevice();
    // The action of the iIndex-th implementation, or null when it has none of that name.
    ImplAction* FindImplAction(int iIndex, const char* sServiceId, const char* sAction);

    // True when m_pDevice_Interface was made by this companion (and so is deleted with it).
    bool m_bOwnsInterface = false;
};
}  // namespace HX

#endif
