#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zor/platform/HidRaw.h"

namespace zor::test {

// HID devices in memory: their descriptors and texts, the reports written to
// them and the input reports a test feeds (read by the device's reader
// thread). Thread-safe.
class FakeHidTransport : public zor::platform::HidTransport {
public:
    struct Device {
        zor::platform::HidRawDeviceInfo info;
        std::vector<std::uint8_t> descriptor;
        std::optional<std::wstring> manufacturer, product, serialNumber;
    };

    void Add(Device device);

    // Queues one input report for the device's reader.
    void PushInput(const std::string& node, std::vector<std::uint8_t> report);
    // Waits until every queued input report of the device was read and the
    // reader came back for more (its values are then delivered).
    bool WaitInputTaken(const std::string& node, std::chrono::milliseconds limit);
    // Makes writes to the device fail (or succeed again).
    void FailWrites(const std::string& node, bool fail);

    // Output and feature reports written, in order.
    std::vector<std::vector<std::uint8_t>> Writes(const std::string& node) const;
    std::vector<std::vector<std::uint8_t>> FeatureWrites(const std::string& node) const;
    void ClearWrites(const std::string& node);
    int OpenCount(const std::string& node) const;
    bool IsOpen(const std::string& node) const;

    std::vector<zor::platform::HidRawDeviceInfo> Enumerate() override;
    std::vector<std::uint8_t> ReportDescriptor(const zor::platform::HidRawDeviceInfo& d) override;
    std::unique_ptr<zor::platform::HidConnection> Open(
        const zor::platform::HidRawDeviceInfo& d) override;

private:
    class Connection;
    struct State {
        Device device;
        std::deque<std::vector<std::uint8_t>> input;
        std::vector<std::vector<std::uint8_t>> writes, features;
        bool failWrites = false;
        bool readerWaiting = false;
        int opens = 0;
        int open = 0;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, State> m_devices;
    std::vector<std::string> m_order;
};

}  // namespace zor::test
