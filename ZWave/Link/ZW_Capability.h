// What the controller module is and can do: its node list, versions, capabilities, random numbers,
// radio and watchdog.
//
// Each class lays out its own request and parses its own answers; the link only moves the bytes.
#ifndef ZWAVE_ZW_CAPABILITY_H
#define ZWAVE_ZW_CAPABILITY_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "ZWave/Link/ZWaveFrame.h"

namespace HX
{
class ZWaveCommand;
class ZWaveNode;

// The module's node list and chip (Get Init Data). Function 0x02.
class ZW_Get_Init_Data : public ZWaveFrame
{
public:
    // The request to send.
    ZW_Get_Init_Data(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_Get_Init_Data(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                     unsigned int iDataLen);

    void BuildData() override;

    uint8_t m_cVersion = 0;                                  // serial API version
    uint8_t m_cCapabilities = 0;                             // capability flags
    bool m_abNodePresent[232] = {};                          // node id n is in the network at index n - 1
    uint8_t m_cChipType = 0;
    uint8_t m_cChipVersion = 0;
    // The request: refuses an answer whose node mask is missing or runs past its end.
    bool IsSuccess(std::string& sError) override;
    uint8_t m_cMaskLength = 0;                               // received: the node mask's length byte
    unsigned int m_iMaskRoom = 0;                            // received: payload bytes after it
};

// Sets the node information the controller announces. Function 0x03.
class ZW_Get_Application_Node_Info : public ZWaveFrame
{
public:
    // The request to send.
    ZW_Get_Application_Node_Info(ZWaveLinkHost* pHost, const char* sName, uint8_t cDeviceOptions,
                                 uint8_t cGeneric, uint8_t cSpecific, uint8_t cCount, const uint8_t* pCommandClasses);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_Get_Application_Node_Info(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                 const uint8_t* pData,
                                 unsigned int iDataLen);

    void BuildData() override;

    uint8_t m_cDeviceOptions = 0;
    uint8_t m_cGeneric = 0;
    uint8_t m_cSpecific = 0;
    std::vector<uint8_t> m_vectCommandClasses;               // the announced command classes
};

// The controller's role bits. Function 0x05.
class ZW_GetControllerCapabilities : public ZWaveFrame
{
public:
    // The request to send.
    ZW_GetControllerCapabilities(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_GetControllerCapabilities(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                 const uint8_t* pData,
                                 unsigned int iDataLen);

    void BuildData() override;

    uint8_t m_cCapabilities = 0;
};

// Restarts the module. Function 0x08.
class ZW_SoftReset : public ZWaveFrame
{
public:
    // The request to send.
    ZW_SoftReset(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_SoftReset(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                 unsigned int iDataLen);

    void BuildData() override;
};

// Switches the receiver on (1) or off (0). Function 0x10.
class ZW_SetRFReceiveMode : public ZWaveFrame
{
public:
    // The request to send.
    ZW_SetRFReceiveMode(ZWaveLinkHost* pHost, const char* sName, uint8_t cMode);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_SetRFReceiveMode(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                        unsigned int iDataLen);

    void BuildData() override;

    uint8_t m_cMode = 0;
};

// The module's protocol version and library type. Function 0x15.
class ZW_Version : public ZWaveFrame
{
public:
    // The request to send.
    ZW_Version(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_Version(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
               unsigned int iDataLen);

    void BuildData() override;
    int ReplyWaitMs() override;
    int MaxJobRetries() override;
    int NumRetriesForAck() override;

    int m_iMajorVersion = 0;
    int m_iMinorVersion = 0;
    uint8_t m_cLibraryType = 0;
    // The request: refuses a missing or unreadable version answer.
    bool IsSuccess(std::string& sError) override;
};

// Sets the radio's transmit power (0 normal). Function 0x17.
class ZW_PowerLevelSet : public ZWaveFrame
{
public:
    // The request to send.
    ZW_PowerLevelSet(ZWaveLinkHost* pHost, const char* sName, uint8_t cPowerLevel);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_PowerLevelSet(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                     unsigned int iDataLen);

    void BuildData() override;

    uint8_t m_cPowerLevel = 0;
};

// Random bytes from the module's radio. Function 0x1C.
class ZW_GetRandomWord : public ZWaveFrame
{
public:
    // The request to send.
    ZW_GetRandomWord(ZWaveLinkHost* pHost, const char* sName, uint8_t cCount);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_GetRandomWord(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                     unsigned int iDataLen);
    ~ZW_GetRandomWord() override;

    void BuildData() override;
    int AckWaitMs() override;
    int ReplyWaitMs() override;

    uint8_t m_cCount = 0;                                    // bytes wanted, and received
    uint8_t* m_pRandom = nullptr;                            // the random bytes; owned
};

// A node's protocol information as the module stores it. Function 0x41.
class ZW_Get_Node_Protocol_Info : public ZWaveFrame
{
public:
    // The request to send.
    ZW_Get_Node_Protocol_Info(ZWaveLinkHost* pHost, const char* sName, uint8_t cNodeID);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_Get_Node_Protocol_Info(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                              unsigned int iDataLen);

    void BuildData() override;

    uint8_t m_cNodeIDAsked = 0;
    uint8_t m_cCapability = 0;
    uint8_t m_cSecurity = 0;
    uint8_t m_cReserved = 0;
    uint8_t m_cBasic = 0;
    uint8_t m_cGeneric = 0;
    uint8_t m_cSpecific = 0;
    // The request: refuses an answer shorter than its fixed part.
    bool IsSuccess(std::string& sError) override;
};

// The static update controller's node id (0: none). Function 0x56.
class ZW_GetSUCNodeID : public ZWaveFrame
{
public:
    // The request to send.
    ZW_GetSUCNodeID(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_GetSUCNodeID(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                    unsigned int iDataLen);

    void BuildData() override;
    int ReplyWaitMs() override;

    uint8_t m_cSUCNodeID = 0;
};

// Whether the module can take a firmware image. Function 0x78.
class ZW_FirmwareUpdate_NVM_Init : public ZWaveFrame
{
public:
    // The request to send.
    ZW_FirmwareUpdate_NVM_Init(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_FirmwareUpdate_NVM_Init(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                               const uint8_t* pData,
                               unsigned int iDataLen);

    void BuildData() override;
    int ReplyWaitMs() override;
    int MaxJobRetries() override;
    int NumRetriesForAck() override;

    uint8_t m_cResult = 0;
};

// Starts the module's watchdog. Function 0xB6.
class ZW_WatchDogEnable : public ZWaveFrame
{
public:
    // The request to send.
    ZW_WatchDogEnable(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_WatchDogEnable(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                      unsigned int iDataLen);

};

// Keeps the module's watchdog from firing. Function 0xB8.
class ZW_WatchDogKick : public ZWaveFrame
{
public:
    // The request to send.
    ZW_WatchDogKick(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_WatchDogKick(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                    unsigned int iDataLen);

};

}  // namespace HX

#endif
