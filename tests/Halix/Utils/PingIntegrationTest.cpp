// Echo requests over a real ICMP socket: the loopback address answers, a stop request ends the
// run early, and a name that does not resolve says so. (Silence cannot be staged here: some
// networks answer echo requests for every address.)
#include "Halix/Utils/Ping.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace Halix;
using namespace std::chrono_literals;

namespace {

// The machine may allow neither kind of ICMP socket (no privilege, no ping group).
bool CannotOpenSocket(const TPingResult& Result)
{
    return Result.Sent == 0 && Result.Error.find("ICMP socket") != std::string::npos;
}

} // namespace

TEST(Ping, LoopbackAnswersEveryRequest)
{
    const TPingResult Result = Ping("127.0.0.1", 3, 2000);
    if (CannotOpenSocket(Result))
        GTEST_SKIP() << Result.Error;
    EXPECT_EQ(Result.Sent, 3);
    EXPECT_EQ(Result.Answered, 3);
    ASSERT_TRUE(Result.AverageMs.has_value());
    EXPECT_GE(*Result.AverageMs, 0);
    EXPECT_LT(*Result.AverageMs, 1000);
}

TEST(Ping, AStopEndsTheRunWithWhatWasMeasured)
{
    int Asked = 0;
    // Asked once before the first request and once in its wait: the second request is not sent.
    const TPingResult Result = Ping("127.0.0.1", 5, 2000, [&Asked] { return ++Asked > 2; });
    if (CannotOpenSocket(Result))
        GTEST_SKIP() << Result.Error;
    EXPECT_LE(Result.Sent, 1);
    EXPECT_LT(Result.Sent, 5);
}

TEST(Ping, ANameThatDoesNotResolveIsReported)
{
    const TPingResult Result = Ping("no-such-host.invalid", 2, 300);
    EXPECT_EQ(Result.Sent, 0);
    EXPECT_FALSE(Result.AverageMs.has_value());
    EXPECT_NE(Result.Error.find("no-such-host.invalid"), std::string::npos) << Result.Error;
}
