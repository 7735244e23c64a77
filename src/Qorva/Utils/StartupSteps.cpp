/*
 * Runs the named start-up steps in list order and tears them down in reverse; FStarted is the
 * shared count of steps whose Start ran, so a second Run resumes after the last step started and
 * Teardown undoes exactly those steps. It also builds the text shown for a broken installation.
 */
#include "Qorva/Utils/StartupSteps.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/Deployment.h"

namespace Qorva {

void TStartupSequence::Add(TStartupStep Step)
{
    FSteps.push_back(std::move(Step));
}

std::string TStartupSequence::Run()
{
    while (FStarted < FSteps.size()) {
        // FStarted grows before Start runs, so a step that fails or throws still gets its
        // Teardown.
        const TStartupStep& Step = FSteps[FStarted++];
        Halix::Log("Start-up step: " + Step.Name);
        if (std::string Failure = Step.Start ? Step.Start() : std::string(); !Failure.empty())
            return Failure;
        // Checked after the step that set it, so that step counts as started.
        if (SkipInitialization())
            break;
    }
    return {};
}

void TStartupSequence::Teardown()
{
    while (FStarted > 0) {
        // Taken out first: a teardown that throws is not run again.
        auto Teardown = std::move(FSteps[--FStarted].Teardown);
        if (Teardown)
            Teardown();
    }
}

std::string CorruptedInstallationText()
{
    Halix::LoadLanguage(0);
    const std::string Text = Halix::Translate("Bugreports.CorruptedInstallation1") + "\n\n" +
                             Halix::Translate("Bugreports.CorruptedInstallation2");
    // Fills the "[URL]" and "[AppName]" placeholders of both translated paragraphs.
    return Halix::ReplaceAll(Halix::ReplaceAll(Text, "[URL]", DeploymentValue(DeploymentKey::MakerWebsite)),
                             "[AppName]", ApplicationName);
}

} // namespace Qorva
