#include "Halix/Utils/Processes.h"

#include <gtest/gtest.h>

using namespace Halix;

TEST(ProcessesTest, CommandLinesRoundTripTheWindowsWay)
{
    const std::vector<std::vector<std::string>> Cases = {
        {"8394", "LoLLauncher.exe", "", "spectator 127.0.0.1:8084 key 42 EUW1", "-UseRads"},
        {"", ""},
        {"say \"hi\"", "C:\\dir\\", "a\\\\b", "tail\\\\\"q"},
        {"tab\there"},
    };
    for (const auto& Args : Cases)
        EXPECT_EQ(SplitCommandLine(QuoteCommandLine(Args)), Args) << QuoteCommandLine(Args);
    EXPECT_EQ(QuoteCommandLine({"8394", "", "a b"}), "\"8394\" \"\" \"a b\"");
    EXPECT_EQ(QuoteCommandLine({"C:\\dir\\"}), "\"C:\\dir\\\\\"");
    EXPECT_EQ(SplitCommandLine("  a  \"b c\"d \"\""), (std::vector<std::string>{"a", "b cd", ""}));
}

TEST(ProcessesTest, BaseNames)
{
    EXPECT_EQ(ProcessBaseName("C:\\Riot Games\\Game\\League of Legends.exe"), "League of Legends");
    EXPECT_EQ(ProcessBaseName("/usr/bin/wine64-preloader"), "wine64-preloader");
    EXPECT_EQ(ProcessBaseName("LeagueClientUx"), "LeagueClientUx");
    EXPECT_EQ(ProcessBaseName(".hidden"), ".hidden");
}
