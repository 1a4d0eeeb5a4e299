#include "ZWave/Link/ZW_Capability.h"

#include <string.h>

#include "LoggerWrapper.h"

namespace HX
{
namespace
{
// Node n (1 to 232) present in a 29-byte bit mask: bit (n - 1) mod 8 of byte (n - 1) div 8.
void ReadNodeMask(const uint8_t* pMask, bool* pbFlags)
{
    for (int n = 0; n < 232; n++)
        pbFlags[n] = (pMask[n / 8] >> (n % 8)) & 1;
}
}  // namespace

ZW_Get_Init_Data::ZW_Get_Init_Data(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_SERIAL_API_GET_INIT_DATA, REPLY_ACK_RESPONSE)
{
}

ZW_Get_Init_Data::ZW_Get_Init_Data(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                   const uint8_t* pData,
                                   unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_SERIAL_API_GET_INIT_DATA, REPLY_ACK_RESPONSE)
{
    if (!pData || iDataLen < 5)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZW_Get_Init_Data::ZW_Get_Init_Data Size %d is <5", iDataLen);
        return;
    }
    m_cMaskLength = pData[2];
    m_iMaskRoom = iDataLen - 3;
    if (pData[2] != 29)
    {
        m_cVersion = pData[0];
        m_cCapabilities = pData[1];
        m_cChipType = pData[3];
        m_cChipVersion = pData[4];
        m_bValid = true;
        return;
    }
    if (iDataLen < 32)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZW_Get_Init_Data::ZW_Get_Init_Data Size %d is <32", iDataLen);
        return;
    }
    m_cVersion = pData[0];
    m_cCapabilities = pData[1];
    ReadNodeMask(pData + 3, m_abNodePresent);
    if (iDataLen >= 34)
    {
        m_cChipType = pData[32];
        m_cChipVersion = pData[33];
    }
    else
        LoggerWrapper::GetInstance()->Write(2, "ZW_Get_Init_Data::ZW_Get_Init_Data Size dongle isn't reporting chip type/version");
    m_bValid = true;
}

void ZW_Get_Init_Data::BuildData()
{
    SetData(nullptr, 0);
}

bool ZW_Get_Init_Data::IsSuccess(std::string& sError)
{
    if (!ValidResponse(m_pRes, "init data", sError))
        return false;
    const auto* pRes = static_cast<const ZW_Get_Init_Data*>(m_pRes);
    if (pRes->m_cMaskLength == 0)
    {
        sError = "init data without node list";
        return false;
    }
    if (pRes->m_cMaskLength > pRes->m_iMaskRoom)
    {
        sError = "init data node list longer than the answer";
        return false;
    }
    return true;
}

ZW_Get_Application_Node_Info::ZW_Get_Application_Node_Info(ZWaveLinkHost* pHost, const char* sName,
                                                           uint8_t cDeviceOptions, uint8_t cGeneric,
                                                           uint8_t cSpecific, uint8_t cCount,
                                                           const uint8_t* pCommandClasses)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_SERIAL_API_APPL_NODE_INFORMATION, REPLY_ACK),
      m_cDeviceOptions(cDeviceOptions),
      m_cGeneric(cGeneric),
      m_cSpecific(cSpecific)
{
    if (pCommandClasses && cCount)
        m_vectCommandClasses.assign(pCommandClasses, pCommandClasses + cCount);
}

ZW_Get_Application_Node_Info::ZW_Get_Application_Node_Info(ZWaveLinkHost* pHost, const char* sName,
                                                           uint8_t cType, const uint8_t* pData,
                                                           unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_SERIAL_API_APPL_NODE_INFORMATION, REPLY_ACK)
{
    m_bValid = pData && cType == ZWAVE_TYPE_RESPONSE && iDataLen == 1;
}

void ZW_Get_Application_Node_Info::BuildData()
{
    // Options, generic, specific, count and the classes must fit one serial frame, whose length
    // byte also counts the type, the function id and the checksum: 252 payload bytes at most.
    const size_t kMaxClasses = 252 - 4;
    size_t iCount = m_vectCommandClasses.size();
    if (iCount > kMaxClasses)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZW_Get_Application_Node_Info::BuildData %zu command classes, room for %zu",
                                            iCount, kMaxClasses);
        iCount = kMaxClasses;
    }
    std::vector<uint8_t> v = {m_cDeviceOptions, m_cGeneric, m_cSpecific, uint8_t(iCount)};
    v.insert(v.end(), m_vectCommandClasses.begin(), m_vectCommandClasses.begin() + iCount);
    SetData(v.data(), (unsigned int)v.size());
}

ZW_GetControllerCapabilities::ZW_GetControllerCapabilities(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_GET_CONTROLLER_CAPABILITIES, REPLY_ACK_RESPONSE)
{
}

ZW_GetControllerCapabilities::ZW_GetControllerCapabilities(ZWaveLinkHost* pHost, const char* sName,
                                                           uint8_t cType, const uint8_t* pData,
                                                           unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_GET_CONTROLLER_CAPABILITIES, REPLY_ACK_RESPONSE)
{
    if (pData && cType == ZWAVE_TYPE_RESPONSE && iDataLen >= 1)
    {
        m_cCapabilities = pData[0];
        m_bValid = true;
    }
}

void ZW_GetControllerCapabilities::BuildData()
{
    SetData(nullptr, 0);
}

ZW_SoftReset::ZW_SoftReset(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_SERIAL_API_SOFT_RESET, REPLY_ACK)
{
}

ZW_SoftReset::ZW_SoftReset(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                           unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_SERIAL_API_SOFT_RESET, REPLY_ACK)
{
    // Never answered by the module; the factory makes a plain frame for 0x08.
}

void ZW_SoftReset::BuildData()
{
    SetData(nullptr, 0);
}

ZW_SetRFReceiveMode::ZW_SetRFReceiveMode(ZWaveLinkHost* pHost, const char* sName, uint8_t cMode)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_SET_RF_RECEIVE_MODE, REPLY_ACK_RESPONSE),
      m_cMode(cMode)
{
}

ZW_SetRFReceiveMode::ZW_SetRFReceiveMode(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                         const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_SET_RF_RECEIVE_MODE, REPLY_ACK_RESPONSE)
{
    // A refused mode change (0) must never pass for the response.
    m_bValid = pData && cType == ZWAVE_TYPE_RESPONSE && iDataLen == 1 && pData[0] == 1;
}

void ZW_SetRFReceiveMode::BuildData()
{
    SetData(&m_cMode, 1);
}

ZW_Version::ZW_Version(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_GET_VERSION, REPLY_ACK_RESPONSE)
{
}

ZW_Version::ZW_Version(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                       unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_GET_VERSION, REPLY_ACK_RESPONSE)
{
    if (!pData || iDataLen < 13 || memcmp(pData, "Z-Wave", 6) != 0)
        return;
    // The numbers are read only inside the 12 text bytes before the library type.
    auto Number = [&](unsigned int i) {
        int iValue = 0;
        for (; i < 12 && pData[i] >= '0' && pData[i] <= '9'; i++)
            iValue = iValue * 10 + (pData[i] - '0');
        return iValue;
    };
    m_iMajorVersion = Number(7);
    for (unsigned int i = 8; i < 12; i++)
        if (pData[i] == '.')
        {
            m_iMinorVersion = Number(i + 1);
            break;
        }
    m_cLibraryType = pData[12];
    m_bValid = true;
}

void ZW_Version::BuildData()
{
    SetData(nullptr, 0);
}

bool ZW_Version::IsSuccess(std::string& sError)
{
    return ValidResponse(m_pRes, "version", sError);
}

int ZW_Version::ReplyWaitMs()
{
    return 1000;
}

int ZW_Version::MaxJobRetries()
{
    return 1;
}

int ZW_Version::NumRetriesForAck()
{
    return 1;
}

ZW_PowerLevelSet::ZW_PowerLevelSet(ZWaveLinkHost* pHost, const char* sName, uint8_t cPowerLevel)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_RF_POWER_LEVEL_SET, REPLY_ACK_RESPONSE),
      m_cPowerLevel(cPowerLevel)
{
}

ZW_PowerLevelSet::ZW_PowerLevelSet(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                   const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_RF_POWER_LEVEL_SET, REPLY_ACK_RESPONSE)
{
    m_bValid = pData && iDataLen >= 1;
}

void ZW_PowerLevelSet::BuildData()
{
    SetData(&m_cPowerLevel, 1);
}

ZW_GetRandomWord::ZW_GetRandomWord(ZWaveLinkHost* pHost, const char* sName, uint8_t cCount)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_GET_RANDOM, REPLY_ACK_RESPONSE), m_cCount(cCount)
{
}

ZW_GetRandomWord::ZW_GetRandomWord(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                   const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_GET_RANDOM, REPLY_ACK_RESPONSE)
{
    if (!pData || cType != ZWAVE_TYPE_RESPONSE || iDataLen < 3 || pData[0] != 1)
        return;
    if (iDataLen != unsigned(pData[1]) + 2)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZW_GetRandomWord::ZW_GetRandomWord function 0x1c claims %u bytes, %u received: dropped",
                                            unsigned(pData[1]) + 2, iDataLen);
        return;
    }
    m_cCount = pData[1];
    m_pRandom = new uint8_t[m_cCount];
    memcpy(m_pRandom, pData + 2, m_cCount);
    m_bValid = true;
}

ZW_GetRandomWord::~ZW_GetRandomWord()
{
    delete[] m_pRandom;
}

void ZW_GetRandomWord::BuildData()
{
    SetData(&m_cCount, 1);
}

int ZW_GetRandomWord::AckWaitMs()
{
    return 1000;
}

int ZW_GetRandomWord::ReplyWaitMs()
{
    return 1000;
}

ZW_Get_Node_Protocol_Info::ZW_Get_Node_Protocol_Info(ZWaveLinkHost* pHost, const char* sName,
                                                     uint8_t cNodeID)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_GET_NODE_PROTOCOL_INFO, REPLY_ACK_RESPONSE),
      m_cNodeIDAsked(cNodeID)
{
}

ZW_Get_Node_Protocol_Info::ZW_Get_Node_Protocol_Info(ZWaveLinkHost* pHost, const char* sName,
                                                     uint8_t cType, const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_GET_NODE_PROTOCOL_INFO, REPLY_ACK_RESPONSE)
{
    if (!pData || iDataLen < 6)
        return;
    m_cCapability = pData[0];
    m_cSecurity = pData[1];
    m_cReserved = pData[2];
    m_cBasic = pData[3];
    m_cGeneric = pData[4];
    m_cSpecific = pData[5];
    m_bValid = true;
}

void ZW_Get_Node_Protocol_Info::BuildData()
{
    SetData(&m_cNodeIDAsked, 1);
}

bool ZW_Get_Node_Protocol_Info::IsSuccess(std::string& sError)
{
    return ValidResponse(m_pRes, "node protocol information", sError);
}

ZW_GetSUCNodeID::ZW_GetSUCNodeID(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_GET_SUC_NODE_ID, REPLY_ACK_RESPONSE)
{
}

ZW_GetSUCNodeID::ZW_GetSUCNodeID(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                 const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_GET_SUC_NODE_ID, REPLY_ACK_RESPONSE)
{
    if (pData && cType == ZWAVE_TYPE_RESPONSE && iDataLen == 1)
    {
        m_cSUCNodeID = pData[0];
        m_bValid = true;
    }
}

void ZW_GetSUCNodeID::BuildData()
{
    SetData(nullptr, 0);
}

int ZW_GetSUCNodeID::ReplyWaitMs()
{
    return 1000;
}

ZW_FirmwareUpdate_NVM_Init::ZW_FirmwareUpdate_NVM_Init(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_FIRMWARE_UPDATE_NVM, REPLY_ACK_RESPONSE)
{
}

ZW_FirmwareUpdate_NVM_Init::ZW_FirmwareUpdate_NVM_Init(ZWaveLinkHost* pHost, const char* sName,
                                                       uint8_t cType, const uint8_t* pData,
                                                       unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_FIRMWARE_UPDATE_NVM, REPLY_ACK_RESPONSE)
{
    if (pData && iDataLen >= 1)
    {
        m_cResult = pData[0];
        m_bValid = true;
    }
}

void ZW_FirmwareUpdate_NVM_Init::BuildData()
{
    SetData(nullptr, 0);
}

int ZW_FirmwareUpdate_NVM_Init::ReplyWaitMs()
{
    return 1000;
}

int ZW_FirmwareUpdate_NVM_Init::MaxJobRetries()
{
    return 1;
}

int ZW_FirmwareUpdate_NVM_Init::NumRetriesForAck()
{
    return 1;
}

ZW_WatchDogEnable::ZW_WatchDogEnable(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_WATCHDOG_ENABLE, REPLY_ACK)
{
}

ZW_WatchDogEnable::ZW_WatchDogEnable(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                     const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_WATCHDOG_ENABLE, REPLY_ACK)
{
}

ZW_WatchDogKick::ZW_WatchDogKick(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_WATCHDOG_KICK, REPLY_ACK)
{
}

ZW_WatchDogKick::ZW_WatchDogKick(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                 const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_WATCHDOG_KICK, REPLY_ACK)
{
}

}  // namespace HX
