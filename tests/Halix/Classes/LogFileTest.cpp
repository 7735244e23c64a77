/*
 * Exercises TLogFile. The constructor creates a logs folder under the given root and names the
 * file after the program name and a start timestamp, but the file appears only with the first
 * line. Each line is kept in memory with a timestamp prefix and appended to the file. After
 * ChangeFileName, or once a failed write can be retried, the whole run goes to the new file, and
 * later lines are appended. SetProgramLog installs one TLogFile behind the free function
 * Halix::Log.
 */
#include "Halix/Classes/LogFile.h"

#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

using namespace Halix;
using TestSupport::ReadAll;
using TestSupport::TTempDir;
using TestSupport::WriteAll;

namespace {

// A line is a 23-character timestamp, with date, time, and milliseconds joined by dashes, followed
// by ':' and three spaces; that is why messages are compared from offset 23.
const std::regex LineFormat(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d-\d{3}:   .*)");

std::string Root(const TTempDir& Dir)
{
    // The empty last component makes the root string end in a path separator.
    return (Dir.Path() / "").string();
}

TEST(LogFileTest, FileNameAndLineFormat)
{
    TTempDir Dir;
    TLogFile Log(Root(Dir), "Quillane2");
    EXPECT_TRUE(std::filesystem::is_directory(Dir / "logs"));
    const std::filesystem::path File = Log.FileName();
    EXPECT_EQ(File.parent_path(), Dir / "logs");
    EXPECT_TRUE(std::regex_match(File.filename().string(),
                                 std::regex(R"(Quillane2-Log \d{4}-\d\d-\d\d \d\d-\d\d-\d\d-\d{3}\.txt)")))
        << File;
    EXPECT_FALSE(std::filesystem::exists(File)) << "nothing is written before the first line";

    Log.Log("Quillane2 version: 2.9.0");
    // CR, LF and CRLF become one space per character, so CRLF gives two, and the message stays on
    // one line.
    Log.Log("first\r\nsecond\nthird\r");
    ASSERT_EQ(Log.Lines().size(), 2u);
    for (const auto& Line : Log.Lines())
        EXPECT_TRUE(std::regex_match(Line, LineFormat)) << Line;
    EXPECT_EQ(Log.Lines()[1].substr(23), ":   first  second third ");
    EXPECT_EQ(ReadAll(File), Log.Lines()[0] + "\n" + Log.Lines()[1] + "\n");
}

TEST(LogFileTest, LinesAreAppendedNotRewritten)
{
    TTempDir Dir;
    TLogFile Log(Root(Dir), "App");
    Log.Log("one");
    // Something else writes to the file (a crash reporter, an editor): it stays.
    std::filesystem::path File = Log.FileName();
    // The file is changed from outside; the next Log appends after the foreign line instead of
    // rewriting the file from memory.
    WriteAll(File, ReadAll(File) + "foreign\n");
    Log.Log("two");
    const auto Lines = Log.Lines();
    EXPECT_EQ(ReadAll(File), Lines[0] + "\nforeign\n" + Lines[1] + "\n");
    // LastLines(n) returns the last n lines, or all of them when fewer exist.
    EXPECT_EQ(Log.LastLines(1), std::vector<std::string>{Lines[1]});
    EXPECT_EQ(Log.LastLines(5), Lines);
}

TEST(LogFileTest, ChangeFileNameWritesTheRunOnceThenAppends)
{
    TTempDir Dir;
    TLogFile Log(Root(Dir), "App");
    Log.Log("one");
    Log.Log("two");
    const std::filesystem::path Old = Log.FileName();
    const auto New = Dir / "moved" / "logs" / "App-Log.txt";
    // The new file's folders are created and it receives every line so far once; the old file
    // keeps only what it already had.
    Log.ChangeFileName(New.string());
    Log.Log("three");
    const auto Lines = Log.Lines();
    EXPECT_EQ(ReadAll(New), Lines[0] + "\n" + Lines[1] + "\n" + Lines[2] + "\n");
    EXPECT_EQ(ReadAll(Old), Lines[0] + "\n" + Lines[1] + "\n");
}

TEST(LogFileTest, AfterAFailedWriteTheFileGetsEveryLineBack)
{
    TTempDir Dir;
    TLogFile Log(Root(Dir), "App");
    Log.Log("one");
    // The new place cannot be written for a while: "blocked" is a file, not a folder.
    WriteAll(Dir / "blocked", "");
    const auto New = Dir / "blocked" / "log.txt";
    Log.ChangeFileName(New.string());
    // The write to the blocked path fails, but the line is still kept in memory.
    Log.Log("two");
    EXPECT_EQ(Log.Lines().size(), 2u);
    std::filesystem::remove(Dir / "blocked");
    std::filesystem::create_directory(Dir / "blocked");
    // Once the folder exists, the retry writes all three lines, and "four" is then appended.
    Log.Log("three");
    const auto Lines = Log.Lines();
    EXPECT_EQ(ReadAll(New), Lines[0] + "\n" + Lines[1] + "\n" + Lines[2] + "\n");
    Log.Log("four");
    EXPECT_EQ(ReadAll(New), Lines[0] + "\n" + Lines[1] + "\n" + Lines[2] + "\n" + Log.Lines()[3] + "\n");
}

TEST(LogFileTest, ConcurrentLoggingKeepsEveryLineWhole)
{
    TTempDir Dir;
    TLogFile Log(Root(Dir), "App");
    constexpr int Threads = 6, PerThread = 60;
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            for (int I = 0; I < PerThread; ++I)
                Log.Log("thread " + std::to_string(T) + " line " + std::to_string(I) + std::string(50, 'x'));
        });
    for (auto& W : Workers)
        W.join();
    const auto Lines = Log.Lines();
    ASSERT_EQ(Lines.size(), size_t{Threads * PerThread});
    std::string Expected;
    for (const auto& L : Lines)
        Expected += L + "\n";
    EXPECT_EQ(ReadAll(Log.FileName()), Expected);
    // The first 23 characters are a fixed-width timestamp, so string order is time order; in file
    // order they must never go backwards.
    for (size_t I = 1; I < Lines.size(); ++I)
        ASSERT_LE(Lines[I - 1].substr(0, 23), Lines[I].substr(0, 23)) << "times run backwards";
}

TEST(LogFileTest, ProgramLogIsANoOpUntilInstalled)
{
    // With no program log installed Halix::Log does nothing, and after SetProgramLog(nullptr) it
    // stops again, so L gets one line.
    Halix::Log("nobody listens");
    TTempDir Dir;
    TLogFile L(Root(Dir), "App");
    SetProgramLog(&L);
    Halix::Log("heard");
    SetProgramLog(nullptr);
    Halix::Log("not heard");
    ASSERT_EQ(L.Lines().size(), 1u);
    EXPECT_EQ(L.Lines()[0].substr(23), ":   heard");
}

} // namespace
