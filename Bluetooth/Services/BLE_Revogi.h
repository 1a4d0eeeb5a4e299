// HX::BLE_Revogi: the handler of the RGB bulb's vendor service 0xFFF0.
//
// The bulb takes its command frames on the characteristic 0xFFF3 and answers each with a
// notification on 0xFFF4. Both frames have one layout: 0x0F, the count L of the bytes from the
// command code through the checksum, the command code, the payload, the checksum (1 plus the sum
// of the code and payload bytes, modulo 256) and 0xFF 0xFF. The handler keeps no state: the
// bulb's state lives in the device variables (CurrentColor, LoadLevelStatus, Status), and each
// request looks the two handles up again in its service.
#ifndef BLUETOOTH_BLE_REVOGI_H
#define BLUETOOTH_BLE_REVOGI_H

#include <stdint.h>

#include <string>

#include "Bluetooth/Services/BLE_ServiceHandler.h"

namespace HX
{
class BLE_Revogi : public BLE_ServiceHandler
{
public:
    using BLE_ServiceHandler::BLE_ServiceHandler;
    ~BLE_Revogi() override = default;

    // Routes the five light actions; any other action is refused with -115 "Unknown Action".
    bool HandleAction(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands, std::string& sJobName,
                      Event* pEvent, Scene_Entry* pScene_Entry) override;
    std::string GetUUID() override;
    // 0xFFF4 notified, never polled.
    void RegisterCharacteristics() override;
    void RegisterActions() override;
    void GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs) override;
    // One get-colour-and-brightness command (none without 0xFFF3 or 0xFFF4).
    void GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands) override;

    // The value function of 0xFFF4: answers are used through the commands' expected responses.
    static bool RevogiHandler(BluetoothCharacteristic* pCharacteristic);
    // The expected response of both commands (pData is the handler): checks the frame whole
    // before it reads a field and decodes it; false for anything it does not take, which then
    // changes nothing. A set answer with a non-zero status marks the node's answer refused.
    static bool HandleResponse(BluetoothNode* pNode, unsigned short iHandle, unsigned short iLength,
                               unsigned char* pData, void* pResponseData);

    // A new write of the get request 0F 05 04 00 00 00 05 FF FF with its expected response; null
    // when the service lacks 0xFFF3 or 0xFFF4. The caller owns it.
    BluetoothCommand* ColorBrightnessGetRequest();
    // A new write of the set request with its expected response and its three chained status
    // updates (Status, LoadLevelStatus, CurrentColor); the target variables are written now.
    // Brightness 201-254 is sent as 200 and 255 as 0 (off); white above 200 as 200. Null when the
    // service lacks 0xFFF3 or 0xFFF4 (then nothing is written).
    BluetoothCommand* ColorBrightnessSetRequest(uint8_t iRed, uint8_t iGreen, uint8_t iBlue, uint8_t iBrightness,
                                                uint8_t iWhite);
    // Answers of a validated frame of iLength bytes.
    bool StandardSetResponse(unsigned short iLength, const unsigned char* pData);
    bool ColorBrightnessGetResponse(unsigned short iLength, const unsigned char* pData);

    // The bulb's last known state in frame units: full white light (255, 255, 255, white 200,
    // brightness 254) unless the variables say otherwise; a bulb whose Status is 0 gives 255 (off).
    void GetActualValues(uint8_t& iRed, uint8_t& iGreen, uint8_t& iBlue, uint8_t& iWhite, uint8_t& iBrightness);
    // A variable's colour text "W=..,R=..,G=..,B=.." into frame units (white scaled by 200/255);
    // keys that are absent leave their value.
    static void GetColorValues(const std::string& sColor, uint8_t& iRed, uint8_t& iGreen, uint8_t& iBlue,
                               uint8_t& iWhite);
    // The level (0-100) of a brightness byte: 255 is off, 201-254 full.
    static int LevelOfBrightness(uint8_t iBrightness);
    // The set frame (17 bytes) of these values as sent.
    static std::string SetFrame(uint8_t iRed, uint8_t iGreen, uint8_t iBlue, uint8_t iBrightness, uint8_t iWhite);

    // Makes the bulb's device a dimmable RGB light; called once at creation.
    void Config();

    // ---- Actions: true when one command was appended (and for a level refused with -911) ----
    bool ReceivedMessage_SetSwitchTarget(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                                         std::string& sJobName);
    bool ReceivedMessage_SetLoadLevelTarget(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                                            std::string& sJobName);
    bool ReceivedMessage_SetTarget_Color(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                                         std::string& sJobName);
    bool ReceivedMessage_SetTarget_ColorRGB(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                                            std::string& sJobName);
    bool ReceivedMessage_SetTarget_ColorTemperature(UPnPActionWrapper* pAction,
                                                    BluetoothNode::CommandList& listCommands, std::string& sJobName);
    // A colour request ("R255,Gx80,W100"): each piece of two characters or more names a colour by
    // its first letter (R, G, B; W or D white, scaled by 255/200) and a decimal or "x"-prefixed
    // hexadecimal number, clamped to 0-255. Other pieces change nothing.
    static void ProcessColorValueRequest(const std::string& sRequest, uint8_t& iRed, uint8_t& iGreen, uint8_t& iBlue,
                                         uint8_t& iWhite);

private:
    // The node's device number and address for log lines.
    int DeviceNum();
    const char* Address();
    // The value handles of 0xFFF3 and 0xFFF4 (sWho names the request in the log lines).
    bool LookUpHandles(const char* sWho, unsigned short& iWrite, unsigned short& iNotify);
    // The common end of every action: one set command appended; false (with sWho's line) when none.
    bool Send(const char* sWho, BluetoothNode::CommandList& listCommands, uint8_t iRed, uint8_t iGreen, uint8_t iBlue,
              uint8_t iBrightness, uint8_t iWhite);
    // The colour actions' end: sRequest applied to the current state, the job named after it, sent
    // at the current brightness.
    bool SendColor(const char* sWho, const std::string& sRequest, BluetoothNode::CommandList& listCommands,
                   std::string& sJobName);
};
}  // namespace HX

#endif
