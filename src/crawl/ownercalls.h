// Calls handed from the crawl threads to the owner thread. A crawl thread queues a call and, for a
// blocking one, waits until the owner thread has run it; the owner thread runs the queued calls one by
// one, in the order they came. A blocking call wakes the owner thread at once, through an event
// descriptor watched by its event loop. A posted call may wait up to kPostDelay for its wake-up,
// through a timer descriptor armed by the first call posted to an empty queue: the calls posted in
// the meantime (the companies of a crawl arrive every few milliseconds) are run in the same wake-up,
// instead of one wake-up of the owner thread each. Every hand-over goes through the queue's own
// mutex, so what a call reads was written before it was queued.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

class QSocketNotifier;

namespace torvane {

class OwnerCalls {
public:
    // On the owner thread, which must run an event loop.
    OwnerCalls();
    ~OwnerCalls();
    OwnerCalls(const OwnerCalls&) = delete;
    OwnerCalls& operator=(const OwnerCalls&) = delete;

    // Runs f on the owner thread and returns when it has run (at once when called there).
    template <typename F>
    void call(F&& f) {
        if (onOwnerThread()) {
            f();
            return;
        }
        using Fn = std::remove_reference_t<F>;
        std::condition_variable ran;
        bool done = false;
        push(Call{[](void* p) { (*static_cast<Fn*>(p))(); }, &f, {}, &ran, &done}, true);
        std::unique_lock<std::mutex> lock(mutex_);
        ran.wait(lock, [&] { return done; });
    }
    bool onOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // When a posted call must run: within kPostDelay, with the calls posted meanwhile, or as soon as
    // the owner thread is free (for what ends a search or a save: someone may be waiting for it).
    enum class Wake { Soon, Now };
    // Queues f to run on the owner thread and returns at once.
    void post(std::function<void()> f, Wake wake = Wake::Soon) {
        push(Call{nullptr, nullptr, std::move(f), nullptr, nullptr}, wake == Wake::Now);
    }

    // Short enough for a list that fills as the results come in to look live.
    static constexpr std::chrono::milliseconds kPostDelay{25};

private:
    struct Call {
        void (*invoke)(void*);  // blocking call: runs *arg
        void* arg;
        std::function<void()> posted;  // posted call
        std::condition_variable* ran;  // blocking call: told when done
        bool* done;
    };

    void push(Call c, bool wakeNow);
    void runQueued();

    const std::thread::id owner_;
    int eventFd_ = -1;  // written for a blocking call
    int timerFd_ = -1;  // armed for a posted call
    std::unique_ptr<QSocketNotifier> eventNotifier_;
    std::unique_ptr<QSocketNotifier> timerNotifier_;
    std::mutex mutex_;
    std::deque<Call> queue_;
    // Under mutex_: a wake-up of the owner thread is on its way through either descriptor, and will
    // run every call queued so far.
    bool eventSent_ = false;
    bool timerArmed_ = false;
};

}  // namespace torvane
