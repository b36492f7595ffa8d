// Calls handed from the crawl threads to the owner thread. A crawl thread queues a call and, for a
// blocking one, waits until the owner thread has run it; the owner thread is woken through an event
// descriptor watched by its event loop and runs the queued calls one by one, in the order they came.
// Calls queued while a previous one is still waiting are run in the same wake-up. Every hand-over goes
// through the queue's own mutex, so what a call reads was written before it was queued.
#pragma once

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
        push(Call{[](void* p) { (*static_cast<Fn*>(p))(); }, &f, {}, &ran, &done});
        std::unique_lock<std::mutex> lock(mutex_);
        ran.wait(lock, [&] { return done; });
    }
    bool onOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // Queues f to run on the owner thread and returns at once.
    void post(std::function<void()> f) { push(Call{nullptr, nullptr, std::move(f), nullptr, nullptr}); }

private:
    struct Call {
        void (*invoke)(void*);  // blocking call: runs *arg
        void* arg;
        std::function<void()> posted;  // posted call
        std::condition_variable* ran;  // blocking call: told when done
        bool* done;
    };

    void push(Call c);
    void runQueued();

    const std::thread::id owner_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::deque<Call> queue_;
};

}  // namespace torvane
