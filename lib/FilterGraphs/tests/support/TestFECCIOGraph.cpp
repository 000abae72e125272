/*
 * Carries camera-control commands out through one filter chain and received ones in through
 * another, and records what arrives. Both chains are built, used and destroyed on the thread of
 * the graph's media clock, so public calls hop there and wait for the result. That thread serves
 * calls whether or not the clock is enabled, so sending and queries do not depend on receiving.
 * Rendered messages cross to the test's thread under a mutex, and state changes through an atomic
 * counter.
 */
#include "TestFECCIOGraph.h"

#include <chrono>

#include "FilterGraphs/FECCCodecGraph.h"
#include "FilterGraphs/RTPGraph.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/FECCRenderFilter.h"
#include "zor/medialib/FECCSenderFilter.h"
#include "zor/medialib/FECCStateKeeperFilter.h"
#include "zor/medialib/FECCTimeoutFilter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Pins.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs::test {

using zor::medialib::Error;

void RecordingRenderHandler::OnRender(FECCMemBlock& block) {
    // The fields are copied out before the lock is taken, so readers are held up just for the
    // append. The record keeps no reference to the caller's block.
    FeccRecord record;
    record.action = block.action;
    record.direction = block.direction;
    record.number = block.number;
    record.timeout = block.timeout;
    record.quality = block.quality;
    record.presetsCount = block.presetsCount;
    record.videoSources = block.videoSources;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(std::move(record));
    m_arrived.notify_all();
}

bool RecordingRenderHandler::WaitForRecords(std::size_t count,
                                            std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before sleeping and after each wake-up, so records already present
    // return true at once and spurious wake-ups do no harm. Records are not cleared between waits:
    // after 2 messages, waiting for one more means passing 3. On time-out the result is false
    // unless the count was reached by then.
    return m_arrived.wait_for(lock, timeout, [&] { return m_records.size() >= count; });
}

std::vector<FeccRecord> RecordingRenderHandler::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so the caller can go through it while more messages
    // arrive.
    return m_records;
}

// m_thread is a plain pointer to the clock's dispatcher, so m_clock must be initialised first and
// must outlive its use.
TestFECCIOGraph::TestFECCIOGraph(const std::string& name, int index)
    : FECCIOGraph(name, zor::medialib::MEDIA_STREAM_FECC, index),
      m_clock(std::make_shared<zor::medialib::DispatcherClock>(zor::base::Thread::Normal,
                                                               name + ".clock")),
      m_thread(m_clock->GetDispatcher()) {
    m_clock->set_interval(std::chrono::milliseconds(kClockMs));
    // The filters belong to the clock's thread from the start.
    m_thread->SyncCall([this] {
        // Two separate chains: sender to time-out filter, and state keeper to render filter. The
        // open ends, the output of the first and the input of the second, are joined to the codec
        // graph in ConnectWith.
        m_sender = std::make_unique<zor::medialib::FECCSenderFilter>();
        m_timeout = std::make_unique<zor::medialib::FECCTimeoutFilter>();
        m_state = std::make_unique<zor::medialib::FECCStateKeeperFilter>();
        m_render = std::make_unique<zor::medialib::FECCRenderFilter>();
        ShouldAlwaysSucceed(zor::medialib::connect_out_to_in(m_sender.get(), OUT_PIN_NAME,
                                                             IN_PIN_NAME, m_timeout.get()));
        ShouldAlwaysSucceed(zor::medialib::connect_out_to_in(m_state.get(), OUT_PIN_NAME,
                                                             IN_PIN_NAME, m_render.get()));
        m_render->AttachRender(&m_rendered);
        // The state keeper now refers to the time-out filter and to this graph, so the destructor
        // has to undo both before either goes away.
        m_state->SubscribeFECCListener(*m_timeout);
        m_state->SubscribeFECCListener(*this);
    });
}

TestFECCIOGraph::~TestFECCIOGraph() {
    StopTransmitting();
    StopReceiving();
    m_thread->SyncCall([this] {
        // Links are undone before the filters are destroyed: first the listeners, then the
        // handler, so no filter is left pointing at something gone. It runs on the clock's thread,
        // where the filters were made.
        m_state->UnsubscribeFECCListener(*this);
        m_state->UnsubscribeFECCListener(*m_timeout);
        m_render->AttachRender(nullptr);
        m_render.reset();
        m_state.reset();
        m_timeout.reset();
        m_sender.reset();
    });
}

void TestFECCIOGraph::ConnectWith(RTPGraph&) {}

void TestFECCIOGraph::DisconnectFrom(RTPGraph&) {}

void TestFECCIOGraph::ConfigureReceiving(RTPGraph& graph) {
    // The clock is handed over directly, without a gate as in the audio graph, because here
    // nothing but receiving enables it.
    graph.set_input_media_clock(m_clock);
}

void TestFECCIOGraph::UnconfigureReceiving(RTPGraph&) {}

Error TestFECCIOGraph::StartReceiving() {
    // The flag pairs each Enable with one Disable, however often the channel repeats a start or
    // stop.
    if (!m_receiving) {
        m_clock->Enable();
        m_receiving = true;
    }
    return Error::Success;
}

void TestFECCIOGraph::StopReceiving() {
    if (m_receiving) {
        m_clock->Disable();
        m_receiving = false;
    }
}

Error TestFECCIOGraph::StartTransmitting() {
    if (m_transmitting) {
        return Error::Success;
    }
    // The time-out filter's timers take the dispatcher that starts it.
    const Error result = m_thread->SyncCall([this] { return m_sender->Start(); });
    // Set on success alone, so a failed start can be repeated and StopTransmitting then has
    // nothing to undo.
    m_transmitting = result == Error::Success;
    return result;
}

void TestFECCIOGraph::StopTransmitting() {
    if (m_transmitting) {
        m_thread->SyncCall([this] {
            // Both calls share one task on the thread that started the timers, so no timer can
            // fire between them.
            m_sender->Stop();
            m_timeout->StopTimers();
        });
        m_transmitting = false;
    }
}

void TestFECCIOGraph::ConnectWith(FECCCodecGraph& graph) {
    graph.ConnectToEncoder(*m_timeout);
    graph.ConnectDecoderTo(*m_state);
}

void TestFECCIOGraph::DisconnectFrom(FECCCodecGraph& graph) {
    graph.DisconnectEncoder();
    graph.DisconnectDecoder();
}

void TestFECCIOGraph::ConfigureReceiving(FECCCodecGraph&) {}

Error TestFECCIOGraph::Send(FECCMemBlock& block) {
    // The caller's block is captured by reference, which holds because SyncCall does not return
    // before Send has finished.
    return m_thread->SyncCall([&] { return m_sender->Send(block); });
}

std::uint8_t TestFECCIOGraph::GetPresetsCount() {
    return m_thread->SyncCall([this] { return m_state->GetPresetsCount(); });
}

std::uint8_t TestFECCIOGraph::GetDefaultVideoSourceID() {
    return m_thread->SyncCall([this] { return m_state->GetDefaultVideoSourceID(); });
}

bool TestFECCIOGraph::IsDirectionSupported(std::uint8_t source, std::uint8_t directionMask) {
    return m_thread->SyncCall([&] { return m_state->IsDirectionSupported(source, directionMask); });
}

bool TestFECCIOGraph::IsVideoQualitySupported(std::uint8_t source,
                                              zor::medialib::FECCVideoQuality quality) {
    return m_thread->SyncCall([&] { return m_state->IsVideoQualitySupported(source, quality); });
}

bool TestFECCIOGraph::IsVideoSourceSupported(std::uint8_t source) {
    return m_thread->SyncCall([&] { return m_state->IsVideoSourceSupported(source); });
}

std::vector<std::uint8_t> TestFECCIOGraph::GetVideoSourceIDs() {
    // The list is returned by value, so the caller can use it after the state keeper has moved on.
    return m_thread->SyncCall([this] { return m_state->GetVideoSourceIDs(); });
}

std::string TestFECCIOGraph::GetVideoSourceName(std::uint8_t source) {
    return m_thread->SyncCall([&] { return m_state->GetVideoSourceName(source); });
}

void TestFECCIOGraph::OnUpdatedState() {
    // Atomic because the test reads the count through StateUpdates() without going to the graph's
    // thread.
    ++m_stateUpdates;
}

}  // namespace FilterGraphs::test
