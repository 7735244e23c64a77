/*
 * Opens the match and login-screen databases, creating them from SQL scripts stored as program
 * resources, and publishes the match database to the rest of the program. MatchDatabaseStep ties
 * these together. Its start opens the database, gives it the outside-service hooks, stores it
 * behind a mutex-guarded pointer and gives the replay code hooks into it. Its stop undoes these
 * before the database is destroyed. The global pointer never owns the database; the step's shared
 * slot does.
 */
#include "Qorva/Utils/MatchDatabaseStartup.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Resources.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/LCUAPI.h"
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/LoLAPI/QuillaneAPI.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Utils/ApplicationHost.h"
#include "Qorva/Utils/StartupSteps.h"

#include <filesystem>
#include <mutex>

namespace Qorva {

namespace {

// The mutex guards only reading and writing the pointer, not the database behind it. The step's
// stop destroys that database.
std::mutex GDatabaseLock;
TDatabase* GDatabase = nullptr;

} // namespace

bool WriteDatabaseTemplate(const std::string& Resource, const std::string& FileName, std::string* Error)
{
    auto Fail = [&](const std::string& Why) {
        Halix::Log("Database template \"" + Resource + "\" not written to " + FileName + ": " + Why);
        if (Error)
            *Error = Why;
        return false;
    };
    const auto Script = Halix::FindResource(Resource);
    if (!Script)
        return Fail("the program has no such template");
    std::error_code Ec;
    // Removing first makes the script start on an empty file. Removing a file that does not exist
    // sets no error, so only a real failure stops here.
    std::filesystem::remove(FileName, Ec);
    if (Ec)
        return Fail(Ec.message());
    // The script's statements end with ";" at the end of a line.
    TDbBatch Batch;
    std::string Statement;
    // Lines are kept as written but tested trimmed. Blank lines and whole-line "--" comments are
    // skipped, and a statement ends where a trimmed line ends in ";". So "CREATE TABLE a ("
    // followed by "  x INTEGER);" is one two-line statement. Text after the last ";" is never run.
    for (const auto& Line : Halix::SplitLines(std::string(*Script))) {
        const std::string Trimmed = Halix::Trim(Line);
        if (Trimmed.empty() || Trimmed.starts_with("--"))
            continue;
        Statement += Line + "\n";
        if (Trimmed.ends_with(";")) {
            Batch.push_back(Statement);
            Statement.clear();
        }
    }
    try {
        TBaseDatabase Db(FileName);
        auto Connection = Db.GetConnection();
        Connection->Open();
        Connection->Execute("BEGIN");
        Db.ExecQueriesOnConnection(Batch, *Connection);
        Connection->Execute("COMMIT");
    } catch (const std::exception& E) {
        // Db and Connection are destroyed as the exception leaves the try block, so the file is
        // closed before this removal. The removal's own result is ignored.
        std::filesystem::remove(FileName, Ec);
        return Fail(E.what());
    }
    return true;
}

namespace {

void ForgetItemCatalogueRun()
{
    // Guarded because settings may not exist yet when a database opens. Deleting the key starts a
    // new database without the stored ItemSetsLastUpdate.
    if (HasSettings())
        Settings().DeleteKey(SettingKey::ItemSetsLastUpdate.Section, SettingKey::ItemSetsLastUpdate.Key);
}

} // namespace

std::unique_ptr<TDatabase> OpenMatchDatabase(const std::string& DataDirectory, TDatabaseOpenReport* Report,
                                             TDbOptions Options)
{
    TDatabaseOpenReport Own;
    // A null Report writes to a local one, so the code below never checks for null. R is reset so
    // no earlier result carries over.
    TDatabaseOpenReport& R = Report ? *Report : Own;
    R = {};
    const std::string Folder = Halix::IncludeTrailingSeparator(DataDirectory);
    const std::string File = Folder + DatabaseFileName;
    std::string Error;
    std::error_code Ec;
    if (!std::filesystem::exists(File, Ec)) {
        if (!WriteDatabaseTemplate("database", File, &Error)) {
            R.Problem = "The match database \"" + File + "\" could not be created (" + Error +
                        "). Games are not recorded in the game list until it can; check that the data "
                        "folder is writable and has free space.";
            return nullptr;
        }
        ForgetItemCatalogueRun();
        SetDatabaseCreated(true);
        R.Created = true;
    }
    auto Db = std::make_unique<TDatabase>(File, Options);
    Db->SortColumn = 11;
    if (!Db->TableExists("match")) {
        // The handle is dropped before the rename. Any earlier corrupt copy is deleted first, so
        // only the latest one is kept.
        Db.reset();
        const std::string Corrupt = Folder + CorruptDatabaseFileName;
        std::filesystem::remove(Corrupt, Ec);
        std::filesystem::rename(File, Corrupt, Ec);
        if (Ec) {
            R.Problem = "The match database \"" + File +
                        "\" holds no games table and could not be set aside (" + Ec.message() +
                        "). Move it away yourself; the next start creates a new one.";
            return nullptr;
        }
        Halix::Log("Match database without match table moved to " + Corrupt);
        R.SetAside = true;
        // This rebuilt file is not flagged with SetDatabaseCreated and Created stays false;
        // SetAside tells the caller instead.
        if (!WriteDatabaseTemplate("database", File, &Error)) {
            R.Problem = "The match database \"" + File + "\" holds no games table, was set aside as \"" +
                        Corrupt + "\" and could not be created anew (" + Error + ").";
            return nullptr;
        }
        Db = std::make_unique<TDatabase>(File, Options);
        Db->SortColumn = 11;
        ForgetItemCatalogueRun();
    }
    // A failed schema update still returns the database, together with a Problem, so a Problem
    // does not mean a null result.
    R.SchemaOk = Db->SanitizeSchema();
    if (!R.SchemaOk)
        R.Problem =
            "The match database \"" + File +
            "\" could not be brought up to date; the game list may miss games. The log file says why.";
    return Db;
}

std::unique_ptr<TBaseDatabase> OpenLoginScreenDatabase(const std::string& DataDirectory)
{
    const std::string File = Halix::IncludeTrailingSeparator(DataDirectory) + LoginScreensFileName;
    auto Db = std::make_unique<TBaseDatabase>(File);
    if (!Db->TableExists("screens")) {
        Db.reset();
        if (!WriteDatabaseTemplate("login_screens", File))
            return nullptr;
        Db = std::make_unique<TBaseDatabase>(File);
    }
    return Db;
}

TDatabase* MatchDatabase()
{
    std::lock_guard Guard(GDatabaseLock);
    return GDatabase;
}

void SetMatchDatabase(TDatabase* Database)
{
    std::lock_guard Guard(GDatabaseLock);
    GDatabase = Database;
}

TReplayDatabaseHooks ReplayHooksFor(TDatabase& Database)
{
    TReplayDatabaseHooks Hooks;
    // Both lambdas hold Database by reference, so they are valid only while it lives; the step's
    // stop clears them before destroying it.
    Hooks.RegisterReplay = [&Database](TReplay& Replay, const std::string& FileName) {
        Database.RegisterReplay(Replay, FileName);
    };
    Hooks.ClientVersionOf = [&Database](int64_t GameId, const TServer& Server) {
        return Database.GetGameVersion(GameId, Server);
    };
    return Hooks;
}

// The outside services the database asks: the facade for a replay's match (whichever back-ends
// are registered when it asks), the League client's grades while someone is logged in to it, and
// the maker's service for versions and items.
TDatabaseHooks OutsideServiceHooks()
{
    TDatabaseHooks Hooks;
    Hooks.AvailableGrades = []() -> std::optional<Halix::TJson> {
        if (const TLCUInfo Info = LCUInfo(); !Info.ClientRunning || !Info.LoggedIn)
            return std::nullopt;
        return TLCUAPI::GetAvailableGrades();
    };
    Hooks.RetrieveMatch = [](TMatch& Match, const TMatchData& Data) {
        return TLoLAPI::RetrieveMatch(Match, Data);
    };
    Hooks.GetVersions = [] { return TQuillaneAPI::GetVersions(); };
    Hooks.GetItems = [] { return TQuillaneAPI::GetItems(); };
    return Hooks;
}

TStartupStep MatchDatabaseStep()
{
    auto Owned = std::make_shared<std::unique_ptr<TDatabase>>();
    return {"match database",
            [Owned] {
                TDatabaseOpenReport Report;
                *Owned = OpenMatchDatabase(DataDirectory(), &Report);
                if (!Report.Problem.empty()) {
                    Halix::Log(Report.Problem);
                    ShowMessage(Report.Problem);
                }
                if (*Owned) {
                    (*Owned)->SetHooks(OutsideServiceHooks());
                    SetMatchDatabase(Owned->get());
                    SetReplayDatabaseHooks(ReplayHooksFor(**Owned));
                }
                return std::string();
            },
            [Owned] {
                // Hooks and pointer are cleared first, so no new lookup finds the database while
                // Owned->reset destroys it.
                SetReplayDatabaseHooks({});
                SetMatchDatabase(nullptr);
                Owned->reset();
            }};
}

} // namespace Qorva
