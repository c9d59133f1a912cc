#include "app/ProgramEnd.h"

#include <QGuiApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace quenlow {

namespace {
int g_running = 0;
} // namespace

WindowWork::WindowWork() {
    ++g_running;
}
WindowWork::~WindowWork() {
    --g_running;
}
bool WindowWork::anyRunning() {
    return g_running > 0;
}

void EndProgram() {
    // Nested event loops (a message box's) and work that yields would each resume after a plain
    // quit and go on; the user asked for the program to end now.
    const bool nested = WindowWork::anyRunning() || QThread::currentThread()->loopLevel() > 1 ||
                        QThread::currentThread()->loopLevel() == 0;
    QCoreApplication::quit();
    if (nested) {
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
}

void TakeOverProgramEnd() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

} // namespace quenlow
