#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zor/base/Exception.h"
#include "zor/net/TcpChannel.h"

namespace zor::net::test {

// What a channel reported, kept apart from the channel so that a test can
// still look after the channel is gone. Hooks append to it on the dispatcher
// thread; tests wait on it with a bounded time.
struct ChannelEvents {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;  // "connect <result> <error>", "exception <code>", ...
    std::string received;
    std::vector<ZBuffer> reads;  // buffers kept by the manual read mode
    int sent = 0;
    int queueEmpty = 0;
    int dropped = 0;
    int exceptions = 0;
    int hangups = 0;
    int eofs = 0;
    std::vector<std::pair<int, int>> completions;  // result, error

    void Add(const std::function<void(ChannelEvents&)>& change) {
        {
            std::lock_guard lock(mutex);
            change(*this);
        }
        changed.notify_all();
    }
    // True once `done` holds (checked under the lock), within `timeout`.
    bool WaitFor(const std::function<bool(const ChannelEvents&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return done(*this); });
    }
    template <class T>
    T Read(const std::function<T(const ChannelEvents&)>& get) const {
        std::lock_guard lock(mutex);
        return get(*this);
    }
    std::size_t LogSize() const {
        std::lock_guard lock(mutex);
        return log.size();
    }
};

// Records every hook of a channel type into ChannelEvents. Reading is
// automatic (everything ready is appended to `received`; at the end of the
// stream the socket is closed, as an owner does) unless `manualRead` names
// a byte count: then one read_data is made once that many bytes are ready.
template <class Base>
class RecordingChannel : public Base {
public:
    template <class... Args>
    explicit RecordingChannel(std::shared_ptr<ChannelEvents> events, Args&&... args)
        : Base(std::forward<Args>(args)...), m_events(std::move(events)) {}

    std::size_t manualRead = 0;
    // Called at the end of OnConnectionCompletion, for tests that act there.
    std::function<void(TcpChannel::CCResult, int)> afterCompletion;

    void OnHangup() override {
        m_events->Add([](ChannelEvents& e) {
            ++e.hangups;
            e.log.push_back("hangup");
        });
    }
    void OnException(const base::Exception& exception) override {
        const auto code = exception.GetCode();
        const std::string text = exception.GetDescription();
        m_events->Add([&](ChannelEvents& e) {
            ++e.exceptions;
            e.log.push_back("exception " + std::to_string(code) + " " + text);
        });
    }
    void OnPacketSent() override {
        Base::OnPacketSent();
        m_events->Add([](ChannelEvents& e) { ++e.sent; });
    }
    void on_output_queue_empty() override {
        m_events->Add([](ChannelEvents& e) { ++e.queueEmpty; });
    }
    void on_packet_dropped() override {
        Base::on_packet_dropped();
        m_events->Add([](ChannelEvents& e) { ++e.dropped; });
    }
    void OnConnectionCompletion(TcpChannel::CCResult result, int error) override {
        m_events->Add([&](ChannelEvents& e) {
            e.completions.emplace_back(result, error);
            e.log.push_back("connect " + std::to_string(result) + " " + std::to_string(error));
        });
        if (afterCompletion) {
            afterCompletion(result, error);
        }
    }
    void OnReadyToRead() override {
        if (manualRead != 0) {
            if (this->GetReadyToReadSize() >= manualRead) {
                ZBuffer data = this->read_data();
                manualRead = 0;
                m_events->Add([&](ChannelEvents& e) { e.reads.push_back(std::move(data)); });
            }
            return;
        }
        ZBuffer data = this->read_data();
        if (data.empty()) {
            m_events->Add([](ChannelEvents& e) {
                ++e.eofs;
                e.log.push_back("eof");
            });
            boost::system::error_code ignored;
            this->get_socket().close(ignored);
            return;
        }
        m_events->Add([&](ChannelEvents& e) {
            e.received.append(reinterpret_cast<const char*>(data.data()), data.size());
        });
    }

private:
    std::shared_ptr<ChannelEvents> m_events;
};

}  // namespace zor::net::test
