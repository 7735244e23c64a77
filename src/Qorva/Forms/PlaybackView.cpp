#include "Qorva/Forms/PlaybackView.h"

#include "Halix/Utils/Localization.h"
#include "Halix/Utils/UserFolders.h"
#include "Qorva/Global.h"

#include <QFileDialog>
#include <QMessageBox>

namespace Qorva {

void TPlaybackView::ShowErrorMessage(const std::string& Text)
{
    QMessageBox::critical(FParent, QString::fromUtf8(ApplicationName), QString::fromStdString(Text));
}

void TPlaybackView::ShowInfoMessage(const std::string& Text)
{
    QMessageBox::information(FParent, QString::fromUtf8(ApplicationName), QString::fromStdString(Text));
}

std::optional<std::string> TPlaybackView::ChooseGameFolder()
{
    const QString Title = QString::fromStdString(Halix::Translate(
        "Replays.ChooseGameFolder",
        "No game installation was found. Choose the game's folder (the one that holds \"Game\" or \"RADS\")"));
    const QString Folder =
        QFileDialog::getExistingDirectory(FParent, Title, QString::fromStdString(Halix::HomeFolder()));
    if (Folder.isEmpty())
        return std::nullopt;
    return Folder.toStdString();
}

} // namespace Qorva
