#include "Halix/Utils/ProgressLine.h"

#include <algorithm>

namespace Halix {

TProgressLine::TProgressLine(std::ostream& Out, std::string Label, std::chrono::milliseconds Delay,
                             std::chrono::milliseconds Interval)
    : FOut(Out), FLabel(std::move(Label)), FStart(std::chrono::steady_clock::now()), FDelay(Delay),
      FInterval(Interval)
{
}

TProgressLine::~TProgressLine()
{
    Finish();
}

void TProgressLine::Update(int64_t Done, int64_t Total)
{
    const auto Now = std::chrono::steady_clock::now();
    if (Now - FStart < FDelay || (FShownWidth > 0 && Now - FLastDraw < FInterval))
        return;
    FLastDraw = Now;
    const int64_t Percent = Total > 0 ? std::clamp<int64_t>(Done * 100 / Total, 0, 100) : 0;
    std::string Line = FLabel + " " + std::to_string(Percent) + "% (" + std::to_string(Done) + " of " +
                       std::to_string(Total) + ")";
    const size_t Width = Line.size();
    if (Width < FShownWidth)
        Line.append(FShownWidth - Width, ' ');
    FOut << '\r' << Line << std::flush;
    FShownWidth = std::max(FShownWidth, Width);
}

void TProgressLine::Finish()
{
    if (FShownWidth == 0)
        return;
    FOut << '\r' << std::string(FShownWidth, ' ') << '\r' << std::flush;
    FShownWidth = 0;
}

} // namespace Halix
