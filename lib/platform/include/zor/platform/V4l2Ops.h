#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

struct pollfd;

namespace zor::platform {

// The few system calls a V4L2 device is driven by. Each answers as its
// syscall does: -1 (MAP_FAILED for Mmap) with errno set on failure. Tests put
// a fake camera behind it.
class V4l2Ops {
public:
    virtual ~V4l2Ops() = default;
    virtual int Open(const char* path, int flags) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* Mmap(void* addr, std::size_t length, int prot, int flags, int fd,
                       off_t offset) = 0;
    virtual int Munmap(void* addr, std::size_t length) = 0;
    virtual int Poll(pollfd* fds, unsigned long count, int timeoutMs) = 0;
    virtual int Close(int fd) = 0;
};

// The real calls (open, ioctl retried on EINTR, mmap, munmap, poll, close).
std::shared_ptr<V4l2Ops> SystemV4l2Ops();

}  // namespace zor::platform
