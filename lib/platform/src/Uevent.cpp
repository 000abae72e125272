#include "zor/platform/Uevent.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace zor::platform {

namespace {

constexpr std::string_view kLibudevMagic{"libudev\0", 8};

// The next NUL-terminated text at `offset`; false when it runs off the end.
bool NextText(std::span<const std::uint8_t> bytes, std::size_t& offset, std::string_view& text) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data()) + offset;
    const std::size_t left = bytes.size() - offset;
    const void* nul = std::memchr(begin, '\0', left);
    if (nul == nullptr) {
        return false;
    }
    const std::size_t length = static_cast<const char*>(nul) - begin;
    text = std::string_view(begin, length);
    offset += length + 1;
    return true;
}

bool Fail(UeventError* out, UeventError error) {
    if (out != nullptr) {
        *out = error;
    }
    return false;
}

}  // namespace

const char* to_string(UeventError error) {
    switch (error) {
        case UeventError::None:
            return "none";
        case UeventError::TooLong:
            return "datagram too long";
        case UeventError::Empty:
            return "empty datagram";
        case UeventError::NoTerminator:
            return "unterminated text";
        case UeventError::BadHeader:
            return "bad header";
        case UeventError::BadProperty:
            return "bad property";
        case UeventError::Mismatch:
            return "header and keys disagree";
        case UeventError::TooManyKeys:
            return "too many keys";
        case UeventError::LibudevMessage:
            return "udev daemon message";
        case UeventError::NotFromKernel:
            return "not sent by the kernel";
    }
    return "unknown";
}

const std::string* Uevent::Get(std::string_view key) const {
    for (const auto& [k, v] : properties) {
        if (k == key) {
            return &v;
        }
    }
    return nullptr;
}

std::string Uevent::Subsystem() const {
    const std::string* value = Get("SUBSYSTEM");
    return value != nullptr ? *value : std::string();
}

std::string Uevent::DeviceNode() const {
    const std::string* name = Get("DEVNAME");
    if (name == nullptr || name->empty()) {
        return {};
    }
    return (*name)[0] == '/' ? *name : "/dev/" + *name;
}

bool ParseUevent(std::span<const std::uint8_t> datagram, Uevent& event, UeventError* error) {
    if (datagram.size() > MAX_UEVENT_SIZE) {
        return Fail(error, UeventError::TooLong);
    }
    if (datagram.empty()) {
        return Fail(error, UeventError::Empty);
    }
    if (datagram.size() >= kLibudevMagic.size() &&
        std::memcmp(datagram.data(), kLibudevMagic.data(), kLibudevMagic.size()) == 0) {
        return Fail(error, UeventError::LibudevMessage);
    }
    std::size_t offset = 0;
    std::string_view header;
    if (!NextText(datagram, offset, header)) {
        return Fail(error, UeventError::NoTerminator);
    }
    const std::size_t at = header.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= header.size() ||
        header[at + 1] != '/') {
        return Fail(error, UeventError::BadHeader);
    }
    event.action.assign(header.substr(0, at));
    event.devpath.assign(header.substr(at + 1));
    event.properties.clear();
    while (offset < datagram.size()) {
        std::string_view entry;
        if (!NextText(datagram, offset, entry)) {
            return Fail(error, UeventError::NoTerminator);
        }
        if (entry.empty()) {
            continue;  // padding some senders leave at the end
        }
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            return Fail(error, UeventError::BadProperty);
        }
        if (event.properties.size() == MAX_UEVENT_KEYS) {
            return Fail(error, UeventError::TooManyKeys);
        }
        event.properties.emplace_back(std::string(entry.substr(0, equals)),
                                      std::string(entry.substr(equals + 1)));
    }
    const std::string* action = event.Get("ACTION");
    const std::string* devpath = event.Get("DEVPATH");
    if ((action != nullptr && *action != event.action) ||
        (devpath != nullptr && *devpath != event.devpath)) {
        return Fail(error, UeventError::Mismatch);
    }
    if (error != nullptr) {
        *error = UeventError::None;
    }
    return true;
}

std::vector<std::uint8_t> EncodeUevent(const Uevent& event) {
    std::string text = event.action + "@" + event.devpath;
    text.push_back('\0');
    for (const auto& [key, value] : event.properties) {
        text += key;
        text.push_back('=');
        text += value;
        text.push_back('\0');
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::unique_ptr<UeventSocket> UeventSocket::OpenKernel(std::string& error) {
    const int fd =
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        error = std::string("uevent socket: ") + ::strerror(errno);
        return nullptr;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;  // the kernel picks our port
    address.nl_groups = 1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = std::string("uevent bind: ") + ::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<UeventSocket>(new UeventSocket(fd, true));
}

std::unique_ptr<UeventSocket> UeventSocket::Adopt(int fd) {
    int domain = 0;
    socklen_t length = sizeof domain;
    const bool netlink =
        ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_NETLINK;
    return std::unique_ptr<UeventSocket>(new UeventSocket(fd, netlink));
}

UeventSocket::~UeventSocket() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

UeventSocket::ReadResult UeventSocket::Read(Uevent& event, UeventError& error) {
    error = UeventError::None;
    // One byte more than we accept, so a longer datagram shows as truncated
    // even where MSG_TRUNC is not reported.
    m_buffer.resize(MAX_UEVENT_SIZE + 1);
    sockaddr_nl sender{};
    iovec vector{m_buffer.data(), m_buffer.size()};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(m_fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return ReadResult::WouldBlock;
        }
        return ReadResult::Failed;
    }
    if (n == 0 && !m_netlink) {
        // A datagram pair gives 0 for an empty datagram too; only a closed
        // peer also reports a hang-up.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0) {
            return ReadResult::Closed;
        }
    }
    if (m_netlink) {
        // Anyone with the right to send may unicast to our port; only the
        // kernel (port 0) speaks for the devices.
        if (message.msg_namelen != sizeof sender || sender.nl_family != AF_NETLINK ||
            sender.nl_pid != 0) {
            error = UeventError::NotFromKernel;
            return ReadResult::Refused;
        }
    }
    if ((message.msg_flags & MSG_TRUNC) != 0 || static_cast<std::size_t>(n) > MAX_UEVENT_SIZE) {
        error = UeventError::TooLong;
        return ReadResult::Refused;
    }
    if (!ParseUevent(std::span<const std::uint8_t>(m_buffer.data(), static_cast<std::size_t>(n)),
                     event, &error)) {
        return ReadResult::Refused;
    }
    return ReadResult::Event;
}

struct FdWatcher::Impl {
    int fd = -1;
    int wake = -1;
    std::function<bool()> onReadable;
    std::atomic<bool> ended{false};
    std::thread thread;

    void Loop(const std::string& name) {
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        for (;;) {
            pollfd fds[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
            const int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ended = true;
                return;
            }
            if (fds[0].revents != 0) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                if (!onReadable()) {
                    ended = true;
                    return;
                }
            } else if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                ended = true;
                return;
            }
        }
    }
};

FdWatcher::FdWatcher(std::string name, int fd, std::function<bool()> onReadable)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->fd = fd;
    m_impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_impl->wake < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    m_impl->onReadable = std::move(onReadable);
    Impl* impl = m_impl.get();
    m_impl->thread = std::thread([impl, name] { impl->Loop(name); });
}

FdWatcher::~FdWatcher() {
    Stop();
    if (m_impl->wake >= 0) {
        ::close(m_impl->wake);
    }
}

void FdWatcher::Stop() {
    if (!m_impl->thread.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    (void)!::write(m_impl->wake, &one, sizeof one);
    m_impl->thread.join();
}

bool FdWatcher::Ended() const {
    return m_impl->ended.load();
}

}  // namespace zor::platform
