#include "support/signal_timer.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<int> delivered{0};
struct sigaction previous {};

void CountSignal(int) { delivered.fetch_add(1, std::memory_order_relaxed); }

}   // namespace

SignalTimer::SignalTimer(int periodMs) : deliveredBefore_(delivered.load()) {
    struct sigaction counting {};
    counting.sa_handler = &CountSignal;
    sigemptyset(&counting.sa_mask);
    counting.sa_flags = 0;   // no SA_RESTART: interrupted calls fail with EINTR
    sigaction(SIGALRM, &counting, &previous);

    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = gettid();   // glibc names no field for it
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) throw std::runtime_error("timer_create failed");
    const timespec period{periodMs / 1000, (periodMs % 1000) * 1000000L};
    const itimerspec every{period, period};
    timer_settime(timer_, 0, &every, nullptr);
}

// A signal still pending when the timer is deleted reaches this thread as the
// deleting call returns, while the counting handler is still installed.
SignalTimer::~SignalTimer() {
    timer_delete(timer_);
    sigaction(SIGALRM, &previous, nullptr);
}

int SignalTimer::Delivered() const { return delivered.load() - deliveredBefore_; }
