// quillane2-cli db import FILE|FOLDER | list [--json] | check   [--data DIR]
// The match database of a data folder: adding the games of replay files, listing the games,
// and the checks and repairs the desktop program makes at its start (plus SQLite's own).
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "cli/Commands.h"
#include "cli/PlaybackSetup.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TDbOptions {
    std::string Action;
    std::string Path;
    std::string DataDirectory; // empty: the desktop program's data folder
    bool Json = false;
};

// The replay files of Path: the file itself, or the replay files directly in the folder.
std::vector<std::string> ReplayFilesOf(const std::string& Path)
{
    std::error_code Error;
    if (!fs::is_directory(Path, Error))
        return {Path};
    std::vector<std::string> Files;
    for (fs::directory_iterator It(Path, Error), End; !Error && It != End; It.increment(Error))
        if (Qorva::TReplay::IsReplayName(It->path().filename().string()) && !It->is_directory(Error))
            Files.push_back(fs::absolute(It->path()).string());
    std::sort(Files.begin(), Files.end());
    return Files;
}

int Import(Qorva::TDatabase& Db, const std::string& Path)
{
    using namespace Qorva;
    std::error_code Error;
    if (!fs::exists(Path, Error)) {
        std::cerr << "Cannot find " << Path << "." << std::endl;
        return 1;
    }
    int32_t Added = 0, Known = 0, Skipped = 0, Failed = 0;
    for (const auto& File : ReplayFilesOf(Path)) {
        const std::string Name = fs::absolute(File).string();
        TReplayLease Replay(Name, TReplayAccess::MetaData, true);
        if (!Replay || Replay->LoadFailed) {
            std::cerr << "Cannot read " << Name << ": "
                      << (Replay ? Replay->LoadError() : std::string("no replay"))
                      << ". It is not a replay file or is damaged beyond repair." << std::endl;
            ++Failed;
        } else if (!Replay->FormatSupported || Replay->GameId <= 0) {
            std::cout << "skipped  " << Name
                      << (Replay->FormatSupported ? " (the file names no game)" : " (no spectator stream)")
                      << std::endl;
            ++Skipped;
        } else if (Db.GameExists(Replay->GameId, Replay->Server)) {
            Db.SetReplayFile(Replay->GameId, Replay->Server, Name);
            std::cout << "known    " << Name << " (game " << Replay->GameId << ")" << std::endl;
            ++Known;
        } else if (Db.AddFromReplay(*Replay.Get(), Halix::TJson::object())) {
            std::cout << "added    " << Name << " (game " << Replay->GameId << ")" << std::endl;
            ++Added;
        } else {
            std::cerr << "Cannot add " << Name << " to the match database; the log file says why."
                      << std::endl;
            ++Failed;
        }
    }
    std::cout << Added << " added, " << Known << " already known, " << Skipped << " skipped, " << Failed
              << " failed" << std::endl;
    return Failed > 0 ? 1 : 0;
}

const char* OutcomeText(int64_t Outcome)
{
    return Outcome == 1 ? "victory" : Outcome == 2 ? "defeat" : "unknown";
}

int List(Qorva::TDatabase& Db, bool Json)
{
    using namespace Qorva;
    Halix::TJson Games = Halix::TJson::array();
    auto Query = Db.OpenQuery("SELECT m.id AS id, m.gameId AS gameId, m.region AS region, m.creation AS "
                              "creation, m.queueType AS queueType, "
                              "m.outcome AS outcome, m.replayName AS replayName, m.title AS title, "
                              "p.championId AS championId FROM match "
                              "AS m LEFT JOIN participant AS p ON (p.gameId = m.gameId) AND (p.region = "
                              "m.region) AND (p.participantId "
                              "= m.userIndex) ORDER BY m.id");
    for (; !Query->Eof(); Query->Next()) {
        const std::string Champion =
            Query->IsNull("championId")
                ? std::string()
                : ChampionByKey(static_cast<int32_t>(Query->AsInt64("championId"))).Name;
        const Halix::TDateTime Created = Halix::FromUnixMs(Query->AsInt64("creation"));
        Halix::TJson Game = {{"id", Query->AsInt64("id")},
                             {"gameId", Query->AsInt64("gameId")},
                             {"region", Query->AsString("region")},
                             {"creation", Query->AsInt64("creation")},
                             {"date", Halix::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss\"Z\"", Created)},
                             {"queue", Query->AsString("queueType")},
                             {"champion", Champion},
                             {"outcome", OutcomeText(Query->AsInt64("outcome"))},
                             {"replay", Query->IsNull("replayName") ? std::string(NoReplayName)
                                                                    : Query->AsString("replayName")},
                             {"title", Query->AsString("title")}};
        if (!Json)
            std::cout << Game["id"] << "  " << Game["gameId"] << "  " << Halix::JsonStr(Game, "region")
                      << "  " << Halix::JsonStr(Game, "date") << "  " << Halix::JsonStr(Game, "queue") << "  "
                      << (Champion.empty() ? "-" : Champion) << "  " << Halix::JsonStr(Game, "outcome")
                      << "  " << Halix::JsonStr(Game, "replay") << std::endl;
        Games.push_back(std::move(Game));
    }
    if (Json)
        std::cout << Halix::JsonDump(Games, 2) << std::endl;
    else
        std::cout << Games.size() << " games" << std::endl;
    return 0;
}

int Check(Qorva::TDatabase& Db, const Qorva::TDatabaseOpenReport& Report)
{
    std::cout << "File:          " << Db.FileName() << "\n";
    if (Report.Created)
        std::cout << "Created:       there was none; a new, empty one was made\n";
    if (Report.SetAside)
        std::cout << "Set aside:     the file held no games table and was moved to "
                  << Qorva::CorruptDatabaseFileName << "\n";
    std::vector<std::string> Problems;
    for (auto Query = Db.OpenQuery("PRAGMA integrity_check"); !Query->Eof(); Query->Next())
        Problems.push_back(Query->AsString(Query->ColumnName(0)));
    const bool Intact = Problems == std::vector<std::string>{"ok"};
    std::cout << "Integrity:     " << (Intact ? "ok" : "damaged") << "\n";
    if (!Intact)
        for (const auto& Line : Problems)
            std::cout << "  " << Line << "\n";
    std::cout << "Schema:        " << (Report.SchemaOk ? "up to date" : "could not be updated") << "\n";
    std::cout << "Seasons:       " << Db.SanitizeSeasonInfo() << " corrected\n";
    std::cout << "Default names: " << Db.UpdateDefaultNames() << " given" << std::endl;
    if (!Intact || !Report.SchemaOk) {
        std::cerr << "The match database is damaged. Move " << Db.FileName()
                  << " away (the desktop program then starts a new one) or repair it with the sqlite3 tool's "
                     ".recover."
                  << std::endl;
        return 1;
    }
    return 0;
}

int RunDb(const TDbOptions& Options)
{
    using namespace Qorva;
    if (Options.Action == "import" && Options.Path.empty()) {
        std::cerr << "db import needs a replay file or a folder of replay files." << std::endl;
        return 2;
    }
    TPlaybackSetup Setup(Options.DataDirectory, true);
    TDatabaseOpenReport Report;
    auto Db = OpenMatchDatabase(DataDirectory(), &Report);
    if (!Db) {
        std::cerr << Report.Problem << std::endl;
        return 1;
    }
    if (!Report.Problem.empty() && Options.Action != "check")
        std::cerr << Report.Problem << std::endl;
    int Code = 1;
    try {
        if (Options.Action == "import")
            Code = Import(*Db, Options.Path);
        else if (Options.Action == "list")
            Code = List(*Db, Options.Json);
        else
            Code = Check(*Db, Report);
    } catch (const EDatabaseError& Error) {
        std::cerr << "The match database " << Db->FileName() << " cannot be read: " << Error.what() << ". "
                  << (Options.Action == "check"
                          ? "Move it away (the desktop program then starts a new one) or "
                            "repair it with the sqlite3 tool's .recover."
                          : "`quillane2-cli db check` tells more.")
                  << std::endl;
        Code = 1;
    }
    Db.reset();
    ShutdownReplayProvider(1, std::chrono::milliseconds(1));
    return Code;
}

const bool Registered = RegisterCliCommand([] {
    auto Options = std::make_shared<TDbOptions>();
    TCliCommand Cmd("db", "The match database: import replays, list the games, check and repair");
    Cmd.Text("ACTION", Options->Action, "import, list or check")
        .Required()
        .OneOf({"import", "list", "check"});
    Cmd.Text("PATH", Options->Path, "import: a replay file or a folder of replay files");
    Cmd.Flag("--json", Options->Json, "list: one JSON array");
    Cmd.Text("--data", Options->DataDirectory, "Data folder holding games_new.db (default: the program's)");
    Cmd.Run = [Options] { return RunDb(*Options); };
    return Cmd;
});

} // namespace
