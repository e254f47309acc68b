// A one-shot timer on a PipeWire loop, calling a function when it fires.
#pragma once

#include <pipewire/loop.h>

#include <ctime>
#include <functional>
#include <utility>

namespace desktop {

class Timer {
public:
    Timer(pw_loop* loop, std::function<void()> fire) : loop_(loop), fire_(std::move(fire)) {
        source_ = pw_loop_add_timer(loop_, onTimer, this);
    }
    ~Timer() {
        if (source_) pw_loop_destroy_source(loop_, source_);
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Fires once after `milliseconds` (0: on the loop's next turn); a
    // second start before it fires moves it.
    void start(long milliseconds) {
        timespec value{milliseconds / 1000, (milliseconds % 1000) * 1000000L + 1};
        pw_loop_update_timer(loop_, source_, &value, nullptr, false);
    }
    void stop() {
        timespec value{0, 0};
        pw_loop_update_timer(loop_, source_, &value, nullptr, false);
    }

private:
    static void onTimer(void* data, uint64_t) { static_cast<Timer*>(data)->fire_(); }

    pw_loop* loop_;
    std::function<void()> fire_;
    spa_source* source_ = nullptr;
};

}  // namespace desktop
