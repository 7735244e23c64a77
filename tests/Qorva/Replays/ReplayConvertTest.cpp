// Reading a replay whole (CheckReplay, behind `verify`) and converting it (ConvertToLRF, behind
// `convert`) on real files: damage is found wherever it is, and a conversion leaves either a
// complete file or nothing.
#include "Qorva/Replays/ReplayConvert.h"

#include "Halix/Utils/General.h"
#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <set>

using namespace Qorva;
using TestSupport::ReadAll;
using TestSupport::TTempDir;
using TestSupport::WriteAll;
namespace fs = std::filesystem;

namespace {

// Opens a replay of whichever format the file is and loads it for reading; a failed load is
// reported through LoadFailed, which callers check instead of catching.
std::unique_ptr<TReplay> Loaded(const fs::path& File)
{
    auto R = CreateReplayForFile(File.string());
    R->Load(TReplayAccess::Read);
    return R;
}

std::string Sample(const std::string& Name)
{
    return ReadAll(TestSupport::FixturePath("replays/" + Name));
}

// A set of names makes comparisons order-free; tests use it to show that no output or temporary
// file was left beside the input.
std::set<std::string> FilesIn(const fs::path& Dir)
{
    std::set<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Dir))
        Names.insert(Entry.path().filename().string());
    return Names;
}

} // namespace

// Every prefix of each format, from 0 bytes up to one short of whole, is written and checked; a
// prefix counts as unnoticed only if it both loads and passes CheckReplay with no findings. The
// whole sample must then pass, so the check cannot simply reject everything.
TEST(ReplayCheck, EveryCutOfEveryFormatIsFound)
{
    // The .replay file is one compressed stream: a cut of the file itself never inflates, so its
    // content is cut and compressed again, as a writer that died would have left it.
    const std::string Content = Halix::DecompressStream(Sample("sample.replay")).value();
    struct TCase {
        const char* Name;
        size_t Size;
        std::function<std::string(size_t)> Cut;
    };
    const std::string Lrf = Sample("sample.lrf"), Rofl = Sample("sample.rofl");
    // The .lrf and .rofl cuts are plain prefixes of the file; the .replay cut recompresses a
    // prefix of the inflated content, because a cut of the compressed file would never inflate at
    // all.
    const TCase Cases[] = {
        {"cut.lrf", Lrf.size(), [&](size_t N) { return Lrf.substr(0, N); }},
        {"cut.rofl", Rofl.size(), [&](size_t N) { return Rofl.substr(0, N); }},
        {"cut.replay", Content.size(),
         [&](size_t N) { return ReplayFixtures::Compress(Content.substr(0, N), true); }},
    };
    TTempDir Dir;
    for (const auto& C : Cases) {
        int Unnoticed = 0;
        for (size_t N = 0; N < C.Size; ++N) {
            WriteAll(Dir / C.Name, C.Cut(N));
            auto R = Loaded(Dir / C.Name);
            if (!R->LoadFailed && CheckReplay(*R).Empty())
                ++Unnoticed;
        }
        EXPECT_EQ(Unnoticed, 0) << C.Name << ": cuts that verify as whole";
        WriteAll(Dir / C.Name, C.Cut(C.Size));
        auto R = Loaded(Dir / C.Name);
        EXPECT_TRUE(!R->LoadFailed && CheckReplay(*R).Empty()) << C.Name << " uncut";
    }
}

TEST(ReplayConvert, ADamagedReplayIsRefusedUnlessSalvaged)
{
    TTempDir Dir;
    // The end of the sample: its screenshot and the last chunk's record are gone.
    const std::string Lrf = Sample("sample.lrf");
    WriteAll(Dir / "cut.lrf", Lrf.substr(0, Lrf.size() - 40));
    auto In = Loaded(Dir / "cut.lrf");
    ASSERT_FALSE(In->LoadFailed) << In->LoadError();
    const auto Out = (Dir / "out.lrf").string();

    // Without options a damaged input is refused: the result names the damage and no output or
    // temporary file is written.
    const TConvertResult Refused = ConvertToLRF(*In, Out);
    EXPECT_EQ(Refused.Status, TConvertResult::TStatus::Damaged);
    EXPECT_NE(Refused.Damage.Describe().find("cut off"), std::string::npos) << Refused.Damage.Describe();
    EXPECT_EQ(FilesIn(Dir.Path()), std::set<std::string>{"cut.lrf"});

    TConvertOptions Salvage;
    Salvage.Salvage = true;
    // With Salvage the readable part is written: six chunks and two key frames, the missing
    // screenshot 0 and one note recorded as damage.
    const TConvertResult Saved = ConvertToLRF(*In, Out, Salvage);
    ASSERT_EQ(Saved.Status, TConvertResult::TStatus::Written) << Saved.Error;
    EXPECT_EQ(Saved.Chunks, 6);
    EXPECT_EQ(Saved.KeyFrames, 2);
    EXPECT_EQ(Saved.Damage.Screenshots, std::vector<int32_t>{0});
    EXPECT_EQ(Saved.Damage.Notes.size(), 1u);
    EXPECT_EQ(FilesIn(Dir.Path()), (std::set<std::string>{"cut.lrf", "out.lrf"}));
    // The salvaged output reads back as undamaged and ends at chunk 6, since chunk 7 was the one
    // cut off.
    auto Written = Loaded(Out);
    EXPECT_TRUE(Written->Damage().empty());
    EXPECT_TRUE(CheckReplay(*Written).Empty());
    EXPECT_EQ(Written->GetChunk(6), "chunk-6");
    EXPECT_FALSE(Written->ContainsChunk(7));
}

TEST(ReplayConvert, AChunkThatCannotBeReadIsNamed)
{
    // A publisher replay whose last chunk lies partly past the end of the file.
    const std::string Rofl = Sample("sample.rofl");
    TTempDir Dir;
    WriteAll(Dir / "cut.rofl", Rofl.substr(0, Rofl.size() - 3));
    auto In = Loaded(Dir / "cut.rofl");
    ASSERT_FALSE(In->LoadFailed) << In->LoadError();
    const TConvertResult R = ConvertToLRF(*In, (Dir / "out.lrf").string());
    EXPECT_EQ(R.Status, TConvertResult::TStatus::Damaged);
    EXPECT_EQ(R.Damage.Chunks, std::vector<int32_t>{7});
    // Only the first 25 characters are compared, up to the opening of the parenthesised reason
    // after "cannot be read".
    EXPECT_EQ(R.Damage.Describe().substr(0, 25), "chunk 7 cannot be read (B");
    EXPECT_EQ(FilesIn(Dir.Path()), std::set<std::string>{"cut.rofl"});
}

TEST(ReplayConvert, AStoppedConversionLeavesNothingBehind)
{
    TTempDir Dir;
    WriteAll(Dir / "in.rofl", Sample("sample.rofl"));
    auto In = Loaded(Dir / "in.rofl");
    int Asked = 0;
    std::vector<int64_t> Progress;
    TConvertOptions Options;
    // Stop answers true from its fifth call on, so exactly four of the nine progress steps are
    // reported before the conversion stops as Interrupted.
    Options.Stop = [&] { return ++Asked > 4; };
    Options.Progress = [&](int64_t Done, int64_t Total) {
        Progress.push_back(Done);
        EXPECT_EQ(Total, 9);
    };
    const TConvertResult R = ConvertToLRF(*In, (Dir / "out.lrf").string(), Options);
    EXPECT_EQ(R.Status, TConvertResult::TStatus::Interrupted);
    EXPECT_EQ(Progress, (std::vector<int64_t>{1, 2, 3, 4}));
    // An interrupted conversion leaves only the input behind: no output and no temporary.
    EXPECT_EQ(FilesIn(Dir.Path()), std::set<std::string>{"in.rofl"});
}

TEST(ReplayConvert, TheTargetIsNeverReplacedAndKilledConversionsAreCleanedUp)
{
    TTempDir Dir;
    WriteAll(Dir / "in.replay", Sample("sample.replay"));
    auto In = Loaded(Dir / "in.replay");
    const auto Out = (Dir / "out.lrf").string();
    // An existing target is refused with Failed and its content is left untouched.
    WriteAll(Out, "someone else's");
    const TConvertResult Exists = ConvertToLRF(*In, Out);
    EXPECT_EQ(Exists.Status, TConvertResult::TStatus::Failed);
    EXPECT_NE(Exists.Error.find("exists already"), std::string::npos);
    EXPECT_EQ(ReadAll(Out), "someone else's");

    // What a conversion killed outright leaves: its temporary and the temporary's own.
    fs::remove(Out);
    // Leftovers named after the target, a temporary and a temporary of that temporary, must be
    // removed by the next successful conversion, so the directory ends with only the input and the
    // output.
    WriteAll(Out + ".tmp42-0", "partial");
    WriteAll(Out + ".tmp42-0.tmp42-3", "partial rewrite");
    const TConvertResult Done = ConvertToLRF(*In, Out);
    ASSERT_EQ(Done.Status, TConvertResult::TStatus::Written) << Done.Error;
    EXPECT_EQ(FilesIn(Dir.Path()), (std::set<std::string>{"in.replay", "out.lrf"}));
    EXPECT_EQ(Loaded(Out)->ChunkIds(), In->ChunkIds());
}
