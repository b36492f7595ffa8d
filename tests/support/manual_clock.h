// A clock that moves only when the test says so: advance(ms) runs every call that falls due in
// that time, in the order of their due times (calls due at the same instant in the order they
// were made), each with the clock standing at its due time.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "util/clock.h"

namespace torvane::testing {

class ManualClock final : public Clock {
public:
    TimerId callAfter(int ms, std::function<void()> fn) override {
        const TimerId id = next_++;
        pending_.emplace(std::pair{now_ + (ms < 0 ? 0 : ms), id}, std::move(fn));
        return id;
    }
    void cancel(TimerId id) override {
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->first.second == id) {
                pending_.erase(it);
                return;
            }
    }

    void advance(long long ms) {
        const long long until = now_ + ms;
        while (!pending_.empty() && pending_.begin()->first.first <= until) {
            auto it = pending_.begin();
            now_ = it->first.first;
            std::function<void()> fn = std::move(it->second);
            pending_.erase(it);
            fn();
        }
        now_ = until;
    }
    long long now() const { return now_; }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    long long now_ = 0;
    TimerId next_ = 1;
    std::map<std::pair<long long, TimerId>, std::function<void()>> pending_;
};

}  // namespace torvane::testing
