// HX::ZWJob_Download: learn mode: the controller joins another controller's network.
//
// Run switches the module into learn mode and waits, blocking every other Z-Wave job; the module's
// learn-mode callbacks, the including controller's replication commands and its S0 key exchange
// arrive through ReceivedFrame on the alarm thread. Once the module has its new node id (and, when
// the including controller offers it, the new network key) the engine reloads and reads the new
// network from the module.
//
// Threads: Run and ReturnMessageNotReceived run on the manager's job thread, ReceivedFrame and the
// handlers on the alarm thread with the manager's job mutex held. The job's flags and times are
// read and written under m_StateMutex, a leaf lock held only for a moment; nothing sleeps on the
// alarm thread: the pauses before a failed job ends are its next run on the job thread.
#ifndef ZWAVE_ZWJOB_DOWNLOAD_H
#define ZWAVE_ZWJOB_DOWNLOAD_H

#include <stdint.h>
#include <time.h>

#include <mutex>
#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class ZW_ApplicationCommandHandler;
class ZW_SetLearnMode;
class ZWaveFrame;
class ZWaveNode;

class ZWJob_Download : public ZWJob_Base
{
public:
    // The job "DOWNLOAD" of the network device, priority 10.
    ZWJob_Download(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName);
    // Stops and frees the learn-mode frame, the including controller's node, and the use of the
    // temporary S0 keys.
    ~ZWJob_Download() override;

    ZWJob_Download(const ZWJob_Download&) = delete;
    ZWJob_Download& operator=(const ZWJob_Download&) = delete;

    // Starts learn mode; while Waiting, ends the wait once its time has passed.
    void Run() override;
    std::string GetType() override { return "ZWJob_Download"; }
    // Learn-mode callbacks (0x50), replication (0x21) and S0 (0x98) commands; true when taken.
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    // Ends a wait whose time has passed: Successful after a download, Failed during the S0
    // exchange, Aborted (learn mode switched off) when the download never completed.
    virtual void ReturnMessageNotReceived();
    // Sets the notes and posts them as the "Download" message.
    virtual void m_sNotesInternal_set(std::string sText, JobStatus eStatus);

    // Controller replication: each answers with Replication Command Complete; contents dropped.
    bool TransferGroup(ZW_ApplicationCommandHandler* pCommand);
    bool TransferGroupName(ZW_ApplicationCommandHandler* pCommand);
    bool TransferScene(ZW_ApplicationCommandHandler* pCommand);
    bool TransferSceneName(ZW_ApplicationCommandHandler* pCommand);
    // The S0 exchange as the included node. Each returns true, except a Network Key Set whose key
    // cannot be applied (false).
    bool HandlePollUpdate_Security_Scheme_Get(ZW_ApplicationCommandHandler* pCommand);
    bool HandlePollUpdate_Security_Key_Set(ZW_ApplicationCommandHandler* pCommand);
    bool HandlePollUpdate_Security_Scheme_Inherit(ZW_ApplicationCommandHandler* pCommand);
    bool HandlePollUpdate_Security_Nonce_Get(ZW_ApplicationCommandHandler* pCommand);
    // The node that stands for the including controller (made for the frame's source on first
    // need, secure, without device; the job owns it).
    ZWaveNode* m_pZWaveNode_Inclusion_Verify(ZW_ApplicationCommandHandler* pCommand);

    ZW_SetLearnMode* m_pZW_SetLearnMode = nullptr;  // owned
    bool m_bDownloadDone = false;                   // the module has its new node id
    bool m_bSecurityStarted = false;                // an S0 exchange is under way
    ZWaveNode* m_pZWaveNode_Inclusion = nullptr;    // owned
    time_t m_tLastSecurityFrame = 0;                // when the last S0 command was taken; 0 none

private:
    bool LearnModeCallback(ZW_SetLearnMode* pCallback);
    bool Replication(ZW_ApplicationCommandHandler* pCommand, const char* sNote, const char* sMethod);
    bool Security(ZW_ApplicationCommandHandler* pCommand);
    // Sends the S0 command cCommand with the one byte cParam, named sName, to the including
    // controller; the link's result.
    int SendSecurity(ZW_ApplicationCommandHandler* pCommand, uint8_t cCommand, uint8_t cParam, const char* sName);
    // An S0 answer of the handler sMethod (with bCheckScheme after the scheme test); true when it
    // went out, else the exchange failed (SecurityFailed).
    bool Answer(ZW_ApplicationCommandHandler* pCommand, const char* sMethod, uint8_t cCommand, uint8_t cParam,
                const char* sName, bool bCheckScheme);
    // A refused scheme or a failed S0 send: keys deleted, the job ends Aborted after its pause.
    void SecurityFailed();
    // Ends the job with eStatus at its next run, 2 s from now, on the job thread; with sReload the
    // engine then reloads in 5 s with that reason.
    void EndAfterPause(JobStatus eStatus, const char* sReload);
    // True for the first caller only: the one path that ends the job.
    bool ClaimEnd();

    std::mutex m_StateMutex;               // guards the flags and times above and below
    uint8_t m_cIncludingNode = 0;          // the controller whose S0 commands are taken; 0 unknown
    bool m_bEnding = false;                // an end is pending at the next run
    bool m_bEnded = false;                 // an end path was taken
    JobStatus m_eEndStatus = JOBSTATUS_ABORTED;
    const char* m_sEndReload = nullptr;    // reload reason of the pending end; a constant
};
}  // namespace HX

#endif
