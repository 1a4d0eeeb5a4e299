// HX::CustomDeviceType: one Z-Wave entry of the kit device table: a product (by manufacturer,
// product type, product id and device classes) and what its node and device get: node class,
// device file, category, names, default variables, visibility and child devices.
//
// The network manager owns the entries (its list m_hxc_CustomDeviceType, keyed by the entry's
// id, in file order); nodes only point at them.
#ifndef ZWAVE_CUSTOMDEVICETYPE_H
#define ZWAVE_CUSTOMDEVICETYPE_H

#include <stdint.h>

#include <string>

namespace HX
{
class Device_Hubrix;
class ZWaveJobHandler;
class ZWaveNode;

class CustomDeviceType
{
public:
    CustomDeviceType() = default;
    CustomDeviceType(const CustomDeviceType&) = delete;
    CustomDeviceType& operator=(const CustomDeviceType&) = delete;

    // Applies the entry to the device of a newly included node and creates its child devices.
    void SetupNewDevice(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix, ZWaveNode* pZWaveNode);

    int32_t m_iPK_KitDevice = 0;        // never 0 in the list
    int32_t m_iMfrId = 0;               // 0 matches any manufacturer
    int32_t m_iBasicClass = 0;          // stands in for Basic; 0 keeps the default
    int32_t m_iFK_KitDevice_Clone = 0;  // not 0: a match answers with that entry
    int32_t m_iPlugin = 0;
    std::string m_sProductType;         // decimal range list; empty matches any
    std::string m_sProductID;           // decimal range list; empty matches any
    uint8_t m_cBasicType = 0;           // 0 matches any
    uint8_t m_cGenericType = 0;
    uint8_t m_cSpecificType = 0;
    std::string m_sChild;               // empty for a whole node; a child's altid otherwise
    int32_t m_iCategory = 0;            // 0 keeps the device's
    int32_t m_iSubCategory = 0;
    std::string m_sDeviceFile;
    std::string m_sJsonFile;
    std::string m_sZWaveClass;          // the node class to build
    std::string m_sName;
    std::string m_sVariables;           // "service,variable=value" items, each ended by a TAB
    std::string m_sManufacturer;
    std::string m_sModel;
    bool m_bInvisible = false;
};
}  // namespace HX

#endif
