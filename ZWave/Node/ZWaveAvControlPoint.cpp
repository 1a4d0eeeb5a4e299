// The AV control point: the keys of the AV services as Simple AV Control Sets, the IR-style
// "SendCode" every node answers, and the configuration step that asks an AV device which AV
// commands it supports.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <upnp/upnp.h>

#include "Devices/HandledActions.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/UPnPActionWrapper.h"
#include "ZWave/ZWaveServiceIds.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "USB_UIRT/IrServiceIds.h"

namespace HX
{
namespace
{
struct AvAction
{
    int iCommand;  // the Simple AV Control command number
    const char* sName;
};
struct AvService
{
    const char* sServiceID;
    const AvAction* pActions;
    size_t iCount;
};

// The services in the order the table keeps them; within a service the position of an action
// names its command ("avcmd_" and the position).
const AvAction kDiscretePower1[] = {
    {247, "Off"}, {248, "On"},
};
const AvAction kInputSelection1[] = {
    {38, "ToggleInput"}, {206, "DiscreteinputCable"}, {207, "DiscreteinputCD1"}, {208, "DiscreteinputCD2"},
    {209, "DiscreteinputCDR"}, {210, "DiscreteinputDAT"}, {211, "DiscreteinputDVD"}, {212, "DiscreteinputDVI"},
    {213, "DiscreteinputHDTV"}, {214, "DiscreteinputLD"}, {215, "DiscreteinputMD"}, {216, "DiscreteinputPC"},
    {217, "DiscreteinputPVR"}, {218, "DiscreteinputTV"}, {219, "DiscreteinputTV/VCR"}, {220, "DiscreteinputVCR"},
    {354, "Input1"}, {355, "Input2"}, {356, "Input3"}, {357, "Input4"}, {358, "Input5"},
};
const AvAction kMediaNavigation1[] = {
    {19, "Play"}, {20, "Stop"}, {21, "Pause"}, {22, "FastForward"}, {23, "Rewind"}, {139, "DiskDown"},
    {140, "DiskUp"}, {255, "QuickSkip"}, {283, "SkipDown"}, {284, "SkipUp"}, {286, "Slow"},
};
const AvAction kMenuNavigation1[] = {
    {27, "MenuAlt"}, {29, "Menu"}, {30, "Up"}, {31, "Down"}, {32, "Left"}, {33, "Right"}, {34, "PageUp"},
    {35, "PageDown"}, {36, "Select"}, {37, "Exit"}, {75, "Back"}, {101, "Clear"},
};
const AvAction kMisc1[] = {
    {16, "LastChannel"}, {17, "Info"}, {25, "Record"}, {26, "AC3"}, {52, "3-CH"}, {53, "3D"}, {54, "6-CHInput"},
    {55, "A"}, {56, "Add"}, {57, "Alarm"}, {58, "AM"}, {59, "Analog"}, {60, "Angle"}, {61, "Antenna"},
    {62, "AntennaEast"}, {63, "AntennaWest"}, {65, "Audio1"}, {66, "Audio2"}, {67, "Audio3"}, {68, "AudioDubbing"},
    {69, "AudioLevelDown"}, {70, "AudioLevelUp"}, {71, "Auto/Manual"}, {72, "Aux1"}, {73, "Aux2"}, {74, "B"},
    {76, "Background"}, {77, "Balance"}, {78, "BalanceLeft"}, {79, "BalanceRight"}, {80, "Band"}, {81, "Bandwidth"},
    {82, "Bass"}, {83, "BassDown"}, {84, "BassUp"}, {85, "Blank"}, {86, "BreezeMode"}, {87, "Bright"},
    {88, "Brightness"}, {89, "BrightnessDown"}, {90, "BrightnessUp"}, {91, "Buy"}, {92, "C"}, {93, "Camera"},
    {94, "CategoryDown"}, {95, "CategoryUp"}, {96, "Center"}, {97, "CenterDown"}, {98, "CenterMode"},
    {99, "CenterUp"}, {100, "Channel/Program"}, {102, "Close"}, {103, "ClosedCaption"}, {104, "Cold"},
    {105, "Color"}, {106, "ColorDown"}, {107, "ColorUp"}, {108, "Component1"}, {109, "Component2"},
    {110, "Component3"}, {111, "Concert"}, {112, "Confirm"}, {113, "Continue"}, {114, "Contrast"},
    {115, "ContrastDown"}, {116, "ContrastUp"}, {117, "Counter"}, {118, "CounterReset"}, {119, "D"}, {122, "Delay"},
    {123, "DelayDown"}, {124, "DelayUp"}, {125, "Delete"}, {126, "Delimiter"}, {127, "Digest"}, {128, "Digital"},
    {129, "Dim"}, {130, "Direct"}, {131, "Disarm"}, {132, "Disc"}, {133, "Disc1"}, {134, "Disc2"}, {135, "Disc3"},
    {136, "Disc4"}, {137, "Disc5"}, {138, "Disc6"}, {141, "Disco"}, {142, "Edit"}, {143, "EffectDown"},
    {144, "EffectUp"}, {145, "Eject"}, {146, "End"}, {147, "EQ"}, {148, "Fader"}, {149, "Fan"}, {150, "FanHigh"},
    {151, "FanLow"}, {152, "FanMedium"}, {153, "FanSpeed"}, {154, "FastextBlue"}, {155, "FastextGreen"},
    {156, "FastextPurple"}, {157, "FastextRed"}, {158, "FastextWhite"}, {159, "FastextYellow"},
    {160, "FavoriteChannelDown"}, {161, "FavoriteChannelUp"}, {162, "Finalize"}, {163, "FineTune"}, {164, "Flat"},
    {165, "FM"}, {166, "FocusDown"}, {167, "FocusUp"}, {168, "Freeze"}, {169, "Front"}, {170, "Game"},
    {171, "GoTo"}, {172, "Hall"}, {173, "Heat"}, {174, "Help"}, {175, "Home"}, {176, "Index"},
    {177, "IndexForward"}, {178, "IndexReverse"}, {179, "Interactive"}, {180, "IntroSearchScan"}, {181, "Jazz"},
    {182, "Karaoke"}, {183, "Keystone"}, {184, "KeystoneDown"}, {185, "KeystoneUp"}, {186, "Language"},
    {187, "LeftClick"}, {188, "Level"}, {189, "Light"}, {190, "List"}, {192, "Local/Dx"}, {193, "Loudness"},
    {194, "Mail"}, {195, "Mark"}, {196, "MemoryRecall"}, {197, "Monitor"}, {198, "Movie"}, {199, "MultiRoom"},
    {200, "Music"}, {201, "MusicScan"}, {202, "Natural"}, {203, "Night"}, {204, "NoiseReduction"},
    {205, "Normalize"}, {221, "OneTouchPlayback"}, {222, "OneTouchRecord"}, {223, "Open"}, {224, "Optical"},
    {225, "Options"}, {226, "Orchestra"}, {227, "PAL/NTSC"}, {228, "ParentalLock"}, {229, "PBC"}, {230, "Phono"},
    {231, "Photos"}, {232, "PictureMenu"}, {233, "PictureMode"}, {234, "PictureMute"}, {245, "PlayMode"},
    {246, "PlayReverse"}, {249, "PPV"}, {250, "Preset"}, {251, "Program"}, {252, "ProgressiveScan"},
    {253, "Prologic"}, {254, "PTY"}, {256, "Random"}, {257, "RDS"}, {258, "Rear"}, {259, "RearVolumeDown"},
    {260, "RearVolumeUp"}, {261, "RecordMute"}, {262, "RecordPause"}, {263, "Repeat"}, {264, "RepeatA-B"},
    {265, "Resume"}, {266, "RGB"}, {267, "RightClick"}, {268, "Rock"}, {269, "RotateLeft"}, {270, "RotateRight"},
    {271, "SAT"}, {272, "Scan"}, {273, "Scart"}, {274, "Scene"}, {275, "Scroll"}, {276, "Services"},
    {277, "SetupMenu"}, {278, "Sharp"}, {279, "Sharpness"}, {280, "SharpnessDown"}, {281, "SharpnessUp"},
    {282, "SideA/B"}, {285, "Sleep"}, {287, "SlowForward"}, {288, "SlowReverse"}, {289, "SoundMenu"},
    {290, "SoundMode"}, {291, "Speed"}, {292, "SpeedDown"}, {293, "SpeedUp"}, {294, "Sports"}, {295, "Stadium"},
    {296, "Start"}, {297, "StartIDErase"}, {298, "StartIDRenumber"}, {299, "StartIDWrite"}, {300, "Step"},
    {301, "Stereo/Mono"}, {302, "StillForward"}, {303, "StillReverse"}, {304, "Subtitle"}, {305, "SubwooferDown"},
    {306, "SubwooferUp"}, {307, "SuperBass"}, {308, "Surround"}, {309, "SurroundMode"}, {310, "S-Video"},
    {311, "Sweep"}, {312, "SynchroRecord"}, {313, "Tape1"}, {314, "Tape1-2"}, {315, "Tape2"},
    {316, "TemperatureDown"}, {317, "TemperatureUp"}, {318, "TestTone"}, {319, "Text"}, {320, "TextExpand"},
    {321, "TextHold"}, {322, "TextIndex"}, {323, "TextMix"}, {324, "TextOff"}, {325, "TextReveal"},
    {326, "TextSubpage"}, {327, "TextTimedPage"}, {328, "TextUpdate"}, {329, "Theater"}, {330, "Theme"},
    {333, "TiltDown"}, {334, "TiltUp"}, {335, "Time"}, {336, "Timer"}, {337, "TimerDown"}, {338, "TimerUp"},
    {339, "Tint"}, {340, "TintDown"}, {341, "TintUp"}, {342, "Title"}, {343, "Track"}, {344, "Tracking"},
    {345, "TrackingDown"}, {346, "TrackingUp"}, {347, "Treble"}, {348, "TrebleDown"}, {349, "TrebleUp"},
    {350, "TuneDown"}, {351, "TuneUp"}, {352, "Tuner"}, {353, "VCRPlus"}, {359, "View"}, {360, "Voice"},
    {361, "Zoom"}, {362, "ZoomIn"}, {363, "ZoomOut"},
};
const AvAction kNumericEntry1[] = {
    {6, "0"}, {7, "1"}, {8, "2"}, {9, "3"}, {10, "4"}, {11, "5"}, {12, "6"}, {13, "7"}, {14, "8"}, {15, "9"},
    {48, "10"}, {49, "100"}, {50, "10_100"},
};
const AvAction kPIP1[] = {
    {235, "ChannelDown"}, {236, "ChannelUp"}, {237, "Freeze"}, {238, "Input"}, {239, "Move"}, {240, "Off"},
    {241, "On"}, {242, "Size"}, {243, "Multi"}, {244, "Swap"},
};
const AvAction kTogglePower1[] = {
    {39, "OnOff"},
};
const AvAction kTuning1[] = {
    {4, "ChannelUp"}, {5, "ChannelDown"}, {40, "ChannelEnter"}, {41, "10"}, {42, "11"}, {43, "12"}, {44, "13"},
    {45, "14"}, {46, "15"}, {47, "16"}, {51, "-_--"},
};
const AvAction kTV1[] = {
    {18, "Favorite"}, {24, "InstantReplay"}, {28, "Guide"}, {120, "DayDown"}, {121, "DayUp"}, {191, "ReturnToLive"},
    {331, "ThumbsDown"}, {332, "ThumbsUp"},
};
const AvAction kVideoAdjustment1[] = {
    {64, "Wide"},
};
const AvAction kVolume1[] = {
    {1, "Mute"}, {2, "Down"}, {3, "Up"},
};
const AvAction kWMC1[] = {
    {364, "eHome"}, {365, "Details"}, {366, "DVDMenu"}, {367, "MyTV"}, {368, "RecordedTV"}, {369, "MyVideos"},
    {370, "DVDAngle"}, {371, "DVDAudio"}, {372, "DVDSubtitle"}, {373, "Radio"}, {374, "Pound"}, {375, "Star"},
    {376, "OEM1"}, {377, "OEM2"},
};
const AvService kServices[] = {
    {kAvDiscretePower, kDiscretePower1, sizeof(kDiscretePower1) / sizeof(kDiscretePower1[0])},
    {kAvInputSelection, kInputSelection1, sizeof(kInputSelection1) / sizeof(kInputSelection1[0])},
    {kAvMediaNavigation, kMediaNavigation1, sizeof(kMediaNavigation1) / sizeof(kMediaNavigation1[0])},
    {kAvMenuNavigation, kMenuNavigation1, sizeof(kMenuNavigation1) / sizeof(kMenuNavigation1[0])},
    {kAvMisc, kMisc1, sizeof(kMisc1) / sizeof(kMisc1[0])},
    {kAvNumericEntry, kNumericEntry1, sizeof(kNumericEntry1) / sizeof(kNumericEntry1[0])},
    {kAvPIP, kPIP1, sizeof(kPIP1) / sizeof(kPIP1[0])},
    {kAvTogglePower, kTogglePower1, sizeof(kTogglePower1) / sizeof(kTogglePower1[0])},
    {kAvTuning, kTuning1, sizeof(kTuning1) / sizeof(kTuning1[0])},
    {kAvTV, kTV1, sizeof(kTV1) / sizeof(kTV1[0])},
    {kAvVideoAdjustment, kVideoAdjustment1, sizeof(kVideoAdjustment1) / sizeof(kVideoAdjustment1[0])},
    {kAvVolume, kVolume1, sizeof(kVolume1) / sizeof(kVolume1[0])},
    {kAvWMC, kWMC1, sizeof(kWMC1) / sizeof(kWMC1[0])},
};

// The table's (service, action) pairs, for the description check.
std::vector<HandledAction> AvPairs()
{
    std::vector<HandledAction> vect;
    for (const AvService& service : kServices)
        for (size_t i = 0; i < service.iCount; ++i)
            vect.push_back({service.sServiceID, service.pActions[i].sName});
    return vect;
}
const std::vector<HandledAction> g_vectAvPairs = AvPairs();

// Buttons 1..72 of the engine's AV numbering; 0 where Simple AV Control has no such key.
const int16_t kAvButtonCodes[72] = {
    39, 248, 247, 4, 5, 3, 2, 1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6,
    40, 49, 16, 38, 0, 19, 20, 21, 23, 22, 25, 284, 283, 180, 29, 27, 28, 37,
    75, 30, 31, 32, 33, 36, 34, 35, 18, 17, 64, 304, 309, 286, 145, 256, 241, 240,
    237, 244, 239, 238, 236, 235, 243, 354, 355, 356, 357, 358, 0, 0, 0, 0, 0, 190,
};

// Sequence numbers of the Simple AV Control Sets: one for the AV table's actions, one for
// "SendCode"; shared by all nodes, wrapping after 255.
std::atomic<uint8_t> g_cAvSequence{0};
std::atomic<uint8_t> g_cSendCodeSequence{0};

// Supported-command bits beyond this many are not read (the bit list has room for no more).
const int kMaxAvCommands = 10000;

std::once_flag g_AvTableBuilt;
// The action lists the service table points to; they live as long as the process.
std::vector<std::unique_ptr<hxc>>& ActionLists()
{
    static std::vector<std::unique_ptr<hxc>> s_vect;
    return s_vect;
}

ZWaveCommand* AvCommand(uint8_t cSequence, int iCommand, const std::string& sName)
{
    const uint8_t data[6] = {cSequence, 0, 0, 0, uint8_t(iCommand >> 8), uint8_t(iCommand)};
    return new ZWaveCommand(COMMAND_CLASS_SIMPLE_AV_CONTROL, SIMPLE_AV_CONTROL_SET, sName.c_str(), data, 6,
                            ZWaveCommand::ppc_None, false);
}

// Queues one Configuration Set of the codeset programming at the end of the manager's queue.
void QueueCodesetParameter(ZWaveNode* pNode, uint8_t cParameter, const std::vector<uint8_t>& vectValue)
{
    std::vector<uint8_t> data = {cParameter, uint8_t(vectValue.size())};
    data.insert(data.end(), vectValue.begin(), vectValue.end());
    const std::string sName = "cfg" + std::to_string(cParameter);
    auto* pCommand = new ZWaveCommand(COMMAND_CLASS_CONFIGURATION, CONFIGURATION_SET, sName.c_str(), data.data(),
                                      uint8_t(data.size()), ZWaveCommand::ppc_None, false);
    auto* pJob = new ZWJob_SendData(pNode, pCommand, pNode->m_pZWaveJobHandler, "remotec_" + sName, "",
                                    ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    pNode->m_pZWaveJobHandler->AddJob(pJob, false, false);
}
}  // namespace

const HandledActionTable g_ZWaveAvActions = {"ZWaveAvControlPoint", g_vectAvPairs.data(), g_vectAvPairs.size()};

hxc ZWaveAvControlPoint::m_hxcServices(nullptr, false, 13);

void ZWaveAvControlPoint::BuildTable()
{
    // Built once, before any action can read it; only read afterwards.
    std::call_once(g_AvTableBuilt, [] {
        for (const AvService& service : kServices)
        {
            ActionLists().push_back(std::make_unique<hxc>(nullptr, false, int(service.iCount)));
            hxc* pList = ActionLists().back().get();
            // Each entry: the list itself as its (unused) pointer, the action name, and the AV
            // command number as key and extra.
            for (size_t i = 0; i < service.iCount; ++i)
                pList->Assign(pList, service.pActions[i].iCommand, service.pActions[i].sName, false,
                              service.pActions[i].iCommand);
            m_hxcServices.Assign(pList, int(m_hxcServices.m_iCount), service.sServiceID, false, 0);
        }
    });
}

ZWaveAvControlPoint::ZWaveAvControlPoint(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile,
                                         Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability,
                                         uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric,
                                         uint8_t cSpecific, CustomDeviceType* pCustomDeviceType,
                                         ZWaveNode* pZWaveNode_Parent)
    : ZWaveNode(pZWaveJobHandler, sDeviceFile, pDevice_Hubrix, cNodeID, cCapability, cSecurity, cReserved, cBasic,
                cGeneric, cSpecific, pCustomDeviceType, pZWaveNode_Parent)
{
    BuildTable();
}

ZWaveAvControlPoint::~ZWaveAvControlPoint() {}

int ZWaveAvControlPoint::ConvertButtonToZWave(int iButton)
{
    return iButton >= 1 && iButton <= 72 ? kAvButtonCodes[iButton - 1] : 0;
}

bool ZWaveAvControlPoint::ReceivedMessage(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand,
                                          std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry)
{
    const char* sService = ZWaveActionArgs::Service(pAction);
    const char* sAction = pAction && pAction->m_pUpnp_Action_Request
                              ? UpnpActionRequest_get_ActionName_cstr(pAction->m_pUpnp_Action_Request)
                              : nullptr;
    if (!sAction)
        sAction = "";
    auto* pList = static_cast<hxc*>(m_hxcServices.GetString(sService));
    int iPosition = -1, iCommand = 0;
    if (pList && pList->GetString(sAction, &iPosition, &iCommand) && iPosition >= 0)
    {
        const uint8_t cSequence = ++g_cAvSequence;
        listNodeCommand.push_back({this, AvCommand(cSequence, iCommand, "avcmd_" + std::to_string(iPosition))});
        return true;
    }
    LoggerWrapper::GetInstance()->Write(2, "ZWaveAvControlPoint::ReceivedMessage serv %s action %s unhandled",
                                        sService, sAction);
    return ZWaveNode::ReceivedMessage(pAction, listNodeCommand, sJobName, pEvent, pScene_Entry);
}

bool ZWaveNode::ReceivedMessage_Send_AV_Code(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const int iButton = ZWaveActionArgs::Int(pAction, "Button", 0);
    const int iCommand = ZWaveAvControlPoint::ConvertButtonToZWave(iButton);
    LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_Send_AV_Code button %d=zwave %d", iButton,
                                        iCommand);
    if (iCommand == 0)
        return false;
    ZWaveNode_JobCallBack* pRecord = nullptr;
    if (m_iManufacturer == MAKER_REMOTEC && m_pZWaveJobHandler)
    {
        const char* sCodeset = pAction->m_Variable_Find("Codeset", false);
        const int iCodeset = sCodeset ? atoi(sCodeset) : 0;
        const char* sProgrammed = GetVariable(kIrDevice, "CodesetProgrammed", false);
        if (sCodeset && iCodeset != 0 && (!sProgrammed || strcmp(sProgrammed, sCodeset) != 0))
        {
            QueueCodesetParameter(this, 27, {uint8_t(iCodeset >> 8), uint8_t(iCodeset)});
            QueueCodesetParameter(this, 28, {0xFF});
            QueueCodesetParameter(this, 29, {m_cEndpoint ? m_cEndpoint : uint8_t(1)});
            pRecord = new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UpdateVariableState, 0, 0, kIrDevice,
                                                "CodesetProgrammed", sCodeset);
        }
    }
    ActionJobText() = "ZWaveCode#" + std::to_string(iCommand);
    const uint8_t cSequence = ++g_cSendCodeSequence;
    AddActionCommand(listNodeCommand, AvCommand(cSequence, iCommand, "avcmd_" + std::to_string(iCommand)), pRecord);
    return true;
}

int ZWaveAvControlPoint::config_SetSpecialConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                                 std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // The base step (the wake-up interval) keeps its own stage numbers below 100, entered at 2;
    // the AV part counts from 101, so the two sequences never meet on one number.
    if (iStep < 100)
    {
        if (iStep == 1)
            iStep = 2;
        const int iBase = ZWaveNode::config_SetSpecialConfig(pZWJob_ConfigureNode, listJobs, iStep, bFailed);
        if (iBase != 1)
            return iBase;
        iStep = 101;
    }
    const std::string sJob = pZWJob_ConfigureNode ? pZWJob_ConfigureNode->ToString() : std::string();
    const std::string sID = std::to_string(m_cNodeID);
    if (iStep == 101)
    {
        iStep = 102;
        if (!m_mapCommandClasses_Supported(COMMAND_CLASS_SIMPLE_AV_CONTROL))
            return 1;
        auto* pJob = new ZWJob_SendData(this,
                                        new ZWaveCommand(COMMAND_CLASS_SIMPLE_AV_CONTROL, SIMPLE_AV_CONTROL_GET,
                                                         "av_rept_get", nullptr, 0, ZWaveCommand::ppc_None, false),
                                        m_pZWaveJobHandler, "av_rept_get " + sID, "", ZWJob_SendData::sm_Ack,
                                        COMMAND_CLASS_SIMPLE_AV_CONTROL, SIMPLE_AV_CONTROL_REPORT, nullptr);
        pJob->m_iMaxRetries = 2;
        const std::string sSend = pJob->ToString();
        m_pZWaveJobHandler->AddJob(pJob, false, false);
        listJobs.push_back(pJob);
        pLog->Write(24, "ZWaveAvControlPoint::config_SetSpecialConfig node %d added to %s config job %s jobsize %d",
                    m_cNodeID, sSend.c_str(), sJob.c_str(), int(listJobs.size()));
        return 2;
    }
    if (iStep == 102)
    {
        if (bFailed)
            return 1;
        iStep = 103;
        for (nsJobHandler::Job* pPending : listJobs)
        {
            auto* pSend = dynamic_cast<ZWJob_SendData*>(pPending);
            auto* pReply = pSend ? dynamic_cast<ZW_ApplicationCommandHandler*>(pSend->m_pReplyFrame) : nullptr;
            if (!pSend || pSend->m_sName.find("av_rept_get") == std::string::npos || !pReply ||
                pReply->m_cCommandClass != COMMAND_CLASS_SIMPLE_AV_CONTROL ||
                pReply->m_cCommand != SIMPLE_AV_CONTROL_REPORT || pReply->m_cParamsLen != 1 || !pReply->m_pParams)
                continue;
            const int iReports = pReply->m_pParams[0];
            for (int r = 1; r <= iReports; ++r)
            {
                const uint8_t cReport = uint8_t(r);
                auto* pJob = new ZWJob_SendData(
                    this,
                    new ZWaveCommand(COMMAND_CLASS_SIMPLE_AV_CONTROL, SIMPLE_AV_CONTROL_SUPPORTED_GET,
                                     "av_rept_getrept", &cReport, 1, ZWaveCommand::ppc_None, false),
                    m_pZWaveJobHandler, "av_rept_getrept_" + std::to_string(r) + " " + sID, "", ZWJob_SendData::sm_Ack,
                    COMMAND_CLASS_SIMPLE_AV_CONTROL, SIMPLE_AV_CONTROL_SUPPORTED_REPORT, nullptr);
                pJob->m_iMaxRetries = 2;
                m_pZWaveJobHandler->AddJob(pJob, false, false);
                listJobs.push_back(pJob);
            }
            pLog->Write(24, "ZWaveAvControlPoint::config_SetSpecialConfig getting %d reports for node %d", iReports,
                        m_cNodeID);
            return 2;
        }
        pLog->Write(1, "ZWaveAvControlPoint::config_SetSpecialConfig didn't get the # of reports for node %d",
                    m_cNodeID);
        return 0;
    }
    if (iStep == 103)
    {
        if (bFailed)
            return 1;
        std::string sSupported;
        int iBit = 0;
        bool bFull = false;
        for (nsJobHandler::Job* pPending : listJobs)
        {
            auto* pSend = dynamic_cast<ZWJob_SendData*>(pPending);
            if (!pSend || pSend->m_sName.find("av_rept_getrept_") == std::string::npos)
                continue;
            auto* pReply = dynamic_cast<ZW_ApplicationCommandHandler*>(pSend->m_pReplyFrame);
            if (!pReply || pReply->m_cCommandClass != COMMAND_CLASS_SIMPLE_AV_CONTROL ||
                pReply->m_cCommand != SIMPLE_AV_CONTROL_SUPPORTED_REPORT || pReply->m_cParamsLen < 1 ||
                !pReply->m_pParams)
            {
                pLog->Write(1, "ZWaveAvControlPoint::config_SetSpecialConfig failed to get all reports for node %d",
                            m_cNodeID);
                return 0;
            }
            // The bytes after the report number are masks; bit k of the list they make together
            // stands for AV command k+1.
            for (int i = 1; i < pReply->m_cParamsLen && !bFull; ++i)
                for (int b = 0; b < 8; ++b, ++iBit)
                {
                    if (iBit >= kMaxAvCommands)
                    {
                        bFull = true;
                        pLog->Write(1, "ZWaveAvControlPoint::config_SetSpecialConfig node %d reports more than %d commands",
                                    m_cNodeID, kMaxAvCommands);
                        break;
                    }
                    if (pReply->m_pParams[i] & (1 << b))
                        sSupported += StringUtils::Format("%x ", iBit + 1);
                }
            pLog->Write(24, "ZWaveAvControlPoint::config_SetSpecialConfig node %d supports %s", m_cNodeID,
                        sSupported.c_str());
        }
        return 1;
    }
    return 1;
}
}  // namespace HX
