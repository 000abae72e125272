#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/TextCodecGraph.h"
#include "FilterGraphs/sinks/text_history.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/t140/message.h"

namespace zor::medialib {
class MediaClock;
}

namespace FilterGraphs {

class TextRTPGraph;

namespace sinks {
class transmitter;
}

// A new clock named `name` + ".mediaclock", whose thread starts at first use.
std::shared_ptr<zor::medialib::MediaClock> make_disp(std::string name);
// The tick of a text channel's media clock.
std::chrono::milliseconds default_text_interval();

// The real-time text medium of a call: a text RTP graph, the text codec graph
// and two ends of its own, a transmitter fed by submit_message/edit_message
// and a text history that raises "new" and "edited" per (author, id).
//
// The owner calls every operation on one thread. Text work (sending,
// receiving, the history's events) runs on the channel's media clock thread;
// after both directions stopped the channel takes a fresh clock.
class TextChannel : public MediaChannel {
public:
    static constexpr zor::medialib::MediaStreamType MEDIA_TYPE = zor::medialib::MEDIA_STREAM_TEXT;

    using new_incoming_message_tag = sinks::new_incoming_message_tag;
    using incoming_message_edited_tag = sinks::incoming_message_edited_tag;
    using new_message_sig = sinks::new_message_sig;
    using edited_message_sig = sinks::edited_message_sig;

    // Takes ownership of `graph` (through the base).
    explicit TextChannel(TextRTPGraph* graph);
    ~TextChannel() override;

    void OnTransmitSRTPProfileChanged(RTPGraph* graph) override;
    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    // Sends what is still queued, then stops.
    void StopTransmitting() override;

    // The message's id, or 0 outside the transmitting state.
    int submit_message(t140::message msg);
    // Sends msg flagged as edited; false outside the transmitting state.
    bool edit_message(t140::message msg);

    boost::signals2::connection connect(new_incoming_message_tag tag,
                                        const new_message_sig::slot_type& slot);
    boost::signals2::connection connect(incoming_message_edited_tag tag,
                                        const edited_message_sig::slot_type& slot);

    void rtp_payload_max_size(std::uint32_t size);
    // Sets remote_source and applies it to the receiving side at once, also
    // while it runs.
    void set_remote_source(std::string source);

    RTPGraph* GetRTPGraph() override;
    const RTPGraph* GetRTPGraph() const override;
    TextRTPGraph& GetTextRTPGraph() const { return *m_graph; }
    const sinks::text_history& history() const { return *m_history; }
    const std::shared_ptr<zor::medialib::MediaClock>& media_clock() const { return m_clock; }

private:
    void renew_clock();
    void apply_payload_limit(std::uint32_t limit);

    std::unique_ptr<sinks::transmitter> m_transmitter;
    std::unique_ptr<sinks::text_history> m_history;
    std::shared_ptr<zor::medialib::MediaClock> m_clock;
    TextRTPGraph* const m_graph;
    zor::base::SequenceGuard m_sequence;

public:
    TextCodecGraph codec_graph;
    // The local author name the owner puts into outgoing messages; the
    // channel never reads it.
    std::string local_source;
    // Point to point: the author of every received message, whatever the
    // wire says. Empty (a focus relaying others): the wire's source. Read
    // by StartReceiving.
    std::string remote_source;

private:
    // Last value given to rtp_payload_max_size.
    std::atomic<std::uint32_t> m_payloadSize{1400};
    const int idle_tick_limit = 1;
};

}  // namespace FilterGraphs
