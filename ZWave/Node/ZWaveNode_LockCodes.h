// Small pieces shared by the lock node's user-code and validity-window source files.
#ifndef ZWAVE_ZWAVENODE_LOCKCODES_H
#define ZWAVE_ZWAVENODE_LOCKCODES_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "KolderLock.h"

namespace HX
{
class UserCodeInfo;
class UserCodeTimeRestriction;
class ZWaveCommand;
class ZWaveNode;

namespace LockCodes
{
// Adds a lock message (tag "Lock Message", 60 s) with status iStatus to the node's device.
void Message(ZWaveNode* pNode, int iStatus, const char* sText);
// The controller runs the windows itself: makers 297 and 265, or no Schedule Entry Lock.
bool EngineRunWindows(ZWaveNode* pNode);
// The lock's device has a job that is not done.
bool Busy(ZWaveNode* pNode);
// The Schedule Entry Lock set (or, bErase, erase) of a window with its end-of-job record of type
// 4; null for a kind the controller does not send.
ZWaveCommand* ScheduleCommand(ZWaveNode* pNode, uint8_t cUserID, const UserCodeTimeRestriction* pWindow, bool bErase);
// Queues pCommand (taken over) to pNode in a send job with acknowledgement, iDelay seconds on.
void QueueSend(ZWaveNode* pNode, ZWaveCommand* pCommand, const std::string& sJobName, uint8_t cExpectedClass,
               uint8_t cExpectedCommand, long iDelay, bool bForce);
// Stores pWindow (taken over) under its id, replacing a window of that id.
void AddWindow(UserCodeInfo* pCode, UserCodeTimeRestriction* pWindow);
// Destroys the window of that id, if any.
void RemoveWindow(UserCodeInfo* pCode, int iWindowID);
// Drops the code's windows whose id fOld picks: at once, or, for a code in state 2 or 5, by an erase
// queued to the lock (the window stays until the lock confirms).
void DropWindows(ZWaveNode* pNode, UserCodeInfo* pCode, const std::function<bool(int)>& fOld);
// "Replace": the code's windows older than iFirstNewID go (erased in the lock for a code in state
// 2 or 5, where they stay until the lock confirms).
void ReplaceWindows(ZWaveNode* pNode, UserCodeInfo* pCode, int iFirstNewID);
}  // namespace LockCodes
}  // namespace HX

#endif
