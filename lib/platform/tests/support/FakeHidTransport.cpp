/*
 * Plays HID devices from a map of per-node states, with one mutex and one condition variable for
 * all of them. Open hands out connections that hold no state themselves: each call locks the
 * transport and looks its node up again. A test pushes input and inspects recorded writes on one
 * side, while the code under test reads and writes through the connection on the other.
 * WaitInputTaken joins the two sides, using a flag that Read sets when it finds nothing queued.
 */
#include "FakeHidTransport.h"

#include <algorithm>

namespace zor::test {

// Keeps a plain reference to the transport and uses it even in the destructor, so the transport
// must outlive every connection it gave out.
class FakeHidTransport::Connection : public zor::platform::HidConnection {
public:
    Connection(FakeHidTransport& owner, std::string node)
        : m_owner(owner), m_node(std::move(node)) {}
    ~Connection() override {
        std::lock_guard lock(m_owner.m_mutex);
        // Only the count of live connections drops; `opens` keeps the total, so OpenCount still
        // reports a connection that has been closed.
        --m_owner.m_devices[m_node].open;
    }
    int Write(std::span<const std::uint8_t> report) override {
        std::lock_guard lock(m_owner.m_mutex);
        auto& s = m_owner.m_devices[m_node];
        // A failed write leaves no record, so Writes() shows just the reports that were accepted.
        if (s.failWrites)
            return -1;
        s.writes.emplace_back(report.begin(), report.end());
        return static_cast<int>(report.size());
    }
    int SendFeatureReport(std::span<const std::uint8_t> report) override {
        std::lock_guard lock(m_owner.m_mutex);
        auto& s = m_owner.m_devices[m_node];
        if (s.failWrites)
            return -1;
        s.features.emplace_back(report.begin(), report.end());
        return static_cast<int>(report.size());
    }
    int GetFeatureReport(std::span<std::uint8_t>) override { return -1; }
    int Read(std::span<std::uint8_t> report, int timeoutMs) override {
        std::unique_lock lock(m_owner.m_mutex);
        auto& s = m_owner.m_devices[m_node];
        // Coming back to an empty queue means the reader is done with the previous report. The
        // notify wakes a WaitInputTaken that waits for exactly this.
        s.readerWaiting = s.input.empty();
        m_owner.m_changed.notify_all();
        // The wait releases the mutex, so PushInput can get in. The reference s stays valid
        // meanwhile, because std::map does not move its elements and nothing here erases one. A
        // timeout returns 0 and leaves readerWaiting set.
        if (!m_owner.m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [&] { return !s.input.empty(); }))
            return 0;
        // The report is taken but not yet handled. With one report queued, this Read empties the
        // queue and clears the flag; only the next Read sets it again and lets WaitInputTaken
        // return true.
        s.readerWaiting = false;
        auto next = std::move(s.input.front());
        s.input.pop_front();
        // A report longer than the caller's buffer is cut and its rest lost, since it has already
        // left the queue: 64 bytes read into 16 return 16.
        const std::size_t n = std::min(next.size(), report.size());
        std::copy_n(next.begin(), n, report.begin());
        return static_cast<int>(n);
    }
    std::optional<std::wstring> Manufacturer() override { return text(&Device::manufacturer); }
    std::optional<std::wstring> Product() override { return text(&Device::product); }
    std::optional<std::wstring> SerialNumber() override { return text(&Device::serialNumber); }
    std::optional<std::wstring> IndexedString(int) override { return std::nullopt; }

private:
    // The member pointer picks which of the three texts to read, so the locking and lookup are
    // written once.
    std::optional<std::wstring> text(std::optional<std::wstring> Device::*member) {
        std::lock_guard lock(m_owner.m_mutex);
        return m_owner.m_devices[m_node].device.*member;
    }
    FakeHidTransport& m_owner;
    std::string m_node;
};

void FakeHidTransport::Add(Device device) {
    std::lock_guard lock(m_mutex);
    // Copied out first, because device is moved from below. Adding a known node replaces its
    // description but keeps its queue, records and counters.
    const std::string node = device.info.node;
    m_order.push_back(node);
    m_devices[node].device = std::move(device);
}

void FakeHidTransport::PushInput(const std::string& node, std::vector<std::uint8_t> report) {
    std::lock_guard lock(m_mutex);
    // An unknown node gets a state of its own here, but Enumerate does not list it, as only Add
    // extends m_order.
    auto& s = m_devices[node];
    s.input.push_back(std::move(report));
    s.readerWaiting = false;
    m_changed.notify_all();
}

bool FakeHidTransport::WaitInputTaken(const std::string& node, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    auto& s = m_devices[node];
    return m_changed.wait_for(lock, limit, [&] { return s.input.empty() && s.readerWaiting; });
}

void FakeHidTransport::FailWrites(const std::string& node, bool fail) {
    std::lock_guard lock(m_mutex);
    m_devices[node].failWrites = fail;
}

std::vector<std::vector<std::uint8_t>> FakeHidTransport::Writes(const std::string& node) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(node);
    // decltype does not evaluate its operand, so the end iterator is not dereferenced; it merely
    // names the type of the empty result.
    return it == m_devices.end() ? decltype(it->second.writes){} : it->second.writes;
}

std::vector<std::vector<std::uint8_t>> FakeHidTransport::FeatureWrites(
    const std::string& node) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(node);
    return it == m_devices.end() ? decltype(it->second.features){} : it->second.features;
}

void FakeHidTransport::ClearWrites(const std::string& node) {
    std::lock_guard lock(m_mutex);
    m_devices[node].writes.clear();
    m_devices[node].features.clear();
}

int FakeHidTransport::OpenCount(const std::string& node) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(node);
    return it == m_devices.end() ? 0 : it->second.opens;
}

bool FakeHidTransport::IsOpen(const std::string& node) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(node);
    return it != m_devices.end() && it->second.open > 0;
}

std::vector<zor::platform::HidRawDeviceInfo> FakeHidTransport::Enumerate() {
    std::lock_guard lock(m_mutex);
    std::vector<zor::platform::HidRawDeviceInfo> list;
    // Walks m_order to list devices as they were added; the map alone would sort them by node.
    for (const auto& node : m_order)
        list.push_back(m_devices[node].device.info);
    return list;
}

std::vector<std::uint8_t> FakeHidTransport::ReportDescriptor(
    const zor::platform::HidRawDeviceInfo& d) {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(d.node);
    return it == m_devices.end() ? std::vector<std::uint8_t>{} : it->second.device.descriptor;
}

std::unique_ptr<zor::platform::HidConnection> FakeHidTransport::Open(
    const zor::platform::HidRawDeviceInfo& d) {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(d.node);
    if (it == m_devices.end())
        return nullptr;
    // Counted under the lock already held. That works because the Connection constructor does not
    // lock; its destructor does, and the mutex is not recursive.
    ++it->second.opens;
    ++it->second.open;
    return std::make_unique<Connection>(*this, d.node);
}

}  // namespace zor::test
