#pragma once
// Each command of quillane2-cli lives in its own file and registers itself here:
//
//   static const bool Registered = RegisterCliCommand([](CLI::App& App) {
//       auto* Cmd = App.add_subcommand("info", "Show what a replay file holds");
//       ...
//       Cmd->callback([=] { SetCliExitCode(RunInfo(...)); });
//   });
//
// Exit codes: 0 success, 1 a file or peer that failed (with a message on stderr), 2 usage.
#include <CLI/CLI.hpp>

#include <functional>

using TCliCommandSetup = std::function<void(CLI::App&)>;

bool RegisterCliCommand(TCliCommandSetup Setup);
void SetCliExitCode(int Code);
