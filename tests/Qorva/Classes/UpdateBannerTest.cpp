// The status area's update texts read the same without a translation table (tests, a language
// file that is not JSON) as with the English one: never "localization error".
#include "Halix/Utils/Localization.h"
#include "Qorva/Classes/Update.h"

#include <gtest/gtest.h>

using namespace Qorva;

TEST(UpdateBanner, EveryTextHasTheEnglishTablesTextAsItsDefault)
{
    for (const auto Status : {TUpdateStatus::Unknown, TUpdateStatus::UpToDate, TUpdateStatus::Available,
                              TUpdateStatus::Downloading, TUpdateStatus::Downloaded, TUpdateStatus::Failed}) {
        SCOPED_TRACE(static_cast<int>(Status));
        TUpdateState State;
        State.Status = Status;
        State.Offer.DisplayVersion = "3.0.1";
        State.DownloadedFile = "/home/user/Quillane2-3.0.1.exe";
        Halix::LoadLanguage(0);
        const TUpdateBanner English = UpdateBanner(State);
        Halix::SetLanguageText("{}");
        const TUpdateBanner Bare = UpdateBanner(State);
        EXPECT_EQ(Bare.Title, English.Title);
        EXPECT_EQ(Bare.Action, English.Action);
        EXPECT_EQ(Bare.Title.find("localization error"), std::string::npos) << Bare.Title;
    }
    TUpdateState UpToDate;
    UpToDate.Status = TUpdateStatus::UpToDate;
    const TUpdateBanner Bare = UpdateBanner(UpToDate);
    EXPECT_EQ(Bare.Title, "Update status:");
    EXPECT_EQ(Bare.Action, "You are up to date !");
    Halix::LoadLanguage(0);
}
