// HX::ImplAction: what one implementation file does for one action of a service: Lua bodies to run
// at once (run), as a job (job), on port data while the job waits (incoming) and on a time-out
// (timeout), and infrared codes. Every text is the action's own copy, so it outlives the document.
#ifndef HUBRIX_LUA_IMPLACTION_H
#define HUBRIX_LUA_IMPLACTION_H

#include <string>

struct _IXML_Element;

namespace HX
{
class Device_Hubrix;
class ImplService;
class Scene_Entry;
class UPnPAction;
class UPnPActionWrapper;

class ImplAction
{
public:
    // Copies the texts of the direct children of pAction (may be null: nothing is copied).
    ImplAction(ImplService* pImplService, UPnPAction* pUPnPAction, _IXML_Element* pAction);
    virtual ~ImplAction() = default;

    ImplAction(const ImplAction&) = delete;
    ImplAction& operator=(const ImplAction&) = delete;

    // True when the action has a run, a job or an ir text.
    bool Parse();

    // Appends the action functions P_A_run, _job, _incoming and _timeout for the texts present.
    void GenerateLua(std::string& sCode);

    // Carries the action out on pDevice: run at once, the infrared code, then the job queued on the
    // engine. The outcome (error 501, the output argument "JobID") is written into pWrapper's
    // request. pScene_Entry (may be null) is attached to the job.
    virtual void HandleActionRequest(Device_Hubrix* pDevice, UPnPActionWrapper* pWrapper, Scene_Entry* pScene_Entry);

    // The global Lua function P + "_" + A + sSuffix ("_run", "_job", ...).
    std::string FunctionName(const char* sSuffix) const;

    ImplService* m_pImplService;  // the owner
    UPnPAction* m_pUPnPAction;    // not owned
    // Each text with its presence: an element without text counts as absent.
    bool m_bRun = false, m_bJob = false, m_bIncoming = false, m_bTimeout = false;
    bool m_bIr = false, m_bIrToggle = false, m_bIcon = false, m_bJobName = false;
    std::string m_sRun, m_sJob, m_sIncoming, m_sTimeout;
    std::string m_sIr, m_sIrToggle, m_sIcon, m_sJobName;
    int m_iButton = 0;            // "button"; 0 when absent or without text
};
}  // namespace HX

#endif
