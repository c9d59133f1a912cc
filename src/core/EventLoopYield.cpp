#include "core/EventLoopYield.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quenlow {

namespace {
constexpr qint64 kSliceMilliseconds = 8;

// One timer per thread: a run on another thread turns its own event loop on its own beat, never
// the window's.
QElapsedTimer& SinceLastTurn() {
    thread_local QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}
} // namespace

void YieldToEventLoopNow() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    SinceLastTurn().restart();
}

void YieldToEventLoop() {
    if (SinceLastTurn().elapsed() >= kSliceMilliseconds)
        YieldToEventLoopNow();
}

} // namespace quenlow
