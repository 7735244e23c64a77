#include "Qorva/Classes/Notices.h"

namespace Qorva {

namespace {
INoticeView* GNoticeView = nullptr; // main thread only
} // namespace

void SetNoticeView(INoticeView* View)
{
    GNoticeView = View;
}

INoticeView* NoticeView()
{
    return GNoticeView;
}

} // namespace Qorva
