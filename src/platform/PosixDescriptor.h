#pragma once
// Linux only: an owned file descriptor, closed however the scope ends
// (Release hands it on).
#include <unistd.h>
#include <utility>

class TPosixDescriptor {
public:
    explicit TPosixDescriptor(int fd) : fd_(fd) {}
    ~TPosixDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    TPosixDescriptor(const TPosixDescriptor&) = delete;
    TPosixDescriptor& operator=(const TPosixDescriptor&) = delete;

    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};
