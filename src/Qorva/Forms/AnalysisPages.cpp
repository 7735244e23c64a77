#include "Qorva/Forms/AnalysisPages.h"

#include "Halix/Utils/MainThread.h"
#include "Qorva/Forms/GameFilterPage.h"
#include "Qorva/Forms/GameListPage.h"
#include "Qorva/Forms/HubForm.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/DatabaseManager.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"

namespace Qorva {

TAnalysisPages::TAnalysisPages(THubForm& Form)
{
    TDatabase* Database = MatchDatabase();
    if (!Database)
        return;
    FManager = std::make_unique<TDatabaseManager>(*Database);
    auto* List = FListPage = new TGameListPage(*Database);
    FFilterPage = new TGameFilterPage(*FManager, *Database);
    List->SetRequestFilterRefresh([Manager = FManager.get()] { Manager->UpdateFilter(); });
    List->SetRequestFilterInitialize([Alive = std::weak_ptr<bool>(FAlive), this] {
        if (!Alive.expired())
            InitializeFilter();
    });
    // A "quillane2:" link handed to the window imports that shared replay here.
    Form.SetOnImportReplay([List](const std::string& ImportId) { List->ImportRemoteReplay(ImportId); });
    // The list shows what the filter selected, plus the replay stubs the filter's boxes ask for.
    auto Show = [List, Manager = FManager.get()] {
        List->SetOptions(GameListOptionsOf(Manager->Criteria()));
        List->RequestDisplayValues();
    };
    FFilterChanged = FManager->FilterChanged.Connect(Show);
    FListChanged = FManager->GameListChanged.Connect(Show);
    // Games stored or removed elsewhere (a finished game, an import, a deletion) change what the
    // filter selects. The signal comes on the thread that made the change; the pages may be gone
    // by the time the main thread gets to it.
    FGamesChanged =
        Database->GamesChanged.Connect([Alive = std::weak_ptr<bool>(FAlive), this](TGamesChange Change) {
            Halix::Queue([Alive, this, Change] {
                if (Alive.expired())
                    return;
                switch (Change) {
                case TGamesChange::Reinitialize:
                    InitializeFilter();
                    break;
                case TGamesChange::Renamed:
                case TGamesChange::ListChanged:
                    FManager->UpdateGameList();
                    break;
                default:
                    FManager->UpdateFilter();
                }
            });
        });
    // The filter table keeps the last run's games until the first refill (at the first show)
    // replaces them: the list shows them at once instead of after the refill.
    if (HasSettings())
        List->SetOptions(GameListOptionsOf(LoadCriteria(Settings(), {})));
    List->RequestDisplayValues();
    Form.AddSection(THubSection::GameList, List);
    Form.AddSection(THubSection::GameFilter, FFilterPage);
}

TAnalysisPages::~TAnalysisPages() = default;

void TAnalysisPages::InitializeFilter()
{
    if (FFilterPage)
        FListPage->WhenListed([Page = FFilterPage] { Page->InitializeFilter(); });
}

} // namespace Qorva
