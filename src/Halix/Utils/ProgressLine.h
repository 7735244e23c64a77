#pragma once
// A progress line for a terminal, "Converting  45% (1200 of 2400)", rewritten in place. It
// appears only once the work has taken longer than Delay, so that quick jobs print nothing, and
// is redrawn at most every Interval. Not thread-safe: one worker updates it.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace Halix {

class TProgressLine {
  public:
    TProgressLine(std::ostream& Out, std::string Label,
                  std::chrono::milliseconds Delay = std::chrono::seconds(1),
                  std::chrono::milliseconds Interval = std::chrono::milliseconds(100));
    ~TProgressLine();
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    void Update(int64_t Done, int64_t Total);
    // Clears the line when one was shown, so that the next output starts on a clean line.
    void Finish();

  private:
    std::ostream& FOut;
    std::string FLabel;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::steady_clock::time_point FLastDraw;
    std::chrono::milliseconds FDelay;
    std::chrono::milliseconds FInterval;
    size_t FShownWidth = 0; // characters on screen; 0 while nothing is shown
};

} // namespace Halix
