#pragma once

// The device side of a camera-control stream for tests: commands go out
// through the sender and time-out filters; received ones pass the state
// keeper to the render filter, whose handler records them. A 400 ms media
// clock of the graph's own paces receive playout; its thread runs the
// filters, Send and the queries (the caller waits), so the state keeper is
// read on the thread that writes it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FilterGraphs/FECCIOGraph.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FECCRenderHandler.h"
#include "zor/medialib/FECCStateListener.h"

namespace zor::medialib {
class DispatcherClock;
class FECCRenderFilter;
class FECCSenderFilter;
class FECCStateKeeperFilter;
class FECCTimeoutFilter;
}  // namespace zor::medialib
namespace zor::net {
class IOChannelDispatcher;
}

namespace FilterGraphs::test {

// What a received camera-control message said.
struct FeccRecord {
    FECCMemBlock::Action action = FECCMemBlock::None;
    std::uint8_t direction = 0;
    std::int32_t number = 0;
    std::int32_t timeout = 0;
    zor::medialib::FECCVideoQuality quality = zor::medialib::FECCVideoQuality::MotionVideo;
    std::int32_t presetsCount = 0;
    FECCMemBlock::VideoSources videoSources;
};

class RecordingRenderHandler : public zor::medialib::FECCRenderHandler {
public:
    void OnRender(FECCMemBlock& block) override;
    std::vector<FeccRecord> Records() const;
    // Until `count` messages were rendered or `timeout` passed (real time).
    bool WaitForRecords(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<FeccRecord> m_records;
};

class TestFECCIOGraph : public FECCIOGraph, private zor::medialib::FECCStateListener {
public:
    static constexpr int kClockMs = 400;

    explicit TestFECCIOGraph(const std::string& name = "test.fecc", int index = 0);
    ~TestFECCIOGraph() override;

    void ConnectWith(RTPGraph& graph) override;
    void DisconnectFrom(RTPGraph& graph) override;
    void ConfigureReceiving(RTPGraph& graph) override;
    void UnconfigureReceiving(RTPGraph& graph) override;
    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;

    // The time-out filter feeds the codec graph's encoder; its decoder feeds
    // the state keeper.
    void ConnectWith(FECCCodecGraph& graph) override;
    void DisconnectFrom(FECCCodecGraph& graph) override;
    void ConfigureReceiving(FECCCodecGraph& graph) override;

    // Send and the queries run on the graph's thread.
    zor::medialib::Error Send(FECCMemBlock& block) override;
    std::uint8_t GetPresetsCount() override;
    std::uint8_t GetDefaultVideoSourceID() override;
    bool IsDirectionSupported(std::uint8_t source, std::uint8_t directionMask) override;
    bool IsVideoQualitySupported(std::uint8_t source,
                                 zor::medialib::FECCVideoQuality quality) override;
    bool IsVideoSourceSupported(std::uint8_t source) override;
    std::vector<std::uint8_t> GetVideoSourceIDs() override;
    std::string GetVideoSourceName(std::uint8_t source) override;

    RecordingRenderHandler& Rendered() { return m_rendered; }
    // How often the far end's state changed (capability lists, source).
    int StateUpdates() const { return m_stateUpdates.load(); }
    zor::net::IOChannelDispatcher& Dispatcher() { return *m_thread; }

private:
    void OnUpdatedState() override;

    std::shared_ptr<zor::medialib::DispatcherClock> m_clock;
    zor::net::IOChannelDispatcher* m_thread;
    std::unique_ptr<zor::medialib::FECCSenderFilter> m_sender;
    std::unique_ptr<zor::medialib::FECCTimeoutFilter> m_timeout;
    std::unique_ptr<zor::medialib::FECCStateKeeperFilter> m_state;
    std::unique_ptr<zor::medialib::FECCRenderFilter> m_render;
    RecordingRenderHandler m_rendered;
    std::atomic<int> m_stateUpdates{0};
    bool m_receiving = false;
    bool m_transmitting = false;
};

}  // namespace FilterGraphs::test
