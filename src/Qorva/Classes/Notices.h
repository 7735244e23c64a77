#pragma once
// The notice bar of the main window as the services see it: one notice at a time, shown with a
// key, a text and what accepting it does, hidden by its key. The desktop program registers its
// main window; tests a recording fake. Without one, nothing is shown.
//
// Threads: every call is made on the main thread (services reach it with a synchronized call).
#include <functional>
#include <string>

namespace Qorva {

class INoticeView {
  public:
    virtual ~INoticeView() = default;
    // Shows the notice Key with Text; OnAccept runs when the user accepts it.
    virtual void ShowNotice(const std::string& Key, const std::string& Text,
                            std::function<void()> OnAccept) = 0;
    // Hides the notice only when it is the one with Key.
    virtual void HideNotice(const std::string& Key) = 0;
    // The key of the notice shown now; empty when none.
    virtual std::string ShownNotice() const = 0;
};

// Installs View (not owned; nullptr removes it). Main thread.
void SetNoticeView(INoticeView* View);
// The installed view, or nullptr. Main thread.
INoticeView* NoticeView();

} // namespace Qorva
