#include "zor/platform/Uevent.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "RecordedUevents.h"

namespace zor::platform {
namespace {

using test::uevents::Bytes;

std::vector<std::uint8_t> Raw(std::string_view text) {
    return Bytes(text);
}

TEST(UeventParse, RecordedVideoAddGivesActionPathSubsystemAndNode) {
    Uevent event;
    UeventError error = UeventError::TooLong;
    ASSERT_TRUE(ParseUevent(Bytes(test::uevents::kVideoAdd), event, &error));
    EXPECT_EQ(error, UeventError::None);
    EXPECT_EQ(event.action, "add");
    EXPECT_EQ(event.devpath,
              "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/video4linux/video0");
    EXPECT_EQ(event.Subsystem(), "video4linux");
    EXPECT_EQ(event.DeviceNode(), "/dev/video0");
    ASSERT_NE(event.Get("SEQNUM"), nullptr);
    EXPECT_EQ(*event.Get("SEQNUM"), "4321");
    EXPECT_EQ(event.Get("DEVTYPE"), nullptr);
}

TEST(UeventParse, EncodeThenParseGivesTheSameEvent) {
    Uevent event;
    ASSERT_TRUE(ParseUevent(Bytes(test::uevents::kHidrawRemove), event));
    EXPECT_EQ(EncodeUevent(event), Bytes(test::uevents::kHidrawRemove));
}

struct BadCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    UeventError error;
};

TEST(UeventParse, MalformedDatagramsAreRefusedWithTheirReason) {
    std::vector<std::uint8_t> tooLong = Raw(std::string_view("add@/x\0", 7));
    tooLong.resize(MAX_UEVENT_SIZE + 1, 'A');
    std::string manyKeys("add@/x", 7);
    for (std::size_t i = 0; i <= MAX_UEVENT_KEYS; ++i) {
        manyKeys += "K" + std::to_string(i) + "=v";
        manyKeys.push_back('\0');
    }
    const BadCase cases[] = {
        {"empty", {}, UeventError::Empty},
        {"header without NUL", Raw("add@/devices/x"), UeventError::NoTerminator},
        {"no at", Raw(std::string_view("add/devices\0", 12)), UeventError::BadHeader},
        {"empty action", Raw(std::string_view("@/devices\0", 10)), UeventError::BadHeader},
        {"relative path", Raw(std::string_view("add@devices\0", 12)), UeventError::BadHeader},
        {"empty path", Raw(std::string_view("add@\0", 5)), UeventError::BadHeader},
        {"key without NUL", Raw(std::string_view("add@/x\0ACTION=add", 17)),
         UeventError::NoTerminator},
        {"entry without =", Raw(std::string_view("add@/x\0ACTION\0", 14)),
         UeventError::BadProperty},
        {"empty key", Raw(std::string_view("add@/x\0=add\0", 12)), UeventError::BadProperty},
        {"action mismatch", Raw(std::string_view("add@/x\0ACTION=remove\0", 21)),
         UeventError::Mismatch},
        {"devpath mismatch", Raw(std::string_view("add@/x\0DEVPATH=/y\0", 18)),
         UeventError::Mismatch},
        {"udev daemon format", Raw(std::string_view("libudev\0\xfe\xed\xca\xfe", 12)),
         UeventError::LibudevMessage},
        {"above 8 KiB", tooLong, UeventError::TooLong},
        {"too many keys", Raw(manyKeys), UeventError::TooManyKeys},
    };
    for (const auto& c : cases) {
        Uevent event;
        UeventError error = UeventError::None;
        EXPECT_FALSE(ParseUevent(c.bytes, event, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name << ": " << to_string(error);
    }
}

TEST(UeventParse, ExactlyEightKiBIsAccepted) {
    std::string text("add@/x", 7);
    text += "PAD=";
    text.resize(MAX_UEVENT_SIZE - 1, 'p');
    text.push_back('\0');
    ASSERT_EQ(text.size(), MAX_UEVENT_SIZE);
    Uevent event;
    EXPECT_TRUE(ParseUevent(Raw(text), event));
}

TEST(UeventSocket, RecordedDatagramsThroughASocketpairAreRead) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    auto socket = UeventSocket::Adopt(fds[0]);
    EXPECT_FALSE(socket->IsNetlink());
    Uevent event;
    UeventError error;
    EXPECT_EQ(socket->Read(event, error), UeventSocket::ReadResult::WouldBlock);

    const auto add = Bytes(test::uevents::kHidrawAdd);
    ASSERT_EQ(::send(fds[1], add.data(), add.size(), 0), static_cast<ssize_t>(add.size()));
    std::vector<std::uint8_t> big(MAX_UEVENT_SIZE + 100, 'x');
    ASSERT_EQ(::send(fds[1], big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));

    ASSERT_EQ(socket->Read(event, error), UeventSocket::ReadResult::Event);
    EXPECT_EQ(event.Subsystem(), "hidraw");
    EXPECT_EQ(event.DeviceNode(), "/dev/hidraw2");
    EXPECT_EQ(socket->Read(event, error), UeventSocket::ReadResult::Refused);
    EXPECT_EQ(error, UeventError::TooLong);

    ::close(fds[1]);
    EXPECT_EQ(socket->Read(event, error), UeventSocket::ReadResult::Closed);
}

// A second netlink socket of the uevent family sends from its own (user)
// port straight to ours: the reader must refuse it although it is well formed.
TEST(UeventSocket, NetlinkDatagramFromAUserPortIsRefused) {
    std::uint32_t port = 0;
    const int receiver = test::uevents::UnicastUeventSocket(port);
    ASSERT_GE(receiver, 0);
    auto socket = UeventSocket::Adopt(receiver);
    ASSERT_TRUE(socket->IsNetlink());

    if (const int e = test::uevents::SendFromUserPort(port, test::uevents::kVideoAdd); e != 0) {
        GTEST_SKIP() << "netlink unicast not allowed here: " << ::strerror(e);
    }
    pollfd p{receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    Uevent event;
    UeventError error;
    EXPECT_EQ(socket->Read(event, error), UeventSocket::ReadResult::Refused);
    EXPECT_EQ(error, UeventError::NotFromKernel);
}

TEST(UeventSocket, KernelSocketOpens) {
    std::string error;
    auto socket = UeventSocket::OpenKernel(error);
    ASSERT_NE(socket, nullptr) << error;
    EXPECT_TRUE(socket->IsNetlink());
}

TEST(FdWatcher, CallsBackWhenReadableAndStops) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    {
        FdWatcher watcher("test-watch", fds[0], [&] {
            char byte;
            (void)!::recv(fds[0], &byte, 1, MSG_DONTWAIT);
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            changed.notify_all();
            return true;
        });
        ASSERT_EQ(::send(fds[1], "a", 1, 0), 1);
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls == 1; }));
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace zor::platform

namespace zor::platform {
namespace {

// A closed peer stays readable: the watch must end on the reader's answer
// instead of calling it again and again.
TEST(FdWatcher, EndsWhenTheCallbackSaysTheSourceIsGone) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    auto socket = UeventSocket::Adopt(fds[0]);
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool closed = false;
    FdWatcher watcher("test-watch", socket->Fd(), [&] {
        Uevent event;
        UeventError error;
        const auto result = socket->Read(event, error);
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        closed = result == UeventSocket::ReadResult::Closed;
        changed.notify_all();
        return !closed;
    });
    ::close(fds[1]);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return closed; }));
    }
    watcher.Stop();
    EXPECT_TRUE(watcher.Ended());
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zor::platform
