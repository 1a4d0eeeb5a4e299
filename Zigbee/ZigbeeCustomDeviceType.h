// HX::ZigbeeCustomDeviceType: a Zigbee device type of the kit-device table (a row of protocol 2),
// matched by manufacturer code, manufacturer, model and category, and applied to a node's device.
#ifndef ZIGBEE_ZIGBEECUSTOMDEVICETYPE_H
#define ZIGBEE_ZIGBEECUSTOMDEVICETYPE_H

#include "Devices/KitDeviceRow.h"

namespace HX
{
class ZigbeeJobHandler;
class ZigbeeNode;

class ZigbeeCustomDeviceType : public KitDeviceRow
{
public:
    // Gives the node's device the row's PnP id, texts, flags, files and default variables (only
    // what differs is stored) and marks the static data changed. Nothing for a null node or a node
    // without a device.
    void SetupNewDevice(ZigbeeJobHandler* pHandler, ZigbeeNode* pNode);
};
}  // namespace HX

#endif
