#include "Qorva/Classes/GameViews.h"

namespace Qorva {

namespace {
IStatisticsView* GView = nullptr; // main thread only
} // namespace

void SetStatisticsView(IStatisticsView* View)
{
    GView = View;
}

IStatisticsView* StatisticsView()
{
    return GView;
}

} // namespace Qorva
