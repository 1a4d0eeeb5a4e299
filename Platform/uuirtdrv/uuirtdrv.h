// The C interface of the transceiver's driver library "uuirtdrv", as the engine calls it. The
// library is loaded at run time by the names below; on a real board it is the maker's, elsewhere
// the stand-in built from this folder, which drives the transceiver over its serial port.
#ifndef PLATFORM_UUIRTDRV_UUIRTDRV_H
#define PLATFORM_UUIRTDRV_UUIRTDRV_H

#include <stdint.h>

extern "C" {
typedef void* HUUHANDLE;
#define UUIRT_INVALID_HANDLE (reinterpret_cast<HUUHANDLE>(-1))

// errno after a failed open.
#define UUIRT_ERR_NO_DEVICE 0x20000001
#define UUIRT_ERR_NO_RESP 0x20000002
#define UUIRT_ERR_NO_DLL 0x20000003
#define UUIRT_ERR_VERSION 0x20000004

// Transmit and learn code format: Pronto text.
#define UUIRT_FORMAT_PRONTO 0x0010

typedef void (*PUUCALLBACKPROC)(char* sCode, void* pUserData);
typedef void (*PLEARNCALLBACKPROC)(unsigned int iProgress, unsigned int iQuality, unsigned long iFrequency,
                                   void* pUserData);

typedef HUUHANDLE (*pfn_UUIRTOpenEx)(char* sDevice, int iAttributes, void* pReserved0, void* pReserved1);
typedef int (*pfn_UUIRTClose)(HUUHANDLE hHandle);
typedef int (*pfn_UUIRTGetDrvInfo)(unsigned int* pVersion);
typedef int (*pfn_UUIRTGetUUIRTInfo)(HUUHANDLE hHandle, void* pInfo);
typedef int (*pfn_UUIRTGetUUIRTConfig)(HUUHANDLE hHandle, uint32_t* pConfig);
typedef int (*pfn_UUIRTSetUUIRTConfig)(HUUHANDLE hHandle, uint32_t iConfig);
typedef int (*pfn_UUIRTSetReceiveCallback)(HUUHANDLE hHandle, PUUCALLBACKPROC pCallback, void* pUserData);
typedef int (*pfn_UUIRTTransmitIR)(HUUHANDLE hHandle, char* sCode, int iFormat, int iRepeat, int iInactivityWait,
                                   void* hEvent, void* pReserved0, void* pReserved1);
// Returns when a code was learned or when *pAbort turns non-zero.
typedef int (*pfn_UUIRTLearnIR)(HUUHANDLE hHandle, int iFormat, char* pBuffer, PLEARNCALLBACKPROC pProgress,
                                void* pUserData, int* pAbort, unsigned int iParam, void* pReserved0,
                                void* pReserved1);
}

#endif
