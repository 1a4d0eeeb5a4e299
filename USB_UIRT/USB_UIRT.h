// HX::USB_UIRT: the USB-UIRT infrared transceiver driver.
//
// Only what the engine's start-up and teardown use is declared so far.
#ifndef USB_UIRT_USB_UIRT_H
#define USB_UIRT_USB_UIRT_H

namespace HX
{
class Device_Hubrix;
class UPnPActionWrapper;
class JobHandler_Hubrix;

class USB_UIRT
{
public:
    // The driver without a device.
    explicit USB_UIRT(JobHandler_Hubrix* pJobHandler);
    virtual ~USB_UIRT();

    USB_UIRT(const USB_UIRT&) = delete;
    USB_UIRT& operator=(const USB_UIRT&) = delete;

    // Finds and opens the transceiver; true also when none is present, false when the device
    // exists but cannot be opened.
    bool Start();

    // Nothing to stop on engine reload.
    void Reload();

    // Carries out an action on the transceiver or one of its infrared devices; the outcome is in
    // pWrapper.
    void HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper);

    // Transmits a Pronto code iRepeat times; true when the transceiver took it.
    bool SendIR(const char* sCode, int iRepeat);

    // Starts learning a code (iTimeout is not used); true when the learn started.
    bool StartLearning(int iTimeout);

    JobHandler_Hubrix* m_pJobHandler;   // the engine; not owned
    Device_Hubrix* m_pDevice_Hubrix;    // the USB-UIRT device's companion, null when none
};
}  // namespace HX

#endif
