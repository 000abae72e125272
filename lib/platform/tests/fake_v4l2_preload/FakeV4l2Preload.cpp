// The fake camera as a preloaded library: opening $FAKE_V4L2_NODE gives a
// descriptor (of /dev/null) whose ioctl, mmap, poll and close calls go to a
// FakeV4l2Camera with the typical UVC formats; the node stats as character
// device 81:0 whose sysfs uevent is $FAKE_V4L2_UEVENT. Everything else goes
// to libc. Lets outside V4L2 programs (v4l2-ctl, ffmpeg) read the fake.

// g++ cannot see that the caller filled the pollfd it hands to poll().
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FakeV4l2Camera.h"

namespace {

using zor::platform::test::FakeV4l2Camera;

// Number of the descriptor that stands for the camera, or -1 while none is open. The hooks read it
// on whatever thread the program calls them from, hence the atomic. Each also tests fd >= 0 first:
// an anonymous mmap passes -1, which would otherwise equal the idle value and land in the camera.
std::atomic<int> g_fd{-1};
// Must agree with the 81:0 that stat() reports, because programs build this path from the device
// numbers they get there.
constexpr const char* kUevent = "/sys/dev/char/81:0/uevent";

// RTLD_NEXT searches the libraries loaded after this one, so it finds libc's function. Calling
// open() or close() by name in here would enter the hook again.
template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Built on first use, once even when threads race for it, and never deleted, so calls made while
// the program exits still find a live object.
FakeV4l2Camera& Camera() {
    static FakeV4l2Camera* camera = [] {
        const char* node = std::getenv("FAKE_V4L2_NODE");
        auto* c = new FakeV4l2Camera(node ? node : "");
        c->formats = zor::platform::test::TypicalUvcFormats();
        // Each dequeued frame uses up one unit and nobody adds more here, so the start value is
        // about 1.07 billion.
        c->AllowFrames(1 << 30);
        return c;
    }();
    return *camera;
}

// Compares the text of the path, so a symlink or another spelling of the node does not match. An
// unset variable or a null path gives false.
bool IsNode(const char* path) {
    const char* node = std::getenv("FAKE_V4L2_NODE");
    return node && path && std::strcmp(node, path) == 0;
}

// The result is either the caller's pointer or the environment's own string, so nobody has to free
// it.
const char* Redirect(const char* path) {
    const char* uevent = std::getenv("FAKE_V4L2_UEVENT");
    return uevent && path && std::strcmp(path, kUevent) == 0 ? uevent : path;
}

int OpenFake(const char* path) {
    // The camera is asked first, so its errno reaches the caller: a second open while the first is
    // still open ends here with EBUSY. That is why a single g_fd is enough.
    if (Camera().Open(path, O_RDWR) < 0)
        return -1;
    using OpenFn = int (*)(const char*, int, ...);
    static auto real = Next<OpenFn>("open");
    // A real descriptor reserves its number in the kernel, so no other file can get the same one
    // while the camera is open. The caller's own flags are not used.
    const int fd = real("/dev/null", O_RDWR | O_CLOEXEC);
    g_fd = fd;
    return fd;
}

int OpenVia(const char* name, const char* path, int flags, mode_t mode) {
    if (IsNode(path))
        return OpenFake(path);
    using OpenFn = int (*)(const char*, int, ...);
    // Not static, unlike in the other hooks: the name varies between "open" and "open64", and a
    // static would keep whichever came first.
    auto real = Next<OpenFn>(name);
    return real(Redirect(path), flags, mode);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    // The mode is an optional argument, read only when the flags hold bits of O_CREAT or
    // O_TMPFILE; otherwise 0 is passed on.
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return OpenVia("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return OpenVia("open64", path, flags, mode);
}

// The fortified open that programs built with _FORTIFY_SOURCE call.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    // This form has no mode parameter, so 0 stands in for it.
    return OpenVia("open", path, flags, 0);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    return OpenVia("open64", path, flags, 0);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    // The node is recognised by its text alone, so dir plays no part when it matches.
    if (IsNode(path))
        return OpenFake(path);
    using OpenatFn = int (*)(int, const char*, int, ...);
    static auto real = Next<OpenatFn>("openat");
    return real(dir, Redirect(path), flags, mode);
}

__attribute__((visibility("default"))) int stat(const char* path, struct stat* st) {
    using StatFn = int (*)(const char*, struct stat*);
    static auto real = Next<StatFn>("stat");
    const int r = real(path, st);
    // The real stat must succeed first, so something has to exist at the node's path. Only the
    // type bits and the device number change: a plain file of mode 0100644 comes back as 0020644.
    if (r == 0 && IsNode(path)) {
        st->st_mode = (st->st_mode & ~S_IFMT) | S_IFCHR;
        st->st_rdev = makedev(81, 0);
    }
    return r;
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
    using FopenFn = FILE* (*)(const char*, const char*);
    static auto real = Next<FopenFn>("fopen");
    return real(Redirect(path), mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
    return fopen(path, mode);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    // The camera accepts no descriptor but kFd, so the number the program holds is swapped for it.
    if (fd >= 0 && fd == g_fd.load())
        return Camera().Ioctl(FakeV4l2Camera::kFd, request, arg);
    using IoctlFn = int (*)(int, unsigned long, ...);
    static auto real = Next<IoctlFn>("ioctl");
    return real(fd, request, arg);
}

__attribute__((visibility("default"))) void* mmap(void* addr, size_t length, int prot, int flags,
                                                  int fd, off_t offset) {
    if (fd >= 0 && fd == g_fd.load())
        return Camera().Mmap(addr, length, prot, flags, FakeV4l2Camera::kFd, offset);
    using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);
    static auto real = Next<MmapFn>("mmap");
    return real(addr, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) void* mmap64(void* addr, size_t length, int prot, int flags,
                                                    int fd, off_t offset) {
    return mmap(addr, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) int munmap(void* addr, size_t length) {
    // Addresses handed out by the camera point into its own buffers, not at a kernel mapping.
    // Passing one to libc could unmap heap pages still in use.
    if (Camera().OwnsMapping(addr))
        return 0;
    using MunmapFn = int (*)(void*, size_t);
    static auto real = Next<MunmapFn>("munmap");
    return real(addr, length);
}

__attribute__((visibility("default"))) int poll(struct pollfd* fds, nfds_t count, int timeout) {
    if (fds && count == 1 && fds[0].fd >= 0 && fds[0].fd == g_fd.load()) {
        // Works on a copy, so the caller's fd field keeps its own number and only revents is
        // written back.
        pollfd p = fds[0];
        p.fd = FakeV4l2Camera::kFd;
        const int r = Camera().Poll(&p, 1, timeout);
        fds[0].revents = p.revents;
        return r;
    }
    using PollFn = int (*)(struct pollfd*, nfds_t, int);
    static auto real = Next<PollFn>("poll");
    return real(fds, count, timeout);
}

__attribute__((visibility("default"))) int close(int fd) {
    if (fd >= 0 && fd == g_fd.load()) {
        // Cleared before libc releases the number. Afterwards the kernel may give it to any other
        // open, whose calls would then go to the camera.
        g_fd = -1;
        Camera().Close(FakeV4l2Camera::kFd);
    }
    using CloseFn = int (*)(int);
    static auto real = Next<CloseFn>("close");
    return real(fd);
}

}  // extern "C"
