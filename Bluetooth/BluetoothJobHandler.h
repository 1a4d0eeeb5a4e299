// HX::BluetoothJobHandler: the Bluetooth network's job handler.
//
// Only what the engine's start-up uses is declared so far.
#ifndef BLUETOOTH_BLUETOOTHJOBHANDLER_H
#define BLUETOOTH_BLUETOOTHJOBHANDLER_H

#include "JobHandler.h"

namespace HX
{
class BluetoothJobHandler : public nsJobHandler::JobHandler
{
public:
    // The network's LED: (1, 0, 255) at the end of start-up, (0, 0, 255) at reload.
    void SetBlinking(char cOn, long l2, char c3);
};
}  // namespace HX

#endif
