#include "Halix/Utils/Localization.h"

#include "Halix/Classes/LogFile.h"
#include "TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace Halix;
using TestSupport::TTempDir;
using TestSupport::WriteAll;

namespace {

// The table is program-wide: every test leaves the English one behind.
struct LocalizationTest : ::testing::Test {
    void TearDown() override { LoadLanguage(0); }
};

bool AnyLineContains(const TLogFile& Log, const std::string& Text)
{
    for (const auto& Line : Log.Lines())
        if (Line.find(Text) != std::string::npos)
            return true;
    return false;
}

TEST_F(LocalizationTest, EnglishTableHoldsTheTextsTheCoreQuotes)
{
    LoadLanguage(0);
    const std::pair<const char*, const char*> Texts[] = {
        {"LocalizedLanguageName", "English"},
        {"Bugreports.CrashOccured", "[AppName] has crashed."},
        {"Bugreports.NoRAM1",
         "Not enough RAM being left to complete an operation has been determined as a likely cause."},
        {"Bugreports.NoRAM2", "If you think this is not the issue, please contact the support."},
        {"Bugreports.CorruptedInstallation1", "It seems like the installation is corrupted."},
        {"Bugreports.CorruptedInstallation2", "Please try re-downloading the installer from [URL]."},
        {"Bugreports.CompatibilityIssues1",
         "Compatibility issues with '[Application]' have been determined as a likely cause."},
        {"Bugreports.CompatibilityIssues2", "If you see this message repeatedly, please consider closing "
                                            "'[Application]' while [AppName] is running."},
        {"General.Games.one", "game"},
        {"General.Games.multiple", "games"},
        {"Games.one", "game"},
        {"Roles.AdCarry", "AD Carry"},
        {"General.Unknown", "Unknown"},
    };
    for (const auto& [Key, Text] : Texts)
        EXPECT_EQ(Translate(Key), Text) << Key;
    EXPECT_NE(Translate("General.CrashMessage").find('?'), std::string::npos);
}

TEST_F(LocalizationTest, MissingKeysAndNonTextsGiveTheDefault)
{
    LoadLanguage(0);
    EXPECT_EQ(Translate("No.Such.Key"), "localization error");
    EXPECT_EQ(Translate("Roles.Nope", "Top"), "Top");
    EXPECT_EQ(Translate("Roles", "object"), "object");
    EXPECT_EQ(Translate("", "empty"), "empty");
    EXPECT_EQ(Translate("Bugreports.CrashOccured.deeper", "d"), "d");
}

TEST_F(LocalizationTest, TranslateCountPicksOneOrMultiple)
{
    LoadLanguage(0);
    EXPECT_EQ(TranslateCount("General.Games", 1), "1 game");
    EXPECT_EQ(TranslateCount("General.Games", 0), "0 games");
    EXPECT_EQ(TranslateCount("General.Games", 2), "2 games");
    EXPECT_EQ(TranslateCount("General.Games", -1), "-1 games");
    EXPECT_EQ(TranslateCount("Nothing", 3), "3 localization error");
}

TEST_F(LocalizationTest, BuiltInLanguagesByIndex)
{
    EXPECT_EQ(LanguageResourceName(0), "lang_eng");
    EXPECT_EQ(LanguageResourceName(1), "lang_ger");
    EXPECT_EQ(LanguageResourceName(12), "lang_por");
    EXPECT_EQ(LanguageResourceName(23), "lang_jap");
    EXPECT_EQ(LanguageResourceName(24), "lang_eng");
    EXPECT_EQ(LanguageResourceName(-1), "lang_eng");

    // A language whose table is not built in falls back to English but keeps its index.
    SetLanguageText(R"({"LocalizedLanguageName": "Other"})");
    LoadLanguage(99);
    EXPECT_EQ(CurrentLanguageIndex(), 99);
    EXPECT_EQ(Translate("LocalizedLanguageName"), "English");
}

TEST_F(LocalizationTest, LanguageFiles)
{
    TTempDir Dir;
    TLogFile Log((Dir.Path() / "").string(), "Test");
    SetProgramLog(&Log);

    // UTF-16 LE with a byte-order mark, a trailing comma and a text outside ASCII.
    std::string Utf16 = "\xFF\xFE";
    for (const char16_t C : std::u16string(
             u"{\"LocalizedLanguageName\": \"Fran\u00E7ais\", \"General\": {\"Unknown\": \"Inconnu\",},}")) {
        Utf16 += static_cast<char>(C & 0xFF);
        Utf16 += static_cast<char>(C >> 8);
    }
    WriteAll(Dir / "fra.json", Utf16);
    LoadLanguage(2);
    LoadLanguageFile((Dir / "fra.json").string());
    EXPECT_EQ(CurrentLanguageIndex(), 0);
    EXPECT_EQ(Translate("LocalizedLanguageName"), "Fran\xC3\xA7"
                                                  "ais");
    EXPECT_EQ(Translate("General.Unknown"), "Inconnu");

    // Not JSON: every text shows its default.
    WriteAll(Dir / "broken.json", "{\"General\": ");
    LoadLanguageFile((Dir / "broken.json").string());
    EXPECT_EQ(Translate("LocalizedLanguageName"), "localization error");
    EXPECT_TRUE(AnyLineContains(Log, "Failed parsing language file ("));

    // Gone: English rather than nothing.
    LoadLanguageFile((Dir / "gone.json").string());
    EXPECT_EQ(Translate("LocalizedLanguageName"), "English");
    EXPECT_TRUE(AnyLineContains(Log, "Failed reading language file ("));
    SetProgramLog(nullptr);
}

TEST_F(LocalizationTest, TranslateAllCallsRegisteredProceduresInOrder)
{
    std::vector<std::string> Calls;
    Halix::TConnection C;
    auto A = RegisterTranslation([&] { Calls.push_back("A"); });
    auto B = RegisterTranslation([&] {
        Calls.push_back("B");
        C.Disconnect(); // a window freed while the language changes
    });
    C = RegisterTranslation([&] { Calls.push_back("C"); });
    auto A2 = RegisterTranslation([&] { Calls.push_back("A2"); });
    TranslateAll();
    EXPECT_EQ(Calls, (std::vector<std::string>{"A", "B", "A2"}));

    Calls.clear();
    A.Disconnect();
    A2.Disconnect();
    TranslateAll();
    EXPECT_EQ(Calls, std::vector<std::string>{"B"});
    B.Disconnect();
    Calls.clear();
    TranslateAll();
    EXPECT_TRUE(Calls.empty());
}

TEST_F(LocalizationTest, ReadersOnOtherThreadsSeeWholeTables)
{
    LoadLanguage(0); // a whole table before the readers start, whatever ran before
    std::atomic<bool> Stop{false};
    std::atomic<int> Bad{0};
    std::vector<std::thread> Readers;
    for (int I = 0; I < 3; ++I)
        Readers.emplace_back([&] {
            while (!Stop) {
                const std::string T = Translate("LocalizedLanguageName");
                if (T != "English" && T != "Other")
                    ++Bad;
            }
        });
    for (int I = 0; I < 200; ++I) {
        if (I % 2)
            LoadLanguage(0);
        else
            SetLanguageText(R"({"LocalizedLanguageName": "Other"})");
    }
    Stop = true;
    for (auto& R : Readers)
        R.join();
    EXPECT_EQ(Bad, 0);
}

TEST(KeyDisplayNameTest, VirtualKeysHaveTheirX11Names)
{
    const std::pair<int32_t, const char*> Keys[] = {
        {226, "less"},       {189, "minus"},      {0x21, "Prior"}, {0x22, "Next"},  {'A', "A"},
        {'7', "7"},          {0x70, "F1"},        {0x74, "F5"},    {0x87, "F24"},   {0x10, "Shift_L"},
        {0xA3, "Control_R"}, {0x6F, "KP_Divide"}, {0x13, "Pause"}, {0x2C, "Print"}, {0x20, "space"},
        {0x01, ""},          {0xFF, ""},          {-5, ""},
    };
    for (const auto& [Key, Name] : Keys)
        EXPECT_EQ(KeyDisplayName(Key), Name) << Key;
}

} // namespace
