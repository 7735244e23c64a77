#pragma once
// A number that moves to its target over a fixed time: a position in sections, a height, how far
// a panel is in. The widget draws Value() (through Apply); its owner acts on Target() at once,
// so keys and clicks faster than the picture stay right. A new target takes over from where
// the value is, never from where the last slide began. While Owner is not visible the value
// jumps: nobody would see the slide. GUI thread only.
#include <functional>

class QVariantAnimation;
class QWidget;

namespace Halix {

class TSlide {
  public:
    // Apply is called with every new value, from the first change on.
    TSlide(QWidget* Owner, int DurationMs, double Value, std::function<void(double)> Apply);
    ~TSlide();
    TSlide(const TSlide&) = delete;
    TSlide& operator=(const TSlide&) = delete;

    void SlideTo(double Target);
    void JumpTo(double Target);
    // Ends a running slide at its target.
    void Finish() { JumpTo(FTarget); }
    double Value() const { return FValue; }
    double Target() const { return FTarget; }
    bool Running() const;
    // Called each time the value reaches its target (the end of a slide or a jump).
    void SetOnArrived(std::function<void()> Proc) { FOnArrived = std::move(Proc); }

    // Every slide takes Factor times its time (tests slow them down to look at them half-way).
    static void SetTimeFactor(double Factor);

  private:
    void Set(double Value);

    QWidget* FOwner;
    QVariantAnimation* FAnimation; // a child of FOwner, deleted with the slide
    int FDuration;
    std::function<void(double)> FApply;
    std::function<void()> FOnArrived;
    double FValue;
    double FTarget;
};

} // namespace Halix
