#pragma once

// A file descriptor owned by one scope, and writing a whole buffer to a
// descriptor.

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

}  // namespace zor::platform
