#include "ZWave/ZW_Capability.h"

#include "NotBuilt.h"

namespace HX
{
ZW_Get_Init_Data::ZW_Get_Init_Data(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x02)
{
    HX_NOT_BUILT("ZW_Get_Init_Data::ZW_Get_Init_Data");
}

ZW_Get_Init_Data::ZW_Get_Init_Data(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                   const uint8_t* pData,
                                   unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x02)
{
    HX_NOT_BUILT("ZW_Get_Init_Data::ZW_Get_Init_Data");
}

void ZW_Get_Init_Data::BuildData()
{
    HX_NOT_BUILT("ZW_Get_Init_Data::BuildData");
}

uint8_t ZW_Get_Init_Data::GetFunctionID()
{
    HX_NOT_BUILT("ZW_Get_Init_Data::GetFunctionID");
    return m_cFunctionID;
}

int ZW_Get_Init_Data::ExpectedReply()
{
    HX_NOT_BUILT("ZW_Get_Init_Data::ExpectedReply");
    return 0;
}

ZW_Get_Application_Node_Info::ZW_Get_Application_Node_Info(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                           uint8_t cDeviceOptions, uint8_t cGeneric,
                                                           uint8_t cSpecific, uint8_t cCount,
                                                           const uint8_t* pCommandClasses)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x03)
{
    HX_NOT_BUILT("ZW_Get_Application_Node_Info::ZW_Get_Application_Node_Info");
}

ZW_Get_Application_Node_Info::ZW_Get_Application_Node_Info(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                           uint8_t cType, const uint8_t* pData,
                                                           unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x03)
{
    HX_NOT_BUILT("ZW_Get_Application_Node_Info::ZW_Get_Application_Node_Info");
}

void ZW_Get_Application_Node_Info::BuildData()
{
    HX_NOT_BUILT("ZW_Get_Application_Node_Info::BuildData");
}

uint8_t ZW_Get_Application_Node_Info::GetFunctionID()
{
    HX_NOT_BUILT("ZW_Get_Application_Node_Info::GetFunctionID");
    return m_cFunctionID;
}

int ZW_Get_Application_Node_Info::ExpectedReply()
{
    HX_NOT_BUILT("ZW_Get_Application_Node_Info::ExpectedReply");
    return 0;
}

ZW_GetControllerCapabilities::ZW_GetControllerCapabilities(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x05)
{
    HX_NOT_BUILT("ZW_GetControllerCapabilities::ZW_GetControllerCapabilities");
}

ZW_GetControllerCapabilities::ZW_GetControllerCapabilities(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                           uint8_t cType, const uint8_t* pData,
                                                           unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x05)
{
    HX_NOT_BUILT("ZW_GetControllerCapabilities::ZW_GetControllerCapabilities");
}

void ZW_GetControllerCapabilities::BuildData()
{
    HX_NOT_BUILT("ZW_GetControllerCapabilities::BuildData");
}

uint8_t ZW_GetControllerCapabilities::GetFunctionID()
{
    HX_NOT_BUILT("ZW_GetControllerCapabilities::GetFunctionID");
    return m_cFunctionID;
}

int ZW_GetControllerCapabilities::ExpectedReply()
{
    HX_NOT_BUILT("ZW_GetControllerCapabilities::ExpectedReply");
    return 0;
}

ZW_SoftReset::ZW_SoftReset(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x08)
{
    HX_NOT_BUILT("ZW_SoftReset::ZW_SoftReset");
}

ZW_SoftReset::ZW_SoftReset(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType, const uint8_t* pData,
                           unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x08)
{
    HX_NOT_BUILT("ZW_SoftReset::ZW_SoftReset");
}

void ZW_SoftReset::BuildData()
{
    HX_NOT_BUILT("ZW_SoftReset::BuildData");
}

uint8_t ZW_SoftReset::GetFunctionID()
{
    HX_NOT_BUILT("ZW_SoftReset::GetFunctionID");
    return m_cFunctionID;
}

int ZW_SoftReset::ExpectedReply()
{
    HX_NOT_BUILT("ZW_SoftReset::ExpectedReply");
    return 0;
}

ZW_SetRFReceiveMode::ZW_SetRFReceiveMode(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cMode)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x10)
{
    HX_NOT_BUILT("ZW_SetRFReceiveMode::ZW_SetRFReceiveMode");
}

ZW_SetRFReceiveMode::ZW_SetRFReceiveMode(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                         const uint8_t* pData,
                                         unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x10)
{
    HX_NOT_BUILT("ZW_SetRFReceiveMode::ZW_SetRFReceiveMode");
}

void ZW_SetRFReceiveMode::BuildData()
{
    HX_NOT_BUILT("ZW_SetRFReceiveMode::BuildData");
}

uint8_t ZW_SetRFReceiveMode::GetFunctionID()
{
    HX_NOT_BUILT("ZW_SetRFReceiveMode::GetFunctionID");
    return m_cFunctionID;
}

int ZW_SetRFReceiveMode::ExpectedReply()
{
    HX_NOT_BUILT("ZW_SetRFReceiveMode::ExpectedReply");
    return 0;
}

ZW_Version::ZW_Version(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x15)
{
    HX_NOT_BUILT("ZW_Version::ZW_Version");
}

ZW_Version::ZW_Version(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType, const uint8_t* pData,
                       unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x15)
{
    HX_NOT_BUILT("ZW_Version::ZW_Version");
}

void ZW_Version::BuildData()
{
    HX_NOT_BUILT("ZW_Version::BuildData");
}

uint8_t ZW_Version::GetFunctionID()
{
    HX_NOT_BUILT("ZW_Version::GetFunctionID");
    return m_cFunctionID;
}

int ZW_Version::ExpectedReply()
{
    HX_NOT_BUILT("ZW_Version::ExpectedReply");
    return 0;
}

int ZW_Version::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_Version::ReplyWaitMs");
    return 20000;
}

int ZW_Version::MaxJobRetries()
{
    HX_NOT_BUILT("ZW_Version::MaxJobRetries");
    return 3;
}

int ZW_Version::NumRetriesForAck()
{
    HX_NOT_BUILT("ZW_Version::NumRetriesForAck");
    return 3;
}

ZW_PowerLevelSet::ZW_PowerLevelSet(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cPowerLevel)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x17)
{
    HX_NOT_BUILT("ZW_PowerLevelSet::ZW_PowerLevelSet");
}

ZW_PowerLevelSet::ZW_PowerLevelSet(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                   const uint8_t* pData,
                                   unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x17)
{
    HX_NOT_BUILT("ZW_PowerLevelSet::ZW_PowerLevelSet");
}

void ZW_PowerLevelSet::BuildData()
{
    HX_NOT_BUILT("ZW_PowerLevelSet::BuildData");
}

uint8_t ZW_PowerLevelSet::GetFunctionID()
{
    HX_NOT_BUILT("ZW_PowerLevelSet::GetFunctionID");
    return m_cFunctionID;
}

int ZW_PowerLevelSet::ExpectedReply()
{
    HX_NOT_BUILT("ZW_PowerLevelSet::ExpectedReply");
    return 0;
}

ZW_GetRandomWord::ZW_GetRandomWord(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cCount)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x1C)
{
    HX_NOT_BUILT("ZW_GetRandomWord::ZW_GetRandomWord");
}

ZW_GetRandomWord::ZW_GetRandomWord(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                   const uint8_t* pData,
                                   unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x1C)
{
    HX_NOT_BUILT("ZW_GetRandomWord::ZW_GetRandomWord");
}

ZW_GetRandomWord::~ZW_GetRandomWord()
{
    delete[] m_pRandom;
}

void ZW_GetRandomWord::BuildData()
{
    HX_NOT_BUILT("ZW_GetRandomWord::BuildData");
}

uint8_t ZW_GetRandomWord::GetFunctionID()
{
    HX_NOT_BUILT("ZW_GetRandomWord::GetFunctionID");
    return m_cFunctionID;
}

int ZW_GetRandomWord::ExpectedReply()
{
    HX_NOT_BUILT("ZW_GetRandomWord::ExpectedReply");
    return 0;
}

int ZW_GetRandomWord::AckWaitMs()
{
    HX_NOT_BUILT("ZW_GetRandomWord::AckWaitMs");
    return 2000;
}

int ZW_GetRandomWord::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_GetRandomWord::ReplyWaitMs");
    return 20000;
}

ZW_Get_Node_Protocol_Info::ZW_Get_Node_Protocol_Info(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                     uint8_t cNodeID)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x41)
{
    HX_NOT_BUILT("ZW_Get_Node_Protocol_Info::ZW_Get_Node_Protocol_Info");
}

ZW_Get_Node_Protocol_Info::ZW_Get_Node_Protocol_Info(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                     uint8_t cType, const uint8_t* pData,
                                                     unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x41)
{
    HX_NOT_BUILT("ZW_Get_Node_Protocol_Info::ZW_Get_Node_Protocol_Info");
}

void ZW_Get_Node_Protocol_Info::BuildData()
{
    HX_NOT_BUILT("ZW_Get_Node_Protocol_Info::BuildData");
}

uint8_t ZW_Get_Node_Protocol_Info::GetFunctionID()
{
    HX_NOT_BUILT("ZW_Get_Node_Protocol_Info::GetFunctionID");
    return m_cFunctionID;
}

int ZW_Get_Node_Protocol_Info::ExpectedReply()
{
    HX_NOT_BUILT("ZW_Get_Node_Protocol_Info::ExpectedReply");
    return 0;
}

ZW_GetSUCNodeID::ZW_GetSUCNodeID(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x56)
{
    HX_NOT_BUILT("ZW_GetSUCNodeID::ZW_GetSUCNodeID");
}

ZW_GetSUCNodeID::ZW_GetSUCNodeID(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                 const uint8_t* pData,
                                 unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x56)
{
    HX_NOT_BUILT("ZW_GetSUCNodeID::ZW_GetSUCNodeID");
}

void ZW_GetSUCNodeID::BuildData()
{
    HX_NOT_BUILT("ZW_GetSUCNodeID::BuildData");
}

uint8_t ZW_GetSUCNodeID::GetFunctionID()
{
    HX_NOT_BUILT("ZW_GetSUCNodeID::GetFunctionID");
    return m_cFunctionID;
}

int ZW_GetSUCNodeID::ExpectedReply()
{
    HX_NOT_BUILT("ZW_GetSUCNodeID::ExpectedReply");
    return 0;
}

int ZW_GetSUCNodeID::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_GetSUCNodeID::ReplyWaitMs");
    return 20000;
}

ZW_FirmwareUpdate_NVM_Init::ZW_FirmwareUpdate_NVM_Init(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x78)
{
    HX_NOT_BUILT("ZW_FirmwareUpdate_NVM_Init::ZW_FirmwareUpdate_NVM_Init");
}

ZW_FirmwareUpdate_NVM_Init::ZW_FirmwareUpdate_NVM_Init(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                       uint8_t cType, const uint8_t* pData,
                                                       unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x78)
{
    HX_NOT_BUILT("ZW_FirmwareUpdate_NVM_Init::ZW_FirmwareUpdate_NVM_Init");
}

void ZW_FirmwareUpdate_NVM_Init::BuildData()
{
    HX_NOT_BUILT("ZW_FirmwareUpdate_NVM_Init::BuildData");
}

uint8_t ZW_FirmwareUpdate_NVM_Init::GetFunctionID()
{
    HX_NOT_BUILT("ZW_FirmwareUpdate_NVM_Init::GetFunctionID");
    return m_cFunctionID;
}

int ZW_FirmwareUpdate_NVM_Init::ExpectedReply()
{
    HX_NOT_BUILT("ZW_FirmwareUpdate_NVM_Init::ExpectedReply");
    return 0;
}

int ZW_FirmwareUpdate_NVM_Init::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_FirmwareUpdate_NVM_Init::ReplyWaitMs");
    return 20000;
}

int ZW_FirmwareUpdate_NVM_Init::MaxJobRetries()
{
    HX_NOT_BUILT("ZW_FirmwareUpdate_NVM_Init::MaxJobRetries");
    return 3;
}

int ZW_FirmwareUpdate_NVM_Init::NumRetriesForAck()
{
    HX_NOT_BUILT("ZW_FirmwareUpdate_NVM_Init::NumRetriesForAck");
    return 3;
}

ZW_WatchDogEnable::ZW_WatchDogEnable(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0xB6)
{
    HX_NOT_BUILT("ZW_WatchDogEnable::ZW_WatchDogEnable");
}

ZW_WatchDogEnable::ZW_WatchDogEnable(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                     const uint8_t* pData,
                                     unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0xB6)
{
    HX_NOT_BUILT("ZW_WatchDogEnable::ZW_WatchDogEnable");
}

uint8_t ZW_WatchDogEnable::GetFunctionID()
{
    HX_NOT_BUILT("ZW_WatchDogEnable::GetFunctionID");
    return m_cFunctionID;
}

int ZW_WatchDogEnable::ExpectedReply()
{
    HX_NOT_BUILT("ZW_WatchDogEnable::ExpectedReply");
    return 0;
}

ZW_WatchDogKick::ZW_WatchDogKick(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0xB8)
{
    HX_NOT_BUILT("ZW_WatchDogKick::ZW_WatchDogKick");
}

ZW_WatchDogKick::ZW_WatchDogKick(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                 const uint8_t* pData,
                                 unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0xB8)
{
    HX_NOT_BUILT("ZW_WatchDogKick::ZW_WatchDogKick");
}

uint8_t ZW_WatchDogKick::GetFunctionID()
{
    HX_NOT_BUILT("ZW_WatchDogKick::GetFunctionID");
    return m_cFunctionID;
}

int ZW_WatchDogKick::ExpectedReply()
{
    HX_NOT_BUILT("ZW_WatchDogKick::ExpectedReply");
    return 0;
}

}  // namespace HX
