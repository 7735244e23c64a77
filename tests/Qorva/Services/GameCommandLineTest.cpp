// The game's command line as the game running service reads it: which game it is (observed,
// replayed or played) and whose.
#include "Halix/Utils/Processes.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Global.h"
#include "Qorva/Services/GameRunningService.h"

#include <gtest/gtest.h>

using namespace Qorva;

namespace {

// The game's command line as Wine shows it: every argument quoted.
std::string GameCommandLine(const std::string& ModeArgument)
{
    // Every argument is quoted, so the whole mode string stays one argument after the three fixed
    // ones.
    return Halix::QuoteCommandLine({"C:\\Riot Games\\League of Legends\\League of Legends.exe", "8394",
                                    "LoLLauncher.exe", "", ModeArgument, "-UseRads"});
}

class GameCommandLineTest : public ::testing::Test {
  protected:
    // Both accounts are process-wide, so each test restores them to keep later tests unaffected.
    void TearDown() override
    {
        SetDefaultAccount(TAccount("", "na", 0));
        ResetSpectatedAccount();
    }
};

} // namespace

TEST_F(GameCommandLineTest, ModeArgumentTellsObservedReplayedAndPlayedGames)
{
    struct TCase {
        std::string CommandLine;
        bool Spectator;
        bool Local;
        int64_t GameId;
        std::string Platform;
        std::string Key;
        int64_t PlayerId;
    };
    const TCase Cases[] = {
        {GameCommandLine("spectator spectator.eu.lol.example:80 k3y+/AbC 4012345678 EUN1"), true, false,
         4012345678, "EUN1", "k3y+/AbC", 0},
        {GameCommandLine("spectator 127.0.0.1:51234 k3y+/AbC 4012345678 EUN1"), true, true, 4012345678,
         "EUN1", "k3y+/AbC", 0},
        {GameCommandLine("replay 127.0.0.1:51234 key 3852001234 EUW1"), true, true, 3852001234, "EUW1", "key",
         0},
        // A game id that is no number is no spectator line: read as a played game's.
        {GameCommandLine("spectator 127.0.0.1:51234 key 38520x1234 EUW1"), false, false, 0, "", "", 0},
        {GameCommandLine("spectator 127.0.0.1:51234 key"), false, false, 0, "", "", 0},
        {GameCommandLine("185.40.64.69 5137 Kq7vT0Ea4l2zH0nQ 24536781"), false, false, 0, "", "", 24536781},
        {GameCommandLine("185.40.64.69 5137 Kq7vT0Ea4l2zH0nQ"), false, false, 0, "", "", 0},
        {GameCommandLine("185.40.64.69 5137 Kq7vT0Ea4l2zH0nQ 99999999999999999999"), false, false, 0, "", "",
         0},
        {"", false, false, 0, "", "", 0},
        {"\"C:\\Games\\League of Legends.exe\"", false, false, 0, "", "", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.CommandLine);
        const TGameCommandLine P = ParseGameCommandLine(C.CommandLine);
        EXPECT_EQ(P.Spectator, C.Spectator);
        EXPECT_EQ(P.Local, C.Local);
        EXPECT_EQ(P.GameId, C.GameId);
        EXPECT_EQ(P.Platform, C.Platform);
        EXPECT_EQ(P.SpectatorKey, C.Key);
        EXPECT_EQ(P.PlayerId, C.PlayerId);
    }
}

TEST_F(GameCommandLineTest, ObservedGameTakesTheSpectatedAccountWhenThereIsOne)
{
    const auto Parsed = ParseGameCommandLine(GameCommandLine("spectator 127.0.0.1:5 key 4012345678 EUN1"));
    TGame Anonymous;
    ApplyGameCommandLine(Anonymous, Parsed);
    EXPECT_TRUE(Anonymous.Observer);
    EXPECT_TRUE(Anonymous.Replay);
    EXPECT_EQ(Anonymous.Id, 4012345678);
    {
        const std::lock_guard Guard(Anonymous.DataLock);
        EXPECT_EQ(Anonymous.Server, "EUN1");
        EXPECT_EQ(Anonymous.SpectatorKey, "key");
        EXPECT_FALSE(Anonymous.Account.IsValid());
    }

    // A spectated account replaces the platform from the line with its own server, so "kr" wins
    // over EUN1.
    SetSpectatedAccount(TAccount("Watched One", "kr", 77));
    TGame Watched;
    ApplyGameCommandLine(Watched, Parsed);
    const std::lock_guard Guard(Watched.DataLock);
    EXPECT_EQ(Watched.Account.Name(), "Watched One");
    EXPECT_EQ(Watched.Server, "kr");
}

TEST_F(GameCommandLineTest, PlayedGameIsTheUsersWithThePlayerIdOrWithoutWhenUnreadable)
{
    SetDefaultAccount(TAccount("Quill Tester", "EUW", 0));
    TGame Played;
    // A played game takes the default account's name and server, with the id from the line.
    ApplyGameCommandLine(Played, ParseGameCommandLine(GameCommandLine("185.40.64.69 5137 key 24536781")));
    EXPECT_FALSE(Played.Observer);
    EXPECT_FALSE(Played.Replay);
    {
        const std::lock_guard Guard(Played.DataLock);
        EXPECT_EQ(Played.Account.Name(), "Quill Tester");
        EXPECT_EQ(Played.Account.Id(), 24536781);
        EXPECT_EQ(Played.Server, "EUW");
    }
    // The user's own account is not changed by a game's player id.
    EXPECT_EQ(DefaultAccount().Id(), 0);

    TGame Unreadable;
    // An empty command line still yields a played game of the default account.
    ApplyGameCommandLine(Unreadable, ParseGameCommandLine(""));
    const std::lock_guard Guard(Unreadable.DataLock);
    EXPECT_EQ(Unreadable.Account.Name(), "Quill Tester");
    EXPECT_EQ(Unreadable.Server, "EUW");
}

TEST(AccountsTest, DefaultAccountNotifiesOnChangeOnlyAndSpectatedResetsToEuw)
{
    int Updates = 0;
    // The listener reads DefaultAccount itself, which works only if no lock is held while it runs.
    SetDefaultAccountOnUpdate([&] {
        ++Updates;
        // The listener may read the account: no lock is held while it runs.
        EXPECT_EQ(DefaultAccount().Name(), "Quill Tester");
    });
    SetDefaultAccount(TAccount("Quill Tester", "EUW", 5));
    SetDefaultAccount(TAccount("Quill Tester", "EUW", 5));
    // The second identical set changes nothing, so the listener runs only once.
    EXPECT_EQ(Updates, 1);
    // Removed before the reset below, which would otherwise call the listener and fail its name
    // check.
    SetDefaultAccountOnUpdate(nullptr);
    SetDefaultAccount(TAccount("", "na", 0));

    SetSpectatedAccount(TAccount("Someone", "kr", 3));
    // After a reset the spectated account has no name, server EUW and id 0, whatever was set
    // before.
    ResetSpectatedAccount();
    const TAccount Spectated = SpectatedAccount();
    EXPECT_EQ(Spectated.Name(), "");
    EXPECT_EQ(Spectated.Server, "EUW");
    EXPECT_EQ(Spectated.Id(), 0);
}
