#pragma once
// What the core needs of the front end that runs it (the desktop window, the command line, a
// test). The front end registers its host at start-up; without one the core logs instead.
// Every member is called on the main thread.
#include <functional>
#include <string>

namespace Qorva {

class IApplicationHost {
  public:
    virtual ~IApplicationHost() = default;
    // Ends the message loop; the orderly shutdown follows.
    virtual void Terminate() = 0;
    // Hides every window: the first thing the shutdown does, so that the program is gone from
    // the screen at once while services and threads take their time to stop.
    virtual void HideWindows() = 0;
    // A replay file or "quillane2:" link given on the command line or handed over by a second
    // start.
    virtual void OpenArgument(const std::string& Argument) = 0;
    // A message with an OK button.
    virtual void ShowMessage(const std::string& Text) = 0;
    // The same for an error: why the program cannot go on and what to do about it. Also on
    // stderr, for whoever started the program from a terminal or a script.
    virtual void ShowError(const std::string& Text) = 0;
    // Asks whether a crash report of an earlier run should be sent; Done(Send) runs later, on
    // the main thread (the question must not block the start).
    virtual void OfferCrashReport(const std::string& Text, std::function<void(bool Send)> Done) = 0;
};

// Installs Host (not owned; nullptr removes it) and returns the one installed before.
IApplicationHost* SetApplicationHost(IApplicationHost* Host);
IApplicationHost* ApplicationHost();

// Asks the host to terminate, posted to the main thread (any thread may call it).
void TerminateApplication();
// Shows Text through the host; logs it when there is none.
void ShowMessage(const std::string& Text);

} // namespace Qorva
