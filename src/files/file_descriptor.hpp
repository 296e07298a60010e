#pragma once
// An open file descriptor, closed when it goes out of scope.
#include <utility>

namespace tabulon {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { close(); }

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }

    // Closes now, for a caller that must know whether the close failed; ::close's result, with
    // errno telling why.
    int close();

private:
    int fd_ = -1;
};

}  // namespace tabulon
