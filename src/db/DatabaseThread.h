#pragma once

#include "db/Database.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quenlow {

// Tells a window how long the database call in progress has been waiting for the server. While
// one is alive on a thread, every call that thread makes through a DatabaseThread reports to the
// innermost one: the whole seconds waited, once a second from the first second on, and 0 when a
// call that was reported returns. Calls that answer within a second report nothing.
class ServerWaitWatch {
public:
    explicit ServerWaitWatch(std::function<void(int seconds)> show);
    ~ServerWaitWatch();
    ServerWaitWatch(const ServerWaitWatch&) = delete;
    ServerWaitWatch& operator=(const ServerWaitWatch&) = delete;

    // Tells the innermost watch of this thread, if there is one.
    static void Report(int seconds);

private:
    std::function<void(int)> m_show;
    ServerWaitWatch* m_outer = nullptr;
};

// A watch as a value the import run can hold without knowing this thread: what front ends hand
// to ImportContext::watchServerWait.
std::shared_ptr<void> WatchServerWait(std::function<void(int seconds)> show);

// The words a window shows for a call that has waited `seconds` for the server.
QString ServerWaitText(int seconds);

// While the value returned lives, a connection call of this thread through a DatabaseThread that
// is still waiting half a second after `stopped` answers true is given up: the caller gets a
// failure at once (the connection counts as lost, its statement in doubt) and the driver's call is
// left to end on its own. A stop first cancels the statement; this is for a driver or server that
// does not give up when cancelled.
std::shared_ptr<void> GiveUpWhenStopped(std::function<bool()> stopped);

// Runs every call of another database port, and of the connections and catalogue cursors it
// opens, on a thread of its own, while the calling thread waits and keeps its event loop turning:
// a server that is slow, holds a lock or has gone away never freezes the window. For the caller
// nothing else changes: one call at a time, in its order, with the same results and the same
// failures. A call that answers within microseconds costs a hand-over between two threads that
// spin briefly for each other; only a call that has waited a few milliseconds lets the caller's
// events in, so a long run of quick statements does not spend its time in the event loop.
class DatabaseThread : public Database {
public:
    // A connection opened with a statement time limit gives a call up `answerGrace` after the
    // limit: a server that never answers, nor acknowledges the driver's cancel, costs the limit
    // and the grace, not the driver's own second wait for the cancel. The connection then counts
    // as lost.
    explicit DatabaseThread(Database& real, std::chrono::milliseconds answerGrace = kAnswerGrace);
    static constexpr std::chrono::milliseconds kAnswerGrace{15000};
    ~DatabaseThread() override;
    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    ServerDriver serverDriver() override;
    std::unique_ptr<Connection> open(const QString& connectionString,
                                     const OpenOptions& options = {}) override;

    // For the end of the program: cancels every call in progress on a connection, then closes
    // every connection that is not stuck in a call, and returns within `budget` whatever the
    // driver does. A call that ignores the cancel is left to the end of the process, which closes
    // its connection. Rows already sent stay: each statement took effect on its own.
    static void EndAll(std::chrono::milliseconds budget) noexcept;

    class Pool;

private:
    std::shared_ptr<Pool> m_pool;
};

} // namespace quenlow
