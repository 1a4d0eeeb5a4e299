// The audio/video action to infrared button map against a transcription of the published list
// (tests/data/av_buttons.txt: per service, "Action" button with the layouts it exists in, all
// eleven when none are named), expanded here into its rows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>

#include "Engine/JobHandler_Hubrix.h"

namespace
{
using Key = std::tuple<int, std::string, std::string>;  // layout, service id, action

// "layouts 0, 2-7, 9 and 10" or "layout 6" -> the layouts named.
std::set<int> ParseLayouts(std::string s)
{
    std::set<int> layouts;
    s = std::regex_replace(s, std::regex("layouts? | and "), ",");
    std::smatch m;
    std::string rest = s;
    const std::regex item("(\\d+)(?:-(\\d+))?");
    while (std::regex_search(rest, m, item))
    {
        const int iFrom = std::stoi(m[1]);
        const int iTo = m[2].matched ? std::stoi(m[2]) : iFrom;
        for (int i = iFrom; i <= iTo; ++i)
            layouts.insert(i);
        rest = m.suffix();
    }
    return layouts;
}

std::map<Key, int> ExpectedRows()
{
    std::map<Key, int> rows;
    std::ifstream in(std::string(HX_TEST_DATA_DIR) + "/av_buttons.txt");
    std::string sLine;
    const std::regex service("^- \"([^\"]+)\": (.*)\\.$");
    const std::regex entry("\"([^\"]+)\" (\\d+)(?: \\(([^)]*)\\))?");
    while (std::getline(in, sLine))
    {
        std::smatch m;
        if (!std::regex_match(sLine, m, service))
            continue;
        const std::string sService = m[1];
        std::string sEntries = m[2];
        std::smatch e;
        while (std::regex_search(sEntries, e, entry))
        {
            std::set<int> layouts = e[3].matched ? ParseLayouts(e[3]) : std::set<int>{};
            if (layouts.empty())
                for (int i = 0; i <= 10; ++i)
                    layouts.insert(i);
            for (int iLayout : layouts)
                rows[Key(iLayout, sService, e[1])] = std::stoi(e[2]);
            sEntries = e.suffix();
        }
    }
    return rows;
}

TEST(AvButtonMap, EveryListedRowAnswersItsButtonAndEverythingElseZero)
{
    const std::map<Key, int> rows = ExpectedRows();
    ASSERT_EQ(rows.size(), 674u);
    std::set<std::pair<std::string, std::string>> pairs;
    for (const auto& [key, iButton] : rows)
        pairs.emplace(std::get<1>(key), std::get<2>(key));
    ASSERT_EQ(pairs.size(), 112u);

    for (int iLayout = -1; iLayout <= 11; ++iLayout)
        for (const auto& [sService, sAction] : pairs)
        {
            const auto it = rows.find(Key(iLayout, sService, sAction));
            EXPECT_EQ(HX::JobHandler_Hubrix::ConvertUpnpToButton(iLayout, sService.c_str(), sAction.c_str()),
                      it == rows.end() ? 0 : it->second)
                << iLayout << " " << sService << " " << sAction;
        }
}

struct Case
{
    int iLayout;
    const char* sService;
    const char* sAction;
    int iButton;
};

TEST(AvButtonMap, CaseSpellingAndUnknownNames)
{
    const Case cases[] = {
        {0, "urn:domovia-com:serviceId:Volume1", "Mute", 8},
        {0, "urn:domovia-com:serviceId:Volume1", "mute", 0},
        {0, "urn:domovia-com:serviceId:volume1", "Mute", 0},
        {0, "urn:Domovia-com:serviceId:Volume1", "Mute", 0},
        {0, "Volume1", "Mute", 0},
        {0, "urn:domovia-com:serviceId:Volume1 ", "Mute", 0},
        {0, "urn:domovia-com:serviceId:Volume2", "Mute", 0},
        {0, "", "", 0},
        {1, "urn:domovia-com:serviceId:InputSelection1", "ToggleInput", 0},
        {8, "urn:domovia-com:serviceId:InputSelection1", "ToggleInput", 0},
        {6, "urn:domovia-com:serviceId:MediaNavigation1", "SkipUp", 0},
        {6, "urn:domovia-com:serviceId:MediaNavigation1", "ChapterUp", 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HX::JobHandler_Hubrix::ConvertUpnpToButton(c.iLayout, c.sService, c.sAction), c.iButton)
            << c.iLayout << " " << c.sService << " " << c.sAction;
    EXPECT_EQ(HX::JobHandler_Hubrix::ConvertUpnpToButton(0, nullptr, "Mute"), 0);
    EXPECT_EQ(HX::JobHandler_Hubrix::ConvertUpnpToButton(0, "urn:domovia-com:serviceId:Volume1", nullptr), 0);
}
}  // namespace
