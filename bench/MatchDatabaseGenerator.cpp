// quillane_match_db_generator FOLDER [GAMES] [TIMELINE_PERCENT]
// Writes FOLDER/games_new.db with GAMES generated games (default 20,000), TIMELINE_PERCENT of
// them (default 5) with frames and events: a realistic match database for benchmarks and for
// trying the game list by hand. An existing database there is replaced.
#include "Halix/Utils/Strings.h"
#include "MatchFixtures.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"

#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::cerr << "Usage: quillane_match_db_generator FOLDER [GAMES] [TIMELINE_PERCENT]" << std::endl;
        return 2;
    }
    const std::string Folder = argv[1];
    const auto Games = Halix::ParseInt32(argc > 2 ? argv[2] : "20000");
    const auto Percent = Halix::ParseInt32(argc > 3 ? argv[3] : "5");
    if (!Games || *Games < 1 || !Percent || *Percent < 0 || *Percent > 100) {
        std::cerr << "GAMES must be a positive number and TIMELINE_PERCENT one of 0 ... 100." << std::endl;
        return 2;
    }
    std::filesystem::create_directories(Folder);
    std::filesystem::remove(std::filesystem::path(Folder) / Qorva::DatabaseFileName);
    Qorva::TDatabaseOpenReport Report;
    auto Db = Qorva::OpenMatchDatabase(Folder, &Report);
    if (!Db) {
        std::cerr << Report.Problem << std::endl;
        return 1;
    }
    if (!MatchFixtures::GenerateMatchDatabase(*Db, *Games, *Percent)) {
        std::cerr << "Writing the games failed." << std::endl;
        return 1;
    }
    std::cout << Db->FileName() << ": " << *Games << " games" << std::endl;
    return 0;
}
