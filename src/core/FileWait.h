#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quenlow {

// How a caller waits for a file system that may not answer (a network share that stopped
// answering makes every read or listing wait, for minutes on a hard mount): the call runs on a
// thread of its own, and the caller looks for its answer every few milliseconds, turning its event
// loop in between, telling how long it has waited, and giving up when it is asked to stop.
struct FileWait {
    // Between looks, every few milliseconds: the caller's event loop. Empty: nothing.
    std::function<void()> turn;
    // The whole seconds waited, once a second from the first second on, and 0 when a wait that
    // was told ends. Empty: nothing is told.
    std::function<void(int seconds)> waited;
    // Asked between looks; true ends the wait with FileWaitStopped. Empty: never.
    std::function<bool()> stopped;
};

// A wait for a file that ended because the caller was asked to stop. What was waited for goes on
// alone on its thread and is dropped when it returns (the end of the process finishes it at the
// latest).
class FileWaitStopped : public std::runtime_error {
public:
    FileWaitStopped() : std::runtime_error("The wait for the file was stopped.") {}
};

// "Waiting for the file: N seconds so far."
QString FileWaitText(int seconds);

// Waits until `readyWithin(timeout)` answers true, as `wait` says. `readyWithin` blocks at most
// the timeout it is given (a condition variable's wait) and tells whether the answer is there.
// Throws FileWaitStopped when the wait is stopped.
void WaitForFile(const std::function<bool(std::chrono::milliseconds)>& readyWithin, const FileWait& wait);

// Runs `job` on a thread of its own and waits for its result as `wait` says; the job's exception
// comes back to the caller. The job must own whatever it touches (capture by value): after a
// stopped wait it runs on alone.
template <class T> T RunBesideCaller(std::function<T()> job, const FileWait& wait) {
    struct State {
        std::mutex lock;
        std::condition_variable done;
        std::optional<T> result;
        std::exception_ptr failure;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    std::thread([state, job = std::move(job)] {
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            result.emplace(job());
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard guard(state->lock);
        state->result = std::move(result);
        state->failure = failure;
        state->finished = true;
        state->done.notify_all();
    }).detach();
    WaitForFile(
        [&](std::chrono::milliseconds timeout) {
            std::unique_lock guard(state->lock);
            return state->done.wait_for(guard, timeout, [&] { return state->finished; });
        },
        wait);
    const std::lock_guard guard(state->lock);
    if (state->failure)
        std::rethrow_exception(state->failure);
    return std::move(*state->result);
}

} // namespace quenlow
