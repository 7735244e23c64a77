#include "Qorva/Classes/Server.h"

#include "Halix/Utils/Strings.h"
#include "Qorva/Utils/Deployment.h"

#include <gtest/gtest.h>
#include <set>

using namespace Qorva;

namespace {

struct TExpectedRow {
    std::string RiotName;
    std::string ServerName;
    std::string FileName;
    std::string LRFName;
    int32_t Port;
};

// The binding table: order, the four spellings and the spectator port of every row.
std::vector<TExpectedRow> ExpectedRows()
{
    std::vector<TExpectedRow> Rows = {
        {"euw", "EUW1", "euw", "eu", 80},  {"eune", "EUN1", "eune", "eune", 8088},
        {"na", "NA1", "na", "na", 80},     {"br", "BR1", "br", "br", 80},
        {"lan", "LA1", "la1", "lan", 80},  {"las", "LA2", "la2", "las", 80},
        {"tr", "TR1", "tr", "tr", 80},     {"ru", "RU", "ru", "ru", 80},
        {"oce", "OC1", "oc1", "oc", 8088}, {"kr", "KR", "kr", "kr", 80},
        {"tw", "TW", "tw", "tw", 8088},    {"sg", "SG", "lol", "lol", 8088},
        {"th", "TH", "th", "th", 8088},    {"vn", "VN", "vn", "vn", 80},
        {"id", "ID1", "id", "id", 80},     {"ph", "PH", "ph", "ph", 8088},
        {"jp", "JP1", "jp", "jp", 80},     {"pbe", "PBE1", "pbe", "pbe", 8088},
    };
    auto AddOperator = [&](const std::string& Name) {
        Rows.push_back({Name, Halix::UpperCase(Name), Name, Name, 8088});
    };
    for (int N = 1; N <= 19; ++N)
        if (N != 13)
            AddOperator("hn" + std::to_string(N));
    for (int N = 1; N <= 7; ++N)
        AddOperator("wt" + std::to_string(N));
    Rows.push_back({"edu1", "EDU1", "edu1", "edu1", 8088});
    return Rows;
}

class ServerTest : public ::testing::Test {
  protected:
    void TearDown() override { ClearDeploymentSettings(); }
};

} // namespace

TEST_F(ServerTest, TableHasEveryRowInOrderAndTheShippedAddressesUseTheRowsPorts)
{
    ASSERT_TRUE(LoadRegionTable());
    const auto Expected = ExpectedRows();
    const auto& Table = RegionTable();
    ASSERT_EQ(Table.size(), static_cast<size_t>(RegionCount));
    ASSERT_EQ(Expected.size(), Table.size());
    for (size_t I = 0; I < Table.size(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Table[I].RiotName, Expected[I].RiotName);
        EXPECT_EQ(Table[I].ServerName, Expected[I].ServerName);
        EXPECT_EQ(Table[I].FileName, Expected[I].FileName);
        EXPECT_EQ(Table[I].LRFName, Expected[I].LRFName);
        if (!Table[I].SpectatorServer.empty()) {
            const auto Colon = Table[I].SpectatorServer.rfind(':');
            ASSERT_NE(Colon, std::string::npos);
            EXPECT_EQ(Table[I].SpectatorServer.substr(Colon + 1), std::to_string(Expected[I].Port));
        }
    }
    EXPECT_EQ(RegionNames().front(), "euw");
    EXPECT_EQ(RegionNames().back(), "edu1");
}

TEST_F(ServerTest, EverySpellingOfARegionFindsItsRow)
{
    const struct {
        const char* Spelling;
        int32_t Index;
    } Cases[] = {
        {"EUW1", 0},  {"euw", 0},   {"EU", 0},   {"eu", 0},    {"Euw1", 0},    {"la1", 4}, {"LA1", 4},
        {"lan", 4},   {"lol", 11},  {"SG", 11},  {"oc", 8},    {"OC1", 8},     {"oce", 8}, {"jp1", 16},
        {"hn14", 30}, {"HN19", 35}, {"wt7", 42}, {"EDU1", 43}, {"unknown", 0}, {"", 0},    {"hn13", 0},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(RegionIndex(Case.Spelling), Case.Index) << Case.Spelling;
    EXPECT_EQ(RiotNameOf("LA1"), "lan");
    EXPECT_EQ(ServerNameOf("oc"), "OC1");
    EXPECT_EQ(RiotNameOf("nowhere"), "euw");
}

TEST_F(ServerTest, RiotRegionsAreTheFirstTenRowsAndJapan)
{
    const std::set<std::string> Riot = {"euw", "eune", "na",  "br", "lan", "las",
                                        "tr",  "ru",   "oce", "kr", "jp"};
    for (const auto& Name : RegionNames())
        EXPECT_EQ(IsRiotRegion(Name), Riot.count(Name) > 0) << Name;
    EXPECT_TRUE(IsRiotRegion("JP1"));
    EXPECT_FALSE(IsRiotRegion("pbe"));
    EXPECT_FALSE(IsRiotRegion("tw"));
}

TEST_F(ServerTest, SpectatorUrlAndSharedEndpoints)
{
    const std::string Oce = RegionTable()[8].SpectatorServer;
    ASSERT_FALSE(Oce.empty());
    EXPECT_EQ(SpectatorUrlOf("oc"), "http://" + Oce + "/observer-mode/rest/consumer/");
    // Regions that share a service with another one.
    EXPECT_EQ(SpectatorUrlOf("lan"), SpectatorUrlOf("br"));
    EXPECT_EQ(SpectatorUrlOf("las"), SpectatorUrlOf("br"));
    EXPECT_EQ(SpectatorUrlOf("ru"), SpectatorUrlOf("tr"));
    EXPECT_EQ(PingServerOf("pbe"), PingServerOf("na"));
    for (const char* Riot : {"euw", "eune", "na", "br", "tr", "oce", "kr", "jp", "pbe"})
        EXPECT_FALSE(SpectatorUrlOf(Riot).empty()) << Riot;
}

TEST_F(ServerTest, DeploymentSettingsOverrideTheBuiltInAddresses)
{
    SetDeploymentValue("Spectator.EUW", "127.0.0.1:8089");
    SetDeploymentValue("Ping.EUW", "127.0.0.2");
    EXPECT_EQ(SpectatorUrlOf("EUW1"), "http://127.0.0.1:8089/observer-mode/rest/consumer/");
    EXPECT_EQ(PingServerOf("eu"), "127.0.0.2");
    EXPECT_EQ(ServerInfoOf("euw").SpectatorServer, "127.0.0.1:8089");
    EXPECT_NE(RegionTable()[0].SpectatorServer, "127.0.0.1:8089");
    // A region without a known service has no URL rather than "http:///...", until configured.
    EXPECT_EQ(SpectatorUrlOf("edu1"), "");
    SetDeploymentValue("Spectator.EDU1", "edu.example:8088");
    EXPECT_EQ(SpectatorUrlOf("edu1"), "http://edu.example:8088/observer-mode/rest/consumer/");
}
