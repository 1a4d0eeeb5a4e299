// HX::BluetoothCharacteristic: one characteristic of a GATT service: its handles, UUID and
// properties, its descriptors, the last value that arrived for it, and whether it is polled and
// notified.
//
// Values come from the device and are hostile input: every value is copied by its own count into a
// buffer of exactly that size, and a value of 0 bytes is refused. The value, its time and the
// descriptors change under the Bluetooth job handler's mutex (the node's JobMutex), which the node
// holds when it delivers a read response, a notification or a discovery result.
#ifndef BLUETOOTH_BLUETOOTHCHARACTERISTIC_H
#define BLUETOOTH_BLUETOOTHCHARACTERISTIC_H

#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct gatt_char;

namespace HX
{
class BluetoothNode;
class BluetoothService;
class BluetoothCommand;

class BluetoothCharacteristic
{
public:
    // A descriptor's last value as it came (0x2901 and 0x2904 to 0x290E are kept this way).
    class GenericDescriptor
    {
    public:
        explicit GenericDescriptor(unsigned short iHandle) : m_iHandle(iHandle) {}
        virtual ~GenericDescriptor() = default;
        GenericDescriptor(const GenericDescriptor&) = delete;
        GenericDescriptor& operator=(const GenericDescriptor&) = delete;

        // Keeps a copy of iSize bytes for this descriptor's handle; false (old value kept) for
        // another handle, null data or 0 bytes.
        virtual bool Read(unsigned short iHandle, const unsigned char* pData, unsigned int iSize);

        unsigned short m_iHandle;
        std::unique_ptr<unsigned char[]> m_pData;
        unsigned int m_iSize = 0;
    };

    // A descriptor whose value is one little-endian 16-bit number: taken only from exactly 2 bytes
    // (other counts are kept as bytes and answered false).
    class Descriptor16 : public GenericDescriptor
    {
    public:
        using GenericDescriptor::GenericDescriptor;
        bool Read(unsigned short iHandle, const unsigned char* pData, unsigned int iSize) override;

        unsigned short m_iValue = 0;
    };
    class ExtendedPropertiesDescriptor : public Descriptor16
    {
    public:
        using Descriptor16::Descriptor16;
    };
    class ClientConfigurationDescriptor : public Descriptor16
    {
    public:
        using Descriptor16::Descriptor16;
    };
    class ServerConfigurationDescriptor : public Descriptor16
    {
    public:
        using Descriptor16::Descriptor16;
    };

    // The record ConfigureNotification hands to its write's completion.
    struct NotificationRequest
    {
        BluetoothCharacteristic* m_pCharacteristic;
        bool m_bEnable;
    };

    // Copies the handles, takes the node from the service (null without one); no descriptors, no
    // value, flags false. iEndHandle 0 when it is not known yet.
    BluetoothCharacteristic(BluetoothService* pService, const std::string& sUUID, unsigned short iHandle,
                            unsigned char cProperties, unsigned short iValueHandle, unsigned short iEndHandle);
    ~BluetoothCharacteristic();
    BluetoothCharacteristic(const BluetoothCharacteristic&) = delete;
    BluetoothCharacteristic& operator=(const BluetoothCharacteristic&) = delete;

    // Takes the bytes that arrived for one of its handles: a descriptor's, the value (stored, time
    // set, handed to the service's handler; true whatever the handler made of it) or the
    // declaration (accepted, nothing stored). False for 0 bytes or a handle it does not own.
    bool Read(unsigned short iHandle, const unsigned char* pData, unsigned int iSize);
    // Completion of a read-by-handle command whose callback data is the characteristic; the
    // result data is a BluetoothNode::ReadResult.
    static bool ReadCallback(bool bStatus, BluetoothNode* pNode, BluetoothCommand* pCommand, void* pCallbackData,
                             void* pResultData);
    // Writes the client configuration (01 00 notify, 02 00 indicate, 00 00 off) and reads it back,
    // each waiting up to 3 s; bSent tells whether the read-back succeeded, which is also returned.
    // Called without the job handler's mutex held by the caller.
    bool ConfigureNotification(bool bEnable, bool& bSent);
    // Completion of that write; its callback data is a NotificationRequest.
    static bool ConfigureNotificationCallback(bool bStatus, BluetoothNode* pNode, BluetoothCommand* pCommand,
                                              void* pCallbackData, void* pResultData);
    // Polled only when readable: false (and not polled) otherwise. bPollOnce changes only with bPoll.
    bool ConfigurePoll(bool bPoll, bool bPollOnce);
    bool IsNotifiable() const;
    // Builds the descriptors from discovery records inside the characteristic's range (a non-zero
    // iEndHandle is stored first). Always true.
    bool DescriptorsRead(const std::vector<gatt_char>& vectRecords, unsigned short iEndHandle);

    // The last handle of the characteristic: its end handle, or its value handle while that is 0.
    unsigned short LastHandle() const { return m_iEndHandle ? m_iEndHandle : m_iValueHandle; }
    // The descriptor at iHandle, null when none.
    GenericDescriptor* GetDescriptor(unsigned short iHandle);

    static const int kFirstTypedDescriptor = 0x2904;  // m_mapDescriptorsByType[0]
    static const int kTypedDescriptors = 11;          // 0x2904 to 0x290E

    unsigned short m_iHandle;
    std::string m_sUUID;
    unsigned char m_cProperties;
    unsigned short m_iValueHandle;
    unsigned short m_iExtendedPropertiesHandle = 0;
    ExtendedPropertiesDescriptor* m_pExtendedProperties = nullptr;  // owned
    unsigned short m_iUserDescriptionHandle = 0;
    GenericDescriptor* m_pUserDescription = nullptr;  // owned
    unsigned short m_iClientConfigurationHandle = 0;
    ClientConfigurationDescriptor* m_pClientConfiguration = nullptr;  // owned
    unsigned short m_iServerConfigurationHandle = 0;
    ServerConfigurationDescriptor* m_pServerConfiguration = nullptr;  // owned
    std::map<unsigned short, GenericDescriptor*> m_mapDescriptorsByType[kTypedDescriptors];  // owned
    bool m_bPoll = false;
    bool m_bPollOnce = false;
    time_t m_tLastRead = 0;
    bool m_bNotificationsEnabled = false;
    unsigned short m_iEndHandle;
    std::unique_ptr<unsigned char[]> m_pValue;
    unsigned int m_iValueSize = 0;
    BluetoothService* m_pBluetoothService;  // not owned
    BluetoothNode* m_pBluetoothNode;        // not owned
    std::map<unsigned short, GenericDescriptor*> m_mapDescriptors;  // an index; owns nothing
};
}  // namespace HX

#endif
