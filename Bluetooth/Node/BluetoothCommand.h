// HX::BluetoothCommand: one GATT client operation on one Bluetooth node, from its request to its
// answer, and the notifications its owner expects after it.
//
// A command is registered with its node from construction to destruction, so that every callback
// of the GLib loop thread can check that the command still lives (BluetoothNode::ExistCommand)
// before it touches it. Its state is read and changed under the Bluetooth job handler's mutex,
// which is dropped while the owner's callback runs and while Execute sleeps between its polls.
#ifndef BLUETOOTH_BLUETOOTHCOMMAND_H
#define BLUETOOTH_BLUETOOTHCOMMAND_H

#include <map>
#include <memory>
#include <string>

namespace HX
{
class BluetoothNode;
class BluetoothNode_JobCallBack;
struct BluetoothConnectCallbackPair;

// A handler for a notification or indication that a command's owner expects on one handle.
class BluetoothNode_ExpectedResponse
{
public:
    // iLength is the value's real length (a notification may be longer than 255 bytes).
    // True when the value was the answer expected and was used. A function that takes an answer
    // in which the device refused the command sets the node's m_bAnswerRefused as well.
    typedef bool (*ExpectedResponseFunction)(BluetoothNode* pNode, unsigned short iHandle, unsigned short iLength,
                                             unsigned char* pData, void* pResponseData);

    BluetoothNode_ExpectedResponse(unsigned short iHandle, ExpectedResponseFunction pFunction, void* pResponseData);
    ~BluetoothNode_ExpectedResponse();
    BluetoothNode_ExpectedResponse(const BluetoothNode_ExpectedResponse&) = delete;
    BluetoothNode_ExpectedResponse& operator=(const BluetoothNode_ExpectedResponse&) = delete;

    ExpectedResponseFunction m_pfResponseFunction;
    unsigned short m_iValueHandle;  // the key of the command's map
    void* m_pResponseData;          // handed back to the function; not owned
};

class BluetoothCommand
{
public:
    enum BLECommandType
    {
        bct_GetPrimaryServices = 0,
        bct_FindIncludeServices = 1,
        bct_CharacteristicsDiscovery = 2,
        bct_CharacteristicsDescriptorsDiscovery = 3,
        bct_CharacteristicReadByHandler = 4,
        bct_CharacteristicReadByUUID = 5,
        bct_CharacteristicWriteRequest = 6,
        bct_CharacteristicWriteCommand = 7,
    };

    // Told once per Execute when the command finishes; runs without the handler mutex.
    typedef bool (*CallbackFunc)(bool bSuccess, BluetoothNode* pNode, BluetoothCommand* pCommand,
                                 void* pCallbackData, void* pResultData);

    // Registers the command with pNode as not waiting; a null node only logs an error.
    BluetoothCommand(BluetoothNode* pNode, BLECommandType eType);
    // Cancels a request still under way and leaves the node.
    ~BluetoothCommand();
    BluetoothCommand(const BluetoothCommand&) = delete;
    BluetoothCommand& operator=(const BluetoothCommand&) = delete;

    static BluetoothCommand* CreateCommandGetPrimaryServices(BluetoothNode* pNode, std::string sUUID);
    static BluetoothCommand* CreateCommandFindIncludeServices(BluetoothNode* pNode, unsigned short iStart,
                                                              unsigned short iEnd);
    static BluetoothCommand* CreateCommandCharacteristicsDiscovery(BluetoothNode* pNode, unsigned short iStart,
                                                                   unsigned short iEnd, std::string sUUID);
    static BluetoothCommand* CreateCommandCharacteristicsDescriptorsDiscovery(BluetoothNode* pNode,
                                                                              unsigned short iStart,
                                                                              unsigned short iEnd);
    static BluetoothCommand* CreateCommandCharacteristicReadByHandler(BluetoothNode* pNode, unsigned short iHandle);
    static BluetoothCommand* CreateCommandCharacteristicReadByUUID(BluetoothNode* pNode, std::string sUUID,
                                                                   unsigned short iStart, unsigned short iEnd);
    static BluetoothCommand* CreateCommandCharacteristicWriteRequest(BluetoothNode* pNode, unsigned short iHandle,
                                                                     unsigned char* pData, unsigned short iLength);
    static BluetoothCommand* CreateCommandCharacteristicWriteCommand(BluetoothNode* pNode, unsigned short iHandle,
                                                                     unsigned char* pData, unsigned short iLength);

    // Replaces the data with a copy of iLength bytes of pData (none for null or 0).
    void m_pData_set(const unsigned char* pData, unsigned short iLength);

    // Starts the operation on the node. Not waiting: true once the request is under way. Waiting:
    // polls every 100 ms for the answer, for at most iTimeout seconds; false on failure or
    // time-out. Every failure has finished the command (callback false) before it returns.
    bool Execute(bool bWait, int iTimeout);
    // Ends the command once per Execute: the callback is told bSuccess (with the handler mutex
    // dropped) and, unless bKeepConnectCallback, the connect-callback pair is removed. Returns
    // the callback's result (false without one); a second call returns bSuccess at once.
    bool FinishMe(bool bSuccess, bool bKeepConnectCallback);
    // Records the outcome; cancels the request under way.
    void Success(bool bSuccess);
    // The id of the GATT request under way, 0 when none.
    void SetFd(unsigned int iFd);

    // The command's connect callback (pCommand is the command): a dropped link finishes it with
    // false. False for a null node or a command the node no longer has.
    static bool ConnectCallback(BluetoothNode* pNode, bool bConnected, void* pCommand);
    // Removes and frees the command's connect-callback pair, if any.
    void DeleteConnectCallbackPair();
    // Deletes rpCommand, which the caller owns (a waiting one that pNode still has, or any with
    // bFinish, is finished with false first; a completion running elsewhere is let end), and sets
    // rpCommand to null.
    static void DeleteCommand(BluetoothNode* pNode, BluetoothCommand*& rpCommand, bool bFinish);

    // One response per handle; the command owns what it holds. False for null or a taken handle.
    bool AddExpectedResponseFunction(BluetoothNode_ExpectedResponse* pResponse);
    BluetoothNode_ExpectedResponse* GetExpectedResponese(unsigned short iHandle);
    bool RemoveExpectedResponseFunction(unsigned short iHandle, bool bDelete);
    void ClearExecedResponsesFunctions(bool bDelete);

    BLECommandType m_eType;
    BluetoothNode* m_pNode;                         // not owned
    BluetoothNode_JobCallBack* m_pJobCallBack = nullptr;  // owned (with its chain); run by the send job
    CallbackFunc m_pCallback = nullptr;
    void* m_pCallbackData = nullptr;
    unsigned short m_iStartHandle = 1;
    unsigned short m_iEndHandle = 0xFFFF;
    unsigned short m_iHandle = 1;
    std::string m_sUUID;
    std::unique_ptr<unsigned char[]> m_pData;
    unsigned short m_iDataLength = 0;
    std::map<unsigned short, BluetoothNode_ExpectedResponse*> m_mapExpectedResponses;  // owned
    bool m_bExpectResponses = false;
    unsigned int m_iFd = 0;
    bool m_bSuccess = false;
    bool m_bExecuted = false;
    bool m_bWait = false;
    BluetoothConnectCallbackPair* m_pConnectCallbackPair = nullptr;  // owned
    bool m_bFinished = false;
    void* m_pResultData = nullptr;                  // set by the node's answer handlers
    bool m_bDone = false;
    bool m_bInCallback = false;  // the completion is running (with the handler mutex dropped)
    unsigned short m_iLastHandle = 0;
};
}  // namespace HX

#endif
