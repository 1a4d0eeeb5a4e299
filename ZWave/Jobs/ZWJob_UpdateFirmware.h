// HX::ZWJob_UpdateFirmware: the over-the-air firmware update of one node (Firmware Update Meta
// Data, class 0x7A).
//
// The job fetches the image, checks it before anything goes to the node (http or https only,
// length, MD5), asks the node for its identifiers, asks it to accept the update, answers its
// requests for fragments and waits for its final status; then the node is interviewed again and
// its version read. Run does one step of a state machine per call and leaves the job Waiting;
// the node's answers arrive through ReceivedFrame.
//
// Locking: the manager's mutex, then the job's own (m_ThreadMutex), guard the flags; both are let
// go around each send, while the job is PendingData, so a frame arriving meanwhile is handed to
// the job after that send. The node's upgrade mark is set and cleared with the job's own mutex
// free (the node's mutex comes after the manager's and before the job's).
#ifndef ZWAVE_ZWJOB_UPDATEFIRMWARE_H
#define ZWAVE_ZWJOB_UPDATEFIRMWARE_H

#include <stdint.h>
#include <time.h>

#include <atomic>
#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

class KolderLock;

namespace HX
{
class ZWaveFrame;
class ZWaveNode;
class ZW_ApplicationCommandHandler;

class ZWJob_UpdateFirmware : public ZWJob_Base
{
public:
    // The update of pNode (not owned) from the image at sURL whose MD5 must be sMD5 (32 lower-case
    // hexadecimal digits); priority 110.
    ZWJob_UpdateFirmware(ZWaveNode* pNode, ZWaveJobHandler* pZWaveJobHandler, const std::string& sName,
                         const std::string& sURL, const std::string& sMD5);
    // Puts the node's security kind of 0x7A back, forgets the job on the node, frees the image.
    ~ZWJob_UpdateFirmware() override;

    ZWJob_UpdateFirmware(const ZWJob_UpdateFirmware&) = delete;
    ZWJob_UpdateFirmware& operator=(const ZWJob_UpdateFirmware&) = delete;

    void Run() override;
    void JobFailed() override;
    void JobDone() override;
    std::string GetType() override { return "ZWJob_UpdateFirmware"; }
    // True when the frame is this node's 0x7A command the current state waits for.
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    bool LoseNode(ZWaveNode* pNode) override;
    // The sleeping node woke up: a job waiting for it runs at once.
    void WakeUp();

    // Fetches and checks the image; true when it is accepted (it is then in m_pData).
    bool Download();
    // The frame is an application command of this job's node with class 0x7A.
    bool CheckZW_ApplicationCommandHandler(ZW_ApplicationCommandHandler* pCommand);
    bool HandleFirmwareMDReport(ZW_ApplicationCommandHandler* pCommand);
    bool HandleFirmwareUpdateMDRequestReport(ZW_ApplicationCommandHandler* pCommand);
    bool HandleFirmwareUpdateMDGet(ZW_ApplicationCommandHandler* pCommand);
    bool HandleFirmwareUpdateMDStatusReport(ZW_ApplicationCommandHandler* pCommand);
    bool SendFirmwareMDGet();
    bool SendFirmwareUpdateMDRequestGet();
    // Sends the fragments the last Get asked for; false (job Failed) when a send failed.
    bool SendFirmwareUpdateMDReport();
    void RemoveSecurity();
    void PrepareSecurity();
    void RestoreSecurity();
    // The job's note, and the same text as the node device's "Firmware Update" message.
    void m_sNotesInternal_set(std::string sText, nsJobHandler::Job::JobStatus eStatus);

    // Report iReport (from 1) of an image of iImageSize bytes in fragments of cFragmentSize bytes:
    // its offset and length within the image and whether it is the last one. False when the
    // report lies outside the image (report 0, or an offset at or past the end).
    static bool Fragment(uint32_t iImageSize, uint8_t cFragmentSize, uint32_t iReport, uint32_t& iOffset,
                         uint32_t& iLength, bool& bLast);
    // The parameters of Report iReport for pImage (iImageSize bytes): the report number with the
    // last flag, the fragment and, with bCrc, its CRC-16 over class, command, number and
    // fragment. Empty when the report lies outside the image.
    static std::string ReportParameters(const uint8_t* pImage, uint32_t iImageSize, uint8_t cFragmentSize,
                                        uint32_t iReport, bool bCrc, uint16_t* piCrc = nullptr);
    // CRC-16 (from ZW_CRC16_INITIAL) of the whole image, fed in pieces of at most 30,000 bytes.
    static uint16_t ImageChecksum(const uint8_t* pImage, uint32_t iImageSize);

    // The image bounds: shorter images are refused; longer ones cannot be addressed by 15-bit
    // report numbers at the smallest fragment size.
    static const uint32_t kMinImageSize = 100;
    static const uint32_t kMaxImageSize = 655340;
    // Time-outs in a row without a frame from the node that end the job in states 3 and 4.
    static const int kMaxSilentTimeouts = 3;

    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
    std::string m_sURL;
    std::string m_sMD5;
    uint32_t m_iSize = 0;
    uint8_t* m_pData = nullptr;          // the image; owned, released with free
    int m_iOriginalSecurity = 0;         // support kind of 0x7A when the job was made
    bool m_bSecure = false;              // 0x7A currently travels under S0
    uint16_t m_iFirmwareId = 0;
    uint16_t m_iManufacturerId = 0;
    uint8_t m_cFragmentSize = 20;
    int m_iState = 0;
    bool m_bMDGetSent = false;
    bool m_bMDReportReceived = false;
    bool m_bRequestGetSent = false;
    bool m_bRequestReportReceived = false;
    bool m_bFragmentGetReceived = false;
    bool m_bReportsSent = false;
    bool m_bStatusReportReceived = false;
    bool m_bRequestAccepted = false;
    bool m_bUpdateSucceeded = false;
    time_t m_tLastActivity = 0;
    uint16_t m_iReportNumber = 0;
    uint8_t m_cNumReports = 0;
    int m_iTimeout = 10;
    int m_iImageSize = 0;
    int m_iNumFragments = 0;
    int m_iVersion = 2;
    bool m_bWaitingForWakeup = false;
    std::atomic<bool> m_bActive{false};  // read by the node without the job's locks
    bool m_bWokeUp = false;

    // Added to the job's own state: the image CRC-16, computed once when the image is accepted;
    // the time-outs in a row that passed without a frame from the node; a Meta Data Report taken
    // while its Get was still being sent.
    uint16_t m_iImageCrc;                // set to ZW_CRC16_INITIAL by the constructor
    int m_iSilentTimeouts = 0;
    bool m_bEarlyMDReport = false;

private:
    // How a step of Run ends: nothing more, the job done, the job failed, or (when Waiting) the
    // job holding the network until it ends.
    enum
    {
        kEndNone = 0,
        kEndDone = 1,
        kEndFailed = 2,
        kEndBlock = 3
    };
    // What every state's step reads: the job's text, the time of this run, and whether the
    // current wait ran out with no frame of the node since it began.
    struct StepContext
    {
        std::string sJob;
        time_t tNow;
        bool bTimedOut;
    };
    // A state's step that goes on into the next state within the same run.
    static const int kEndGoOn = -1;

    // One step of the state machine, the job's locks held (through m_pRunManagerLock and
    // m_pRunJobLock, which sends and the download let go for their time).
    int Step();
    // The states' steps, in order: the version of 0x7A to speak (false: the node lacks it), the
    // image download, the Meta Data Get and Report, the Request Get and Report, the fragments,
    // the final status, and the version read after the update.
    bool StepChooseVersion(const StepContext& step);
    int StepDownload(const StepContext& step);
    int StepMetaData(const StepContext& step);
    int StepRequest(const StepContext& step);
    int StepFragments(const StepContext& step);
    int StepFinish(const StepContext& step);
    int StepReadVersion(const StepContext& step);
    // How a step waits: for the node's answer a whole time-out, for the next step at once, or
    // for the rest of the time-out iTimeout counted from the node's last frame.
    int WaitForNode(const StepContext& step);
    int RunNextStep(const StepContext& step);
    int WaitMore(const StepContext& step, int iTimeout);
    // Sends one 0x7A command (parameters sParameters, frame label sLabel) with the job's locks let
    // go and the job PendingData; with cInterceptCommand, a command of that number from the node
    // arriving meanwhile is caught into *ppIntercepted (the caller's). Link result: 1 sent and
    // acknowledged by the node.
    int SendCommand(uint8_t cCommand, const std::string& sParameters, const char* sLabel,
                    uint8_t cInterceptCommand = 0, ZWaveFrame** ppIntercepted = nullptr);

    KolderLock* m_pRunManagerLock = nullptr;
    KolderLock* m_pRunJobLock = nullptr;
};
}  // namespace HX

#endif
