#pragma once
// Threads with a stop flag and the main thread's identity.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A thread created suspended: Start runs Execute on a new thread. Terminate
// sets the stop flag; the owner must WaitFor before destroying the object.
// Execute handles its own errors: one that escapes it ends the process.
class TThread {
public:
    TThread() = default;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    virtual ~TThread();   // sets the stop flag and joins a started thread

    void Start();       // once; a second call raises Exception
    void Terminate();   // sets the stop flag and wakes waiters
    bool Terminated() const;
    // Waits until the stop flag is set or the limit has passed; true when set.
    bool WaitForTerminated(std::chrono::milliseconds limit);
    void WaitFor();   // joins the thread

protected:
    virtual void Execute() = 0;

private:
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool terminated_ = false;
    bool started_ = false;   // Start is allowed once
};

// Records the calling thread as the main thread; done at process start-up
// before main() by the platform itself, and callable again by main().
void RecordMainThread();
bool IsCurrentThreadMain();
