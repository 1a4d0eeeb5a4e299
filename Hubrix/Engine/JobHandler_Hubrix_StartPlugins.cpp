// Starting the device networks and managers at start-up, and the helpers the stacks use later:
// which serial port is taken, forgetting the remembered ports, and the pairing progress that the
// status request reports.
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Bluetooth/Bluetooth.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/EngineSignals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Insteon/Insteon.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "USB_UIRT/USB_UIRT.h"
#include "UserData/Energy.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "Zigbee/Zigbee.h"
#include "Bluetooth/BluetoothServiceIds.h"
#include "Devices/ServiceIds.h"
#include "Insteon/InsteonServiceIds.h"
#include "USB_UIRT/IrServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
namespace
{
// Controllers numbered in this range carry no Z-Wave module, only a Zigbee radio on "/dev/ttyS0".
bool ZigbeeOnlyUnit(int iPK_AccessPoint)
{
    return iPK_AccessPoint >= 12314001 && iPK_AccessPoint <= 12314999;
}

// Controllers numbered in this range have their Zigbee radio on a USB serial bridge.
bool UsbZigbeeUnit(int iPK_AccessPoint)
{
    return iPK_AccessPoint >= 55000001 && iPK_AccessPoint <= 55199998;
}

const char* Shown(const char* s)
{
    return s ? s : "null";
}

// Adds the task "Starting" with this tag and remembers its slot in the device's Lua side, so that
// the device's own start-up leaves the network's line alone.
// The slot is stored under "Variable" too, together with the task it points to.
int AddStartingTask(JobHandler_Hubrix* pEngine, Device_Hubrix* pDevice_Hubrix, const char* sTag)
{
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    const int iSlot = pEngine->AddStartupTask("Starting", 0, sTag);
    if (pDevice_Hubrix->m_pDevice_Interface)
        pDevice_Hubrix->m_pDevice_Interface->m_iStartupTask = iSlot;
    return iSlot;
}

void TaskFailedToStart(JobHandler_Hubrix* pEngine, int iSlot)
{
    if (iSlot < 0)
        return;
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    free(pEngine->m_hxc_StartupTasks_getincr()->UpdateSlot(iSlot, strdup("Failed To Start"), 2, nullptr, 0));
}
}  // namespace

bool JobHandler_Hubrix::StartPlugins()
{
    Logger* pLog = LoggerWrapper::GetInstance();

    // Each network's device is looked up under "Variable", but started outside it: a stack's
    // start waits for its own thread, which takes "Variable".
    auto find = [this](const char* sType) {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        // Only the first top-level device of the type, in slot order, is a network's device.
        return FindDeviceByDeviceType(sType, true);
    };
    // A network device made from its description file alone.
    auto create = [this](const char* sDeviceFile) {
        return CreateDevice(nullptr, nullptr, nullptr, sDeviceFile, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, 0, 0, 0, nullptr, 0, nullptr, nullptr, false, false);
    };

    if (Device_Hubrix* pDevice_Hubrix = find(kZWaveNetworkType))
    {
        Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
        if (EngineSignals::TrustedMarker("/tmp/amzigbee") || ZigbeeOnlyUnit(m_iPK_AccessPoint))
        {
            pLog->Write(1, "ZigBee only unit, deleting ZWave device %d", pDevice->m_iDevice_Num);
            pDevice->Delete(false);
            return false;
        }
        const int iTask = AddStartingTask(this, pDevice_Hubrix, "ZWave");
        m_pZWave = new ZWave(this, pDevice_Hubrix);
        if (m_pZWave->Start())
            pDevice->m_iLastContactFailed_set(0, "jhp zwf2", false);
        else
        {
            pLog->Write(1, "JobHandler_Hubrix::StartPlugins ZWave failed to start");
            pDevice->m_iLastContactFailed_set(1, "jhp zwf1", false);
            TaskFailedToStart(this, iTask);
        }
    }

    if (Device_Hubrix* pDevice_Hubrix = find(kInsteonNetworkType))
    {
        Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
        const int iTask = AddStartingTask(this, pDevice_Hubrix, "INSTEON");
        m_pInsteon = new Insteon(this, pDevice_Hubrix);
        if (m_pInsteon->Start())
            pDevice->m_iLastContactFailed_set(0, "jh infs2", false);
        else
        {
            pDevice->m_iLastContactFailed_set(1, "jh infs1", false);
            pLog->Write(1, "JobHandler_Hubrix::StartPlugins Insteon failed to start");
            TaskFailedToStart(this, iTask);
        }
    }

    if (Device_Hubrix* pDevice_Hubrix = find(kZigbeeNetworkType))
    {
        Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
        const char* sPort = pDevice->GetVariable(kZigbeeNetwork, "ComPort", false);
        const bool bBoardPort = sPort && (!strcmp(sPort, "/dev/ttyS0") || !strcmp(sPort, "/dev/ttyS2"));
        if (!sPort || !sPort[0] || (bBoardPort && m_iPK_AccessPoint > 50000000))
        {
            const char* sNewPort = "/dev/ttyS2";
            if (ZigbeeOnlyUnit(m_iPK_AccessPoint))
                sNewPort = "/dev/ttyS0";
            else if (UsbZigbeeUnit(m_iPK_AccessPoint))
                sNewPort = "/dev/ttyXRUSB1";
            pDevice->SetVariable(kZigbeeNetwork, "ComPort", sNewPort);
            pDevice->SetVariable(kZigbeeNetwork, "LockComPort", "1");
        }

        const int iTask = AddStartingTask(this, pDevice_Hubrix, "Zigbee");
        m_pZigbee = Zigbee::createInstance(this, pDevice_Hubrix);
        if (m_pZigbee->Start())
            pDevice->m_iLastContactFailed_set(0, "jh zb fts2", false);
        else
        {
            pDevice->m_iLastContactFailed_set(1, "jh zb fts1", false);
            pLog->Write(1, "JobHandler_Hubrix::StartPlugins Zigbee failed to start");
            TaskFailedToStart(this, iTask);
        }
    }
    else if (m_iPK_AccessPoint >= 2)
    {
        Device_Basic* pNew = create("D_ZigbeeNetwork.xml");
        // The reload only helps when the device exists at the next start; otherwise the engine
        // would restart for ever.
        if (!NetworkDeviceCreated(pNew))
            pLog->Write(1, "JobHandler_Hubrix::StartPlugins cannot create the ZigBee device, going on without it");
        else
        {
            pNew->SetVariable(kZigbeeNetwork, "LockComPort", "1");
            const char* sPort = "/dev/ttyS0";
            if (UsbZigbeeUnit(m_iPK_AccessPoint))
                sPort = "/dev/ttyXRUSB1";
            else if (m_iPK_AccessPoint == 12345666 || m_iPK_AccessPoint > 50000000)
                sPort = "/dev/ttyS2";
            pNew->SetVariable(kZigbeeNetwork, "ComPort", sPort);
            pLog->Write(1, "Adding ZigBee device %d in %s", pNew->m_iDevice_Num, sPort);
            return false;
        }
    }

    if (Device_Hubrix* pDevice_Hubrix = find(kBluetoothNetworkType))
    {
        Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
        printf("bluetooth device found\n");
        fflush(stdout);
        const int iTask = AddStartingTask(this, pDevice_Hubrix, "Bluetooth");
        m_pBluetooth = Bluetooth::createInstance(this, pDevice_Hubrix);
        if (m_pBluetooth->Start())
            pDevice->m_iLastContactFailed_set(0, "jh bt fts2", false);
        else
        {
            pDevice->m_iLastContactFailed_set(1, "jh bt fts1", false);
            pLog->Write(1, "JobHandler_Hubrix::StartPlugins Bluetooth failed to start");
            TaskFailedToStart(this, iTask);
        }
    }
    else
    {
        printf("creating bluetooth device\n");
        fflush(stdout);
        Device_Basic* pNew = create("D_BluetoothNetwork.xml");
        if (NetworkDeviceCreated(pNew))
            return false;
        pLog->Write(1, "JobHandler_Hubrix::StartPlugins cannot create the Bluetooth device, going on without it");
    }

    int iIr = 0;
    m_pUSB_UIRT = new USB_UIRT(this);
    const bool bUirtStarted = m_pUSB_UIRT->Start();
    if (bUirtStarted && m_pUSB_UIRT->m_pDevice_Hubrix)
        iIr = 1;
    else
    {
        pLog->Write(bUirtStarted ? 10 : 1, "JobHandler_Hubrix::StartPlugins USB UIRT failed to start");
        // Nobody else holds the driver: it goes with its pointer.
        delete m_pUSB_UIRT;
        m_pUSB_UIRT = nullptr;
    }
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (m_pUserData->m_pJson_Short)
            json_object_object_add(m_pUserData->m_pJson_Short, "ir", json_object_new_int(iIr));
        if (m_pUserData->m_pJson_Root)
            json_object_object_add(m_pUserData->m_pJson_Root, "ir", json_object_new_int(iIr));
    }

    m_pEnergy = new Energy(this);
    if (!m_pEnergy->Start())
    {
        pLog->Write(1, "JobHandler_Hubrix::StartPlugins Energy failed to start");
        delete m_pEnergy;
        m_pEnergy = nullptr;
    }
    pLog->Write(22, "JobHandler_Hubrix::StartPlugins Energy STARTED");

    m_pGeneric_IP_Camera_Manager = new Generic_IP_Camera_Manager(this);
    if (!m_pGeneric_IP_Camera_Manager->Start())
        return false;

    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
    {
        auto* pDevice_Hubrix = static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]);
        Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
        // The transceiver's device is an IR transmitter too, but its driver lists it, and only
        // when it runs.
        if (pDevice && pDevice->m_iCategory_Num == CATEGORY_IR_TX && pDevice->m_sDeviceType != kUsbUirtType)
            m_pUserData->m_sIrTransmitters += std::to_string(pDevice->m_iDevice_Num) + ",";
    }
    if (m_pUserData->m_pJson_Short)
        json_object_object_add(m_pUserData->m_pJson_Short, "irtx",
                               json_object_new_string(m_pUserData->m_sIrTransmitters.c_str()));
    return true;
}

bool JobHandler_Hubrix::NetworkDeviceCreated(Device_Basic* pDevice)
{
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    return pDevice && m_pUserData && m_pUserData->m_hxc_Device_Basic_Find(pDevice->m_iDevice_Num) == pDevice;
}

Device_Basic* JobHandler_Hubrix::SerialPortInUse(const char* sPort)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "JobHandler_Hubrix::SerialPortInUse checking serial port %s", Shown(sPort));

    struct PortOwner
    {
        const char* sType;
        const char* sServiceId;
        const char* sFormat;
    };
    const PortOwner networks[] = {
        {kZWaveNetworkType, kZWaveNetwork,
         "JobHandler_Hubrix::SerialPortInUse checking serial port %s against ZWave %s"},
        {kZigbeeNetworkType, kZigbeeNetwork,
         "JobHandler_Hubrix::SerialPortInUse checking serial port %s against Zigbee %s"},
        {kInsteonNetworkType, kInsteonNetwork,
         "JobHandler_Hubrix::SerialPortInUse checking serial port %s against Insteon %s"},
    };
    for (const PortOwner& network : networks)
    {
        Device_Hubrix* pDevice_Hubrix = FindDeviceByDeviceType(network.sType, true);
        if (!pDevice_Hubrix || !pDevice_Hubrix->m_pDevice_Basic)
            continue;
        const char* sComPort = pDevice_Hubrix->m_pDevice_Basic->GetVariable(network.sServiceId, "ComPort", false);
        pLog->Write(35, network.sFormat, Shown(sPort), Shown(sComPort));
        if (sPort && sComPort && !strcmp(sPort, sComPort))
            return pDevice_Hubrix->m_pDevice_Basic;
    }

    pLog->Write(35, "JobHandler_Hubrix::SerialPortInUse checking serial port devices");
    for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
    {
        auto* pDevice_Hubrix = static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]);
        Device_Basic* pSerial = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
        if (!pSerial || pSerial->m_sDeviceType != kSerialPortType || pSerial->m_pUPnPDevice)
            continue;
        const char* sPath = pSerial->GetVariable(kSerialPort, "path", false);
        pLog->Write(35, "JobHandler_Hubrix::SerialPortInUse checking serial port %s against device %d %s", Shown(sPort),
                    pSerial->m_iDevice_Num, Shown(sPath));
        if (!sPort || !sPath || strcmp(sPort, sPath))
            continue;
        pLog->Write(35, "JobHandler_Hubrix::SerialPortInUse serial port %s match device %d %s, checking if it's in use",
                    sPort, pSerial->m_iDevice_Num, sPath);
        hxc& devices = m_pUserData->m_hxc_Device_Basic;
        for (int j = 0; j < devices.m_iCount; ++j)
        {
            auto* pUser = static_cast<Device_Basic*>(devices.m_pPointers[j]);
            if (!pUser)
                continue;
            const char* sIODevice = pUser->GetVariable(kHaDevice, "IODevice", false);
            pLog->Write(35,
                        "JobHandler_Hubrix::SerialPortInUse serial port %s match device %d %s, checking if it's "
                        "used by device %d, %s",
                        sPort, pSerial->m_iDevice_Num, sPath, pUser->m_iDevice_Num, Shown(sIODevice));
            if (sIODevice && atoi(sIODevice) == pSerial->m_iDevice_Num)
            {
                pLog->Write(35,
                            "JobHandler_Hubrix::SerialPortInUse serial port %s match device %d %s, and device %d, "
                            "%s is using it",
                            sPort, pSerial->m_iDevice_Num, sPath, pUser->m_iDevice_Num, sIODevice);
                return pUser;
            }
        }
    }
    return nullptr;
}

void JobHandler_Hubrix::ResetAllPorts()
{
    LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::ResetAllPorts");
    if (m_pInsteon)
        m_pInsteon->ForgetComPort();
    if (m_pZWave)
        m_pZWave->ClearComPort();
    if (m_pUSB_UIRT && m_pUSB_UIRT->m_pDevice_Hubrix && m_pUSB_UIRT->m_pDevice_Hubrix->m_pDevice_Basic)
        m_pUSB_UIRT->m_pDevice_Hubrix->m_pDevice_Basic->SetVariable(kUsbUirt, "ComPort", "");
    // The Zigbee radio's port is fixed by the board and stays.
}

void JobHandler_Hubrix::UpdatePairingStatus(int iProtocol, bool bAdd, int iJob, int iPairingStatus, int iDevice_Num,
                                            int iDeviceStatus, int iPK_KitDevice, int iAdded, int iRemoved)
{
    LoggerWrapper::GetInstance()->Write(35,
                                        "JobHandler_Hubrix::UpdatePairingStatus prot:%d add:%d job:%d "
                                        "iPairingStatus:%d device:%d iPairingDevice:%d iPK_KitDevice:%d add:%d rem:%d",
                                        iProtocol, int(bAdd), iJob, iPairingStatus, iDevice_Num, iDeviceStatus,
                                        iPK_KitDevice, iAdded, iRemoved);
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    PairingStatus& status = m_mapPairingStatus[iProtocol];
    if (status.m_iJob != iJob)
    {
        // A new pairing run: the devices of the last one are no longer news.
        status.m_iJob = iJob;
        status.m_bAdd = bAdd;
        status.m_mapDevices.clear();
    }
    status.m_iStatus = iPairingStatus;
    status.m_iAdded = iAdded;
    status.m_iRemoved = iRemoved;
    status.m_tTime = KolderClock::Now();
    if (iDevice_Num)
    {
        PairingDevice& device = status.m_mapDevices[iDevice_Num];
        if (iDeviceStatus)
            device.m_iStatus = iDeviceStatus;
        if (iPK_KitDevice)
            device.m_iPK_KitDevice = iPK_KitDevice;
    }
    if (m_pUserData)
        m_pUserData->m_iDataVersion_Variables_incr("pairing");
}
}  // namespace HX
