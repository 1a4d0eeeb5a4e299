// HX::KitDeviceRow and HX::KitFiles: the kit-device files of plug-in management
// ("/www/vesk/kit/KitDevice.json" and "/www/vesk/kit/KitDevice_Variable.json") as the network
// handlers read them for their device-type tables.
//
// Each network keeps its own rows (the fields that identify a device differ per network); what they
// share is read here once: the array of a kit file, the default variables of each kit device, and
// the fields by which a matched row describes a device and how they are given to it.
#ifndef HUBRIX_DEVICES_KITDEVICEROW_H
#define HUBRIX_DEVICES_KITDEVICEROW_H

#include <functional>
#include <memory>
#include <string>

struct json_object;

namespace HX
{
class Device_Basic;
class JobHandler_Hubrix;
class JsonDoc;

namespace KitFiles
{
extern const char kKitDevice[];          // "/www/vesk/kit/KitDevice.json"
extern const char kKitDeviceVariable[];  // "/www/vesk/kit/KitDevice_Variable.json"

// The array member sMember of the kit file sPath, held by *ppDoc; null when the file is missing or
// empty ("<sWho> no json", level 1), is not JSON ("<sWho> invalid json", level 1) or has no such
// array (no line).
json_object* ReadArray(const char* sPath, const char* sMember, const char* sWho, std::unique_ptr<JsonDoc>* ppDoc);

// Calls fnRow for each object of the "KitDevice" array of KitDevice.json whose PK_KitDevice is not
// 0 and whose Protocol is iProtocol, in file order. False (logged as for ReadArray) when the file
// gives no array; a JSON file without the array is logged "<sWho> invalid array json" at
// iNoArrayLevel, or not at all when it is 0.
bool ForEachKitDevice(int iProtocol, const char* sWho, const std::function<void(json_object* pEntry, int iKey)>& fnRow,
                      int iNoArrayLevel = 0);

// Reads the default variables of "KitDevice_Variable.json": for each entry whose PK_KitDevice
// fnVariables answers a text for, "service,variable=value<TAB>" is appended to that text, and while
// the user data's version fix-up is pending the engine's FixPnpVariables sets the value on the
// devices already made from that kit device. An entry holding a TAB or line feed is skipped with a
// level-1 line (it would split the text into items nobody wrote). sWho names the caller in the log.
void ReadDefaultVariables(JobHandler_Hubrix* pEngine, const char* sWho,
                          const std::function<std::string*(int iPK_KitDevice)>& fnVariables);

// sName when it is empty or a bare file name; else "" with a level-1 line
// "<sWho> <key> <field> is not a bare name, ignored".
std::string BareName(const char* sWho, int iKey, const char* sField, const std::string& sName);
}  // namespace KitFiles

// The part of a kit-device row that describes the device made from it.
class KitDeviceRow
{
public:
    // Reads the fields below from a KitDevice.json entry (missing integers 0, texts empty;
    // DeviceFile and JsonFile only as bare names). m_sVariables is left as it is.
    void ReadDescription(json_object* pEntry, const char* sWho);

    // Gives pDevice what differs: PnP id, manufacturer, model, name, invisibility, category,
    // subcategory, plug-in, device and JSON files (each stored in the user data), then the default
    // variables, and marks the static data changed. Empty texts and zero numbers change nothing
    // (the PnP id and invisibility always apply). Nothing for a null device.
    void ApplyTo(Device_Basic* pDevice) const;

    std::string m_sManufacturer;
    std::string m_sModelNumber;
    std::string m_sName;          // the "text" of the localised Name
    int m_iCategory = 0;
    int m_iSubCategory = 0;
    int m_iPK_KitDevice = 0;      // the table key
    int m_iPlugin = 0;
    int m_iMfrId = 0;
    std::string m_sDeviceFile;
    std::string m_sJsonFile;
    std::string m_sVariables;     // "service,variable=value\t..."
    bool m_bInvisible = false;
};
}  // namespace HX

#endif
