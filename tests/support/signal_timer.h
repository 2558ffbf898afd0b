#pragma once
// Interrupts the thread that creates it with SIGALRM every periodMs, through
// a handler installed without SA_RESTART, so that its blocking calls fail
// with EINTR the way a busy process's would. The signal goes to this thread
// only (not to a peer's thread). Stopped, with the previous handler back, when
// the object goes away.
#include <ctime>

class SignalTimer {
public:
    explicit SignalTimer(int periodMs);
    ~SignalTimer();
    SignalTimer(const SignalTimer&) = delete;
    SignalTimer& operator=(const SignalTimer&) = delete;

    // Signals handled since this timer started.
    int Delivered() const;

private:
    timer_t timer_{};
    int deliveredBefore_;
};
