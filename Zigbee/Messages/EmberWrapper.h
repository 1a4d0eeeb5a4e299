// EmberWrapper: the engine's adapter to the radio library libZB_quelo.
//
// Each operation is one library call with its status logged. The callers hold the Zigbee job
// handler's mutex: the library takes no lock of its own. The three handlers receive what the
// library reports through the engine's exported callbacks (ZBQueloMessageReceivedCallback,
// ZBQueloMessageSentCallback, ZBQueloJoinCallback); until they are set, those reports are dropped.
#ifndef ZIGBEE_EMBERWRAPPER_H
#define ZIGBEE_EMBERWRAPPER_H

#include <stdint.h>

#include <string>

class EmberWrapper
{
public:
    // A received message: profile, cluster, source and destination endpoints, the two extra values,
    // sequence, sender, payload length and payload (valid only during the call).
    typedef void (*MessageReceivedHandler)(uint16_t iProfileId, uint16_t iClusterId, uint8_t cSrcEndpoint,
                                           uint8_t cDstEndpoint, uint16_t iExtra1, uint16_t iExtra2,
                                           uint8_t cSequence, uint16_t iSender, uint16_t iLength, uint8_t* pPayload);
    // The delivery report of a sent message: status, destination, profile, cluster, endpoints, tag,
    // sequence, payload length and payload.
    typedef void (*MessageSentHandler)(uint8_t cStatus, uint16_t iDestination, uint16_t iProfileId,
                                       uint16_t iClusterId, uint8_t cSrcEndpoint, uint8_t cDstEndpoint, uint8_t cTag,
                                       uint8_t cSequence, uint16_t iLength, uint8_t* pPayload);
    // A join report: short address, EUI-64 (8 bytes), parent, status, decision.
    typedef void (*JoinHandler)(uint16_t iShortAddr, uint8_t* pEui64, uint16_t iParent, uint8_t cStatus,
                                uint8_t cDecision);

    EmberWrapper(const EmberWrapper&) = delete;
    EmberWrapper& operator=(const EmberWrapper&) = delete;

    // The process-wide adapter, made on first use and kept for the life of the process.
    static EmberWrapper* Instance();

    // Opens the coordinator on sPort (a fixed path, under the process's root). -1 when the port
    // is empty or missing (the library is not called); else the library's status, 0 on success.
    int Init(const char* sPort, bool bFormNetwork);
    // Lets the library read its port and make its callbacks.
    void Tick();
    // Closes the coordinator's port and releases the line (harmless when not open).
    void Close();
    // The coordinator's stack version ("" when not open).
    std::string GetStackVersion();
    // True on success; *ppMac and *ppEpanId get malloc'd 8-byte buffers the caller frees.
    bool GetNetworkInfo(uint8_t& cState, uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppMac, uint8_t** ppEpanId);
    // Resumes the coordinator's network; writes back channel, PAN id and (a malloc'd buffer when
    // *ppEpanId is null) the extended PAN id. Returns the library status.
    static int FormNetwork(uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppEpanId);
    // Forms a new network with the given values (in/out as FormNetwork). Returns the status.
    static int FormNewNetwork(uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppEpanId);
    // FormNewNetwork after checking the values; false for PAN id 0xFFFF or a library failure.
    bool RestartNetwork(uint8_t& cChannel, uint16_t& iPanId, uint8_t** ppEpanId);
    // Opens joining for cSeconds (0 closes, 255 without limit). Returns the library status.
    int OpenPairing(uint8_t cSeconds);
    // Sends one message; on status 0 the library has written its APS sequence to pSeqBuf[0].
    int SendMessage(uint16_t iDestination, uint16_t iProfileId, uint16_t iClusterId, uint8_t cSrcEndpoint,
                    uint8_t cDstEndpoint, uint8_t cTag, uint8_t* pSeqBuf, uint8_t cLength, uint8_t* pPayload);

    MessageReceivedHandler m_pMessageReceivedHandler = nullptr;
    MessageSentHandler m_pMessageSentHandler = nullptr;
    JoinHandler m_pJoinHandler = nullptr;

    static EmberWrapper* m_pEmberWrapperInstance;

private:
    EmberWrapper() = default;
};

#endif
