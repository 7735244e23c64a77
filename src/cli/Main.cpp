// quillane2-cli: the program's core without a window, for inspecting, converting and serving
// replays from a terminal or a script. The commands register themselves (Commands.h).
#include "Halix/Utils/HeadlessMainLoop.h"
#include "cli/Commands.h"

#include <iostream>
#include <vector>

namespace {
std::vector<TCliCommandSetup>& Setups()
{
    static std::vector<TCliCommandSetup> List;
    return List;
}
int GExitCode = 0;
} // namespace

bool RegisterCliCommand(TCliCommandSetup Setup)
{
    Setups().push_back(std::move(Setup));
    return true;
}

void SetCliExitCode(int Code) { GExitCode = Code; }

int main(int argc, char** argv)
{
    Halix::TScopedHeadlessMainLoop MainLoop;
    CLI::App App{"Quillane2 command line", "quillane2-cli"};
    App.set_version_flag("--version", std::string("quillane2-cli ") + QUILLANE_DISPLAY_VERSION);
    App.require_subcommand(0, 1);
    for (const auto& Setup : Setups())
        Setup(App);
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
    return GExitCode;
}
