// The fixture of the Z-Wave link tests that need a serial line: a temporary root with the
// engine's end of a socat pseudo-terminal pair at "/dev/ttyS0" and the test playing the module at
// the other end.
#ifndef ZWAVE_TESTS_ZWAVELINE_H
#define ZWAVE_TESTS_ZWAVELINE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Engine/EngineGlobals.h"
#include "KolderUtils/tests/TempLog.h"
#include "tests/PtyPair.h"

class ZWaveSerialTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/dev");
        std::filesystem::create_directories(m_sDir + "/var/run");
        g_bDidAReload = false;
    }

    void TearDown() override
    {
        g_bDidAReload = false;
        TempLogTest::TearDown();
    }

    // The pair with the engine's end at "/dev/ttyS0" under the root and the module's end opened.
    std::unique_ptr<PtyPair> Line()
    {
        auto p = std::make_unique<PtyPair>(m_sDir + "/module", m_sDir + "/dev/ttyS0");
        EXPECT_TRUE(p->Ok()) << "socat did not make the pseudo-terminals";
        EXPECT_TRUE(p->OpenA());
        return p;
    }
};

#endif
