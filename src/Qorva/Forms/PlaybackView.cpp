/*
 * Implements IPlaybackView with Qt boxes over FParent. When CanAskTheUser reports no screen, the
 * messages become stderr lines prefixed with the application name, so nothing blocks.
 */
#include "Qorva/Forms/PlaybackView.h"

#include "Halix/Utils/Localization.h"
#include "Halix/Utils/UserFolders.h"
#include "Qorva/Forms/Screen.h"
#include "Qorva/Global.h"

#include <QFileDialog>
#include <QMessageBox>

#include <iostream>

namespace Qorva {

void TPlaybackView::ShowErrorMessage(const std::string& Text)
{
    if (!CanAskTheUser()) {
        std::cerr << ApplicationName << ": " << Text << std::endl;
        return;
    }
    // FParent is a QPointer, so if the main window is gone the parent is null and the box stands
    // alone.
    QMessageBox::critical(FParent, QString::fromUtf8(ApplicationName), QString::fromStdString(Text));
}

void TPlaybackView::ShowInfoMessage(const std::string& Text)
{
    if (!CanAskTheUser()) {
        std::cerr << ApplicationName << ": " << Text << std::endl;
        return;
    }
    QMessageBox::information(FParent, QString::fromUtf8(ApplicationName), QString::fromStdString(Text));
}

std::optional<std::string> TPlaybackView::ChooseGameFolder()
{
    if (!CanAskTheUser())
        return std::nullopt; // the caller reports that no game was found
    // The chooser starts in the home folder. A cancelled dialog returns an empty string, which is
    // reported as no choice, the same as having no screen.
    const QString Title = QString::fromStdString(
        Halix::Translate("Replays.ChooseGameFolder", "No game installation was found. Choose the game's "
                                                     "folder (the one that holds \"Game\" or \"RADS\")"));
    const QString Folder =
        QFileDialog::getExistingDirectory(FParent, Title, QString::fromStdString(Halix::HomeFolder()));
    if (Folder.isEmpty())
        return std::nullopt;
    return Folder.toStdString();
}

} // namespace Qorva
