#include "ZWave/ZWaveNode.h"

#include <math.h>

#include "NotBuilt.h"

namespace HX
{
ZWaveNode::ZWaveNode(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile, Device_Hubrix* pDevice_Hubrix,
                     uint8_t cNodeID, uint8_t cCapability, uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic,
                     uint8_t cGeneric, uint8_t cSpecific, CustomDeviceType* pCustomDeviceType,
                     ZWaveNode* pZWaveNode_Parent)
    : m_pZWaveJobHandler(pZWaveJobHandler),
      m_pZWaveNode_Parent(pZWaveNode_Parent),
      m_cNodeID(cNodeID),
      m_cCapability(cCapability),
      m_cSecurity(cSecurity),
      m_cReserved(cReserved),
      m_cBasic(cBasic),
      m_cGeneric(cGeneric),
      m_cSpecific(cSpecific),
      m_sDeviceFile(sDeviceFile ? sDeviceFile : ""),
      m_pCustomDeviceType(pCustomDeviceType),
      m_pDevice_Hubrix(pDevice_Hubrix)
{
    HX_NOT_BUILT("ZWaveNode::ZWaveNode");
}

ZWaveNode::~ZWaveNode()
{
    HX_NOT_BUILT("ZWaveNode::~ZWaveNode");
}

ZWaveNode* ZWaveNode::GetZWaveNode(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID,
                                   uint8_t cCapability, uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic,
                                   uint8_t cGeneric, uint8_t cSpecific, ZWaveNode* pZWaveNode_Parent)
{
    HX_NOT_BUILT("ZWaveNode::GetZWaveNode");
    return nullptr;
}

ZWaveNode* ZWaveNode::GetCustomZWaveNode(CustomDeviceType** ppCustomDeviceType, ZWaveJobHandler* pZWaveJobHandler,
                                         Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability,
                                         uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric,
                                         uint8_t cSpecific, ZWaveNode* pZWaveNode_Parent)
{
    HX_NOT_BUILT("ZWaveNode::GetCustomZWaveNode");
    return nullptr;
}

std::string ZWaveNode::GetDeviceFile(uint8_t cGeneric, uint8_t cSpecific, int iOption)
{
    HX_NOT_BUILT("ZWaveNode::GetDeviceFile");
    return std::string();
}

void ZWaveNode::SetInitialValues()
{
    HX_NOT_BUILT("ZWaveNode::SetInitialValues");
}

void ZWaveNode::SetCustomSettings()
{
    HX_NOT_BUILT("ZWaveNode::SetCustomSettings");
}

const char* ZWaveNode::GetClassName()
{
    return "ZWaveNode";
}

std::string ZWaveNode::ToString()
{
    HX_NOT_BUILT("ZWaveNode::ToString");
    return std::string();
}

int ZWaveNode::m_eConfigured_get()
{
    HX_NOT_BUILT("ZWaveNode::m_eConfigured_get");
    return 0;
}

void ZWaveNode::m_eConfigured_set(int eConfigured, const char* sReason)
{
    HX_NOT_BUILT("ZWaveNode::m_eConfigured_set");
}

int ZWaveNode::m_iManufacturer_get()
{
    HX_NOT_BUILT("ZWaveNode::m_iManufacturer_get");
    return 0;
}

int ZWaveNode::m_iProductType_get()
{
    HX_NOT_BUILT("ZWaveNode::m_iProductType_get");
    return 0;
}

int ZWaveNode::m_iProduct_get()
{
    HX_NOT_BUILT("ZWaveNode::m_iProduct_get");
    return 0;
}

int ZWaveNode::m_iDevice_Num_get()
{
    HX_NOT_BUILT("ZWaveNode::m_iDevice_Num_get");
    return 0;
}

const char* ZWaveNode::GetVariable(const char* sServiceID, const char* sVariable, bool bEmptyIfMissing)
{
    HX_NOT_BUILT("ZWaveNode::GetVariable");
    return nullptr;
}

int ZWaveNode::GetVariable_int(const char* sServiceID, const char* sVariable, int iDefault)
{
    HX_NOT_BUILT("ZWaveNode::GetVariable_int");
    return iDefault;
}

void ZWaveNode::SetVariable(const char* sServiceID, const char* sVariable, const char* sValue)
{
    HX_NOT_BUILT("ZWaveNode::SetVariable");
}

void ZWaveNode::m_bLastContactFailed_set(bool bFailed, const char* sReason, bool bWrite)
{
    HX_NOT_BUILT("ZWaveNode::m_bLastContactFailed_set");
}

int ZWaveNode::m_mapCommandClasses_Supported(uint8_t cCommandClass)
{
    HX_NOT_BUILT("ZWaveNode::m_mapCommandClasses_Supported");
    return 0;
}

void ZWaveNode::m_mapCommandClasses_Add(uint8_t cCommandClass, int iSupport, bool* pbChanged)
{
    HX_NOT_BUILT("ZWaveNode::m_mapCommandClasses_Add");
}

void ZWaveNode::ClearNodeSpecificData()
{
    HX_NOT_BUILT("ZWaveNode::ClearNodeSpecificData");
}

ZWJob_ConfigureNode* ZWaveNode::ConfigureNode(bool b1, bool b2, bool b3, bool b4, bool b5)
{
    HX_NOT_BUILT("ZWaveNode::ConfigureNode");
    return nullptr;
}

void ZWaveNode::ConvertLongToPtr(uint8_t* pData, long iValue, int iCount)
{
    const uint32_t dwValue = uint32_t(iValue);
    if (iCount < 2 || iCount > 4)
    {
        pData[0] = uint8_t(dwValue);
        return;
    }
    for (int i = 0; i < iCount; ++i)
        pData[i] = uint8_t(dwValue >> (8 * (iCount - 1 - i)));
}

int ZWaveNode::ConvertPtrToSize(const uint8_t* pData, uint8_t cSize, bool bSigned)
{
    switch (cSize)
    {
    case 2:
    {
        const uint16_t wValue = uint16_t((pData[0] << 8) | pData[1]);
        return bSigned ? int(int16_t(wValue)) : int(wValue);
    }
    case 3:
        return (pData[0] << 16) | (pData[1] << 8) | pData[2];
    case 4:
        return int32_t((uint32_t(pData[0]) << 24) | (uint32_t(pData[1]) << 16) | (uint32_t(pData[2]) << 8) |
                       uint32_t(pData[3]));
    default:
        return bSigned ? int(int8_t(pData[0])) : int(pData[0]);
    }
}

double ZWaveNode::ConvertPtrToDouble(const uint8_t* pData, uint8_t cSize, int iPrecision, bool bSigned)
{
    return double(ConvertPtrToSize(pData, cSize, bSigned)) / pow(10.0, iPrecision);
}

void ZWaveNode::SaveDataInDatabase(int iReason, bool bWrite)
{
    HX_NOT_BUILT("ZWaveNode::SaveDataInDatabase");
}

bool ZWaveNode::UpgradeFirmware(bool bForce)
{
    HX_NOT_BUILT("ZWaveNode::UpgradeFirmware");
    return false;
}

void ZWaveNode::m_bWaitingForUpgrade_set(bool bWaiting, ZWJob_UpdateFirmware* pZWJob_UpdateFirmware)
{
    HX_NOT_BUILT("ZWaveNode::m_bWaitingForUpgrade_set");
}

bool ZWaveNode::IsValidSensorType(const char* sSupportedMRTypes, int iType, uint8_t cCommandClass)
{
    HX_NOT_BUILT("ZWaveNode::IsValidSensorType");
    return false;
}
}  // namespace HX
