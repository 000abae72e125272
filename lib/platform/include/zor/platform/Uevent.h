#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Kernel device events (uevents) as the kernel broadcasts them on its
// NETLINK_KOBJECT_UEVENT group 1: one datagram per event,
//
//     "ACTION@DEVPATH" NUL { "KEY=VALUE" NUL }
//
// with ACTION, DEVPATH, SUBSYSTEM, SEQNUM and, for device nodes, DEVNAME among
// the keys. Parsing never trusts the datagram: its size is capped, every text
// must end inside it, and a header that disagrees with its ACTION or DEVPATH
// keys refuses the event.
namespace zor::platform {

struct Uevent {
    std::string action;   // "add", "remove", "change", "bind", ...
    std::string devpath;  // "/devices/.../video4linux/video0"
    std::vector<std::pair<std::string, std::string>> properties;  // in datagram order

    // The first value of the key, or null.
    const std::string* Get(std::string_view key) const;
    // SUBSYSTEM, or empty.
    std::string Subsystem() const;
    // "/dev/" + DEVNAME for a relative DEVNAME, DEVNAME itself when absolute,
    // empty without one.
    std::string DeviceNode() const;
};

enum class UeventError {
    None,
    TooLong,  // more than MAX_UEVENT_SIZE bytes
    Empty,
    NoTerminator,  // a text runs past the end of the datagram
    BadHeader,     // no "@", empty action or a devpath not starting with "/"
    BadProperty,   // an entry without "=" or with an empty key
    Mismatch,      // ACTION or DEVPATH keys differ from the header
    TooManyKeys,
    LibudevMessage,  // the udev daemon's re-broadcast format, not the kernel's
    NotFromKernel,   // a netlink datagram from a user port
};
const char* to_string(UeventError error);

// Datagrams above this are refused (the kernel's own buffer is 2 KiB of keys).
constexpr std::size_t MAX_UEVENT_SIZE = 8192;
constexpr std::size_t MAX_UEVENT_KEYS = 64;

// Parses one datagram; false with the reason otherwise (the event is then
// unspecified).
bool ParseUevent(std::span<const std::uint8_t> datagram, Uevent& event,
                 UeventError* error = nullptr);
// The datagram of an event, as the kernel writes it (tests and fuzzing).
std::vector<std::uint8_t> EncodeUevent(const Uevent& event);

// A socket that delivers uevent datagrams: the kernel group, or a socket the
// caller made (a socketpair end carrying recorded events). On a netlink
// socket only datagrams the kernel sent (sender port 0) are accepted; other
// kinds of socket are trusted as the caller's own.
class UeventSocket {
public:
    enum class ReadResult {
        Event,       // `event` holds one
        Refused,     // a datagram was read and refused (reason in `error`)
        WouldBlock,  // nothing to read
        Closed,      // the peer of a stream or pair closed
        Failed,      // the read failed
    };

    // A non-blocking NETLINK_KOBJECT_UEVENT socket joined to the kernel's
    // group; null with the reason otherwise.
    static std::unique_ptr<UeventSocket> OpenKernel(std::string& error);
    // Takes ownership of `fd`.
    static std::unique_ptr<UeventSocket> Adopt(int fd);

    ~UeventSocket();
    UeventSocket(const UeventSocket&) = delete;
    UeventSocket& operator=(const UeventSocket&) = delete;

    int Fd() const { return m_fd; }
    bool IsNetlink() const { return m_netlink; }

    // Reads one datagram without blocking.
    ReadResult Read(Uevent& event, UeventError& error);

private:
    UeventSocket(int fd, bool netlink) : m_fd(fd), m_netlink(netlink) {}

    int m_fd;
    bool m_netlink;
    std::vector<std::uint8_t> m_buffer;
};

// A thread that waits on a readable descriptor and calls `onReadable` on that
// thread each time it is, until it answers false (a closed peer stays
// readable); Stop (or destruction) wakes and joins it. For the hot-plug
// monitors, whose own thread blocks on a stop latch.
class FdWatcher {
public:
    // Starts the thread; `name` names it.
    FdWatcher(std::string name, int fd, std::function<bool()> onReadable);
    ~FdWatcher();
    FdWatcher(const FdWatcher&) = delete;
    FdWatcher& operator=(const FdWatcher&) = delete;

    // Idempotent; not from `onReadable` itself.
    void Stop();
    // True when the thread stopped after a poll failure, a hang-up or a false
    // answer.
    bool Ended() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zor::platform
