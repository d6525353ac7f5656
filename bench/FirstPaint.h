#pragma once

// Shared by the two first-paint probes: prints, at a widget's first paint, the milliseconds since
// the moment in OMBA_BENCH_T0 (microseconds of the steady clock, set by the parent before it
// started this process), then ends the event loop.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace omba::bench {

class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(QWidget* widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            const char* t0 = std::getenv("OMBA_BENCH_T0");
            const long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
            std::printf("%.3f\n", t0 ? (now - std::atoll(t0)) / 1000.0 : -1.0);
            std::fflush(stdout);
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ = false;
};

}  // namespace omba::bench
