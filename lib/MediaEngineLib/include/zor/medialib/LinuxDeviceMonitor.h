#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MediaEngineLib/DeviceMonitor.h"

namespace zor::medialib {

// The Linux device monitor. Hot-plug of cameras (video4linux) and call-control
// HIDs (hidraw) comes from libudev's "udev" monitor when systemd-udevd runs,
// else from the kernel's uevent group; audio devices, the default sink and
// source and the built-in card's jack come from a PulseAudio subscription.
//
// The monitor thread keeps a snapshot of the device lists (types 1-4), which
// only it touches. Each change rescans the affected types and compares sets of
// lower-cased unique ids with the snapshot, reporting every device that came
// (arrival) or went (removal), types in the order 2, 3, 4 for an audio change;
// then the snapshot takes the fresh lists. A jack change reports the built-in
// output (and the input on the same card) removed silently and arrived again.
//
// Run: the listeners, the base's synchroScan (whose lists are also the first
// snapshot), then waits on the stop latch, which also wakes it for queued
// platform events; RequestStop releases it and Run removes the listeners and
// returns 0.
class LinuxDeviceMonitor : public DeviceMonitor {
public:
    enum class Hotplug {
        Auto,    // Udev when systemd-udevd runs (its control socket exists), else Kernel
        Udev,    // libudev's monitor of the "udev" group
        Kernel,  // our reader of the kernel uevent group
        Socket,  // our reader on a descriptor the caller gives (recorded events)
        None,
    };
    struct Options {
        Hotplug hotplug = Hotplug::Auto;
        // For Socket: adopted by the monitor (closed by it), -1 otherwise.
        int socketFd = -1;
        // Subscribe to the PulseAudio server PULSE_SERVER names (else the
        // user's default; never spawned).
        bool pulse = true;
        // Present while systemd-udevd runs.
        std::string udevControlPath = "/run/udev/control";
    };

    LinuxDeviceMonitor(zor::base::Dispatcher* dispatcher,
                       const std::shared_ptr<ZvDeviceConfig>& config);
    LinuxDeviceMonitor(zor::base::Dispatcher* dispatcher,
                       const std::shared_ptr<ZvDeviceConfig>& config, Options options);
    ~LinuxDeviceMonitor() override;

    void RequestStop() override;

    // The source Auto picks on this machine.
    static Hotplug ChooseHotplug(const Options& options);
    // The source in use once listening (Kernel when Udev could not start, ...).
    Hotplug ActiveHotplug() const;

    // The built-in output's ports as one sink query saw them.
    struct JackPorts {
        bool found = false;  // the sink answered
        std::uint32_t card = 0xFFFFFFFFu;
        // PulseAudio's availability of each port, in the server's order.
        std::vector<int> availability;
    };
    // One device a jack change reports removed silently and arrived again.
    struct JackReport {
        ZvDevice::DeviceCategory category;
        std::string uid;
        bool operator==(const JackReport&) const = default;
    };
    // What a card change reports: nothing without a built-in output, when
    // the sink did not answer or no port's availability moved; else the
    // output, then the input `relatedInput` names on the new state's card
    // (empty for none; asked only then).
    static std::vector<JackReport> JackChangeReports(
        const std::string& builtinOutput, const JackPorts& before, const JackPorts& now,
        const std::function<std::string(std::uint32_t card)>& relatedInput);

    // Tests: wait (bounded) until the thread is listening, or until it has
    // handled every platform event queued so far and those in `events` more
    // were read from the hot-plug source since the start.
    bool WaitListeningForTest(std::chrono::milliseconds timeout) const;
    bool WaitHotplugEventsForTest(std::uint64_t events, std::chrono::milliseconds timeout) const;
    bool WaitAudioEventsForTest(std::uint64_t events, std::chrono::milliseconds timeout) const;
    // Queues what a PulseAudio sink or source appearing or going queues.
    void AudioListChangedForTest();
    // Hot-plug datagrams refused by the reader so far, and a bounded wait
    // until at least `count` were.
    std::uint64_t RefusedHotplugForTest() const;
    bool WaitRefusedForTest(std::uint64_t count, std::chrono::milliseconds timeout) const;

protected:
    int Run() override;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace zor::medialib
