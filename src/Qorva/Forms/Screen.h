#pragma once
// Whether a person can answer a box or a dialog. Without a screen (Qt's offscreen or minimal
// platform, as `make run` uses on a machine without a display) a modal box would block the
// program for good: messages then go to stderr only and questions take their default answer.
namespace Qorva {

bool CanAskTheUser();

// The UI tests answer boxes themselves on the offscreen platform.
void SetOffscreenAnswered(bool Answered);

} // namespace Qorva
