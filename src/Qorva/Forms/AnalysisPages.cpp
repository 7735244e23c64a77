#include "Qorva/Forms/AnalysisPages.h"

#include "Qorva/Forms/GameFilterPage.h"
#include "Qorva/Forms/GameListPage.h"
#include "Qorva/Forms/HubForm.h"
#include "Qorva/Utils/DatabaseManager.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"

namespace Qorva {

TAnalysisPages::TAnalysisPages(THubForm& Form)
{
    TDatabase* Database = MatchDatabase();
    if (!Database)
        return;
    FManager = std::make_unique<TDatabaseManager>(*Database);
    auto* List = new TGameListPage(*Database);
    FFilterPage = new TGameFilterPage(*FManager, *Database);
    List->SetRequestFilterRefresh([Manager = FManager.get()] { Manager->UpdateFilter(); });
    FFilterChanged = FManager->FilterChanged.Connect([List] { List->DisplayValues(); });
    FListChanged = FManager->GameListChanged.Connect([List] { List->DisplayValues(); });
    Form.AddSection(THubSection::GameList, List);
    Form.AddSection(THubSection::GameFilter, FFilterPage);
}

TAnalysisPages::~TAnalysisPages() = default;

void TAnalysisPages::InitializeFilter()
{
    if (FFilterPage)
        FFilterPage->InitializeFilter();
}

} // namespace Qorva
