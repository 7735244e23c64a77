#pragma once
// Each command of quillane2-cli lives in its own file and registers a plain description of its
// arguments here; only Main.cpp knows the parser, so a command file compiles without it:
//
//   const bool Registered = RegisterCliCommand([] {
//       auto Options = std::make_shared<TInfoOptions>();
//       TCliCommand Cmd("info", "Show what a replay file holds");
//       Cmd.Text("FILE", Options->FileName, "Replay file").Required();
//       Cmd.Flag("--json", Options->Json, "One JSON object");
//       Cmd.Run = [Options] { return RunInfo(*Options); };
//       return Cmd;
//   });
//
// The targets must outlive the command (Run holds them). Exit codes: 0 success, 1 a file or peer
// that failed (with a message on stderr), 2 usage.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// An argument: "--name" is an option, any other name a positional argument.
struct TCliOption {
    std::string Name;
    std::string Help;
    std::string* Text = nullptr; // exactly one target is set
    bool* Flag = nullptr;
    int32_t* Number = nullptr;
    bool IsRequired = false;
    bool MustBeExistingFile = false;
    std::optional<std::pair<int32_t, int32_t>> Bounds;    // inclusive
    std::vector<std::string> Choices;                     // empty: any text
    std::function<std::string(const std::string&)> Check; // empty result: accepted

    TCliOption& Required()
    {
        IsRequired = true;
        return *this;
    }
    TCliOption& ExistingFile()
    {
        MustBeExistingFile = true;
        return *this;
    }
    TCliOption& Range(int32_t Min, int32_t Max)
    {
        Bounds = {Min, Max};
        return *this;
    }
    TCliOption& OneOf(std::vector<std::string> Values)
    {
        Choices = std::move(Values);
        return *this;
    }
    TCliOption& Validate(std::function<std::string(const std::string&)> Proc)
    {
        Check = std::move(Proc);
        return *this;
    }
};

struct TCliCommand {
    TCliCommand(std::string AName, std::string ADescription)
        : Name(std::move(AName)), Description(std::move(ADescription))
    {
    }

    std::string Name;
    std::string Description;
    std::deque<TCliOption> Options; // in the order of the help text; a deque keeps references valid
    std::function<int()> Run;       // the exit code

    TCliOption& Text(std::string ArgName, std::string& Target, std::string Help)
    {
        TCliOption& Option = Add(std::move(ArgName), std::move(Help));
        Option.Text = &Target;
        return Option;
    }
    TCliOption& Flag(std::string ArgName, bool& Target, std::string Help)
    {
        TCliOption& Option = Add(std::move(ArgName), std::move(Help));
        Option.Flag = &Target;
        return Option;
    }
    TCliOption& Number(std::string ArgName, int32_t& Target, std::string Help)
    {
        TCliOption& Option = Add(std::move(ArgName), std::move(Help));
        Option.Number = &Target;
        return Option;
    }

  private:
    TCliOption& Add(std::string ArgName, std::string Help)
    {
        Options.push_back({});
        Options.back().Name = std::move(ArgName);
        Options.back().Help = std::move(Help);
        return Options.back();
    }
};

using TCliCommandSetup = std::function<TCliCommand()>;

bool RegisterCliCommand(TCliCommandSetup Setup);
