#pragma once
// The main loop of the desktop program: posted procedures and timers run in Qt's event loop
// on the GUI thread.
#include "Halix/Utils/MainThread.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>

namespace Halix {

class TQtMainLoop final : public QObject, public IMainLoop {
    Q_OBJECT
  public:
    // Create on the GUI thread after the QApplication exists.
    TQtMainLoop();
    ~TQtMainLoop() override;

    void Post(TProc Proc) override;
    bool IsMainThread() const override;
    int64_t StartTimer(int32_t IntervalMs, TProc OnTimer) override;
    void StopTimer(int64_t TimerId) override;

  private:
    void CreateTimer(int64_t Id, int32_t IntervalMs, TProc OnTimer);
    std::atomic<int64_t> FNextTimerId{1};
    std::map<int64_t, std::unique_ptr<QTimer>> FTimers; // GUI thread only
};

} // namespace Halix
