#pragma once
// The game list and the game filter in the main window: one filter manager over the match
// database, whose refills the list follows, and which refills when the stored games change.
#include "Halix/Utils/Signal.h"

#include <memory>

namespace Qorva {

class THubForm;
class TDatabaseManager;
class TGameFilterPage;
class TGameListPage;

class TAnalysisPages {
  public:
    // Adds both sections to Form when the match database is open (nothing otherwise). The pages
    // belong to Form; destroy this object first, while no events run (the filter page uses the
    // manager, and the manager's signals reach the list).
    explicit TAnalysisPages(THubForm& Form);
    ~TAnalysisPages();
    TAnalysisPages(const TAnalysisPages&) = delete;
    TAnalysisPages& operator=(const TAnalysisPages&) = delete;

    // Reads the lists and the stored criteria and fills the filter table once (first show),
    // after the list has shown the last run's games: a refill first would hold them up.
    void InitializeFilter();

  private:
    std::unique_ptr<TDatabaseManager> FManager;
    TGameFilterPage* FFilterPage = nullptr;
    TGameListPage* FListPage = nullptr;
    // Declared after the manager: they end before it does.
    Halix::TScopedConnection FFilterChanged;
    Halix::TScopedConnection FListChanged;
    Halix::TScopedConnection FGamesChanged;
    // Expires with the pages: queued reactions to database changes check it first.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

} // namespace Qorva
