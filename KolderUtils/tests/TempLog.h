// A test fixture that installs a logger on "/tmp/log/vesk/test.log" under a temporary root and
// gives the lines written so far.
#ifndef KOLDERUTILS_TESTS_TEMPLOG_H
#define KOLDERUTILS_TESTS_TEMPLOG_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "KolderClock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"

class TempLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hx_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_sDir = tmpl;
        KolderRoot::Set(m_sDir);
        std::filesystem::create_directories(m_sDir + "/tmp/log/vesk");
        m_pSaved = HX::LoggerWrapper::m_pLogger;
        m_pLog = new HX::Logger("/tmp/log/vesk/test.log");
        HX::LoggerWrapper::m_pLogger = m_pLog;
    }

    void TearDown() override
    {
        KolderClock::Reset();
        HX::LoggerWrapper::m_pLogger = m_pSaved;
        delete m_pLog;
        KolderRoot::Set("");
        std::filesystem::remove_all(m_sDir);
    }

    std::string LogPath() const { return m_sDir + "/tmp/log/vesk/test.log"; }

public:
    static std::vector<std::string> ReadLines(const std::string& sPath)
    {
        std::vector<std::string> lines;
        std::ifstream in(sPath);
        std::string s;
        while (std::getline(in, s))
            lines.push_back(s);
        return lines;
    }

protected:
    std::vector<std::string> Lines()
    {
        m_pLog->Flush();
        return ReadLines(LogPath());
    }

    // The lines as a test looks for secrets in them: machine addresses (pointers and thread ids,
    // which the engine logs in hex; a program linked at a fixed address has its heap low, so a
    // pointer can print in seven digits, "0x1234e00"), decimal fractions (durations and time
    // stamps, such as a job's "0.412340000 s") and whole seconds since the epoch (a file's
    // modification time in a listing, "1797352222") blanked, so that a PIN's digits never match
    // one by chance. A PIN logged on its own is still seen: only a run of exactly ten digits that
    // reads as a time from 2001 to 2038 is blanked. The heap figures some lines end with ("pMem
    // %p/%d diff: %d", the break's address again in decimal and how far it moved) are blanked too:
    // "diff: -63135744" holds a PIN's four digits as often as chance has it.
    std::vector<std::string> SecretScanLines()
    {
        static const std::regex address("0x[0-9a-fA-F]{7,}");
        static const std::regex fraction("[0-9]+\\.[0-9]+");
        static const std::regex heap("pMem [^ ]* diff: -?[0-9]+");
        std::vector<std::string> out;
        for (const std::string& s : Lines())
            out.push_back(BlankEpochSeconds(std::regex_replace(
                std::regex_replace(std::regex_replace(s, heap, "pMem ? diff: ?"), address, "0x?"), fraction, "#.#")));
        return out;
    }

    static std::string BlankEpochSeconds(const std::string& s)
    {
        std::string out;
        size_t i = 0;
        while (i < s.size())
        {
            if (!isdigit(static_cast<unsigned char>(s[i])))
            {
                out += s[i++];
                continue;
            }
            size_t j = i;
            while (j < s.size() && isdigit(static_cast<unsigned char>(s[j])))
                j++;
            const std::string run = s.substr(i, j - i);
            if (run.size() == 10 && run >= "1000000000" && run <= "2147483647")
                out += "<seconds>";
            else
                out += run;
            i = j;
        }
        return out;
    }

    // Lines whose text contains sPart.
    std::vector<std::string> LinesWith(const std::string& sPart)
    {
        std::vector<std::string> out;
        for (const std::string& s : Lines())
            if (s.find(sPart) != std::string::npos)
                out.push_back(s);
        return out;
    }

    // Lines written at level iLevel. The level is the line's first field; matching "02\t" anywhere
    // would also match a time stamp whose milliseconds end in 02.
    std::vector<std::string> LinesAtLevel(int iLevel)
    {
        char sHead[8];
        snprintf(sHead, sizeof(sHead), "%02d\t", iLevel);
        std::vector<std::string> out;
        for (const std::string& s : Lines())
            if (s.rfind(sHead, 0) == 0)
                out.push_back(s);
        return out;
    }

    std::string m_sDir;
    HX::Logger* m_pLog = nullptr;
    HX::Logger* m_pSaved = nullptr;
};

#endif
