// USB_UIRT/: the infrared transceiver's driver (finding and opening the transceiver, sending and
// learning codes, the actions of the transceiver and of the infrared devices below it) and the ids
// of the infrared services; the engine reaches the transceiver through this class alone.
//
// HX::USB_UIRT: the USB-UIRT infrared transceiver driver. It finds the transceiver's USB serial
// port, opens it through the driver library "uuirtdrv" (loaded at run time from the absolute path
// of vesk.conf's "UUIRTDriver"), keeps the invisible "USB UIRT" device, transmits Pronto codes and
// learns new ones.
#ifndef USB_UIRT_USB_UIRT_H
#define USB_UIRT_USB_UIRT_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Engine/Network.h"

namespace HX
{
class Device_Basic;
class Device_Hubrix;
class UPnPActionWrapper;
class NetworkHost;

class USB_UIRT : public Network
{
public:
    // The driver of the engine pHost, without a device.
    explicit USB_UIRT(NetworkHost* pHost);
    // Ends a running learn (joining its threads) and unloads the library.
    ~USB_UIRT() override;

    USB_UIRT(const USB_UIRT&) = delete;
    USB_UIRT& operator=(const USB_UIRT&) = delete;

    // Finds and opens the transceiver; true also when none is present, false when the device
    // exists but cannot be opened.
    bool Start() override;
    // The device paths of the transceivers listed by the USB serial driver, joined by ",".
    std::string FindPort();
    // Loads the library and opens the one device path sPort.
    bool OpenPort(const char* sPort);

    // Nothing to stop on engine reload.
    void Reload() override;
    // Deletes this object.
    void Shutdown() override;
    // Takes the action of the transceiver, of a device below it, or of a top-level device's
    // infrared service.
    bool RouteAction(const NetworkAction& action) override;
    // True for the transceiver's device and the devices below it.
    bool OwnsDevice(Device_Basic* pDevice) const override;
    // Infrared devices have no node to leave: false.
    bool RemoveDevice(Device_Basic* pDevice, bool& bResult) override;
    // The transceiver has no indicator: nothing.
    void ShowRunning(bool bRunning) override;

    // Carries out an action on the transceiver or one of its infrared devices; the outcome is in
    // pWrapper.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper);

    // Transmits a Pronto code iRepeat times; true when the transceiver took it.
    bool SendIR(const char* sCode, int iRepeat);

    // Starts learning a code (iTimeout is not used: the watchdog's limit is fixed), replacing a
    // running learn; true when the learn started.
    bool StartLearning(int iTimeout);
    // Ends a running learn as failed (state 2); true.
    bool StopLearning();

    // Hook for every received code; does nothing.
    void OurCallback(const char* sCode);

    // One learn: its own abort word (0 go on, 1 stopped, -1 expired), threads and generation, so
    // that nothing an old learn does at its end can touch a newer one.
    struct Learn
    {
        int iAbort = 0;  // read and written with atomic builtins; the library polls it
        unsigned iGeneration = 0;
        std::atomic<uint64_t> iStartMs{0};  // the watchdog's start on the KolderClock
        std::thread learnThread;
        std::thread watchdogThread;
        std::mutex mutexWait;
        std::condition_variable cvWait;
    };
    void LearningThread(Learn* pLearn);
    void LearningWatchdogThread(Learn* pLearn);

    NetworkHost* m_pHost;                     // the engine; not owned
    Device_Hubrix* m_pDevice_Hubrix;          // the USB-UIRT device's companion, null when none
    std::atomic<bool> m_bLearning{false};     // a learn thread is running

private:
    // Sets the learn's abort word and wakes its waits.
    static void SetAbort(Learn* pLearn, int iValue);
    // Waits until iMs have passed on the KolderClock since iStart (in 100 ms steps) or until the
    // learn's abort word is set; true when the time passed.
    static bool WaitClock(Learn* pLearn, uint64_t iStart, uint64_t iMs);
    // Stops the current learn, joins its threads and forgets it. Takes m_mutexLearn itself.
    void EndLearn(int iAbort);

    std::mutex m_mutexStart;  // one StartLearning at a time
    std::mutex m_mutexLearn;  // guards m_pLearn; never held while "Variable" is taken by the caller
    std::unique_ptr<Learn> m_pLearn;
    std::atomic<unsigned> m_iGeneration{0};
};
}  // namespace HX

#endif
