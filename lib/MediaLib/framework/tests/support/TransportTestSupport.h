#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Pins.h"
#include "zor/net/ConnectionDesc.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zor::medialib::test {

struct Datagram {
    std::string bytes;
    zor::net::ConnectionDesc desc;
    packet_ext_info info;
};

// Records what reaches its input, for tests on other threads to wait on.
template <class Pin, class Owner>
class DatagramSinkBase : public filter_with_in_pin<Pin, Owner> {
public:
    const char* GetFilterName() const override { return "DatagramSink"; }
    Pin& input() { return this->in_pin; }

    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_got.size() >= count; });
    }
    std::vector<Datagram> Got() const {
        std::lock_guard lock(m_mutex);
        return m_got;
    }
    std::vector<std::string> Bytes() const {
        std::vector<std::string> bytes;
        for (const Datagram& d : Got()) {
            bytes.push_back(d.bytes);
        }
        return bytes;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_got.clear();
    }

    Error result = Error::Success;

protected:
    Error Record(void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& desc) {
        // Notified under the lock: a waiter that wakes may destroy the sink.
        std::lock_guard lock(m_mutex);
        m_got.push_back({std::string(static_cast<const char*>(data), length), desc, info});
        m_changed.notify_all();
        return result;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Datagram> m_got;
};

class DataSink : public DatagramSinkBase<DataPin, IDataPinOwner> {
public:
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& desc) override {
        return Record(data, length, packet_ext_info{}, desc);
    }
};

class ReceivedSink : public DatagramSinkBase<ReceivedDataPin, IReceivedDataPinOwner> {
public:
    Error OnData(IReceivedDataPin*, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& desc) override {
        return Record(data, length, info, desc);
    }
};

}  // namespace zor::medialib::test
