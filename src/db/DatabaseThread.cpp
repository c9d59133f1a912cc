#include "db/DatabaseThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace quenlow {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After a call, the worker looks out this long for the next one before it sleeps: the statements
// of an import follow each other a few microseconds apart, and waking a sleeping thread costs
// more than the statement itself.
constexpr auto kWorkerSpin = 100us;
// The caller looks out this long for the answer before it sleeps: most statements of an import
// into a near server answer within it.
constexpr auto kCallerSpin = 100us;
// Then it sleeps, without letting events in, until this long after the call began. The import's
// own loop lets the window in every few milliseconds, so a short wait needs no turn of its own.
constexpr auto kQuietWait = 4ms;
// A call that has waited this long is reported, and again at every further whole second.
constexpr int kFirstReportMs = 1000;
// A call still waiting this long after a stop (which cancelled it) is given up.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

thread_local ServerWaitWatch* t_innermostWatch = nullptr;
// The stop the calls of this thread give up on; see GiveUpWhenStopped.
thread_local std::function<bool()>* t_stopped = nullptr;

// How a long call ended for its caller.
enum class WaitEnd {
    Answered,
    GivenUpOnStop,      // the caller stopped and the call did not give up when cancelled
    GivenUpOnTimeLimit, // past the statement's time limit and the grace after it
};

// Spins until `ready` answers true or the time is up; the answer of the last look. The looks
// read memory only: giving the processor away at every look cost a system call each, and on a
// machine whose processors are all busy it handed the processor to another program for the rest
// of its time slice while the answer was already there. Only every 64th look gives the processor
// away, so that on a machine with one free processor the other thread of the hand-over still runs.
template <class Ready> bool SpinUntil(Ready&& ready, Clock::time_point until) {
    for (unsigned n = 1;; ++n) {
        if (ready())
            return true;
        if (n % 64 == 0) {
            if (Clock::now() >= until)
                return ready();
            std::this_thread::yield();
        }
    }
}

// One call handed to a worker: a function on the caller's stack. The caller waits until `done`,
// so nothing of it needs copying; the worker never touches it after setting `done`.
struct Call {
    void (*run)(void*) = nullptr;
    void* context = nullptr;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    // A call the caller may give up on lives on the heap; this keeps it there until the worker has
    // finished with it, whether or not the caller still waits. The worker takes it over.
    std::shared_ptr<void> self;
    // The latest moment the caller waits for it, if any.
    std::optional<Clock::time_point> giveUpAt;
    bool abandonable = false;
};

// A thread that runs one call at a time for whichever caller claimed it.
class Worker {
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker() {
        {
            const std::lock_guard lock(m_lock);
            m_stop.store(true);
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool claim() {
        bool idle = false;
        return m_claimed.compare_exchange_strong(idle, true, std::memory_order_acquire);
    }
    void release() { m_claimed.store(false, std::memory_order_release); }

    // Runs the call on this worker and returns when it has finished, or when the caller gave it
    // up (an abandonable call only): the worker then stays busy with it and frees itself after.
    WaitEnd run(Call& call);
    // run() in two steps, for a caller that works on while the call runs: post() hands the call
    // over and returns when it began; wait() waits for it as run() does, from that moment on.
    Clock::time_point post(Call& call);
    WaitEnd wait(Call& call, Clock::time_point start);
    // True while a call given up by its caller still holds this worker.
    bool heldByGivenUpCall() const { return m_callerMode.load() == GivenUp; }

private:
    enum CallerMode { Spinning, Sleeping, TurningEvents, GivenUp };

    void loop();
    WaitEnd waitLong(Call& call, Clock::time_point start);
    // Gives the call up unless it has just been answered; true when given up.
    bool giveUp(Call& call);

    std::atomic<bool> m_claimed{false};
    std::atomic<Call*> m_call{nullptr};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_asleep{false};
    std::atomic<int> m_callerMode{Spinning};
    std::atomic<QAbstractEventDispatcher*> m_callerEvents{nullptr};
    std::mutex m_lock;
    std::condition_variable m_wake;     // the worker waits here for a call
    std::condition_variable m_finished; // the caller waits here for the answer
    std::thread m_thread;               // last: it starts once the rest is ready
};

void Worker::loop() {
    for (;;) {
        Call* call = nullptr;
        const auto next = [&] {
            call = m_call.load(std::memory_order_seq_cst);
            return call != nullptr || m_stop.load(std::memory_order_relaxed);
        };
        if (!SpinUntil(next, Clock::now() + kWorkerSpin)) {
            std::unique_lock lock(m_lock);
            m_asleep.store(true, std::memory_order_seq_cst);
            m_wake.wait(lock, next);
            m_asleep.store(false, std::memory_order_relaxed);
        }
        if (!call)
            return; // stopped
        m_call.store(nullptr, std::memory_order_relaxed);
        std::shared_ptr<void> hold = std::move(call->self);
        try {
            call->run(call->context);
        } catch (...) {
            call->failure = std::current_exception();
        }
        call->done.store(true, std::memory_order_seq_cst);
        // From here on the call may be gone. The caller either saw `done` while spinning or
        // told us how it waits; it changes how it waits only under the lock, so while we hold it
        // the caller is still waiting that way (and its event dispatcher still there).
        if (m_callerMode.load(std::memory_order_seq_cst) != Spinning) {
            const std::lock_guard lock(m_lock);
            switch (m_callerMode.load(std::memory_order_relaxed)) {
            case Sleeping:
                m_finished.notify_all();
                break;
            case TurningEvents:
                m_callerEvents.load(std::memory_order_relaxed)->wakeUp();
                break;
            case GivenUp:
                // Nobody waits: the worker frees itself for the next caller.
                m_callerMode.store(Spinning, std::memory_order_relaxed);
                m_claimed.store(false, std::memory_order_release);
                break;
            default:
                break;
            }
        }
        hold.reset();
    }
}

bool Worker::giveUp(Call& call) {
    const std::lock_guard lock(m_lock);
    if (call.done.load(std::memory_order_seq_cst))
        return false;
    m_callerEvents.store(nullptr, std::memory_order_relaxed);
    m_callerMode.store(GivenUp, std::memory_order_seq_cst);
    return true;
}

WaitEnd Worker::run(Call& call) {
    return wait(call, post(call));
}

Clock::time_point Worker::post(Call& call) {
    m_call.store(&call, std::memory_order_seq_cst);
    if (m_asleep.load(std::memory_order_seq_cst)) {
        const std::lock_guard lock(m_lock);
        m_wake.notify_one();
    }
    return Clock::now();
}

WaitEnd Worker::wait(Call& call, Clock::time_point start) {
    const auto answered = [&] { return call.done.load(std::memory_order_seq_cst); };
    if (SpinUntil(answered, start + kCallerSpin))
        return WaitEnd::Answered;
    std::unique_lock lock(m_lock);
    m_callerMode.store(Sleeping, std::memory_order_seq_cst);
    const bool answeredSoon = m_finished.wait_until(lock, start + kQuietWait, answered);
    m_callerMode.store(Spinning, std::memory_order_relaxed);
    lock.unlock();
    if (!answeredSoon)
        return waitLong(call, start);
    return WaitEnd::Answered;
}

// A call that takes longer than a few milliseconds: the caller's events come in while it waits,
// woken by the answer, by the next whole second to report, or by the moment it is given up.
WaitEnd Worker::waitLong(Call& call, Clock::time_point start) {
    const auto waitedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    const auto answered = [&] { return call.done.load(std::memory_order_seq_cst); };
    qint64 nextReport = kFirstReportMs;
    bool reported = false;
    const auto reportIfDue = [&] {
        const qint64 waited = waitedMs();
        if (waited < nextReport)
            return;
        reported = true;
        ServerWaitWatch::Report(static_cast<int>(waited / 1000));
        nextReport = (waited / 1000 + 1) * 1000;
    };
    // When an abandonable call is given up: at its time limit's end, or a little after a stop.
    std::optional<Clock::time_point> stopSeen;
    const auto giveUpAt = [&]() -> std::optional<Clock::time_point> {
        if (!call.abandonable)
            return std::nullopt;
        if (!stopSeen && t_stopped && *t_stopped && (*t_stopped)())
            stopSeen = Clock::now();
        std::optional<Clock::time_point> at = call.giveUpAt;
        if (stopSeen && (!at || *stopSeen + kStopGrace < *at))
            at = *stopSeen + kStopGrace;
        return at;
    };
    const auto nextWake = [&] {
        Clock::time_point wake = start + std::chrono::milliseconds(nextReport);
        if (const auto at = giveUpAt(); at && *at < wake)
            wake = *at;
        return wake;
    };
    // The reason the call is given up now, if it is.
    const auto dueToGiveUp = [&]() -> std::optional<WaitEnd> {
        const auto at = giveUpAt();
        if (!at || Clock::now() < *at)
            return std::nullopt;
        return stopSeen && (!call.giveUpAt || *stopSeen + kStopGrace <= *call.giveUpAt)
                   ? WaitEnd::GivenUpOnStop
                   : WaitEnd::GivenUpOnTimeLimit;
    };
    WaitEnd end = WaitEnd::Answered;

    QAbstractEventDispatcher* events =
        QCoreApplication::instance() ? QThread::currentThread()->eventDispatcher() : nullptr;
    if (!events) {
        // No event loop on this thread: wait quietly, still reporting every second.
        std::unique_lock lock(m_lock);
        m_callerMode.store(Sleeping, std::memory_order_seq_cst);
        while (!m_finished.wait_until(lock, nextWake(), answered)) {
            lock.unlock();
            reportIfDue();
            if (const std::optional<WaitEnd> due = dueToGiveUp()) {
                if (giveUp(call)) {
                    end = *due;
                    break;
                }
            }
            lock.lock();
        }
        if (end == WaitEnd::Answered)
            m_callerMode.store(Spinning, std::memory_order_relaxed);
    } else {
        {
            const std::lock_guard lock(m_lock);
            m_callerEvents.store(events, std::memory_order_relaxed);
            m_callerMode.store(TurningEvents, std::memory_order_seq_cst);
        }
        QTimer second;
        second.setSingleShot(true);
        second.setTimerType(Qt::PreciseTimer);
        while (!answered()) {
            reportIfDue();
            if (const std::optional<WaitEnd> due = dueToGiveUp()) {
                if (giveUp(call)) {
                    end = *due;
                    break;
                }
                continue;
            }
            const auto wake = nextWake();
            const auto untilWake =
                std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
            second.start(static_cast<int>(std::clamp<qint64>(untilWake, 1, 1000)));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        if (end == WaitEnd::Answered) {
            const std::lock_guard lock(m_lock);
            m_callerMode.store(Spinning, std::memory_order_relaxed);
            m_callerEvents.store(nullptr, std::memory_order_relaxed);
        }
    }
    if (reported)
        ServerWaitWatch::Report(0);
    return end;
}

// Every connection of every DatabaseThread, for the end of the program.
std::mutex g_registryLock;

} // namespace

ServerWaitWatch::ServerWaitWatch(std::function<void(int seconds)> show)
    : m_show(std::move(show)), m_outer(t_innermostWatch) {
    t_innermostWatch = this;
}

ServerWaitWatch::~ServerWaitWatch() {
    t_innermostWatch = m_outer;
}

std::shared_ptr<void> WatchServerWait(std::function<void(int seconds)> show) {
    return std::make_shared<ServerWaitWatch>(std::move(show));
}

std::shared_ptr<void> GiveUpWhenStopped(std::function<bool()> stopped) {
    struct Scope {
        explicit Scope(std::function<bool()> s) : stopped(std::move(s)), outer(t_stopped) {
            t_stopped = &stopped;
        }
        ~Scope() { t_stopped = outer; }
        std::function<bool()> stopped;
        std::function<bool()>* outer;
    };
    return std::make_shared<Scope>(std::move(stopped));
}

QString ServerWaitText(int seconds) {
    return seconds == 1 ? QStringLiteral("Waiting for the server: 1 second so far.")
                        : QStringLiteral("Waiting for the server: %1 seconds so far.").arg(seconds);
}

void ServerWaitWatch::Report(int seconds) {
    if (t_innermostWatch && t_innermostWatch->m_show)
        t_innermostWatch->m_show(seconds);
}

// The workers of one DatabaseThread. Usually one is enough: the caller waits for each call. A
// second one serves a call made while the first is busy, from an event handled during a long wait
// ("Test Connection" pressed while the import waits for a lock).
class DatabaseThread::Pool {
public:
    Pool(Database& real, std::chrono::milliseconds answerGrace) : m_real(real), m_answerGrace(answerGrace) {}
    // A worker still held by a call given up on is left to it: waiting for the driver here would
    // hold up the end of the program by as long as the call that was given up.
    ~Pool() {
        for (auto& worker : m_workers)
            if (worker->heldByGivenUpCall())
                static_cast<void>(worker.release());
    }

    Database& real() { return m_real; }
    std::chrono::milliseconds answerGrace() const { return m_answerGrace; }

    // Runs `body`, which owns everything it uses, on a worker, and hands back its result or its
    // failure; or gives it up (by `giveUpAt`, or after a stop) and says why. The body then stays
    // with the worker until the driver lets it go.
    template <class Body>
    std::invoke_result_t<Body&> callOrGiveUp(Body body, std::optional<Clock::time_point> giveUpAt,
                                             WaitEnd& end) {
        using Result = std::invoke_result_t<Body&>;
        using Kept = std::conditional_t<std::is_void_v<Result>, bool, Result>;
        struct Held {
            explicit Held(Body b) : body(std::move(b)) {}
            Call call;
            Body body;
            std::optional<Kept> result;
        };
        auto held = std::make_shared<Held>(std::move(body));
        held->call.run = [](void* context) {
            auto* h = static_cast<Held*>(context);
            if constexpr (std::is_void_v<Result>) {
                h->body();
                h->result.emplace(true);
            } else {
                h->result.emplace(h->body());
            }
        };
        held->call.context = held.get();
        held->call.self = held;
        held->call.giveUpAt = giveUpAt;
        held->call.abandonable = true;
        Worker& worker = claim();
        end = worker.run(held->call);
        if (end != WaitEnd::Answered) {
            // The worker frees itself when the driver returns.
            if constexpr (std::is_void_v<Result>)
                return;
            else
                return Result{};
        }
        worker.release();
        if (held->call.failure)
            std::rethrow_exception(held->call.failure);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*held->result);
    }

    // Runs a call prepared by its caller, which may be given up as callOrGiveUp()'s is: the call
    // keeps what it uses through its `self`. Hands back its failure.
    WaitEnd runOrGiveUp(Call& call) {
        Worker& worker = claim();
        const WaitEnd end = worker.run(call);
        if (end != WaitEnd::Answered)
            return end; // the worker frees itself when the driver returns
        worker.release();
        if (call.failure)
            std::rethrow_exception(call.failure);
        return end;
    }

    // A call begun by start() that its caller waits for later, with finish().
    struct Started {
        Call* call = nullptr;
        Worker* worker = nullptr; // none once finished
        Clock::time_point start;
    };

    // runOrGiveUp() for a caller that works on while the call runs: hands the call over and
    // returns at once.
    Started start(Call& call) {
        Worker& worker = claim();
        const Clock::time_point begun = worker.post(call);
        return Started{&call, &worker, begun};
    }

    // Waits for a started call, or gives it up and says why, as runOrGiveUp() does; hands back
    // its failure.
    WaitEnd finish(Started& started) {
        Worker& worker = *std::exchange(started.worker, nullptr);
        const WaitEnd end = worker.wait(*started.call, started.start);
        if (end != WaitEnd::Answered)
            return end; // the worker frees itself when the driver returns
        worker.release();
        if (started.call->failure)
            std::rethrow_exception(started.call->failure);
        return end;
    }

    // Runs `body` on a worker and hands back its result or its failure.
    template <class Body> std::invoke_result_t<Body&> call(Body& body) {
        using Result = std::invoke_result_t<Body&>;
        Worker& worker = claim();
        struct Release {
            Worker& worker;
            ~Release() { worker.release(); }
        } release{worker};
        if constexpr (std::is_void_v<Result>) {
            Call call;
            call.run = [](void* context) { (*static_cast<Body*>(context))(); };
            call.context = &body;
            worker.run(call);
            if (call.failure)
                std::rethrow_exception(call.failure);
        } else {
            std::optional<Result> result;
            auto keep = [&] { result.emplace(body()); };
            Call call;
            call.run = [](void* context) { (*static_cast<decltype(keep)*>(context))(); };
            call.context = &keep;
            worker.run(call);
            if (call.failure)
                std::rethrow_exception(call.failure);
            return std::move(*result);
        }
    }

private:
    Worker& claim() {
        // The first worker serves nearly every call: it is claimed without the pool's lock.
        if (Worker* first = m_first.load(std::memory_order_acquire); first && first->claim())
            return *first;
        const std::lock_guard lock(m_lock);
        for (const auto& worker : m_workers)
            if (worker->claim())
                return *worker;
        m_workers.push_back(std::make_unique<Worker>());
        Worker& worker = *m_workers.back();
        worker.claim();
        if (m_workers.size() == 1)
            m_first.store(&worker, std::memory_order_release);
        return worker;
    }

    Database& m_real;
    std::chrono::milliseconds m_answerGrace;
    std::mutex m_lock;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::atomic<Worker*> m_first{nullptr};
};

namespace {

// What a connection shares with its catalogue cursors: the real connection is used by one call
// at a time, and the end of the program may close it only between calls.
struct InUse {
    std::mutex lock;
};

// Letting go of a cursor or connection frees driver handles: a driver call like any other, made
// on a worker; should no worker take it, it is made here.
template <class Pointer> void DropOnWorker(DatabaseThread::Pool& pool, InUse& inUse, Pointer& real) {
    auto drop = [&] {
        const std::lock_guard use(inUse.lock);
        real.reset();
    };
    try {
        pool.call(drop);
    } catch (...) {
        real.reset();
    }
}

class ThreadedCursor : public CatalogCursor {
public:
    ThreadedCursor(std::shared_ptr<DatabaseThread::Pool> pool, std::shared_ptr<InUse> inUse,
                   std::unique_ptr<CatalogCursor> real)
        : m_pool(std::move(pool)), m_inUse(std::move(inUse)), m_real(std::move(real)) {}

    // Letting go of the cursor frees its statement: a driver call like any other.
    ~ThreadedCursor() override {
        DropOnWorker(*m_pool, *m_inUse, m_real);
    }

    std::optional<CatalogRow> next() override {
        auto body = [&] {
            const std::lock_guard use(m_inUse->lock);
            return m_real->next();
        };
        return m_pool->call(body);
    }

private:
    std::shared_ptr<DatabaseThread::Pool> m_pool;
    std::shared_ptr<InUse> m_inUse;
    std::unique_ptr<CatalogCursor> m_real;
};

class ThreadedConnection;
std::vector<ThreadedConnection*>& Registry() {
    static std::vector<ThreadedConnection*> connections;
    return connections;
}

class ThreadedConnection : public Connection {
public:
    ThreadedConnection(std::shared_ptr<DatabaseThread::Pool> pool, std::unique_ptr<Connection> real,
                       std::optional<int> statementTimeoutSeconds)
        : m_pool(std::move(pool)), m_inUse(std::make_shared<InUse>()), m_real(std::move(real)),
          m_statementTimeoutSeconds(statementTimeoutSeconds), m_statement(std::make_shared<StatementCall>()) {
        m_statement->real = m_real;
        m_statement->inUse = m_inUse;
        const std::lock_guard lock(g_registryLock);
        Registry().push_back(this);
    }

    // Letting go of the connection ends it: the driver says goodbye to the server, which may take
    // as long as any other call. A connection given up on is left to the call still in the driver,
    // which lets go of it when it returns.
    ~ThreadedConnection() override {
        {
            const std::lock_guard lock(g_registryLock);
            std::erase(Registry(), this);
        }
        if (!m_givenUp) {
            // The statement's call holds the driver's connection too; between calls it lets go
            // here, so that the last hold, and the goodbye to the server, is the worker's.
            m_statement->real.reset();
            DropOnWorker(*m_pool, *m_inUse, m_real);
        }
    }

    void execute(const QString& statement) override {
        failIfGivenUpBefore(); // a call given up on may still read the statement before
        m_statement->text = statement;
        runStatement();
    }
    // The call holds its own reference to the bytes: a call given up on keeps them while the driver
    // still reads them, and the caller's next statement is written into storage of its own.
    void executeUtf8(const QByteArray& statement) override {
        failIfGivenUpBefore();
        m_statement->utf8 = statement;
        m_statement->isUtf8 = true;
        runStatement();
    }
    // The statement runs on the worker while the caller goes on; the answer is waited for, and
    // given up on, as execute() waits for it, from the moment the statement went out.
    std::unique_ptr<PendingStatement> send(const QString& statement) override {
        failIfGivenUpBefore();
        m_statement->text = statement;
        prepareStatement();
        return std::make_unique<Pending>(*this, m_pool->start(m_statement->call));
    }
    bool insertsRows() override {
        if (m_givenUp)
            return false;
        return during([&] { return m_real->insertsRows(); });
    }
    // As execute(): the call holds the rows it stores, so a call given up on reads nothing the
    // caller lets go of.
    void insertRows(const RowsToInsert& rows) override {
        failIfGivenUpBefore();
        m_statement->rows = rows;
        runStatement();
    }
    // As send(): the rows are stored on the worker while the caller goes on.
    std::unique_ptr<PendingStatement> sendRows(const RowsToInsert& rows) override {
        failIfGivenUpBefore();
        m_statement->rows = rows;
        prepareStatement();
        return std::make_unique<Pending>(*this, m_pool->start(m_statement->call));
    }
    int columnCount(const QString& query) override {
        return statementCall([query](Connection& real) { return real.columnCount(query); });
    }
    std::vector<ColumnDescription> describeColumns(const QString& query) override {
        return statementCall([query](Connection& real) { return real.describeColumns(query); });
    }
    TextStorage textStorage() override {
        return statementCall([](Connection& real) { return real.textStorage(); });
    }
    QList<QStringList> queryRows(const QString& query) override {
        return statementCall([query](Connection& real) { return real.queryRows(query); });
    }
    std::unique_ptr<CatalogCursor> tables() override {
        std::shared_ptr<CatalogCursor> real =
            statementCall([](Connection& real) { return std::shared_ptr<CatalogCursor>(real.tables()); });
        return std::make_unique<ThreadedCursor>(m_pool, m_inUse,
                                                std::make_unique<SharedCursor>(std::move(real)));
    }
    void close() override {
        if (m_givenUp)
            return; // the call given up on still holds the driver's connection
        during([&] { m_real->close(); });
    }
    // Straight from the caller's thread: the call to cancel is the one the worker is waiting in.
    void cancel() noexcept override {
        if (!m_givenUp)
            m_real->cancel();
    }

    // The end of the program, from a thread of its own while the window's thread waits: closes
    // the connection unless a call holds it past the deadline.
    bool closeBefore(Clock::time_point deadline) noexcept {
        if (m_givenUp)
            return true;
        // Looked for every millisecond rather than waited for with a timed lock: ThreadSanitizer,
        // which the tests of this hand-over run under, does not follow a lock taken against the
        // steady clock, and the end of the program can spare the millisecond.
        std::unique_lock use(m_inUse->lock, std::try_to_lock);
        while (!use.owns_lock()) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(1ms);
            use.try_lock();
        }
        try {
            m_real->close();
        } catch (...) {
        }
        return true;
    }

private:
    // The one statement on its way, the call that carries it to the worker made once for the
    // connection and used for each statement in turn: the calls of a connection come one after
    // another, so a statement needs no storage of its own. A call given up on keeps it (through
    // the call's `self`), with the driver's connection and the statement's text, until the driver
    // returns; the connection then counts as lost and sends nothing more.
    struct StatementCall {
        Call call;
        std::shared_ptr<Connection> real;
        std::shared_ptr<InUse> inUse;
        QString text;
        QByteArray utf8;
        bool isUtf8 = false;
        RowsToInsert rows; // rows stored through parameters, when `rows.rows` is set

        static void Run(void* context) {
            auto* self = static_cast<StatementCall*>(context);
            const std::lock_guard use(self->inUse->lock);
            if (self->rows.rows)
                self->real->insertRows(self->rows);
            else if (self->isUtf8)
                self->real->executeUtf8(self->utf8);
            else
                self->real->execute(self->text);
        }
    };

    void prepareStatement() {
        Call& call = m_statement->call;
        call.run = &StatementCall::Run;
        call.context = m_statement.get();
        call.failure = nullptr;
        call.done.store(false, std::memory_order_relaxed);
        call.self = m_statement;
        call.giveUpAt = giveUpAt();
        call.abandonable = true;
    }
    // Lets go of the statement's text once it is answered: the caller's next statement is then
    // written into its own storage again, without a copy.
    void statementAnswered() {
        m_statement->text = QString();
        m_statement->utf8 = QByteArray();
        m_statement->isUtf8 = false;
        m_statement->rows = RowsToInsert{};
    }

    void runStatement() {
        prepareStatement();
        WaitEnd end = WaitEnd::Answered;
        try {
            end = m_pool->runOrGiveUp(m_statement->call);
        } catch (...) {
            statementAnswered();
            throw;
        }
        if (end == WaitEnd::Answered)
            statementAnswered();
        failIfGivenUp(end);
    }

    // A cursor whose ownership a call that may be given up hands over.
    class SharedCursor : public CatalogCursor {
    public:
        explicit SharedCursor(std::shared_ptr<CatalogCursor> real) : m_real(std::move(real)) {}
        std::optional<CatalogRow> next() override { return m_real->next(); }

    private:
        std::shared_ptr<CatalogCursor> m_real;
    };

    template <class Body> std::invoke_result_t<Body&> during(Body&& body) {
        auto held = [&] {
            const std::lock_guard use(m_inUse->lock);
            return body();
        };
        return m_pool->call(held);
    }

    // A call that sends a statement: it owns what it works with, so that it can be given up on
    // (the time limit and its grace passed, or a stop that the driver did not heed) while the
    // driver still holds it. The connection then counts as lost.
    template <class Body> std::invoke_result_t<Body&, Connection&> statementCall(Body body) {
        failIfGivenUpBefore();
        const std::optional<Clock::time_point> giveUpAt = this->giveUpAt();
        auto owned = [real = m_real, inUse = m_inUse, body = std::move(body)]() mutable {
            const std::lock_guard use(inUse->lock);
            return body(*real);
        };
        WaitEnd end = WaitEnd::Answered;
        if constexpr (std::is_void_v<std::invoke_result_t<Body&, Connection&>>) {
            m_pool->callOrGiveUp(std::move(owned), giveUpAt, end);
            failIfGivenUp(end);
        } else {
            auto result = m_pool->callOrGiveUp(std::move(owned), giveUpAt, end);
            failIfGivenUp(end);
            return result;
        }
    }

    void failIfGivenUpBefore() const {
        if (m_givenUp)
            throw DatabaseError(QStringLiteral("The connection was given up: the server did not answer."),
                                QStringLiteral("08003"));
    }

    // When a statement going out now is given up: its time limit and the grace after it.
    std::optional<Clock::time_point> giveUpAt() const {
        if (m_statementTimeoutSeconds && *m_statementTimeoutSeconds > 0)
            return Clock::now() + std::chrono::seconds(*m_statementTimeoutSeconds) + m_pool->answerGrace();
        return std::nullopt;
    }

    class Pending : public PendingStatement {
    public:
        Pending(ThreadedConnection& connection, DatabaseThread::Pool::Started started)
            : m_connection(connection), m_started(std::move(started)) {}
        ~Pending() override {
            try {
                answer();
            } catch (...) {
                // Nobody asked for the answer.
            }
        }
        void answer() override {
            if (!m_started.worker)
                return;
            WaitEnd end = WaitEnd::Answered;
            try {
                end = m_connection.m_pool->finish(m_started);
            } catch (...) {
                m_connection.statementAnswered();
                throw;
            }
            if (end == WaitEnd::Answered)
                m_connection.statementAnswered();
            m_connection.failIfGivenUp(end);
        }

    private:
        ThreadedConnection& m_connection;
        DatabaseThread::Pool::Started m_started;
    };

    void failIfGivenUp(WaitEnd end) {
        if (end == WaitEnd::Answered)
            return;
        m_givenUp = true;
        // HYT01: the connection stopped answering; its statement's rows are in doubt.
        if (end == WaitEnd::GivenUpOnStop)
            throw DatabaseError(
                QStringLiteral("The import was stopped, and the server did not answer the "
                               "cancel of the statement in progress: the connection was given up."),
                QStringLiteral("HYT01"));
        throw DatabaseError(
            QStringLiteral(
                "The server answered neither the statement within its time limit of %1 seconds nor "
                "its cancel within %2 seconds after: the connection was given up.")
                .arg(m_statementTimeoutSeconds.value_or(0))
                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_pool->answerGrace()).count()),
            QStringLiteral("HYT01"));
    }

    std::shared_ptr<DatabaseThread::Pool> m_pool;
    std::shared_ptr<InUse> m_inUse;
    std::shared_ptr<Connection> m_real;
    std::optional<int> m_statementTimeoutSeconds;
    std::atomic<bool> m_givenUp{false};
    std::shared_ptr<StatementCall> m_statement;
};

} // namespace

DatabaseThread::DatabaseThread(Database& real, std::chrono::milliseconds answerGrace)
    : m_pool(std::make_shared<Pool>(real, answerGrace)) {}

DatabaseThread::~DatabaseThread() = default;

ServerDriver DatabaseThread::serverDriver() {
    // Looks the registration up in the driver manager's files: quick, but a driver call all the same.
    auto body = [&] { return m_pool->real().serverDriver(); };
    return m_pool->call(body);
}

std::unique_ptr<Connection> DatabaseThread::open(const QString& connectionString,
                                                 const OpenOptions& options) {
    auto body = [&] { return m_pool->real().open(connectionString, options); };
    std::unique_ptr<Connection> real = m_pool->call(body);
    return std::make_unique<ThreadedConnection>(m_pool, std::move(real), options.statementTimeoutSeconds);
}

void DatabaseThread::EndAll(std::chrono::milliseconds budget) noexcept {
    struct Ending {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
    };
    const auto deadline = Clock::now() + budget;
    try {
        auto ending = std::make_shared<Ending>();
        // The window's thread only waits here; the process ends right after, so a helper that is
        // still held up by a driver is simply left behind.
        std::thread helper([ending, deadline] {
            {
                const std::lock_guard lock(g_registryLock);
                std::vector<ThreadedConnection*> connections = Registry();
                for (ThreadedConnection* connection : connections)
                    connection->cancel();
                // Those between calls first, then those whose call gives up in time.
                std::vector<ThreadedConnection*> held;
                for (ThreadedConnection* connection : connections)
                    if (!connection->closeBefore(Clock::now()))
                        held.push_back(connection);
                for (ThreadedConnection* connection : held)
                    connection->closeBefore(deadline);
            }
            const std::lock_guard lock(ending->lock);
            ending->done = true;
            ending->finished.notify_all();
        });
        std::unique_lock lock(ending->lock);
        if (ending->finished.wait_until(lock, deadline, [&] { return ending->done; })) {
            lock.unlock();
            helper.join();
        } else {
            helper.detach();
        }
    } catch (...) {
        // No thread to be had: the end of the process closes every connection all the same.
    }
}

} // namespace quenlow
