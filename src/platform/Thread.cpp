#include "platform/Thread.h"

#include <atomic>

#include "platform/Exception.h"

TThread::~TThread() {
    // A loop that watches the stop flag ends; the thread never outlives its object.
    Terminate();
    if (thread_.joinable()) thread_.join();
}

void TThread::Start() {
    if (started_) throw Exception("Cannot call Start on a running or finished thread");
    // Never reset, so an object runs once even after its thread has been joined.
    started_ = true;
    thread_ = std::thread([this] { Execute(); });
}

void TThread::Terminate() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        terminated_ = true;
    }
    changed_.notify_all();
}

bool TThread::Terminated() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return terminated_;
}

bool TThread::WaitForTerminated(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate ignores spurious wake-ups and returns at once when the flag is already set.
    return changed_.wait_for(lock, limit, [this] { return terminated_; });
}

void TThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

namespace {

std::atomic<std::thread::id>& MainThread() {
    // Created on first use, so it exists whichever static initialiser asks first.
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

// Static initialisation runs on the thread that will run main().
const bool mainThreadRecorded = (RecordMainThread(), true);

}   // namespace

void RecordMainThread() { MainThread().store(std::this_thread::get_id()); }

bool IsCurrentThreadMain() { return MainThread().load() == std::this_thread::get_id(); }
