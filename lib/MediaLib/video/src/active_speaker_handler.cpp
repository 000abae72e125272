/*
 * Passes frames through and tells subscribers when the active speaker carried in them changes.
 * impl does the work: OnFrame forwards the block, watch filters its counter, and deliver fires the
 * signal, by way of the dispatcher if there is one. The outer class only exposes impl's pins and
 * its connect.
 */
#include "zor/medialib/rtp_ext/active_speaker_handler.h"

#include <atomic>
#include <utility>

#include "zor/log/Category.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib::rtp_ext {

namespace {

// Shared with posted tasks, which may outlive the handler.
struct notifications_t {
    std::atomic<bool> has_listeners{false};
    active_speaker_handler::changed_sig::signal_type active_speaker_changed;

    void deliver(std::uint64_t current, std::uint64_t previous) {
        if (active_speaker_changed.empty()) {
            // Frames stop announcing until the next connect.
            has_listeners.store(false);
            return;
        }
        active_speaker_changed(current, previous);
    }
};

}  // namespace

class active_speaker_handler::impl : public put_buffer_filter {
public:
    explicit impl(zor::net::IOChannelDispatcher* dispatcher)
        : m_notifications(std::make_shared<notifications_t>()),
          m_dispatcher(dispatcher),
          m_log(zor::log::Category::GetInstance("medialib.rtp_ext.active_speaker_handler")) {
        name = "active_speaker_handler";
    }

    const char* GetFilterName() const override { return "active_speaker_handler"; }

    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        // Forwarded first, null included; this result is returned whatever the speaker check does.
        const Error result = out_pin.OnFrame(block);
        if (block)
            watch(block->active_speaker, block->csrcs);
        return result;
    }

    boost::signals2::connection connect(const changed_sig::slot_type& slot) {
        auto connection = m_notifications->active_speaker_changed.connect(slot);
        // The slot goes in before the flag goes up: in the other order, a change delivered between
        // the two would find the signal empty and lower the flag again.
        m_notifications->has_listeners.store(true);
        return connection;
    }

    PutBufferPin& input() { return in_pin; }
    PutBufferOutputPin& output() { return out_pin; }

private:
    // Zero in counter or csrc means there is nothing to announce, and m_lastCounter 0 lets the
    // first counter through. After 250, a 3 gives -247, which is 9 as int8, so it counts as newer;
    // after 10, an 8 gives -2 and is ignored.
    void watch(std::uint8_t counter, std::uint64_t csrc) {
        if (counter == 0 || csrc == 0)
            return;
        // A counter 1..127 steps ahead (mod 256) announces a change; a repeat
        // or an older one does not.
        if (m_lastCounter != 0 && static_cast<std::int8_t>(counter - m_lastCounter) <= 0)
            return;
        const std::uint64_t previous = m_lastCsrc;
        // Updated even with no listeners, so that a later one is told the right previous speaker.
        m_lastCounter = counter;
        m_lastCsrc = csrc;
        if (!m_notifications->has_listeners.load())
            return;
        if (m_dispatcher) {
            m_dispatcher->Post([notifications = m_notifications, csrc, previous] {
                notifications->deliver(csrc, previous);
            });
        } else {
            m_notifications->deliver(csrc, previous);
        }
    }

    std::shared_ptr<notifications_t> m_notifications;
    // Not owned. If null, deliver runs on the thread that brought the frame.
    zor::net::IOChannelDispatcher* const m_dispatcher;
    zor::log::Category& m_log;  // nothing is logged yet
    // Touched only by the media thread.
    std::uint8_t m_lastCounter = 0;
    std::uint64_t m_lastCsrc = 0;
};

active_speaker_handler::active_speaker_handler(zor::net::IOChannelDispatcher* dispatcher)
    : m_impl(std::make_unique<impl>(dispatcher)) {
    name = "active_speaker_handler";
    AddPin(IN_PIN_NAME, &m_impl->input());
    AddPin(OUT_PIN_NAME, &m_impl->output());
}

active_speaker_handler::~active_speaker_handler() = default;

boost::signals2::connection active_speaker_handler::connect(const changed_sig::slot_type& slot) {
    return m_impl->connect(slot);
}

}  // namespace zor::medialib::rtp_ext
