/*
 * Exercises TYAMLFile, a line-based reader and editor for indented "key: value" files addressed by
 * dotted paths. GetProperty matches one path part per level, searching only the lines indented
 * below the matched parent. A value made of "- item" lines comes back as text starting with a
 * newline. Set and Remove write the file at once and change only the lines involved, keeping each
 * line's ending and a byte-order mark. Missing levels are inserted as the first children of the
 * deepest parent found.
 */
#include "Halix/Classes/YAMLFile.h"

#include "TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Halix;
using TestSupport::ReadAll;
using TestSupport::TTempDir;
using TestSupport::WriteAll;

namespace {

// The nested install.globals.region and the top-level region share a name, and region_name starts
// with "region", so lookups must match whole keys at the right level.
const char* const SystemYaml = "install:\n"
                               "  globals:\n"
                               "    locale: \"en_GB\"\n"
                               "    region_name: \"Europe West\"\n"
                               "    region: \"EUW\"\n"
                               "  patchline: live\n"
                               "languages:\n"
                               "- en_GB\n"
                               "- de_DE\n"
                               "region: top\n";

struct TGetCase {
    const char* Name;
    std::string File;
    const char* Path;
    std::string Expected; // "<default>" when not found
};

TEST(YAMLFileTest, GetProperty)
{
    const TGetCase Cases[] = {
        {"nested quoted value", SystemYaml, "install.globals.region", "EUW"},
        {"key that prefixes another", SystemYaml, "install.globals.region_name", "Europe West"},
        {"top level beside a nested key of that name", SystemYaml, "region", "top"},
        {"one level", SystemYaml, "install.patchline", "live"},
        {"block value", SystemYaml, "languages", "\n- en_GB\n- de_DE"},
        {"missing leaf", SystemYaml, "install.globals.missing", "<default>"},
        {"a level is not searched below its parent", SystemYaml, "install.region", "<default>"},
        {"empty path", SystemYaml, "", "<default>"},
        {"windows line ends", "a:\r\n  b: \"x y\"\r\nc: 1\r\n", "a.b", "x y"},
        {"comments are skipped", "# head\na:\n  # note\n  b: 2\n", "a.b", "2"},
        {"a blank line ends a level", "a:\n\n  b: 2\n", "a.b", "<default>"},
        {"tab indentation has no unit", "a:\n\tb: 2\n", "a.b", "<default>"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "a: 1\n",
         "a", "1"},
        {"value with colons", "url: http://x:80/\n", "url", "http://x:80/"},
        {"empty file", "", "a", "<default>"},
    };
    TTempDir Dir;
    for (const auto& C : Cases) {
        const auto File = Dir / "system.yaml";
        WriteAll(File, C.File);
        TYAMLFile Yaml(File.string());
        // Quotes around a value are dropped on read, and colons inside a value stay part of it.
        EXPECT_EQ(Yaml.GetProperty(C.Path, "<default>"), C.Expected) << C.Name;
        // PropertyExists must agree with whether GetProperty fell back to the default.
        EXPECT_EQ(Yaml.PropertyExists(C.Path), C.Expected != "<default>") << C.Name;
    }
}

struct TEditCase {
    const char* Name;
    std::string Before;
    std::function<void(TYAMLFile&)> Edit;
    std::string After;
};

TEST(YAMLFileTest, EditsChangeOnlyTheirLines)
{
    // Set and Remove build callbacks, so each table row carries its own edit.
    auto Set = [](const char* Path, const char* Value) {
        return [=](TYAMLFile& Y) { Y.SetProperty(Path, Value); };
    };
    auto Remove = [](const char* Path) { return [=](TYAMLFile& Y) { Y.RemoveProperty(Path); }; };
    // New lines use the file's indent unit, or two spaces when no line is indented, and a
    // rewritten value loses its quotes, as in "region: NA". Replacing a value also removes the
    // blank and colon-less lines after it, because they count as its continuation.
    const TEditCase Cases[] = {
        {"replace a nested value", SystemYaml, Set("install.globals.region", "NA"),
         "install:\n  globals:\n    locale: \"en_GB\"\n    region_name: \"Europe West\"\n    region: NA\n"
         "  patchline: live\nlanguages:\n- en_GB\n- de_DE\nregion: top\n"},
        {"missing levels go right below the parent", SystemYaml, Set("install.splash.screen.name", "x"),
         "install:\n  splash:\n    screen:\n      name: x\n  globals:\n    locale: \"en_GB\"\n"
         "    region_name: \"Europe West\"\n    region: \"EUW\"\n  patchline: live\nlanguages:\n- en_GB\n- "
         "de_DE\n"
         "region: top\n"},
        {"nothing found goes to the top", "a: 1\n", Set("b.c", "2"), "b:\n  c: 2\na: 1\n"},
        {"a block value is replaced whole", SystemYaml, Set("languages", "none"),
         "install:\n  globals:\n    locale: \"en_GB\"\n    region_name: \"Europe West\"\n    region: "
         "\"EUW\"\n"
         "  patchline: live\nlanguages: none\nregion: top\n"},
        {"windows line ends stay", "a: 1\r\nb:\r\n  c: 2\r\n", Set("b.d", "3"),
         "a: 1\r\nb:\r\n  d: 3\r\n  c: 2\r\n"},
        {"each line keeps its own ending", "a: 1\r\nb: 2\nc: 3", Set("b", "5"), "a: 1\r\nb: 5\nc: 3"},
        {"an unterminated last line gets an ending when a line follows it", "a:", Set("a.b", "1"),
         "a:\n  b: 1\n"},
        {"byte-order mark stays",
         "\xEF\xBB\xBF"
         "region: NA\n",
         Set("region", "EUW"),
         "\xEF\xBB\xBF"
         "region: EUW\n"},
        {"a prefix key is not taken for the key", "region_name: a\nregion: b\n", Set("region", "c"),
         "region_name: a\nregion: c\n"},
        {"a file with no indented line indents new levels by two spaces", "a: 1\n", Set("x.y.z", "v"),
         "x:\n  y:\n    z: v\na: 1\n"},
        {"lines before stay; lines without a colon after the value count as its continuation",
         "# keep\n\na:\n  # note\n  b: 1\n\nc: 3\n", Set("a.b", "2"),
         "# keep\n\na:\n  # note\n  b: 2\nc: 3\n"},
        {"remove takes continuation lines, keeps nested keys", "a:\n  b: 1\n  - item\n  c: 2\nd: 3\n",
         Remove("a.b"), "a:\n  c: 2\nd: 3\n"},
        {"remove of a missing path writes nothing", "a: 1\n", Remove("b"), "a: 1\n"},
    };
    TTempDir Dir;
    for (const auto& C : Cases) {
        const auto File = Dir / "system.yaml";
        WriteAll(File, C.Before);
        TYAMLFile Yaml(File.string());
        C.Edit(Yaml);
        EXPECT_EQ(ReadAll(File), C.After) << C.Name;
    }
}

TEST(YAMLFileTest, SetThenGetRoundTripsOnANewFile)
{
    TTempDir Dir;
    const auto File = Dir / "new.yaml";
    {
        TYAMLFile Yaml(File.string());
        // Indent() is empty while no line is indented, and becomes "  " for the file these writes
        // produce.
        EXPECT_EQ(Yaml.Indent(), "");
        Yaml.SetProperty("install.globals.region", "EUW");
        Yaml.SetProperty("install.globals.locale", "en_GB");
        Yaml.SetProperty("install.globals.region", "NA");
    }
    // locale was set after region but sits above it, because new keys go first under their parent;
    // the second region set replaced its line in place.
    EXPECT_EQ(ReadAll(File), "install:\n  globals:\n    locale: en_GB\n    region: NA\n");
    TYAMLFile Again(File.string());
    EXPECT_EQ(Again.Indent(), "  ");
    EXPECT_EQ(Again.GetProperty("install.globals.region"), "NA");
    EXPECT_EQ(Again.GetProperty("install.globals.locale"), "en_GB");
}

TEST(YAMLFileTest, AFileThatCannotBeSavedKeepsTheChangeInMemory)
{
    TTempDir Dir;
    // The folder "missing" is never created, so Save fails while the in-memory lines keep the
    // change.
    TYAMLFile Yaml((Dir / "missing" / "system.yaml").string());
    Yaml.SetProperty("a.b", "1");
    EXPECT_EQ(Yaml.GetProperty("a.b"), "1");
    EXPECT_FALSE(Yaml.Save());
}

TEST(YAMLFileTest, PathsDeeperThanTheSearchReachAreCreatedFromTheTop)
{
    TTempDir Dir;
    const auto File = Dir / "deep.yaml";
    WriteAll(File, "k0: x\n");
    TYAMLFile Yaml(File.string());
    // Twelve levels: ten attempts never reach the existing first level, so the whole path is
    // written as new lines instead of being hung below a line that is not its parent.
    const char* Deep = "k0.k1.k2.k3.k4.k5.k6.k7.k8.k9.k10.k11";
    Yaml.SetProperty(Deep, "v");
    EXPECT_EQ(Yaml.GetProperty(Deep), "v");
    // The new chain starts at the top, above the original line, so the file now has two k0 keys.
    EXPECT_EQ(Yaml.Contents().front(), "k0:");
    EXPECT_EQ(Yaml.Contents().back(), "k0: x");
}

} // namespace
