// The library linked alone (its weak callbacks stand in for the engine's): calls before a port is
// open, and the options of ZBQueloInit.
#include <gtest/gtest.h>

#include "ZBQuelo.h"

namespace
{
TEST(ZBQuelo, WithoutAnOpenPortEveryCallFailsAndTickReturns)
{
    ZBQueloSetLogHandler([](const char*) {});
    uint8_t cSeq = 0, cState = 9, cChannel = 0;
    uint16_t iPan = 0;
    uint8_t *pMac = nullptr, *pEpan = nullptr;
    EXPECT_EQ(ZBQueloTick(), ZBQUELO_STATUS_NOT_OPEN);
    EXPECT_EQ(ZBQueloSendMessage(1, 0x0104, 6, 1, 1, 0, &cSeq, 0, nullptr), ZBQUELO_STATUS_NOT_OPEN);
    EXPECT_EQ(ZBQueloGetNetworkInfo(&cState, &cChannel, &iPan, &pMac, &pEpan), ZBQUELO_STATUS_NOT_OPEN);
    EXPECT_EQ(pMac, nullptr);
    EXPECT_EQ(ZBQueloGetStackVersion(), nullptr);
    EXPECT_EQ(ZBQueloPermitJoin(255), ZBQUELO_STATUS_NOT_OPEN);
}

TEST(ZBQuelo, InitOptions)
{
    ZBQueloSetLogHandler([](const char*) {});
    struct Case
    {
        std::vector<const char*> args;
        int iError;
    };
    const std::vector<Case> cases = {
        {{"t", "-b", "57600", "-f", "x"}, ZBQUELO_INIT_BAD_OPTIONS},
        {{"t", "-b", "9600", "-f", "x", "-p", "/dev/null"}, ZBQUELO_INIT_BAD_OPTIONS},
        {{"t", "-b", "57600", "-f", "q", "-p", "/dev/null"}, ZBQUELO_INIT_BAD_OPTIONS},
        {{"t", "-b", "57600", "-f", "x", "-p", "/nonexistent/tty"}, ZBQUELO_INIT_CANNOT_OPEN},
    };
    for (const Case& c : cases)
    {
        int iError = -1;
        EXPECT_NE(ZBQueloInit((int)c.args.size(), const_cast<char**>(c.args.data()), &iError), 0);
        EXPECT_EQ(iError, c.iError);
        EXPECT_STRNE(ZBQueloInitErrorCode(iError), "unknown error");
    }
}
}  // namespace
