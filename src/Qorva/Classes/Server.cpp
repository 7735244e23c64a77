#include "Qorva/Classes/Server.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Resources.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Utils/Deployment.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace Qorva {

TServerInfo TServerInfo::Create(std::string RiotName, std::string ServerName, std::string FileName,
                                std::string LRFName, std::string PingServer, std::string SpectatorServer)
{
    return TServerInfo{std::move(RiotName), std::move(ServerName), std::move(FileName),
                       std::move(LRFName),  std::move(PingServer), std::move(SpectatorServer)};
}

namespace {

struct TRegionTable {
    std::vector<TServerInfo> Rows;
    // Every spelling in lower case -> row; later rows overwrite earlier ones, which is the
    // "last matching row wins" rule of the lookup.
    std::map<std::string, int32_t, std::less<>> Index;
    bool Loaded = false;
};

std::vector<TServerInfo> BuiltInRows()
{
    std::vector<TServerInfo> Rows;
    Rows.reserve(RegionCount);
    auto Add = [&Rows](const char* Riot, const char* Server, const char* File, const char* LRF) {
        Rows.push_back(TServerInfo::Create(Riot, Server, File, LRF, "", ""));
    };
    Add("euw", "EUW1", "euw", "eu");
    Add("eune", "EUN1", "eune", "eune");
    Add("na", "NA1", "na", "na");
    Add("br", "BR1", "br", "br");
    Add("lan", "LA1", "la1", "lan");
    Add("las", "LA2", "la2", "las");
    Add("tr", "TR1", "tr", "tr");
    Add("ru", "RU", "ru", "ru");
    Add("oce", "OC1", "oc1", "oc");
    Add("kr", "KR", "kr", "kr");
    Add("tw", "TW", "tw", "tw");
    Add("sg", "SG", "lol", "lol");
    Add("th", "TH", "th", "th");
    Add("vn", "VN", "vn", "vn");
    Add("id", "ID1", "id", "id");
    Add("ph", "PH", "ph", "ph");
    Add("jp", "JP1", "jp", "jp");
    Add("pbe", "PBE1", "pbe", "pbe");
    // The Chinese operator's regions; there has never been an hn13.
    for (int32_t N = 1; N <= 19; ++N) {
        if (N == 13)
            continue;
        const std::string Name = "hn" + std::to_string(N);
        Rows.push_back(TServerInfo::Create(Name, Halix::UpperCase(Name), Name, Name, "", ""));
    }
    for (int32_t N = 1; N <= 7; ++N) {
        const std::string Name = "wt" + std::to_string(N);
        Rows.push_back(TServerInfo::Create(Name, Halix::UpperCase(Name), Name, Name, "", ""));
    }
    Add("edu1", "EDU1", "edu1", "edu1");
    return Rows;
}

// Fills the addresses from the resource: an object keyed by RiotName, each value an object with
// the strings "spectator" and "ping". Throws on anything else, naming the offending entry.
void ApplyEndpoints(std::vector<TServerInfo>& Rows, const Halix::TJson& Doc)
{
    if (!Doc.is_object())
        throw std::runtime_error("not a JSON object");
    for (const auto& Item : Doc.items()) {
        const std::string& Key = Item.key();
        const auto& Value = Item.value();
        auto Row =
            std::find_if(Rows.begin(), Rows.end(), [&](const TServerInfo& R) { return R.RiotName == Key; });
        if (Row == Rows.end())
            throw std::runtime_error("unknown region " + Key);
        if (!Value.is_object())
            throw std::runtime_error(Key + ": " + Value.dump());
        for (const auto& [Field, Text] : Value.items()) {
            if (!Text.is_string() || (Field != "spectator" && Field != "ping"))
                throw std::runtime_error(Key + ": " + Value.dump());
        }
        Row->SpectatorServer = Halix::JsonStr(Value, "spectator");
        Row->PingServer = Halix::JsonStr(Value, "ping");
    }
}

TRegionTable BuildTable()
{
    TRegionTable Table;
    Table.Rows = BuiltInRows();
    try {
        const std::string Text = Halix::LoadResourceText("servers");
        auto Doc = Halix::JsonParse(Halix::JsonStripTrailingCommas(Text));
        if (!Doc)
            throw std::runtime_error(Text.empty() ? "resource missing" : "not JSON");
        auto Rows = Table.Rows;
        ApplyEndpoints(Rows, *Doc);
        Table.Rows = std::move(Rows);
        Table.Loaded = true;
    } catch (const std::exception& E) {
        Halix::Log(std::string("Failed loading region endpoints (") + E.what() + ")");
    }
    for (int32_t I = 0; I < static_cast<int32_t>(Table.Rows.size()); ++I) {
        const TServerInfo& Row = Table.Rows[static_cast<size_t>(I)];
        for (const std::string* Spelling : {&Row.RiotName, &Row.ServerName, &Row.FileName, &Row.LRFName})
            Table.Index[Halix::LowerCase(*Spelling)] = I;
    }
    return Table;
}

const TRegionTable& Table()
{
    static const TRegionTable Instance = BuildTable();
    return Instance;
}

const TServerInfo& RowOf(std::string_view Region)
{
    return Table().Rows[static_cast<size_t>(RegionIndex(Region))];
}

std::string Override(const char* Prefix, const TServerInfo& Row, const std::string& Default)
{
    std::string Value = DeploymentValue(Prefix + Halix::UpperCase(Row.RiotName));
    return Value.empty() ? Default : Value;
}

} // namespace

bool LoadRegionTable()
{
    return Table().Loaded;
}

const std::vector<TServerInfo>& RegionTable()
{
    return Table().Rows;
}

int32_t RegionIndex(std::string_view Region)
{
    const auto& Index = Table().Index;
    auto It = Index.find(Halix::LowerCase(Region));
    return It == Index.end() ? 0 : It->second;
}

TServerInfo ServerInfoOf(std::string_view Region)
{
    TServerInfo Info = RowOf(Region);
    Info.SpectatorServer = Override(DeploymentKey::SpectatorPrefix, Info, Info.SpectatorServer);
    Info.PingServer = Override(DeploymentKey::PingPrefix, Info, Info.PingServer);
    return Info;
}

std::string RiotNameOf(std::string_view Region)
{
    return RowOf(Region).RiotName;
}

std::string ServerNameOf(std::string_view Region)
{
    return RowOf(Region).ServerName;
}

std::string PingServerOf(std::string_view Region)
{
    const TServerInfo& Row = RowOf(Region);
    return Override(DeploymentKey::PingPrefix, Row, Row.PingServer);
}

std::string SpectatorUrlOf(std::string_view Region)
{
    const TServerInfo& Row = RowOf(Region);
    const std::string Server = Override(DeploymentKey::SpectatorPrefix, Row, Row.SpectatorServer);
    if (Server.empty()) {
        LogUnconfiguredOnce("Spectator " + Row.RiotName,
                            DeploymentKey::SpectatorPrefix + Halix::UpperCase(Row.RiotName));
        return {};
    }
    return "http://" + Server + "/observer-mode/rest/consumer/";
}

bool IsRiotRegion(std::string_view Region)
{
    const int32_t Index = RegionIndex(Region);
    return Index < 10 || Index == 16;
}

std::vector<std::string> RegionNames()
{
    std::vector<std::string> Names;
    Names.reserve(Table().Rows.size());
    for (const auto& Row : Table().Rows)
        Names.push_back(Row.RiotName);
    return Names;
}

} // namespace Qorva
