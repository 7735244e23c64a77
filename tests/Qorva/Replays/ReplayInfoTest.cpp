// The JSON `info --json` prints: always valid, bounded, and null where a failed load could not
// tell.
#include "Qorva/Replays/ReplayInfo.h"

#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using ReplayFixtures::BuildLrf;
using ReplayFixtures::LrfRecord;
using namespace Qorva;
using Halix::TJson;
using TestSupport::TTempDir;
using TestSupport::WriteAll;

namespace {

std::string StreamMeta(size_t RecordsSize)
{
    return TJson(
               {{"matchID", 7},
                {"encryptionKey", "k"},
                {"dataIndex", {{{"Key", "stream"}, {"Value", {{"offset", 0}, {"size", 9 + RecordsSize}}}}}}})
        .dump();
}

// What the command prints for File, parsed back.
TJson InfoOf(const std::string& File, std::string* Text = nullptr)
{
    auto R = CreateReplayForFile(File);
    R->Load(TReplayAccess::Read);
    const std::string Printed = ReplayInfoText(ReplayInfo(*R));
    if (Text)
        *Text = Printed;
    auto Doc = Halix::JsonParse(Printed);
    EXPECT_TRUE(Doc.has_value()) << Printed.substr(0, 300);
    return Doc ? *Doc : TJson();
}

const std::string Version = "GET /observer-mode/rest/consumer/version";
const std::string Chunk4 = "GET /observer-mode/rest/consumer/getGameDataChunk/EUW1/7/4/token";

} // namespace

TEST(ReplayInfo, EveryFormatGivesTheSameShape)
{
    for (const char* Name : {"sample.lrf", "sample.rofl", "sample.replay"}) {
        const TJson J = InfoOf(TestSupport::FixturePath(std::string("replays/") + Name).string());
        EXPECT_EQ(J["infoVersion"], ReplayInfoVersion) << Name;
        EXPECT_EQ(J["loadFailed"], false) << Name;
        EXPECT_TRUE(J["error"].is_null()) << Name;
        EXPECT_EQ(J["damage"], TJson::array()) << Name;
        EXPECT_TRUE(J["gameId"].is_number()) << Name;
        EXPECT_FALSE(J["chunks"].empty()) << Name;
        EXPECT_TRUE(J["metadata"].is_object()) << Name;
    }
}

TEST(ReplayInfo, WhatAFailedLoadCouldNotTellIsNull)
{
    TTempDir Dir;
    // Fails before the identity: everything from the file is unknown.
    WriteAll(Dir / "junk.rofl", "definitely not a replay");
    TJson J = InfoOf((Dir / "junk.rofl").string());
    EXPECT_EQ(J["loadFailed"], true);
    EXPECT_TRUE(J["error"].is_string());
    EXPECT_EQ(J["format"], "rofl");
    for (const char* Key :
         {"gameId", "region", "platform", "clientVersion", "observerVersion", "endStartupChunkId", "chunks",
          "keyFrames", "screenshots", "complete", "firstAvailableChunkId", "metadata"})
        EXPECT_TRUE(J[Key].is_null()) << Key << " = " << J[Key].dump();

    // Fails in the records, after the identity: that much is known, the index is not.
    std::string Bad = LrfRecord(Chunk4, "body");
    Bad[Bad.size() - 1] = 'X';
    WriteAll(Dir / "bad.lrf", BuildLrf(StreamMeta(Bad.size()), Bad));
    J = InfoOf((Dir / "bad.lrf").string());
    EXPECT_EQ(J["loadFailed"], true);
    EXPECT_EQ(J["gameId"], 7);
    EXPECT_EQ(J["platform"], "EUW1");
    EXPECT_TRUE(J["metadata"].is_object());
    EXPECT_TRUE(J["chunks"].is_null());
    EXPECT_TRUE(J["endGameChunkId"].is_null());
    EXPECT_TRUE(J["observerVersion"].is_null());
}

TEST(ReplayInfo, BytesThatAreNotUtf8StillGiveValidJson)
{
    TTempDir Dir;
    // An observer version and, in a second file, a load error quoting a request line, both with
    // bytes that are not UTF-8: the strict serialiser threw on them and the command aborted.
    const std::string Records = LrfRecord(Version, "1.\xff\xfe") + LrfRecord(Chunk4, "body");
    WriteAll(Dir / "v.lrf", BuildLrf(StreamMeta(Records.size()), Records));
    TJson J = InfoOf((Dir / "v.lrf").string());
    EXPECT_EQ(J["observerVersion"], "1.\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(J["chunks"], TJson::array({4}));

    const std::string BadId =
        LrfRecord("GET /observer-mode/rest/consumer/getGameDataChunk/EUW1/7/\xc3\x28/token", "b");
    WriteAll(Dir / "e.lrf", BuildLrf(StreamMeta(BadId.size()), BadId));
    J = InfoOf((Dir / "e.lrf").string());
    EXPECT_EQ(J["loadFailed"], true);
    EXPECT_NE(J["error"].get<std::string>().find("Invalid blob id"), std::string::npos);
}

TEST(ReplayInfo, TheTextStaysAsSmallAsTheMetadata)
{
    // Nesting within the limit, repeated to fill the metadata: printed with an indentation that
    // grows with depth, 600 KB of it became hundreds of megabytes.
    std::string Nest;
    for (int I = 0; I < 1000; ++I)
        Nest += (I ? "," : "") + std::string(300, '[') + std::string(300, ']');
    const std::string Meta = R"({"matchID":7,"encryptionKey":"k","x":[)" + Nest + "]}";
    TTempDir Dir;
    WriteAll(Dir / "wide.lrf", BuildLrf(Meta, ""));
    std::string Text;
    const TJson J = InfoOf((Dir / "wide.lrf").string(), &Text);
    EXPECT_EQ(J["loadFailed"], false);
    EXPECT_EQ(J["metadata"]["x"].size(), 1000u);
    EXPECT_LT(Text.size(), Meta.size() + 4096);
}
