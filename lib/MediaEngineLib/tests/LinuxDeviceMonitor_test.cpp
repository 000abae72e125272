/*
 * Drives a LinuxDeviceMonitor with recorded uevent datagrams and scripted finder lists, then
 * checks which arrivals and removals come out, and when. A test changes the fake list first, feeds
 * a datagram through one end of a socket pair, and moves time forward with Advance. The monitor's
 * signal handlers append to a list that TakeSeen empties on the dispatcher thread. Start leaves
 * the first full scan finished, so later events are differences from that baseline. Stop ends and
 * joins the monitor before destroying it on the dispatcher. Plain tests at the end cover the
 * choice of hot-plug source and the reports made when a jack changes.
 */
#include "zor/medialib/LinuxDeviceMonitor.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeDevices.h"
#include "RecordedUevents.h"
#include "zor/medialib/ZvDeviceFinder.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::FakeFinderRegistry;
using zor::medialib::LinuxDeviceMonitor;
namespace uevents = zor::test::uevents;

// Upper bound for waits on the monitor's own thread. It is real time, unlike the delays stepped
// through with Advance, so a passing test rarely spends much of it.
constexpr auto kWait = 10s;

// One signal as the test received it. The category is kept as a plain number, and the expectations
// below use 1 for video capture, 2 for audio capture, 3 for audio render and 4 for human interface
// devices.
struct Seen {
    std::string kind;
    int category = 0;
    std::string id;
    bool notify = false;
    bool operator==(const Seen&) const = default;
};

// Lets a failed EXPECT_EQ print readable events. The flag prints as 0 or 1, for example arrival(1,
// cam-b, 1).
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.kind << "(" << s.category << ", " << s.id << ", " << s.notify << ")";
}

}  // namespace

namespace zor::medialib {
// Has to sit in zor::medialib, because googletest finds a printer by argument-dependent lookup in
// the namespace of the printed type. An overload in the unnamed namespace would not be found for
// JackReport.
static std::ostream& operator<<(std::ostream& out, const LinuxDeviceMonitor::JackReport& r) {
    return out << r.category << ":" << r.uid;
}
}  // namespace zor::medialib

namespace {

class LinuxDeviceMonitorTest : public zor::net::test::DispatcherFixture {
protected:
    // Googletest also runs this after a failed assertion or a skip in the test body, so the
    // monitor is joined and the peer socket closed on those paths too.
    void TearDown() override { Stop(); }

    // A monitor reading hot-plug events from `fd` (adopted), PulseAudio off.
    void Start(int fd) {
        // The helper returns void because the ASSERT macros leave by a plain return. Such a return
        // ends only the helper, not the test that called it.
        LinuxDeviceMonitor::Options options;
        options.hotplug = LinuxDeviceMonitor::Hotplug::Socket;
        options.socketFd = fd;
        options.pulse = false;
        m_monitor = std::make_unique<LinuxDeviceMonitor>(
            m_dispatcher.get(), std::make_shared<ZvDeviceConfig>(), options);
        // The handlers are connected before Start, otherwise the first scan could finish
        // uncounted. They capture this, so the fixture must outlive the monitor; Stop sees to
        // that.
        m_monitor->deviceArrivalSignal.connect(
            [this](ZvDevice::DeviceCategory c, const std::string& id, bool notify) {
                m_seen.push_back({"arrival", c, id, notify});
            });
        m_monitor->deviceRemoveCompletedSignal.connect(
            [this](ZvDevice::DeviceCategory c, const std::string& id, bool notify) {
                m_seen.push_back({"removal", c, id, notify});
            });
        m_monitor->deviceScanCompletedSignal.connect(
            [this](DeviceMonitor::DeviceMap&) { ++m_scans; });
        m_monitor->Start();
        // Two waits are needed: the first for the monitor to be listening, so that no datagram is
        // sent too early, and Settle for the work that start-up left on the dispatcher.
        ASSERT_TRUE(m_monitor->WaitListeningForTest(kWait));
        Settle();
    }
    void StartOnPair() {
        int fds[2];
        // SOCK_SEQPACKET keeps message boundaries, so one send arrives as one datagram, as it
        // would on a netlink socket, and the order of sending is kept. The monitor adopts fds[0];
        // the fixture owns fds[1] and closes it in Stop.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        m_peer = fds[1];
        Start(fds[0]);
    }
    void Stop() {
        if (m_monitor != nullptr) {
            m_monitor->RequestStop();
            m_monitor->Join();
            // The monitor is destroyed on the dispatcher thread, where the signal handlers run, so
            // its destruction cannot overlap with one of them. Join comes first so that its own
            // thread has ended by then.
            m_dispatcher->SyncCall([this] { m_monitor.reset(); });
        }
        // Closed only after the monitor is gone, so the monitor never reads an end of stream from
        // the peer. Resetting to -1 makes a second Stop harmless.
        if (m_peer >= 0) {
            ::close(m_peer);
            m_peer = -1;
        }
    }
    // Sends a recorded datagram and waits until the monitor handled it.
    void Feed(std::string_view datagram) {
        ASSERT_EQ(::send(m_peer, datagram.data(), datagram.size(), 0),
                  static_cast<ssize_t>(datagram.size()));
        // The wait takes a running total, not a count per call: the third Feed waits for event
        // number 3. A datagram sent around Feed must therefore not be one the monitor counts as
        // handled.
        ++m_fed;
        ASSERT_TRUE(m_monitor->WaitHotplugEventsForTest(m_fed, kWait));
    }
    std::vector<Seen> TakeSeen() {
        // Copying and clearing happen in one dispatcher call, so no event can fall between the
        // two. Each call returns just what came in since the previous one.
        return m_dispatcher->SyncCall([this] {
            auto seen = m_seen;
            m_seen.clear();
            return seen;
        });
    }

    FakeFinderRegistry m_finders;
    std::unique_ptr<LinuxDeviceMonitor> m_monitor;
    int m_peer = -1;
    std::uint64_t m_fed = 0;
    std::vector<Seen> m_seen;  // dispatcher thread
    int m_scans = 0;           // dispatcher thread
};

// A device present at start is the baseline, not an arrival: cam-a is found by the scan, yet no
// event is emitted for it.
TEST_F(LinuxDeviceMonitorTest, FirstReportIsOneFullScan) {
    m_finders.System().Set(ZvDevice::VIDEO_CAPTURE, {{"cam-a", "Webcam"}});
    StartOnPair();
    EXPECT_EQ(m_dispatcher->SyncCall([this] { return m_scans; }), 1);
    EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(LinuxDeviceMonitorTest, RecordedCameraPlugAndUnplugGiveArrivalAfterASecondAndRemovalAtOnce) {
    m_finders.System().Set(ZvDevice::VIDEO_CAPTURE, {{"cam-a", "Webcam A"}});
    StartOnPair();
    // The list changes before the datagram is fed, because the rescan set off by the datagram
    // reads the list. The reported id and category come from that comparison.
    m_finders.System().Add(ZvDevice::VIDEO_CAPTURE, {"cam-b", "Webcam B"});
    Feed(uevents::kVideoAdd);
    // Brackets the video delay exactly: nothing at 999 ms, the arrival at 1000 ms. The removal
    // further down needs no Advance at all.
    Advance(999ms);
    EXPECT_TRUE(TakeSeen().empty());
    Advance(1ms);
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{"arrival", 1, "cam-b", true}}));

    m_finders.System().Remove(ZvDevice::VIDEO_CAPTURE, "cam-b");
    Feed(uevents::kVideoRemove);
    Settle();
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{"removal", 1, "cam-b", true}}));
}

TEST_F(LinuxDeviceMonitorTest, RecordedHidrawPlugArrivesAfter100MsAndAnUnplugBeforeCancelsIt) {
    StartOnPair();
    m_finders.System().Add(ZvDevice::HUMAN_INTERFACE, {"/dev/hidraw2", "Headset"});
    Feed(uevents::kHidrawAdd);
    // Hidraw devices use a shorter delay than cameras: still silent at 99 ms, reported at 100 ms.
    Advance(99ms);
    EXPECT_TRUE(TakeSeen().empty());
    Advance(1ms);
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{"arrival", 4, "/dev/hidraw2", true}}));

    // Plugged and pulled within the settling delay: only the removal is seen.
    m_finders.System().Remove(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw2");
    Feed(uevents::kHidrawRemove);
    Settle();
    m_finders.System().Add(ZvDevice::HUMAN_INTERFACE, {"/dev/hidraw2", "Headset"});
    Feed(uevents::kHidrawAdd);
    Advance(50ms);
    m_finders.System().Remove(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw2");
    Feed(uevents::kHidrawRemove);
    // The second plug is pulled after 50 ms, and this step carries time to 150 ms, past the 100 ms
    // at which its arrival was due. Two removals and no arrival show that the pending one was
    // cancelled. The first removal is still in the list because nothing has taken it since.
    Advance(100ms);
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{"removal", 4, "/dev/hidraw2", true},
                                             {"removal", 4, "/dev/hidraw2", true}}));
}

TEST_F(LinuxDeviceMonitorTest, EveryAddedDeviceIsReportedAndCaseOnlyChangesAreNot) {
    m_finders.System().Set(ZvDevice::VIDEO_CAPTURE, {{"CAM-A", "Webcam A"}});
    StartOnPair();
    // CAM-A returns as cam-a, which must count as the same device. Only cam-c and cam-b are new,
    // and one datagram has to report both.
    m_finders.System().Set(ZvDevice::VIDEO_CAPTURE,
                           {{"cam-a", "Webcam A"}, {"cam-c", "C"}, {"cam-b", "B"}});
    Feed(uevents::kVideoAdd);
    Advance(1000ms);
    // Queued at one instant, delivered in the timers' order.
    auto seen = TakeSeen();
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.id < b.id; });
    EXPECT_EQ(seen,
              (std::vector<Seen>{{"arrival", 1, "cam-b", true}, {"arrival", 1, "cam-c", true}}));
}

TEST_F(LinuxDeviceMonitorTest, OtherSubsystemsCauseNoRescan) {
    StartOnPair();
    // The count is taken after start-up, so the enumeration done by the first scan is already in
    // it. The datagram still counts as a handled event, which is what lets Feed return although no
    // list is read.
    const int before = m_finders.System().Enumerations(ZvDevice::HUMAN_INTERFACE);
    Feed(uevents::kUsbInterfaceAdd);
    Advance(1000ms);
    EXPECT_EQ(m_finders.System().Enumerations(ZvDevice::HUMAN_INTERFACE), before);
    EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(LinuxDeviceMonitorTest, OversizedAndMalformedDatagramsAreRefused) {
    StartOnPair();
    const std::string big(9000, 'x');
    ASSERT_EQ(::send(m_peer, big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
    // The explicit length 21 keeps the embedded NUL bytes; without it the view would end after
    // add@/x. The header says add while the ACTION field says remove, so the two contradict each
    // other.
    const std::string_view bad("add@/x\0ACTION=remove\0", 21);
    ASSERT_EQ(::send(m_peer, bad.data(), bad.size(), 0), static_cast<ssize_t>(bad.size()));
    // A good one behind them shows both were read.
    m_finders.System().Add(ZvDevice::HUMAN_INTERFACE, {"/dev/hidraw2", "Headset"});
    // The two refused datagrams went out through send directly, so m_fed is still 0 and this Feed
    // waits for handled event number 1. The socket keeps order, so by then both earlier ones have
    // been read.
    Feed(uevents::kHidrawAdd);
    EXPECT_EQ(m_monitor->RefusedHotplugForTest(), 2u);
    Advance(100ms);
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{"arrival", 4, "/dev/hidraw2", true}}));
}

TEST_F(LinuxDeviceMonitorTest, NetlinkDatagramFromAUserPortIsRefused) {
    std::uint32_t port = 0;
    const int receiver = uevents::UnicastUeventSocket(port);
    ASSERT_GE(receiver, 0);
    m_finders.System().Add(ZvDevice::HUMAN_INTERFACE, {"/dev/hidraw2", "Headset"});
    Start(receiver);
    // Kernel uevents carry netlink port 0, while a datagram from a user socket carries that
    // socket's own port. Some environments forbid such a unicast, in which case the test is
    // skipped and TearDown still stops the monitor.
    if (const int e = uevents::SendFromUserPort(port, uevents::kHidrawAdd); e != 0) {
        GTEST_SKIP() << "netlink unicast not allowed here: " << ::strerror(e);
    }
    EXPECT_TRUE(m_monitor->WaitRefusedForTest(1, kWait));
    EXPECT_EQ(m_monitor->RefusedHotplugForTest(), 1u);
    Advance(1000ms);
    EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(LinuxDeviceMonitorTest, AudioListChangeReportsTypesTwoThreeFourInOrderWithTheirDelays) {
    m_finders.System().Set(ZvDevice::AUDIO_RENDER, {{"builtin-spk", "Speakers"}});
    StartOnPair();
    // A headset: microphone, speaker and buttons at once; one old speaker gone.
    m_finders.System().Set(ZvDevice::AUDIO_CAPTURE, {{"headset-mic", "Headset Mic"}});
    m_finders.System().Set(ZvDevice::AUDIO_RENDER, {{"headset-spk", "Headset"}});
    m_finders.System().Set(ZvDevice::HUMAN_INTERFACE, {{"/dev/hidraw4", "Headset"}});
    // A single audio notification has to rescan the buttons as well as both audio lists, since no
    // hidraw datagram is fed here.
    m_monitor->AudioListChangedForTest();
    ASSERT_TRUE(m_monitor->WaitAudioEventsForTest(1, kWait));
    Settle();
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{"removal", 3, "builtin-spk", true}}));
    // The delays count from the same notification: the removal comes at once, the buttons at 100
    // ms, and the microphone and speaker at 100 + 900 = 1000 ms.
    Advance(100ms);
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{"arrival", 4, "/dev/hidraw4", true}}));
    Advance(900ms);
    // Both queued at one instant: their order of delivery is the timers'.
    auto audio = TakeSeen();
    std::sort(audio.begin(), audio.end(),
              [](const Seen& a, const Seen& b) { return a.category < b.category; });
    EXPECT_EQ(audio, (std::vector<Seen>{{"arrival", 2, "headset-mic", true},
                                        {"arrival", 3, "headset-spk", true}}));
    // The same lists again: nothing.
    m_monitor->AudioListChangedForTest();
    ASSERT_TRUE(m_monitor->WaitAudioEventsForTest(2, kWait));
    Advance(1000ms);
    EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(LinuxDeviceMonitorTest, StopBeforeStartLetsRunRegisterAndLeaveAtOnce) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    m_peer = fds[1];
    LinuxDeviceMonitor::Options options;
    options.hotplug = LinuxDeviceMonitor::Hotplug::Socket;
    options.socketFd = fds[0];
    options.pulse = false;
    m_monitor = std::make_unique<LinuxDeviceMonitor>(m_dispatcher.get(),
                                                     std::make_shared<ZvDeviceConfig>(), options);
    // A stop requested before the thread exists must not be lost. The thread still has to register
    // as listening, so that a waiter is released, and then end by itself. TearDown requests and
    // joins once more, so both calls must accept being repeated.
    m_monitor->RequestStop();
    m_monitor->Start();
    EXPECT_TRUE(m_monitor->Join(10000));
    EXPECT_TRUE(m_monitor->WaitListeningForTest(0ms));
}

TEST(LinuxDeviceMonitorHotplug, AutoPicksUdevOnlyWhenItsControlSocketExists) {
    LinuxDeviceMonitor::Options options;
    options.udevControlPath = "/nonexistent/udev/control";
    EXPECT_EQ(LinuxDeviceMonitor::ChooseHotplug(options), LinuxDeviceMonitor::Hotplug::Kernel);
    // The root directory stands in for a path that exists. The last case keeps this path and sets
    // None, showing that an explicit choice wins over the lookup.
    options.udevControlPath = "/";
    EXPECT_EQ(LinuxDeviceMonitor::ChooseHotplug(options), LinuxDeviceMonitor::Hotplug::Udev);
    options.hotplug = LinuxDeviceMonitor::Hotplug::None;
    EXPECT_EQ(LinuxDeviceMonitor::ChooseHotplug(options), LinuxDeviceMonitor::Hotplug::None);
}

// A card change compares the built-in output's port availability (PulseAudio:
// 0 unknown, 1 no, 2 yes) with the last seen.
TEST(LinuxDeviceMonitorJack, CardChangesReportTheBuiltInPairOnlyWhenAPortMoved) {
    using Ports = LinuxDeviceMonitor::JackPorts;
    using Report = LinuxDeviceMonitor::JackReport;
    // Both values describe card 3. The first port is available in each; the second goes from 1
    // (no) to 2 (yes) when headphones are plugged in.
    const Ports lineOutOnly{true, 3, {2, 1}};
    const Ports headphones{true, 3, {2, 2}};
    struct Row {
        const char* what;
        std::string output;
        Ports before;
        Ports now;
        std::string input;  // what the card's input lookup answers
        std::vector<Report> reports;
    };
    const Report out{ZvDevice::AUDIO_RENDER, "builtin.sink"};
    const Report in{ZvDevice::AUDIO_CAPTURE, "builtin.source"};
    // Reports list the output first, then the input. An empty input id drops only the input's
    // report, while an empty output id or a default Ports for the new state gives no report at
    // all.
    const Row rows[] = {
        {"plug in", "builtin.sink", lineOutOnly, headphones, "builtin.source", {out, in}},
        {"unplug", "builtin.sink", headphones, lineOutOnly, "builtin.source", {out, in}},
        {"no input on the card", "builtin.sink", headphones, lineOutOnly, "", {out}},
        {"no change", "builtin.sink", headphones, headphones, "builtin.source", {}},
        {"sink did not answer", "builtin.sink", headphones, Ports{}, "builtin.source", {}},
        {"no built-in card", "", Ports{}, headphones, "builtin.source", {}},
    };
    for (const Row& row : rows) {
        // Records each lookup, so the test catches a needless or repeated one as well as a wrong
        // card: a change must leave exactly {3}, anything else an empty list.
        std::vector<std::uint32_t> asked;
        const auto reports = LinuxDeviceMonitor::JackChangeReports(row.output, row.before, row.now,
                                                                   [&](std::uint32_t card) {
                                                                       asked.push_back(card);
                                                                       return row.input;
                                                                   });
        EXPECT_EQ(reports, row.reports) << row.what;
        // The input is looked up on the changed card, and only for a change.
        EXPECT_EQ(asked, row.reports.empty() ? std::vector<std::uint32_t>{}
                                             : std::vector<std::uint32_t>{3})
            << row.what;
    }
}

// No systemd-udevd here: the libudev monitor is built and started against the
// netlink group all the same, and must come up or fall back to the kernel's.
TEST_F(LinuxDeviceMonitorTest, UdevSourceStartsOrFallsBackToTheKernelGroup) {
    LinuxDeviceMonitor::Options options;
    options.hotplug = LinuxDeviceMonitor::Hotplug::Udev;
    options.pulse = false;
    m_monitor = std::make_unique<LinuxDeviceMonitor>(m_dispatcher.get(),
                                                     std::make_shared<ZvDeviceConfig>(), options);
    m_monitor->Start();
    ASSERT_TRUE(m_monitor->WaitListeningForTest(kWait));
    // Either source is accepted, because which one comes up depends on the machine. The test
    // requires only that the monitor is listening and names one of the two.
    const auto active = m_monitor->ActiveHotplug();
    EXPECT_TRUE(active == LinuxDeviceMonitor::Hotplug::Udev ||
                active == LinuxDeviceMonitor::Hotplug::Kernel);
}

}  // namespace
