// quillane2-cli: the program's core without a window, for inspecting, converting and serving
// replays from a terminal or a script. The commands register themselves (Commands.h); this is
// the one file that knows the parser.
#include "Halix/Utils/HeadlessMainLoop.h"
#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <vector>

namespace {

std::vector<TCliCommandSetup>& Setups()
{
    static std::vector<TCliCommandSetup> List;
    return List;
}

void AddOption(CLI::App& Cmd, TCliOption& Option)
{
    CLI::Option* Added = nullptr;
    if (Option.Flag)
        Added = Cmd.add_flag(Option.Name, *Option.Flag, Option.Help);
    else if (Option.Number)
        Added = Cmd.add_option(Option.Name, *Option.Number, Option.Help);
    else
        Added = Cmd.add_option(Option.Name, *Option.Text, Option.Help);
    if (Option.IsRequired)
        Added->required();
    if (Option.MustBeExistingFile)
        Added->check(CLI::ExistingFile);
    if (Option.Bounds)
        Added->check(CLI::Range(Option.Bounds->first, Option.Bounds->second));
    if (!Option.Choices.empty())
        Added->check(CLI::IsMember(Option.Choices));
    if (Option.Check)
        Added->check(Option.Check);
}

} // namespace

bool RegisterCliCommand(TCliCommandSetup Setup)
{
    Setups().push_back(std::move(Setup));
    return true;
}

int main(int argc, char** argv)
{
    Halix::TScopedHeadlessMainLoop MainLoop;
    CLI::App App{"Quillane2 command line", "quillane2-cli"};
    App.set_version_flag("--version", std::string("quillane2-cli ") + QUILLANE_DISPLAY_VERSION);
    App.require_subcommand(0, 1);
    std::deque<TCliCommand> Commands; // the options' targets live as long as the parse
    int ExitCode = 0;
    for (const auto& Setup : Setups()) {
        TCliCommand& Command = Commands.emplace_back(Setup());
        auto* Cmd = App.add_subcommand(Command.Name, Command.Description);
        for (auto& Option : Command.Options)
            AddOption(*Cmd, Option);
        Cmd->callback([&Command, &ExitCode] { ExitCode = Command.Run(); });
    }
    try {
        App.parse(argc, argv);
    } catch (const CLI::ParseError& E) {
        const int Code = App.exit(E);
        return Code == 0 ? 0 : 2;
    }
    if (App.get_subcommands().empty()) {
        std::cout << App.help();
        return 2;
    }
    return ExitCode;
}
