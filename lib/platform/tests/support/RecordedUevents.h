#pragma once

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

// Kernel uevent datagrams as a USB webcam and a USB headset's HID interface
// produce them on plug and unplug (NETLINK_KOBJECT_UEVENT group 1).
namespace zor::test::uevents {

#define ZOR_V4L2_PATH "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/video4linux/video0"
#define ZOR_HIDRAW_PATH \
    "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.3/0003:047F:C056.0005/hidraw/hidraw2"

inline constexpr std::string_view kVideoAdd{
    "add@" ZOR_V4L2_PATH "\0ACTION=add\0DEVPATH=" ZOR_V4L2_PATH
    "\0SUBSYSTEM=video4linux\0DEVNAME=video0\0SEQNUM=4321\0MAJOR=81\0MINOR=0\0",
    sizeof("add@" ZOR_V4L2_PATH "\0ACTION=add\0DEVPATH=" ZOR_V4L2_PATH
           "\0SUBSYSTEM=video4linux\0DEVNAME=video0\0SEQNUM=4321\0MAJOR=81\0MINOR=0\0") -
        1};
inline constexpr std::string_view kVideoRemove{
    "remove@" ZOR_V4L2_PATH "\0ACTION=remove\0DEVPATH=" ZOR_V4L2_PATH
    "\0SUBSYSTEM=video4linux\0DEVNAME=video0\0SEQNUM=4330\0MAJOR=81\0MINOR=0\0",
    sizeof("remove@" ZOR_V4L2_PATH "\0ACTION=remove\0DEVPATH=" ZOR_V4L2_PATH
           "\0SUBSYSTEM=video4linux\0DEVNAME=video0\0SEQNUM=4330\0MAJOR=81\0MINOR=0\0") -
        1};
inline constexpr std::string_view kHidrawAdd{
    "add@" ZOR_HIDRAW_PATH "\0ACTION=add\0DEVPATH=" ZOR_HIDRAW_PATH
    "\0SUBSYSTEM=hidraw\0DEVNAME=hidraw2\0SEQNUM=4400\0MAJOR=241\0MINOR=2\0",
    sizeof("add@" ZOR_HIDRAW_PATH "\0ACTION=add\0DEVPATH=" ZOR_HIDRAW_PATH
           "\0SUBSYSTEM=hidraw\0DEVNAME=hidraw2\0SEQNUM=4400\0MAJOR=241\0MINOR=2\0") -
        1};
inline constexpr std::string_view kHidrawRemove{
    "remove@" ZOR_HIDRAW_PATH "\0ACTION=remove\0DEVPATH=" ZOR_HIDRAW_PATH
    "\0SUBSYSTEM=hidraw\0DEVNAME=hidraw2\0SEQNUM=4410\0MAJOR=241\0MINOR=2\0",
    sizeof("remove@" ZOR_HIDRAW_PATH "\0ACTION=remove\0DEVPATH=" ZOR_HIDRAW_PATH
           "\0SUBSYSTEM=hidraw\0DEVNAME=hidraw2\0SEQNUM=4410\0MAJOR=241\0MINOR=2\0") -
        1};
// The USB interface itself: neither a camera nor a HID node.
inline constexpr std::string_view kUsbInterfaceAdd{
    "add@/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.3\0ACTION=add\0"
    "DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.3\0SUBSYSTEM=usb\0"
    "DEVTYPE=usb_interface\0PRODUCT=47f/c056/100\0SEQNUM=4399\0",
    sizeof("add@/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.3\0ACTION=add\0"
           "DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.3\0SUBSYSTEM=usb\0"
           "DEVTYPE=usb_interface\0PRODUCT=47f/c056/100\0SEQNUM=4399\0") -
        1};

#undef ZOR_V4L2_PATH
#undef ZOR_HIDRAW_PATH

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A netlink socket of the uevent family on a port of its own and in no group:
// only unicasts reach it, so no real device event can interleave. Its port
// goes to `port`; -1 when it cannot be had.
inline int UnicastUeventSocket(std::uint32_t& port) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl own{};
    own.nl_family = AF_NETLINK;
    socklen_t length = sizeof own;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = own.nl_pid;
    return fd;
}

// Sends `datagram` to `port` from a second netlink socket, that is from a
// user port and not the kernel; 0 when all of it went, else the errno.
inline int SendFromUserPort(std::uint32_t port, std::string_view datagram) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return errno;
    }
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = port;
    const auto sent = ::sendto(fd, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<sockaddr*>(&to), sizeof to);
    const int e = sent == static_cast<ssize_t>(datagram.size()) ? 0 : (sent < 0 ? errno : EMSGSIZE);
    ::close(fd);
    return e;
}

}  // namespace zor::test::uevents
