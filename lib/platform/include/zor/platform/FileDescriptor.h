#pragma once

// A file descriptor owned by one scope, writing a whole buffer to a
// descriptor, and keeping a child's descriptors from the program it runs.

#include <cstddef>

namespace zor::platform {

// Closes its descriptor (when not negative) on destruction and on reset.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the one held, then holds `fd`.
    void reset(int fd = -1) noexcept;

private:
    int m_fd;
};

// Writes all `size` bytes, retrying interrupted and partial writes; false
// when a write fails or writes nothing (errno tells why).
bool WriteAll(int fd, const void* data, std::size_t size);

// Marks every descriptor above the standard streams close-on-exec, so that
// a program executed next gets 0, 1 and 2 alone, whatever this process held
// (descriptors of libraries, of the process's own parent, or opened by
// another thread just before a fork). For a child between fork and exec:
// async-signal-safe. Descriptors it still writes to before the exec stay
// usable until then.
void CloseOnExecAboveStandardStreams() noexcept;

}  // namespace zor::platform
