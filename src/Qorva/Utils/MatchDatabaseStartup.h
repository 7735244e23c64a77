#pragma once
// Opening the match database as the program starts: its file made from the built-in schema
// script when missing, set aside when it holds no games table, its schema brought up to date;
// the start-up step that does so and installs the database's hooks into the playback; and the
// login screen catalogue beside it. Main thread unless a routine says otherwise.
#include "Qorva/Classes/Database.h"

#include <memory>
#include <string>

namespace Qorva {

struct TReplayDatabaseHooks;
struct TStartupStep;

// Creates FileName from the built-in schema script Resource ("database", "login_screens"),
// replacing a file that is there. False (logged, with the reason in Error) when it failed.
bool WriteDatabaseTemplate(const std::string& Resource, const std::string& FileName,
                           std::string* Error = nullptr);

// What the start-up checks did.
struct TDatabaseOpenReport {
    bool Created = false;  // the template was written (no file was there)
    bool SetAside = false; // a file without the match table was moved to games_new_corr.db
    bool SchemaOk = false; // the schema check ran through
    std::string Problem;   // what went wrong, for the user; empty when nothing did
};

// The start-up checks of the match database in DataDirectory: the template written when there
// is no file (and DatabaseCreated set), a file without the match table set aside as
// "games_new_corr.db" and replaced, then the schema check. The settings ([ItemSets] LastUpdate)
// are changed only when HasSettings(). Null only when no database could be made.
std::unique_ptr<TDatabase> OpenMatchDatabase(const std::string& DataDirectory,
                                             TDatabaseOpenReport* Report = nullptr, TDbOptions Options = {});

// The login screen catalogue ("screens.db"), replaced by its template when its table is missing.
std::unique_ptr<TBaseDatabase> OpenLoginScreenDatabase(const std::string& DataDirectory);

// The program-wide match database (set by the start-up step); null while there is none.
TDatabase* MatchDatabase();
void SetMatchDatabase(TDatabase* Database);

// The hooks a playback calls: the game of a replay handed to the program is registered, and a
// game's client version is read from Database.
TReplayDatabaseHooks ReplayHooksFor(TDatabase& Database);

// The start-up step "match database": OpenMatchDatabase in the data folder (a problem is logged
// and shown; the program goes on without a database), the program-wide instance and the replay
// hooks. Its teardown removes the hooks and closes the database.
// The hooks start-up gives the database: the web API facade, the League client's grades while
// someone is logged in to it, and the maker's versions and items.
TDatabaseHooks OutsideServiceHooks();
TStartupStep MatchDatabaseStep();

} // namespace Qorva
