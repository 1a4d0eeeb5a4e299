#include "Bluetooth/Services/BLE_Revogi.h"

#include <stdlib.h>
#include <upnp/upnp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Bluetooth/Gatt/GattText.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Bluetooth/BluetoothNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/HandledActions.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Devices/ActionRequest.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// The bulb's actions, registered with the node; HandleAction sees no other.
const HandledAction kBulbActions[] = {
    {kSwitchPower, "SetTarget"}, {kDimming, "SetLoadLevelTarget"}, {kColor, "SetColor"},
    {kColor, "SetColorRGB"},     {kColor, "SetColorTemp"},
};

const uint8_t kFrameStart = 0x0F;
const uint8_t kCodeSet = 0x03;
const uint8_t kCodeGet = 0x04;
const uint8_t kBrightnessOff = 255;
const uint8_t kBrightnessFull = 254;  // sent as 200
const uint8_t kBrightnessMax = 200;
const uint8_t kWhiteMax = 200;

// Device description the bulb's device gets.
const char kDeviceFile[] = "D_DimmableRGBLight1.xml";
const char kDeviceJson[] = "D_DimmableRGBOnlyLight1.json";
const int kCategory = CATEGORY_DIMMABLE_SWITCH;
const int kSubCategory = 4;

// The number that a text's leading blanks, optional sign and decimal digits give (0 without
// digits), held within [iMin, iMax] however many digits follow.
long BoundedNumber(const char* s, long iMin, long iMax)
{
    if (!s)
        return 0;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v')
        ++s;
    bool bNegative = false;
    if (*s == '+' || *s == '-')
        bNegative = *s++ == '-';
    long iValue = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        iValue = std::min(iValue * 10 + (*s - '0'), 1000000L);
    if (bNegative)
        iValue = -iValue;
    return std::max(iMin, std::min(iMax, iValue));
}

// Hexadecimal digits from s up to the first other character (0 without any), held at most iMax.
long BoundedHex(const char* s, long iMax)
{
    long iValue = 0;
    for (int iDigit; (iDigit = StringUtils::HexDigitValue(*s)) >= 0; ++s)
        iValue = std::min(iValue * 16 + iDigit, 1000000L);
    return std::min(iValue, iMax);
}

std::vector<std::string> SplitRevogiPieces(const std::string& s, char cSeparator)
{
    std::vector<std::string> vectPieces;
    size_t iStart = 0;
    for (;;)
    {
        const size_t iEnd = s.find(cSeparator, iStart);
        vectPieces.push_back(s.substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart));
        if (iEnd == std::string::npos)
            return vectPieces;
        iStart = iEnd + 1;
    }
}

std::string ColorText(int iWhite, int iRed, int iGreen, int iBlue)
{
    return "W=" + std::to_string(iWhite) + ",R=" + std::to_string(iRed) + ",G=" + std::to_string(iGreen) +
           ",B=" + std::to_string(iBlue);
}

uint8_t Checksum(const unsigned char* pData, size_t iFrom, size_t iTo)
{
    unsigned int iSum = 1;
    for (size_t i = iFrom; i <= iTo; ++i)
        iSum += pData[i];
    return static_cast<uint8_t>(iSum & 0xFF);
}

std::string VariableText(BluetoothNode* pNode, const char* sService, const char* sName, bool& bPresent)
{
    // Copied under "Variable": another thread may replace the value meanwhile.
    VariableHold hold(pNode->Engine());
    const char* s = pNode->GetVariable(sService, sName, false);
    bPresent = s != nullptr;
    return s ? s : "";
}
}  // namespace

int BLE_Revogi::DeviceNum()
{
    return m_pBluetoothNode ? m_pBluetoothNode->m_iDeviceNum_get() : -1;
}

const char* BLE_Revogi::Address()
{
    return m_pBluetoothNode ? m_pBluetoothNode->m_sAddress.c_str() : "";
}

std::string BLE_Revogi::GetUUID()
{
    return hex2stdUUID(BLE_SERVICE_REVOGI);
}

void BLE_Revogi::RegisterCharacteristics()
{
    LoggerWrapper::GetInstance()->Write(28, "BLE_Revogi::RegisterCharacteristics");
    RegisterCharacteristic(hex2stdUUID(BLE_CHAR_REVOGI_NOTIFY), &BLE_Revogi::RevogiHandler, true, false, false);
}

const HandledActionTable g_BLERevogiActions = {"BLE_Revogi", kBulbActions, sizeof(kBulbActions) / sizeof(kBulbActions[0])};

void BLE_Revogi::RegisterActions()
{
    for (const HandledAction& row : kBulbActions)
        RegisterAction(row.m_sServiceId, row.m_sAction);
}

bool BLE_Revogi::RevogiHandler(BluetoothCharacteristic*)
{
    return true;
}

void BLE_Revogi::GetCustomConfigJobs(std::vector<BLEJob_Base*>& vectJobs)
{
    vectJobs.clear();
    LoggerWrapper::GetInstance()->Write(28, "BLE_Revogi::GetCustomConfigJobs");
}

void BLE_Revogi::GetCustomPollCommands(std::vector<BluetoothCommand*>& vectCommands)
{
    vectCommands.clear();
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BLE_Revogi::GetCustomPollCommands adding command");
    BluetoothCommand* pCommand = ColorBrightnessGetRequest();
    if (!pCommand)
    {
        pLog->Write(1, "BLE_Revogi::GetCustomPollCommands %d (%s) no blueooth command", DeviceNum(), Address());
        return;
    }
    vectCommands.push_back(pCommand);
}

bool BLE_Revogi::LookUpHandles(const char* sWho, unsigned short& iWrite, unsigned short& iNotify)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pBluetoothService || !m_pBluetoothNode)
        return false;
    KolderLock lock(m_pBluetoothNode->JobMutex(), __FILE__, __LINE__);
    if (!m_pBluetoothService->GetCharValueHandlerbyUUID(hex2stdUUID(BLE_CHAR_REVOGI_WRITE), iWrite))
    {
        pLog->Write(1, "BLE_Revogi::%s can't find characteristic 0xfff3", sWho);
        return false;
    }
    if (!m_pBluetoothService->GetCharValueHandlerbyUUID(hex2stdUUID(BLE_CHAR_REVOGI_NOTIFY), iNotify))
    {
        pLog->Write(28, "BLE_Revogi::%s service doesn't have characteristic 0xFFF4", sWho);
        return false;
    }
    return true;
}

BluetoothCommand* BLE_Revogi::ColorBrightnessGetRequest()
{
    unsigned short iWrite = 0, iNotify = 0;
    if (!LookUpHandles("ColorBrightnessGetRequest", iWrite, iNotify))
        return nullptr;
    LoggerWrapper::GetInstance()->Write(28, "BLE_Revogi::ColorBrightnessGetRequest");
    unsigned char abyFrame[] = {kFrameStart, 0x05, kCodeGet, 0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF};
    BluetoothCommand* pCommand = BluetoothCommand::CreateCommandCharacteristicWriteRequest(
        m_pBluetoothNode, iWrite, abyFrame, sizeof(abyFrame));
    if (pCommand)
        pCommand->AddExpectedResponseFunction(
            new BluetoothNode_ExpectedResponse(iNotify, &BLE_Revogi::HandleResponse, this));
    return pCommand;
}

std::string BLE_Revogi::SetFrame(uint8_t iRed, uint8_t iGreen, uint8_t iBlue, uint8_t iBrightness, uint8_t iWhite)
{
    unsigned char abyFrame[17] = {kFrameStart, 0x0D, kCodeSet, 0x00, iRed, iGreen, iBlue, iBrightness, iWhite,
                                  0x00,        0x00, 0x00,     0x00, 0x00, 0x00,   0xFF,  0xFF};
    abyFrame[14] = Checksum(abyFrame, 2, 13);
    return std::string(reinterpret_cast<const char*>(abyFrame), sizeof(abyFrame));
}

int BLE_Revogi::LevelOfBrightness(uint8_t iBrightness)
{
    if (iBrightness == kBrightnessOff)
        return 0;
    if (iBrightness > kBrightnessMax)
        return 100;
    // b × 100 / 200, halves rounded up.
    return (iBrightness + 1) / 2;
}

BluetoothCommand* BLE_Revogi::ColorBrightnessSetRequest(uint8_t iRed, uint8_t iGreen, uint8_t iBlue,
                                                        uint8_t iBrightness, uint8_t iWhite)
{
    unsigned short iWrite = 0, iNotify = 0;
    if (!LookUpHandles("ColorBrightnessSetRequest", iWrite, iNotify))
        return nullptr;
    if (iBrightness == kBrightnessOff)
        iBrightness = 0;
    else if (iBrightness > kBrightnessMax)
        iBrightness = kBrightnessMax;
    if (iWhite > kWhiteMax)
        iWhite = kWhiteMax;
    std::string sFrame = SetFrame(iRed, iGreen, iBlue, iBrightness, iWhite);
    BluetoothCommand* pCommand = BluetoothCommand::CreateCommandCharacteristicWriteRequest(
        m_pBluetoothNode, iWrite, reinterpret_cast<unsigned char*>(&sFrame[0]),
        static_cast<unsigned short>(sFrame.size()));
    if (!pCommand)
        return nullptr;
    pCommand->AddExpectedResponseFunction(new BluetoothNode_ExpectedResponse(iNotify, &BLE_Revogi::HandleResponse, this));

    const int iLevel = LevelOfBrightness(iBrightness);
    const std::string sLevel = std::to_string(iLevel);
    const std::string sColor = ColorText(iWhite, iRed, iGreen, iBlue);
    const char* sOn = iLevel > 0 ? "1" : "0";
    m_pBluetoothNode->SetVariable(kColor, "TargetColor", sColor.c_str(), false);
    m_pBluetoothNode->SetVariable(kDimming, "LoadLevelTarget", sLevel.c_str(), false);
    m_pBluetoothNode->SetVariable(kSwitchPower, "Target", sOn, false);

    // The statuses follow only an accepted answer, through the send job's follow-up chain.
    using CallBack = BluetoothNode_JobCallBack;
    auto* pStatus = new CallBack(CallBack::cbt_UpdateVariableState, 0, 0, kSwitchPower, "Status", sOn);
    auto* pLevel = new CallBack(CallBack::cbt_UpdateVariableState, 0, 0, kDimming, "LoadLevelStatus", sLevel);
    auto* pCurrent = new CallBack(CallBack::cbt_UpdateVariableState, 0, 0, kColor, "CurrentColor", sColor);
    pStatus->m_pNext = pLevel;
    pLevel->m_pNext = pCurrent;
    pCommand->m_pJobCallBack = pStatus;
    return pCommand;
}

bool BLE_Revogi::HandleResponse(BluetoothNode* pNode, unsigned short iHandle, unsigned short iLength,
                                unsigned char* pData, void* pResponseData)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    auto* pThis = static_cast<BLE_Revogi*>(pResponseData);
    if (!pThis || !pNode || pNode != pThis->m_pBluetoothNode)
    {
        pLog->Write(28, "BLE_Revogi::HandleResponse no Revogi %p or wrong node %p!=%p", pResponseData,
                    static_cast<void*>(pNode), pThis ? static_cast<void*>(pThis->m_pBluetoothNode) : nullptr);
        return false;
    }
    const int iDevice = pThis->DeviceNum();
    const char* sAddress = pThis->Address();
    std::string sUUID;
    if (!pThis->m_pBluetoothService || !pThis->m_pBluetoothService->GetCharUUIDbyHandler(iHandle, sUUID))
    {
        pLog->Write(28, "BLE_Revogi::HandleResponse %d (%s) no Characteristic with handler %04x registered for Revogi",
                    iDevice, sAddress, iHandle);
        return false;
    }
    if (!CompareUUIDs(sUUID, hex2stdUUID(BLE_CHAR_REVOGI_NOTIFY)))
    {
        pLog->Write(28, "BLE_Revogi::HandleResponse %d (%s) Characteristic with handler %04x (%s) is not 0xfff4",
                    iDevice, sAddress, iHandle, sUUID.c_str());
        return false;
    }
    if (!pData)
    {
        pLog->Write(28, "BLE_Revogi::HandleResponse %d (%s) NULL data", iDevice, sAddress);
        return false;
    }
    const std::string sDump = HexBytes(pData, iLength);
    const int n = iLength;
    if (n < 6)
    {
        pLog->Write(28, "BLE_Revogi::HandleResponse %d (%s) Data size less than minimum %d<6 data: %s", iDevice,
                    sAddress, n, sDump.c_str());
        return false;
    }
    if (pData[0] != kFrameStart || pData[n - 2] != 0xFF || pData[n - 1] != 0xFF)
    {
        pLog->Write(28, "BLE_Revogi::HandleResponse %d (%s) command malformed. size %d data: %s", iDevice, sAddress, n,
                    sDump.c_str());
        return false;
    }
    if (pData[1] != n - 4)
    {
        pLog->Write(28, "BLE_Revogi::HandleResponse %d (%s) command length %02x=%d wrong. size %d data: %s", iDevice,
                    sAddress, pData[1], pData[1], n, sDump.c_str());
        return false;
    }
    const uint8_t iChecksum = Checksum(pData, 2, size_t(n - 4));
    if (pData[n - 3] != iChecksum)
    {
        pLog->Write(28, "BLE_Revogi::HandleResponse %d (%s) wrong checksum %02x!=%02x (calc!=got). size %d data: %s",
                    iDevice, sAddress, iChecksum, pData[n - 3], n, sDump.c_str());
        return false;
    }
    pLog->Write(28, "BLE_Revogi::HandleResponse %d (%s) cmd %02x. size %d data: %s", iDevice, sAddress, pData[2], n,
                sDump.c_str());
    if (pData[2] == kCodeSet)
        return pThis->StandardSetResponse(iLength, pData);
    if (pData[2] == kCodeGet)
        return pThis->ColorBrightnessGetResponse(iLength, pData);
    pLog->Write(28, "BLE_Revogi::HandleResponse %d (%s) Command not handled", iDevice, sAddress);
    return false;
}

bool BLE_Revogi::StandardSetResponse(unsigned short iLength, const unsigned char* pData)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BLE_Revogi::StandardSetResponse start");
    // The length byte is checked against the frame's size before, so byte 4 is there.
    if (!pData || iLength != 8 || pData[1] != 4)
    {
        pLog->Write(28, "BLE_Revogi::StandardSetResponse Error in length");
        return false;
    }
    if (pData[4] != 0)
    {
        // The bulb refused: the answer is taken, and the send job fails without the statuses.
        pLog->Write(1, "BLE_Revogi::StandardSetResponse Error %02x", pData[4]);
        if (m_pBluetoothNode)
            m_pBluetoothNode->m_bAnswerRefused = true;
        return true;
    }
    pLog->Write(28, "BLE_Revogi::StandardSetResponse Success");
    return true;
}

bool BLE_Revogi::ColorBrightnessGetResponse(unsigned short iLength, const unsigned char* pData)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BLE_Revogi::ColorBrightnessGetResponse start");
    if (!pData || iLength != 18 || pData[1] != 14)
    {
        pLog->Write(28, "BLE_Revogi::ColorBrightnessGetResponse Error in length %d != 14", pData ? pData[1] : 0);
        return false;
    }
    const uint8_t iRed = pData[4], iGreen = pData[5], iBlue = pData[6];
    const uint8_t iBrightness = pData[7], iWhite = pData[8], iMode = pData[9];
    // A white byte past the frame's 200 shows as full white rather than wrapping round.
    const int iWhiteShown = std::min(iWhite * 255 / 200, 255);
    const int iLevel = LevelOfBrightness(iBrightness);
    struct Value
    {
        const char* sService;
        const char* sName;
        std::string sValue;
    };
    const Value values[] = {
        {kColor, "CurrentColor", ColorText(iWhiteShown, iRed, iGreen, iBlue)},
        {kColor, "ColorMode", std::to_string(iMode)},
        {kDimming, "LoadLevelStatus", std::to_string(iLevel)},
        {kSwitchPower, "Status", iLevel > 0 ? "1" : "0"},
    };
    // A poll that repeats the known state writes nothing: no new data version, no flash write.
    bool bChanged = false;
    for (const Value& value : values)
    {
        bool bPresent = false;
        if (VariableText(m_pBluetoothNode, value.sService, value.sName, bPresent) != value.sValue || !bPresent)
            bChanged = true;
    }
    if (!bChanged)
    {
        pLog->Write(28, "BLE_Revogi::ColorBrightnessGetResponse %d (%s) unchanged", DeviceNum(), Address());
        return true;
    }
    for (const Value& value : values)
        m_pBluetoothNode->SetVariable(value.sService, value.sName, value.sValue.c_str(), false);
    NetworkHost* pEngine = m_pBluetoothNode->Engine();
    if (pEngine && pEngine->m_pUserData_get())
    {
        pEngine->m_pUserData_get()->m_iDataVersion_Static_incr();
        pEngine->m_pUserData_get()->CommitToDatabase(false, false);
    }
    return true;
}

void BLE_Revogi::GetColorValues(const std::string& sColor, uint8_t& iRed, uint8_t& iGreen, uint8_t& iBlue,
                                uint8_t& iWhite)
{
    for (const std::string& sPiece : SplitRevogiPieces(sColor, ','))
    {
        const size_t iEqual = sPiece.find('=');
        const std::string sKey = sPiece.substr(0, iEqual);
        if (sKey.empty())
            continue;
        const char* sValue = iEqual == std::string::npos ? "" : sPiece.c_str() + iEqual + 1;
        // Taken modulo 256 as the variable's value always was.
        const uint8_t iValue = static_cast<uint8_t>(BoundedNumber(sValue, -1000000L, 1000000L) & 0xFF);
        switch (sKey[0])
        {
            case 'R': iRed = iValue; break;
            case 'G': iGreen = iValue; break;
            case 'B': iBlue = iValue; break;
            case 'W':
            case 'D': iWhite = static_cast<uint8_t>(iValue * 200 / 255); break;
            default: break;
        }
    }
}

void BLE_Revogi::GetActualValues(uint8_t& iRed, uint8_t& iGreen, uint8_t& iBlue, uint8_t& iWhite,
                                 uint8_t& iBrightness)
{
    iRed = iGreen = iBlue = 255;
    iWhite = kWhiteMax;
    iBrightness = kBrightnessFull;
    if (!m_pBluetoothNode)
        return;
    bool bPresent = false;
    const std::string sColor = VariableText(m_pBluetoothNode, kColor, "CurrentColor", bPresent);
    if (!sColor.empty())
        GetColorValues(sColor, iRed, iGreen, iBlue, iWhite);
    const std::string sLevel = VariableText(m_pBluetoothNode, kDimming, "LoadLevelStatus", bPresent);
    if (!sLevel.empty())
    {
        const long v = BoundedNumber(sLevel.c_str(), -1000000L, 1000000L);
        if (v >= 1 && v <= 100)
            iBrightness = static_cast<uint8_t>(2 * v);
        else if (v <= 0)
            iBrightness = kBrightnessOff;
    }
    const std::string sStatus = VariableText(m_pBluetoothNode, kSwitchPower, "Status", bPresent);
    if (!sStatus.empty() && BoundedNumber(sStatus.c_str(), -1000000L, 1000000L) == 0)
        iBrightness = kBrightnessOff;
}

void BLE_Revogi::Config()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!m_pBluetoothService || !m_pBluetoothNode)
    {
        pLog->Write(1, "BLE_Revogi::Config no service %p or node %p", static_cast<void*>(m_pBluetoothService),
                    static_cast<void*>(m_pBluetoothNode));
        return;
    }
    pLog->Write(28, "BLE_Revogi::Config %d (%s) service %s primary %d", DeviceNum(), Address(),
                m_pBluetoothService->m_sUUID.c_str(), int(m_pBluetoothService->m_bPrimary));
    Device_Basic* pDevice = m_pBluetoothNode->m_pDeviceBasic_get();
    if (!m_pBluetoothService->m_bPrimary || !pDevice)
        return;
    NetworkHost* pEngine = m_pBluetoothNode->Engine();
    std::vector<std::pair<const char*, std::string>> vectChanged;
    {
        VariableHold hold(pEngine);
        pLog->Write(28, "BLE_Revogi::Config %d (%s) service %s configuring", DeviceNum(), Address(),
                    m_pBluetoothService->m_sUUID.c_str());
        pLog->Write(28, "BLE_Revogi::Config ud devfile %s, json %s, devType %s, cat %d, isub %d",
                    pDevice->m_sUpnpDevFilename.c_str(), pDevice->m_sDevJsonFilename.c_str(),
                    pDevice->m_sDeviceType.c_str(), pDevice->m_iCategory_Num, pDevice->m_iSubCategory_Num);
        if (pDevice->m_sUpnpDevFilename != kDeviceFile)
        {
            pDevice->m_sUpnpDevFilename = kDeviceFile;
            vectChanged.emplace_back("device_file", kDeviceFile);
        }
        if (pDevice->m_sDevJsonFilename != kDeviceJson)
        {
            pDevice->m_sDevJsonFilename = kDeviceJson;
            vectChanged.emplace_back("device_json", kDeviceJson);
        }
        if (pDevice->m_sDeviceType != kDimmableRGBLightType)
        {
            pDevice->m_sDeviceType = kDimmableRGBLightType;
            vectChanged.emplace_back("device_type", kDimmableRGBLightType);
        }
        if (pDevice->m_iCategory_Num != kCategory)
        {
            pDevice->m_iCategory_Num = kCategory;
            vectChanged.emplace_back("category_num", std::to_string(kCategory));
        }
        if (pDevice->m_iSubCategory_Num != kSubCategory)
        {
            pDevice->m_iSubCategory_Num = kSubCategory;
            vectChanged.emplace_back("subcategory_num", std::to_string(kSubCategory));
        }
    }
    if (vectChanged.empty())
        return;
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    if (pUserData)
        for (const auto& change : vectChanged)
            pUserData->SetDeviceAttributeInDB(pDevice, change.first, change.second.c_str());
    pLog->Write(28, "BLE_Revogi::Config %d (%s) service %s set up a reload", DeviceNum(), Address(),
                m_pBluetoothService->m_sUUID.c_str());
    if (pUserData)
    {
        pUserData->DataVersion_Static_Changed();
        pUserData->CommitToDatabase(false, false);
    }
}

// ---- Actions ----

bool BLE_Revogi::HandleAction(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                              std::string& sJobName, Event*, Scene_Entry*)
{
    if (pAction && pAction->ServiceEquals(kSwitchPower) && pAction->ActionEquals("SetTarget"))
        return ReceivedMessage_SetSwitchTarget(pAction, listCommands, sJobName);
    if (pAction && pAction->ServiceEquals(kDimming) && pAction->ActionEquals("SetLoadLevelTarget"))
        return ReceivedMessage_SetLoadLevelTarget(pAction, listCommands, sJobName);
    if (pAction && pAction->ServiceEquals(kColor))
    {
        if (pAction->ActionEquals("SetColor"))
            return ReceivedMessage_SetTarget_Color(pAction, listCommands, sJobName);
        if (pAction->ActionEquals("SetColorRGB"))
            return ReceivedMessage_SetTarget_ColorRGB(pAction, listCommands, sJobName);
        if (pAction->ActionEquals("SetColorTemp"))
            return ReceivedMessage_SetTarget_ColorTemperature(pAction, listCommands, sJobName);
    }
    if (m_pBluetoothNode)
        m_pBluetoothNode->InvalidAction(pAction);
    else if (pAction && pAction->m_pUpnp_Action_Request)
        ActionRequest::SetError(pAction->m_pUpnp_Action_Request, ACTION_NOT_HANDLED, "Unknown Action");
    return false;
}

bool BLE_Revogi::Send(const char* sWho, BluetoothNode::CommandList& listCommands, uint8_t iRed, uint8_t iGreen,
                      uint8_t iBlue, uint8_t iBrightness, uint8_t iWhite)
{
    BluetoothCommand* pCommand = ColorBrightnessSetRequest(iRed, iGreen, iBlue, iBrightness, iWhite);
    if (!pCommand)
    {
        LoggerWrapper::GetInstance()->Write(1, "BLE_Revogi::%s %d (%s) no blueooth command", sWho, DeviceNum(),
                                            Address());
        return false;
    }
    listCommands.emplace_back(m_pBluetoothNode, pCommand);
    return true;
}

bool BLE_Revogi::SendColor(const char* sWho, const std::string& sRequest, BluetoothNode::CommandList& listCommands,
                           std::string& sJobName)
{
    uint8_t iRed, iGreen, iBlue, iWhite, iBrightness;
    GetActualValues(iRed, iGreen, iBlue, iWhite, iBrightness);
    ProcessColorValueRequest(sRequest, iRed, iGreen, iBlue, iWhite);
    sJobName = "ble_revogi_set_" + sRequest;
    return Send(sWho, listCommands, iRed, iGreen, iBlue, iBrightness, iWhite);
}

bool BLE_Revogi::ReceivedMessage_SetSwitchTarget(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                                                 std::string& sJobName)
{
    uint8_t iRed, iGreen, iBlue, iWhite, iBrightness;
    GetActualValues(iRed, iGreen, iBlue, iWhite, iBrightness);
    const bool bOn = pAction && pAction->VariableEquals("newTargetValue", "1");
    // On is full brightness: the level before switching off is not restored.
    iBrightness = bOn ? kBrightnessFull : kBrightnessOff;
    sJobName = std::string("ble_revogi_") + (bOn ? "on" : "off");
    return Send("ReceivedMessage_SetSwitchTarget", listCommands, iRed, iGreen, iBlue, iBrightness, iWhite);
}

bool BLE_Revogi::ReceivedMessage_SetLoadLevelTarget(UPnPActionWrapper* pAction,
                                                    BluetoothNode::CommandList& listCommands, std::string& sJobName)
{
    uint8_t iRed, iGreen, iBlue, iWhite, iBrightness;
    GetActualValues(iRed, iGreen, iBlue, iWhite, iBrightness);
    const char* sLevel = pAction ? pAction->m_Variable_Find("newLoadlevelTarget", false) : nullptr;
    std::string sText;
    if (sLevel)
        sText = sLevel;
    else
    {
        LoggerWrapper::GetInstance()->Write(
            1, "BLE_Revogi::ReceivedMessage_SetLoadLevelTarget %d (%s) : No newLoadLevelTarget, testing if there is a "
               "newTargetValue",
            DeviceNum(), Address());
        const char* sTarget = pAction ? pAction->m_Variable_Find("newTargetValue", false) : nullptr;
        if (!sTarget || BoundedNumber(sTarget, -1000000L, 1000000L) == 0)
            sText = "0";
        else
        {
            bool bPresent = false;
            sText = m_pBluetoothNode ? VariableText(m_pBluetoothNode, kDimming, "DefaultLoadLevel", bPresent) : "";
            if (sText.empty())
                sText = "100";
        }
    }
    const long v = BoundedNumber(sText.c_str(), -1000000L, 1000000L);
    if (!((v >= 0 && v <= 100) || v == 255))
    {
        if (pAction && pAction->m_pUpnp_Action_Request)
            ActionRequest::SetError(pAction->m_pUpnp_Action_Request, ACTION_REFUSED, "ERROR: Level is out of range");
        return true;
    }
    if (v == 0)
        iBrightness = kBrightnessOff;
    else if (v < 100)
        iBrightness = static_cast<uint8_t>(2 * v);
    else
        iBrightness = kBrightnessFull;
    sJobName = "ble_revogi_dim_" + std::to_string(v);
    return Send("ReceivedMessage_SetLoadLevelTarget", listCommands, iRed, iGreen, iBlue, iBrightness, iWhite);
}

bool BLE_Revogi::ReceivedMessage_SetTarget_Color(UPnPActionWrapper* pAction, BluetoothNode::CommandList& listCommands,
                                                 std::string& sJobName)
{
    const char* sColor = pAction ? pAction->m_Variable_Find("newColorTarget", false) : nullptr;
    if (!sColor || !*sColor)
        return false;
    return SendColor("ReceivedMessage_SetTarget_Color", sColor, listCommands, sJobName);
}

bool BLE_Revogi::ReceivedMessage_SetTarget_ColorRGB(UPnPActionWrapper* pAction,
                                                    BluetoothNode::CommandList& listCommands, std::string& sJobName)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const char* sValue = pAction ? pAction->m_Variable_Find("newColorRGBTarget", false) : nullptr;
    if (!sValue)
    {
        pLog->Write(2, "BLE_Revogi::ReceivedMessage_SetTarget_ColorRGB %d (%s) no value", DeviceNum(), Address());
        return false;
    }
    const std::string sArgument = sValue;
    std::string sRequest;
    if (sArgument.find(',') == std::string::npos)
    {
        if (sArgument.size() != 6)
        {
            pLog->Write(2, "BLE_Revogi::ReceivedMessage_SetTarget_ColorRGB %d (%s) Hex value size wrong", DeviceNum(),
                        Address());
            return false;
        }
        sRequest = "Rx" + sArgument.substr(0, 2) + ",Gx" + sArgument.substr(2, 2) + ",Bx" + sArgument.substr(4, 2);
    }
    else
    {
        std::vector<std::string> vectPieces = SplitRevogiPieces(sArgument, ',');
        vectPieces.resize(std::max<size_t>(vectPieces.size(), 3));
        sRequest = "R" + vectPieces[0] + ",G" + vectPieces[1] + ",B" + vectPieces[2];
    }
    pLog->Write(28, "BLE_Revogi::ReceivedMessage_SetTarget_ColorRGB %d (%s) color %s", DeviceNum(), Address(),
                sRequest.c_str());
    return SendColor("ReceivedMessage_SetTarget_ColorRGB", sRequest, listCommands, sJobName);
}

bool BLE_Revogi::ReceivedMessage_SetTarget_ColorTemperature(UPnPActionWrapper* pAction,
                                                            BluetoothNode::CommandList& listCommands,
                                                            std::string& sJobName)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const char* sValue = pAction ? pAction->m_Variable_Find("newColorTempTarget", false) : nullptr;
    if (!sValue)
    {
        pLog->Write(2, "BLE_Revogi::ReceivedMessage_SetTarget_ColorTemperature %d (%s) no value", DeviceNum(),
                    Address());
        return false;
    }
    const std::string sArgument = sValue;
    const size_t iComma = sArgument.find(',');
    if (iComma == std::string::npos)
    {
        pLog->Write(2, "BLE_Revogi::ReceivedMessage_SetTarget_ColorTemperature %d (%s) Hex value size wrong",
                    DeviceNum(), Address());
        return false;
    }
    const std::string sRequest = "W" + sArgument.substr(0, iComma);
    pLog->Write(28, "BLE_Revogi::ReceivedMessage_SetTarget_ColorTemperature %d (%s) color %s", DeviceNum(), Address(),
                sRequest.c_str());
    return SendColor("ReceivedMessage_SetTarget_ColorTemperature", sRequest, listCommands, sJobName);
}

void BLE_Revogi::ProcessColorValueRequest(const std::string& sRequest, uint8_t& iRed, uint8_t& iGreen,
                                          uint8_t& iBlue, uint8_t& iWhite)
{
    for (const std::string& sPiece : SplitRevogiPieces(sRequest, ','))
    {
        // A piece without both a key and a value (",,", "R") says nothing.
        if (sPiece.size() < 2)
            continue;
        const long iValue = sPiece[1] == 'x' ? BoundedHex(sPiece.c_str() + 2, 255)
                                             : BoundedNumber(sPiece.c_str() + 1, 0, 255);
        switch (sPiece[0])
        {
            case 'R': iRed = static_cast<uint8_t>(iValue); break;
            case 'G': iGreen = static_cast<uint8_t>(iValue); break;
            case 'B': iBlue = static_cast<uint8_t>(iValue); break;
            case 'W':
            case 'D': iWhite = static_cast<uint8_t>(std::min(iValue * 255 / 200, 255L)); break;
            default: break;
        }
    }
}
}  // namespace HX
