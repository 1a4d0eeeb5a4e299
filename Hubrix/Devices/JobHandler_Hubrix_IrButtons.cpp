// The map from an audio/video action to the button of an infrared codeset that carries it.
//
// A (service, action) pair has the same button in every codeset layout that knows it; layouts
// differ only in which pairs they have. So the map is kept as one row per pair with the set of
// layouts it exists in, rather than one row per (layout, pair).
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Devices/HandledActions.h"
#include "Engine/JobHandler_Hubrix.h"

namespace HX
{
namespace
{
// Codeset layouts, numbered like the infrared device types.
const int kLayoutCount = 11;  // 0 TV ... 10 Home Control

constexpr uint16_t Layouts(std::initializer_list<int> layouts)
{
    uint16_t iMask = 0;
    for (int i : layouts)
        iMask = static_cast<uint16_t>(iMask | (1u << i));
    return iMask;
}

constexpr uint16_t kAll = (1u << kLayoutCount) - 1;

struct ButtonRow
{
    const char* sService;  // the name after "urn:domovia-com:serviceId:"
    const char* sAction;
    int iButton;
    uint16_t iLayouts;  // bit n: the row exists in layout n
};

const ButtonRow kButtons[] = {
    {"DiscretePower1", "On", 2, kAll},
    {"DiscretePower1", "Off", 3, kAll},

    {"InputSelection1", "ToggleInput", 22, Layouts({0, 2, 3, 4, 5, 6, 7, 9, 10})},
    {"InputSelection1", "Source", 23, kAll},
    {"InputSelection1", "Input1", 62, kAll},
    {"InputSelection1", "Input2", 63, kAll},
    {"InputSelection1", "Input3", 64, kAll},
    {"InputSelection1", "Input4", 65, kAll},
    {"InputSelection1", "Input5", 66, kAll},
    {"InputSelection1", "Input6", 67, kAll},
    {"InputSelection1", "Input7", 68, kAll},
    {"InputSelection1", "Input8", 69, kAll},
    {"InputSelection1", "Input9", 70, kAll},
    {"InputSelection1", "Input10", 71, kAll},

    {"MediaNavigation1", "Play", 24, kAll},
    {"MediaNavigation1", "Stop", 25, kAll},
    {"MediaNavigation1", "Pause", 26, kAll},
    {"MediaNavigation1", "Rewind", 27, kAll},
    {"MediaNavigation1", "FastForward", 28, kAll},
    {"MediaNavigation1", "ChapterUp", 30, Layouts({6})},
    {"MediaNavigation1", "QuickSkip", 30, Layouts({1, 3, 4})},
    {"MediaNavigation1", "SkipUp", 30, Layouts({0, 2, 5, 7, 8, 9})},
    {"MediaNavigation1", "ChapterDown", 31, Layouts({6})},
    {"MediaNavigation1", "SkipDown", 31, Layouts({0, 2, 5, 7, 8, 9})},
    {"MediaNavigation1", "DiskUp", 43, Layouts({5, 6, 9})},
    {"MediaNavigation1", "DiskDown", 44, Layouts({5, 6, 9})},
    {"MediaNavigation1", "Slow", 50, Layouts({0, 1, 2, 3, 4, 5, 6, 7})},

    {"MenuNavigation1", "Menu", 33, kAll},
    {"MenuNavigation1", "MenuAlt", 34, Layouts({0, 1, 2, 3, 4, 6, 7, 9})},
    {"MenuNavigation1", "Exit", 36, kAll},
    {"MenuNavigation1", "Back", 37, Layouts({0, 1, 2, 3})},
    {"MenuNavigation1", "Clear", 37, Layouts({4, 6, 7, 8, 9})},
    {"MenuNavigation1", "Up", 38, kAll},
    {"MenuNavigation1", "Down", 39, kAll},
    {"MenuNavigation1", "Left", 40, kAll},
    {"MenuNavigation1", "Right", 41, kAll},
    {"MenuNavigation1", "Select", 42, kAll},
    {"MenuNavigation1", "PageUp", 43, Layouts({1, 2, 3})},
    {"MenuNavigation1", "PageDown", 44, Layouts({1, 2, 3})},

    {"Misc1", "PresetUp", 4, Layouts({7, 8})},
    {"Misc1", "Up", 4, Layouts({10})},
    {"Misc1", "Down", 5, Layouts({10})},
    {"Misc1", "PresetDown", 5, Layouts({7, 8})},
    {"Misc1", "Prologic", 19, Layouts({7, 8})},
    {"Misc1", "Set", 19, Layouts({9})},
    {"Misc1", "Band", 20, Layouts({7, 8})},
    {"Misc1", "LastChannel", 21, Layouts({0, 1, 2, 3, 4, 6})},
    {"Misc1", "Repeat", 21, Layouts({5, 7, 8, 9})},
    {"Misc1", "BypassAB", 22, Layouts({1})},
    {"Misc1", "BypassInputSelection", 22, Layouts({8})},
    {"Misc1", "Record", 29, Layouts({0, 1, 2, 3, 4, 6, 7, 8, 9, 10})},
    {"Misc1", "IntroSearchScan", 32, Layouts({2, 5, 6, 7, 8, 9})},
    {"Misc1", "Group", 35, Layouts({9})},
    {"Misc1", "Title", 35, Layouts({6, 7})},
    {"Misc1", "AdjustUp", 43, Layouts({0, 7, 8})},
    {"Misc1", "AdjustDown", 44, Layouts({0, 7, 8})},
    {"Misc1", "Finalize", 45, Layouts({9})},
    {"Misc1", "Mark", 45, Layouts({5, 6, 7})},
    {"Misc1", "ReplayZones", 45, Layouts({4})},
    {"Misc1", "Info", 46, Layouts({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
    {"Misc1", "Help", 47, Layouts({1})},
    {"Misc1", "RecordSpeed", 47, Layouts({4})},
    {"Misc1", "AltAudio", 48, Layouts({3})},
    {"Misc1", "Language", 48, Layouts({2})},
    {"Misc1", "Subtitle", 48, Layouts({5, 6, 7})},
    {"Misc1", "Audio", 49, Layouts({5, 6})},
    {"Misc1", "SurroundMode", 49, Layouts({0, 7, 8})},
    {"Misc1", "AllOn", 50, Layouts({10})},
    {"Misc1", "AllOff", 51, Layouts({10})},
    {"Misc1", "Delimiter", 51, Layouts({0, 1, 3})},
    {"Misc1", "Eject", 51, Layouts({2, 4, 5, 6, 7, 9})},
    {"Misc1", "Random", 52, Layouts({6, 7, 9})},
    {"Misc1", "List", 72, Layouts({1, 2, 3, 4, 6})},

    {"NumericEntry1", "1", 9, kAll},
    {"NumericEntry1", "2", 10, kAll},
    {"NumericEntry1", "3", 11, kAll},
    {"NumericEntry1", "4", 12, kAll},
    {"NumericEntry1", "5", 13, kAll},
    {"NumericEntry1", "6", 14, kAll},
    {"NumericEntry1", "7", 15, kAll},
    {"NumericEntry1", "8", 16, kAll},
    {"NumericEntry1", "9", 17, kAll},
    {"NumericEntry1", "0", 18, kAll},
    {"NumericEntry1", "10", 20, Layouts({5})},
    {"NumericEntry1", "100", 20, Layouts({0, 1, 2, 3, 4, 6})},
    {"NumericEntry1", "10_100", 20, Layouts({9})},

    {"PIP1", "On", 53, Layouts({0, 1, 2, 3})},
    {"PIP1", "Off", 54, Layouts({0, 1, 2, 3})},
    {"PIP1", "Freeze", 55, Layouts({0, 1, 2, 3})},
    {"PIP1", "Swap", 56, Layouts({0, 1, 2, 3})},
    {"PIP1", "Move", 57, Layouts({0, 1, 2, 3})},
    {"PIP1", "Input", 58, Layouts({0, 1, 2, 3})},
    {"PIP1", "ChannelUp", 59, Layouts({0, 1, 2, 3})},
    {"PIP1", "ChannelDown", 60, Layouts({0, 1, 2, 3})},
    {"PIP1", "Multi", 61, Layouts({0, 1, 2, 3})},

    {"TV1", "InstantReplay", 31, Layouts({1, 3, 4})},
    {"TV1", "ReturnToLive", 32, Layouts({1, 3, 4})},
    {"TV1", "Guide", 35, Layouts({0, 1, 2, 3, 4})},
    {"TV1", "ThumbsUp", 43, Layouts({4})},
    {"TV1", "ThumbsDown", 44, Layouts({4})},
    {"TV1", "Favorite", 45, Layouts({0, 1, 2, 3})},
    {"TV1", "DayUp", 48, Layouts({1})},
    {"TV1", "SAP", 48, Layouts({0, 4})},
    {"TV1", "DayDown", 49, Layouts({1})},

    {"TogglePower1", "OnOff", 1, kAll},

    {"Tuning1", "ChannelUp", 4, Layouts({0, 1, 2, 3, 4, 6})},
    {"Tuning1", "ChannelDown", 5, Layouts({0, 1, 2, 3, 4, 6})},
    {"Tuning1", "ChannelEnter", 19, Layouts({0, 1, 2, 3, 4, 6})},

    {"VideoAdjustment1", "Wide", 47, Layouts({0, 2, 3, 6, 7})},

    {"Volume1", "Up", 6, kAll},
    {"Volume1", "Down", 7, kAll},
    {"Volume1", "Mute", 8, kAll},
};

const char kServicePrefix[] = "urn:domovia-com:serviceId:";

// The map's (service id, action) pairs, for the description check; the ids are kept here whole.
struct AvPairs
{
    std::vector<std::string> vectIds;
    std::vector<HandledAction> vectRows;
    AvPairs()
    {
        vectIds.reserve(sizeof(kButtons) / sizeof(kButtons[0]));
        for (const ButtonRow& row : kButtons)
            vectIds.push_back(std::string(kServicePrefix) + row.sService);
        for (size_t i = 0; i < vectIds.size(); ++i)
            vectRows.push_back({vectIds[i].c_str(), kButtons[i].sAction});
    }
};
const AvPairs g_AvPairs;
}  // namespace

const HandledActionTable g_IrAvButtonActions = {"IR button map", g_AvPairs.vectRows.data(), g_AvPairs.vectRows.size()};

int JobHandler_Hubrix::ConvertUpnpToButton(int layout, const char* serviceId, const char* action)
{
    if (layout < 0 || layout >= kLayoutCount || !serviceId || !action)
        return 0;
    const size_t iPrefix = sizeof(kServicePrefix) - 1;
    if (strncmp(serviceId, kServicePrefix, iPrefix) != 0)
        return 0;
    const char* sService = serviceId + iPrefix;
    for (const ButtonRow& row : kButtons)
        if ((row.iLayouts & (1u << layout)) && strcmp(row.sService, sService) == 0 && strcmp(row.sAction, action) == 0)
            return row.iButton;
    return 0;
}
}  // namespace HX
