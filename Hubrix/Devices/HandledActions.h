// HX::HandledAction: the (service id, action) pairs that the device networks' action dispatchers
// accept. Each dispatcher keeps its pairs in one table and turns away a pair that is not in it, so
// the table is the whole list of what it does. The description check (Devices tests) reads the same
// tables and fails when a pair is missing from its service's description in data/vesk-hx: an action
// cannot be added to a network without being described, and a described device never answers
// "Invalid Service" for an action its network carries out.
#ifndef HUBRIX_DEVICES_HANDLEDACTIONS_H
#define HUBRIX_DEVICES_HANDLEDACTIONS_H

#include <stddef.h>

#include <array>

namespace HX
{
class UPnPActionWrapper;

struct HandledAction
{
    const char* m_sServiceId;
    const char* m_sAction;
};

struct HandledActionTable
{
    const char* m_sOwner;  // who dispatches, for messages
    const HandledAction* m_pRows;
    size_t m_iCount;
};

// The pairs of a dispatcher's own rows (any row type with the members sService and sAction), in
// their order, made when compiling: a dispatcher that keeps its handlers in rows makes its pairs
// from them, so that there is nothing to keep in step.
template <typename Row, size_t N>
constexpr std::array<HandledAction, N> HandledPairsOf(const Row (&rows)[N])
{
    std::array<HandledAction, N> pairs{};
    for (size_t i = 0; i < N; ++i)
        pairs[i] = HandledAction{rows[i].sService, rows[i].sAction};
    return pairs;
}

// True when the wrapper's service id and action name are both those of one row (exact, case counts).
bool IsHandledAction(const HandledActionTable& table, UPnPActionWrapper* pWrapper);
// True when the wrapper's service id is that of at least one row, whatever the action.
bool IsHandledService(const HandledActionTable& table, UPnPActionWrapper* pWrapper);

// The tables, each defined beside the dispatcher that uses it.
extern const HandledActionTable g_ZWaveNetworkActions;    // ZWave/ZWave_Actions.cpp
extern const HandledActionTable g_ZWaveNodeActions;       // ZWave/Node/ZWaveNode_ActionDispatch.cpp
extern const HandledActionTable g_ZigbeeNetworkActions;   // Zigbee/Zigbee_Actions.cpp
extern const HandledActionTable g_ZigbeeNodeActions;      // Zigbee/Node/ZigbeeNode_Actions.cpp
extern const HandledActionTable g_InsteonNetworkActions;  // Insteon/Insteon.cpp
extern const HandledActionTable g_InsteonNodeActions;     // Insteon/InsteonNode_Messages.cpp
extern const HandledActionTable g_BluetoothNetworkActions;  // Bluetooth/Bluetooth_Actions.cpp
extern const HandledActionTable g_BluetoothNodeActions;   // Bluetooth/Node/BluetoothNode.cpp
extern const HandledActionTable g_BLERevogiActions;       // Bluetooth/Services/BLE_Revogi.cpp
extern const HandledActionTable g_USB_UIRTActions;        // USB_UIRT/USB_UIRT.cpp
extern const HandledActionTable g_CameraActions;          // Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.cpp
// The audio-video actions, one row per (service, action) pair of their maps.
extern const HandledActionTable g_ZWaveAvActions;         // ZWave/Node/ZWaveAvControlPoint.cpp
extern const HandledActionTable g_IrAvButtonActions;      // Hubrix/Devices/JobHandler_Hubrix_IrButtons.cpp
}  // namespace HX

#endif
