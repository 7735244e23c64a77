#include "Halix/Components/Slide.h"

#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace Halix {

namespace {

double GTimeFactor = 1.0;

} // namespace

TSlide::TSlide(QWidget* Owner, int DurationMs, double Value, std::function<void(double)> Apply)
    : FOwner(Owner), FAnimation(new QVariantAnimation(Owner)), FDuration(DurationMs),
      FApply(std::move(Apply)), FValue(Value), FTarget(Value)
{
    // Fast at first, settling at the end: the picture answers a click at once.
    FAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Qt also reports values while the next slide's ends are set up: only a running slide counts.
    QObject::connect(FAnimation, &QVariantAnimation::valueChanged, [this](const QVariant& Current) {
        if (Running())
            Set(Current.toDouble());
    });
    QObject::connect(FAnimation, &QVariantAnimation::finished, [this] { JumpTo(FTarget); });
}

TSlide::~TSlide()
{
    delete FAnimation;
}

void TSlide::SlideTo(double Target)
{
    if (!FOwner->isVisible() || FDuration <= 0) {
        JumpTo(Target);
        return;
    }
    if (Target == FTarget && (Running() || FValue == Target))
        return;
    FTarget = Target;
    FAnimation->stop();
    FAnimation->setDuration(static_cast<int>(std::lround(FDuration * GTimeFactor)));
    FAnimation->setStartValue(FValue);
    FAnimation->setEndValue(Target);
    FAnimation->start();
}

void TSlide::JumpTo(double Target)
{
    FAnimation->stop();
    FTarget = Target;
    Set(Target);
    if (FOnArrived)
        FOnArrived();
}

bool TSlide::Running() const
{
    return FAnimation->state() == QAbstractAnimation::Running;
}

void TSlide::Set(double Value)
{
    FValue = Value;
    if (FApply)
        FApply(Value);
}

void TSlide::SetTimeFactor(double Factor)
{
    GTimeFactor = Factor > 0 ? Factor : 1.0;
}

} // namespace Halix
