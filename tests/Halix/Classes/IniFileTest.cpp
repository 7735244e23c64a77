/*
 * Exercises TIniFile against real files in a fresh temporary folder per test. It covers reads with
 * defaults, case-insensitive lookup, and writes that change only their own lines. It also covers
 * typed values, refused names, deletion, encodings, noticing outside changes, delimited lists, bit
 * sets, clean-up of stale temporary files, and concurrent writers. ReadAll and WriteAll move whole
 * files as byte strings, so each expectation compares the exact file contents, line ends and
 * byte-order marks included. The settings.ini path does not exist until a test writes it.
 */
#include "Halix/Classes/IniFile.h"

#include "TestSupport.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace Halix;
using TestSupport::ReadAll;
using TestSupport::TTempDir;
using TestSupport::WriteAll;

namespace {

// Dir is declared before File, so it is constructed first; File's initializer needs Dir's path.
struct TIniFixture : ::testing::Test {
    TTempDir Dir;
    std::string File = (Dir / "settings.ini").string();
};

using IniFileTest = TIniFixture;

// Reading never creates the file: missing keys give the caller's default, and the file appears
// only on the first write, as a bare header and key with LF endings.
TEST_F(IniFileTest, NoFileGivesDefaultsAndTheFirstWriteCreatesIt)
{
    TIniFile Ini(File);
    EXPECT_EQ(Ini.ReadString("General", "Language", "x"), "x");
    EXPECT_EQ(Ini.ReadInteger("General", "Language", 7), 7);
    EXPECT_FALSE(Ini.SectionExists("General"));
    EXPECT_FALSE(std::filesystem::exists(File));

    ASSERT_TRUE(Ini.WriteInteger("General", "Language", 3));
    EXPECT_EQ(ReadAll(File), "[General]\nLanguage=3\n");
    // Lookup ignores case, so "general"/"LANGUAGE" finds the key written as "General"/"Language".
    EXPECT_EQ(Ini.ReadInteger("general", "LANGUAGE", 0), 3);
}

// The expectations here fix which hand-written oddities the reader accepts and which it skips.
TEST_F(IniFileTest, ProfileRulesOnAHandWrittenFile)
{
    // Windows line ends, a byte-order mark, comments, garbage, a key before any section,
    // padding around names and values, duplicate sections and keys.
    const std::string Original = "\xEF\xBB\xBF"
                                 "orphan=1\r\n"
                                 "; comment\r\n"
                                 "[ General ]\r\n"
                                 "  Language =  4  \r\n"
                                 "garbage line without equals\r\n"
                                 "language=9\r\n"
                                 "Empty=\r\n"
                                 "=novalue\r\n"
                                 "\r\n"
                                 "[Replays]\r\n"
                                 "Enabled=1\r\n"
                                 "[general]\r\n"
                                 "Height=5";
    WriteAll(File, Original);
    TIniFile Ini(File);
    // Names and values are trimmed, and of the two keys equal to "language" ignoring case, the
    // first one (4) wins over the later 9.
    EXPECT_EQ(Ini.ReadString("GENERAL", "language", ""), "4");
    EXPECT_EQ(Ini.ReadString("General", "Empty", "d"), "");
    EXPECT_TRUE(Ini.ValueExists("General", "Empty"));
    // orphan comes before any section header, so it belongs to no section.
    EXPECT_FALSE(Ini.ValueExists("General", "orphan"));
    // The later [general] block repeats [ General ] in another case; its Height is not seen, so
    // only the first block of a repeated section is read.
    EXPECT_EQ(Ini.ReadString("General", "Height", "first section wins"), "first section wins");
    // Keys come in file order with their own spelling, and duplicates are listed separately; the
    // line without '=' and the "=novalue" line with an empty name are left out.
    EXPECT_EQ(Ini.ReadSection("General"), (std::vector<std::string>{"Language", "language", "Empty"}));
    // Each section is listed once, trimmed and spelled as first written; [general] adds no third
    // entry.
    EXPECT_EQ(Ini.ReadSections(), (std::vector<std::string>{"General", "Replays"}));
    EXPECT_EQ(Ini.ReadSectionValues("Replays"), std::vector<std::string>{"Enabled=1"});

    // A write changes its own line only; everything else stays byte for byte.
    ASSERT_TRUE(Ini.WriteBool("replays", "ENABLED", false));
    // The expected text is the original with one value changed, so the byte-order mark, CRLF ends
    // and unterminated last line must all survive the write; 9 is the length of "Enabled=1".
    std::string Expected = Original;
    Expected.replace(Expected.find("Enabled=1"), 9, "Enabled=0");
    EXPECT_EQ(ReadAll(File), Expected);

    // A new key goes below the section's last key, in the file's line-end style; a new section
    // at the end, terminating the unterminated last line.
    ASSERT_TRUE(Ini.WriteString("Replays", "Deleted", "a"));
    ASSERT_TRUE(Ini.WriteString("Volume", "MasterVolume", "50"));
    // 11 is the length of "Enabled=0\r\n", so the new key lands right after it, before the
    // [general] header, and takes CRLF like the rest of the file.
    Expected.replace(Expected.find("Enabled=0\r\n") + 11, 0, "Deleted=a\r\n");
    // The original ended in "Height=5" with no line end, so the writer first adds CRLF, then the
    // new section.
    Expected += "\r\n[Volume]\r\nMasterVolume=50\r\n";
    EXPECT_EQ(ReadAll(File), Expected);
}

TEST_F(IniFileTest, TypedValuesReadBackWhatWasWritten)
{
    TIniFile Ini(File);
    // The fields are year, month, day, hour, minute, second and millisecond, as the stored text
    // below shows; the 120 ms must survive the round trip.
    const TDateTime When = EncodeDateTime({2018, 5, 1, 14, 3, 59, 120});
    ASSERT_TRUE(Ini.WriteDateTime("ItemSets", "LastUpdate", When));
    ASSERT_TRUE(Ini.WriteDate("GameFilter", "MinDate", When));
    // -4000000000 lies outside 32-bit range, so this checks that the Int64 path keeps the full
    // value.
    ASSERT_TRUE(Ini.WriteInt64("General", "LocalGameIdDif", -4000000000LL));
    ASSERT_TRUE(Ini.WriteFloat("Overlay", "Transparency", 0.1));
    ASSERT_TRUE(Ini.WriteBool("General", "WizardShown", true));

    EXPECT_EQ(Ini.ReadString("ItemSets", "LastUpdate", ""), "2018-05-01 14:03:59.120");
    EXPECT_EQ(Ini.ReadDateTime("ItemSets", "LastUpdate", {}), When);
    // ReadDate keeps only the date part, hence the comparison with DateOf(When) rather than When.
    EXPECT_EQ(Ini.ReadDate("GameFilter", "MinDate", {}), DateOf(When));
    EXPECT_EQ(Ini.ReadInt64("General", "LocalGameIdDif", 0), -4000000000LL);
    // Exact equality with 0.1 needs the double written with enough digits to parse back to the
    // same value.
    EXPECT_EQ(Ini.ReadFloat("Overlay", "Transparency", 0), 0.1);
    EXPECT_EQ(Ini.ReadString("General", "WizardShown", ""), "1");
    EXPECT_TRUE(Ini.ReadBool("General", "WizardShown", false));
}

// Each reader accepts only a value it can parse whole; anything else yields the default passed in.
TEST_F(IniFileTest, MalformedValuesGiveTheDefault)
{
    WriteAll(File,
             "[S]\nInt=12abc\nBig=99999999999\nBool=yes\nBool2=2\nFloat=1,5\nBadFloat=nan\nDate=yesterday\n");
    TIniFile Ini(File);
    // "12abc" has trailing text, and 99999999999 does not fit in 32 bits, so ReadInteger returns
    // -1 while ReadInt64 accepts the same text.
    EXPECT_EQ(Ini.ReadInteger("S", "Int", -1), -1);
    EXPECT_EQ(Ini.ReadInteger("S", "Big", -1), -1);
    EXPECT_EQ(Ini.ReadInt64("S", "Big", -1), 99999999999LL);
    // "yes" is not a boolean form here, so ReadBool returns whichever default it gets; "2" reads
    // as true even against a false default.
    EXPECT_TRUE(Ini.ReadBool("S", "Bool", true));
    EXPECT_FALSE(Ini.ReadBool("S", "Bool", false));
    EXPECT_TRUE(Ini.ReadBool("S", "Bool2", false));
    // A comma is accepted as the decimal separator, giving 1.5, while "nan" falls back to the
    // default 2.
    EXPECT_EQ(Ini.ReadFloat("S", "Float", 0), 1.5);
    EXPECT_EQ(Ini.ReadFloat("S", "BadFloat", 2), 2);
    EXPECT_EQ(Ini.ReadDateTime("S", "Date", TDateTime{42}), TDateTime{42});
}

// Section names with ']', key names with '=' or a line break, an empty section and a blank key are
// refused with false. Values are accepted, but each CR and LF becomes a space, CRLF giving two.
// The injected text therefore stays inside one value, and no [Evil] section appears.
TEST_F(IniFileTest, NamesAndValuesThatCouldAddLinesAreRefused)
{
    TIniFile Ini(File);
    EXPECT_FALSE(Ini.WriteString("Bad]Section", "Key", "v"));
    EXPECT_FALSE(Ini.WriteString("S", "Key=Other", "v"));
    EXPECT_FALSE(Ini.WriteString("S", "Key\nOther", "v"));
    EXPECT_FALSE(Ini.WriteString("", "Key", "v"));
    EXPECT_FALSE(Ini.WriteString("S", " ", "v"));
    ASSERT_TRUE(Ini.WriteString("S", "Name", "a\r\n[Evil]\nInjected=1"));
    EXPECT_EQ(Ini.ReadString("S", "Name", ""), "a  [Evil] Injected=1");
    EXPECT_FALSE(Ini.SectionExists("Evil"));
}

TEST_F(IniFileTest, DeleteKeyAndEraseSection)
{
    // [A] holds x and X, which differ only in case, plus a comment line; a later [a] block repeats
    // the section.
    WriteAll(File, "[A]\nx=1\n; about y\ny=2\nX=3\n[B]\nz=1\n[a]\nw=1\n");
    TIniFile Ini(File);
    // One DeleteKey removes both x=1 and X=3, since keys match ignoring case, and the comment
    // above y stays.
    ASSERT_TRUE(Ini.DeleteKey("a", "X"));
    EXPECT_EQ(ReadAll(File), "[A]\n; about y\ny=2\n[B]\nz=1\n[a]\nw=1\n");
    EXPECT_FALSE(Ini.ValueExists("A", "x"));
    // Deleting a key that is not there still reports success.
    ASSERT_TRUE(Ini.DeleteKey("A", "missing"));
    // EraseSection removes the [A] block and the later [a] block alike, leaving only [B].
    ASSERT_TRUE(Ini.EraseSection("A"));
    EXPECT_EQ(ReadAll(File), "[B]\nz=1\n");
}

// "file" is a regular file, so no path through it can be written: writes return false and reads
// give defaults. A missing parent folder ("gone") also makes writes fail, so the store does not
// create folders.
TEST_F(IniFileTest, AFolderThatCannotBeWrittenMakesWritesFail)
{
    WriteAll(Dir / "file", "not a folder");
    TIniFile Ini((Dir / "file" / "settings.ini").string());
    EXPECT_FALSE(Ini.WriteString("S", "K", "v"));
    EXPECT_EQ(Ini.ReadString("S", "K", "d"), "d");

    TIniFile Missing((Dir / "gone" / "settings.ini").string());
    EXPECT_FALSE(Missing.WriteBool("S", "K", true));
}

// A UTF-16 LE file with its byte-order mark reads as UTF-8 text and stays UTF-16, mark first,
// after a write. A single-byte file whose value is not valid UTF-8 is decoded as Windows-1252 into
// the same UTF-8.
TEST_F(IniFileTest, Utf16FilesStayUtf16AndOldCodePageValuesReadAsUtf8)
{
    // "[S]\r\nName=Zoé\r\n" in UTF-16 LE with its byte-order mark.
    std::string Utf16 = "\xFF\xFE";
    // Each UTF-16 code unit is emitted low byte first, giving little-endian order after the FF FE
    // mark.
    for (const char16_t C : std::u16string(u"[S]\r\nName=Zo\u00E9\r\n")) {
        Utf16 += static_cast<char>(C & 0xFF);
        Utf16 += static_cast<char>(C >> 8);
    }
    WriteAll(File, Utf16);
    TIniFile Ini(File);
    EXPECT_EQ(Ini.ReadString("S", "Name", ""), "Zo\xC3\xA9");
    ASSERT_TRUE(Ini.WriteString("S", "Name", "Zo\xC3\xA9!"));
    const std::string After = ReadAll(File);
    ASSERT_GE(After.size(), 2u);
    EXPECT_EQ(After.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(Ini.ReadString("S", "Name", ""), "Zo\xC3\xA9!");

    WriteAll(File, "[S]\nName=Zo\xE9\n"); // Windows-1252
    // The same TIniFile notices the file was replaced and decodes the single-byte value to the
    // same UTF-8 as the UTF-16 file gave.
    EXPECT_EQ(Ini.ReadString("S", "Name", ""), "Zo\xC3\xA9");
    // Text that merely starts like a byte-order mark is a value, not an encoding.
    ASSERT_TRUE(Ini.WriteString("S", "Odd", "\xEF\xBB\xBFx"));
    EXPECT_EQ(Ini.ReadString("S", "Odd", ""), "\xEF\xBB\xBFx");
}

// Each read rechecks the file, and all of these are noticed: a same-size rename-over (new inode),
// a same-size rewrite in place, and a deletion. A deletion brings back the default.
TEST_F(IniFileTest, ReadsSeeChangesMadeBehindTheStoresBack)
{
    TIniFile Ini(File);
    ASSERT_TRUE(Ini.WriteString("S", "K", "1"));
    EXPECT_EQ(Ini.ReadString("S", "K", ""), "1");
    // Same size, replaced by another program: a new inode.
    WriteAll(Dir / "other", "[S]\nK=2\n");
    std::filesystem::rename(Dir / "other", File);
    EXPECT_EQ(Ini.ReadString("S", "K", ""), "2");
    // Rewritten in place with the same size.
    WriteAll(File, "[S]\nK=3\n");
    EXPECT_EQ(Ini.ReadString("S", "K", ""), "3");
    std::filesystem::remove(File);
    EXPECT_EQ(Ini.ReadString("S", "K", "gone"), "gone");

    // Two stores on one file (start-up and a test harness, say) see each other's writes.
    TIniFile Other(File);
    ASSERT_TRUE(Other.WriteString("S", "K", "4"));
    EXPECT_EQ(Ini.ReadString("S", "K", ""), "4");
}

// One round-trip row: JoinDelimited(Items) must give exactly Stored, and SplitDelimited(Stored)
// must give Items back.
struct TListCase {
    std::vector<std::string> Items;
    char Delimiter;
    std::string Stored;
};

TEST(IniFileDelimitedTest, QuotingRoundTrips)
{
    // An item is quoted when it contains the delimiter or a quote, or when it is the only item and
    // empty. The last rule tells one empty item apart from an empty list. Quotes inside a quoted
    // item are doubled, and with '|' as delimiter a comma is plain text.
    const TListCase Cases[] = {
        {{}, ',', ""},
        {{""}, ',', "\"\""},
        {{"a", "b c", "d"}, ',', "a,b c,d"},
        {{"a,b", "c"}, ',', "\"a,b\",c"},
        {{"say \"hi\""}, ',', "\"say \"\"hi\"\"\""},
        {{"a", ""}, ',', "a,"},
        {{"", "a"}, ',', ",a"},
        {{"C:\\a,b\\x.lrf", "y"}, '|', "C:\\a,b\\x.lrf|y"},
        {{"a|b", "c"}, '|', "\"a|b\"|c"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(TIniFile::JoinDelimited(C.Items, C.Delimiter), C.Stored);
        EXPECT_EQ(TIniFile::SplitDelimited(C.Stored, C.Delimiter), C.Items) << C.Stored;
    }
    // Hand-edited oddities: spaces do not split, text after a closing quote stays with its item,
    // an unclosed quote runs to the end.
    EXPECT_EQ(TIniFile::SplitDelimited(" a , b ", ','), (std::vector<std::string>{" a ", " b "}));
    EXPECT_EQ(TIniFile::SplitDelimited("\"a\"b,c", ','), (std::vector<std::string>{"ab", "c"}));
    EXPECT_EQ(TIniFile::SplitDelimited("\"a,b", ','), std::vector<std::string>{"a,b"});
}

// Add appends without checking for duplicates and quotes items holding the delimiter. Contained
// compares whole items ignoring case, so "a" does not match "a,b". Remove also ignores case and
// drops every equal item, so both copies of the repeated name go.
TEST_F(IniFileTest, DelimitedSettingsAddRemoveAndContain)
{
    TIniFile Ini(File);
    Ini.AddToDelimitedSetting("Streams", "Unfavorited", "Faker");
    Ini.AddToDelimitedSetting("Streams", "Unfavorited", "Doublelift");
    Ini.AddToDelimitedSetting("Streams", "Unfavorited", "Faker");
    Ini.AddToDelimitedSetting("Streams", "Unfavorited", "a,b");
    EXPECT_EQ(Ini.ReadString("Streams", "Unfavorited", ""), "Faker,Doublelift,Faker,\"a,b\"");
    EXPECT_TRUE(Ini.ContainedInDelimitedSetting("Streams", "Unfavorited", "FAKER"));
    EXPECT_TRUE(Ini.ContainedInDelimitedSetting("Streams", "Unfavorited", "A,B"));
    EXPECT_FALSE(Ini.ContainedInDelimitedSetting("Streams", "Unfavorited", "a"));

    Ini.RemoveFromDelimitedSetting("Streams", "Unfavorited", "faker");
    EXPECT_EQ(Ini.ReadDelimited("Streams", "Unfavorited"), (std::vector<std::string>{"Doublelift", "a,b"}));
    Ini.RemoveFromDelimitedSetting("Streams", "Unfavorited", "Doublelift");
    Ini.RemoveFromDelimitedSetting("Streams", "Unfavorited", "a,b");
    EXPECT_TRUE(Ini.ReadDelimited("Streams", "Unfavorited").empty());

    // With '|' as delimiter, the comma inside the path needs no quotes.
    Ini.AddToDelimitedSetting("General", "DeleteFiles", "C:\\x,y.lrf", '|');
    Ini.AddToDelimitedSetting("General", "DeleteFiles", "D:\\z.lrf", '|');
    EXPECT_EQ(Ini.ReadString("General", "DeleteFiles", ""), "C:\\x,y.lrf|D:\\z.lrf");
}

TEST_F(IniFileTest, DelimitedItemsKeepTheirBlanksAndLineBreaksHaveOneForm)
{
    // Added is what the caller passes in; ReadBack is what reading returns, the same text but with
    // each CR and LF turned into a space.
    struct TCase {
        std::string Added; // as given to Add, Contained and Remove
        std::string ReadBack;
    };
    const TCase Cases[] = {
        {" leading", " leading"},
        {"trailing ", "trailing "},
        {"\tboth\t", "\tboth\t"},
        {"  ", "  "},
        {"inner  spaces", "inner  spaces"},
        {"two\nlines", "two lines"},
        {"windows\r\nline", "windows  line"},
        {"old mac\rline", "old mac line"},
        {" \"quoted\", padded ", " \"quoted\", padded "},
    };
    // A fresh TIniFile and an erased section give each case an empty list to start from.
    for (const auto& C : Cases) {
        TIniFile Ini(File);
        Ini.EraseSection("Streams");
        // Alone, first and last in the list: the ends of the value are trimmed by the file.
        Ini.AddToDelimitedSetting("Streams", "Unfavorited", C.Added);
        Ini.AddToDelimitedSetting("Streams", "Unfavorited", "middle");
        Ini.AddToDelimitedSetting("Streams", "Unfavorited", C.Added);
        // A separate TIniFile reads the file, so the result comes from the stored text. The file
        // trims the value's ends, so the first and last items keep their outer blanks only because
        // Add protects them.
        EXPECT_EQ(TIniFile(File).ReadDelimited("Streams", "Unfavorited"),
                  (std::vector<std::string>{C.ReadBack, "middle", C.ReadBack}))
            << ReadAll(File);
        // Contained matches both the given form and the form with line breaks made spaces, so both
        // count as the same item.
        EXPECT_TRUE(Ini.ContainedInDelimitedSetting("Streams", "Unfavorited", C.Added)) << C.ReadBack;
        EXPECT_TRUE(Ini.ContainedInDelimitedSetting("Streams", "Unfavorited", C.ReadBack)) << C.ReadBack;
        Ini.RemoveFromDelimitedSetting("Streams", "Unfavorited", C.Added);
        EXPECT_EQ(Ini.ReadDelimited("Streams", "Unfavorited"), std::vector<std::string>{"middle"})
            << C.ReadBack;

        // WriteDelimited with one item must protect it as Add does, including a blank-only item.
        ASSERT_TRUE(Ini.WriteDelimited("Streams", "Written", {C.Added}));
        EXPECT_TRUE(Ini.ContainedInDelimitedSetting("Streams", "Written", C.Added)) << C.ReadBack;
        EXPECT_EQ(Ini.ReadDelimited("Streams", "Written"), std::vector<std::string>{C.ReadBack});
    }
}

TEST_F(IniFileTest, OpeningRemovesTemporaryFilesOfInterruptedWritesOnly)
{
    // A writer that was killed: its pid is gone.
    const pid_t Dead = TestSupport::Spawn({"/bin/true"}, {});
    ASSERT_GT(Dead, 0);
    ASSERT_EQ(TestSupport::WaitExit(Dead, std::chrono::seconds(5)), 0);
    const std::string DeadPid = std::to_string(Dead);
    const std::string Stale[] = {"settings.ini.tmp" + DeadPid + "-0", "settings.ini.tmp" + DeadPid + "-17"};
    // Other names, a live writer (pid 1) and our own process (a write in progress) stay.
    const std::string Kept[] = {"settings.ini.tmp1-0",
                                "settings.ini.tmp" + std::to_string(::getpid()) + "-3",
                                "settings.ini.tmp" + DeadPid,
                                "settings.ini.tmp" + DeadPid + "-",
                                "settings.ini.tmp" + DeadPid + "-1.bak",
                                "settings.ini.tmpx-1",
                                "other.ini.tmp" + DeadPid + "-0",
                                "settings.ini.old"};
    for (const auto& Name : Stale)
        WriteAll(Dir / Name, "[General]\nHalf");
    for (const auto& Name : Kept)
        WriteAll(Dir / Name, "keep");
    // The clean-up happens in the constructor; no read or write is made.
    TIniFile Ini(File);
    for (const auto& Name : Stale)
        EXPECT_FALSE(std::filesystem::exists(Dir / Name)) << Name;
    for (const auto& Name : Kept)
        EXPECT_TRUE(std::filesystem::exists(Dir / Name)) << Name;
}

// ReadBits sets each bit from the '0' or '1' at the same position of the stored text, or of the
// default text when nothing is stored.
TEST_F(IniFileTest, BitSets)
{
    TIniFile Ini(File);
    std::vector<bool> Bits(12, true);
    Ini.WriteString("Overlay", "Columns", "101");
    // Only three characters are stored, and bits 3 to 11 are still true afterwards.
    Ini.ReadBits("Overlay", "Columns", "111111111111", Bits);
    EXPECT_EQ(Bits,
              (std::vector<bool>{true, false, true, true, true, true, true, true, true, true, true, true}));

    std::vector<bool> Short(2, false);
    // Nothing is stored, so the default "0110" is used, cut to the vector's two bits.
    Ini.ReadBits("Overlay", "Missing", "0110", Short); // characters beyond the set are ignored
    EXPECT_EQ(Short, (std::vector<bool>{false, true}));

    // WriteBits stores one '0' or '1' per element, in order.
    ASSERT_TRUE(Ini.WriteBits("Overlay", "Columns", {false, true, true, false}));
    EXPECT_EQ(Ini.ReadString("Overlay", "Columns", ""), "0110");
}

// Four threads share one TIniFile. Each writes its own eight keys and appends to one shared list,
// so concurrent read-modify-write cycles must not lose each other's changes.
TEST_F(IniFileTest, ConcurrentWritersLoseNoWrite)
{
    TIniFile Ini(File);
    constexpr int Threads = 4, PerThread = 8;
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            for (int I = 0; I < PerThread; ++I) {
                EXPECT_TRUE(Ini.WriteInteger("T" + std::to_string(T), "K" + std::to_string(I), I));
                Ini.AddToDelimitedSetting("Shared", "List", std::to_string(T * 100 + I));
                (void)Ini.ReadString("Shared", "List", "");
            }
        });
    for (auto& W : Workers)
        W.join();

    TIniFile Fresh(File);
    for (int T = 0; T < Threads; ++T)
        for (int I = 0; I < PerThread; ++I)
            ASSERT_EQ(Fresh.ReadInteger("T" + std::to_string(T), "K" + std::to_string(I), -1), I);
    // 4 * 8 = 32 appends; a lost append would leave the list shorter.
    EXPECT_EQ(Fresh.ReadDelimited("Shared", "List").size(), size_t{Threads * PerThread});
    // Only settings.ini may remain, so no temporary file from any write is left in the folder.
    for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
        EXPECT_EQ(Entry.path().filename(), "settings.ini") << "temporary file left behind";
}

} // namespace
