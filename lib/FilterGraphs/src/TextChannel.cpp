#include "FilterGraphs/TextChannel.h"

#include <utility>

#include "FilterGraphs/TextRTPGraph.h"
#include "FilterGraphs/sinks/transmitter.h"
#include "zor/log/Category.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs {

using zor::medialib::Error;

std::shared_ptr<zor::medialib::MediaClock> make_disp(std::string name) {
    return std::make_shared<zor::medialib::LazyDispatcherClock>(zor::base::Thread::Normal,
                                                                std::move(name) + ".mediaclock");
}

std::chrono::milliseconds default_text_interval() {
    return std::chrono::milliseconds(500);
}

TextChannel::TextChannel(TextRTPGraph* graph)
    : MediaChannel(graph),
      m_history(std::make_unique<sinks::text_history>(Log())),
      m_clock(make_disp(graph->GetName())),
      m_graph(graph),
      codec_graph(graph->GetName()) {
    (void)codec_graph.connect_with(*m_graph);
    // The default limit holds from the start, not only once it is set again.
    apply_payload_limit(adjust_payload_size(m_payloadSize.load()));
}

TextChannel::~TextChannel() {
    StopTransmitting();
    StopReceiving();
}

RTPGraph* TextChannel::GetRTPGraph() {
    return m_graph;
}

const RTPGraph* TextChannel::GetRTPGraph() const {
    return m_graph;
}

void TextChannel::renew_clock() {
    m_clock = make_disp(m_graph->GetName());
}

Error TextChannel::StartReceiving() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Log().Trace("%s(): enter", "StartReceiving");
    if (m_graph->IsReceiving()) {
        return Error::Success;
    }
    m_history->set_remote_source(remote_source);
    m_clock->set_interval(default_text_interval());
    m_graph->set_input_media_clock(m_clock);
    codec_graph.configure_decoding(*m_graph);
    if (Error e = codec_graph.conn_decoder_to(*m_history, true); e != Error::Success) {
        m_graph->set_input_media_clock(nullptr);
        return e;
    }
    if (Error e = m_graph->StartReceiving(); e != Error::Success) {
        return e;
    }
    m_clock->Enable();
    Log().Trace("%s(): exit", "StartReceiving");
    return Error::Success;
}

Error TextChannel::StartTransmitting() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Log().Trace("%s(): enter", "StartTransmitting");
    if (m_graph->IsTransmitting()) {
        return Error::Success;
    }
    if (Error e = m_graph->StartTransmitting(); e != Error::Success) {
        return e;
    }
    m_clock->set_interval(default_text_interval());
    m_transmitter.reset();
    m_transmitter = std::make_unique<sinks::transmitter>(*m_clock, idle_tick_limit);
    (void)codec_graph.conn_to_encoder(*m_transmitter, true);
    const Error result = m_transmitter->start();
    Log().Trace("%s(): exit", "StartTransmitting");
    return result;
}

void TextChannel::StopReceiving() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_graph->IsReceiving()) {
        return;
    }
    Log().Trace("%s(): enter", "StopReceiving");
    m_graph->StopReceiving();
    m_clock->Disable();
    m_graph->set_input_media_clock(nullptr);
    if (!m_graph->IsTransmitting()) {
        renew_clock();
    }
    Log().Trace("%s(): exit", "StopReceiving");
}

void TextChannel::StopTransmitting() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_graph->IsTransmitting()) {
        return;
    }
    Log().Trace("%s(): enter", "StopTransmitting");
    if (m_transmitter) {
        // Sends what is still queued before the pin stops.
        m_transmitter->stop();
        (void)codec_graph.conn_to_encoder(*m_transmitter, false);
        m_transmitter.reset();
    }
    m_graph->StopTransmitting();
    if (!m_graph->IsReceiving()) {
        renew_clock();
    }
    Log().Trace("%s(): exit", "StopTransmitting");
}

int TextChannel::submit_message(t140::message msg) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_transmitter) {
        Log().Warn("submitting failed since the channel is not in tx state");
        return 0;
    }
    const int id = msg.id();
    m_transmitter->submit(std::move(msg));
    return id;
}

bool TextChannel::edit_message(t140::message msg) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_transmitter) {
        Log().Warn("editing failed since the channel is not in tx state");
        return false;
    }
    msg.flags(msg.flags() | t140::message::edit_flag);
    m_transmitter->submit(std::move(msg));
    return true;
}

boost::signals2::connection TextChannel::connect(new_incoming_message_tag tag,
                                                 const new_message_sig::slot_type& slot) {
    return m_history->connect(tag, slot);
}

boost::signals2::connection TextChannel::connect(incoming_message_edited_tag tag,
                                                 const edited_message_sig::slot_type& slot) {
    return m_history->connect(tag, slot);
}

void TextChannel::set_remote_source(std::string source) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    remote_source = std::move(source);
    m_history->set_remote_source(remote_source);
}

void TextChannel::rtp_payload_max_size(std::uint32_t size) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_payloadSize = size;
    apply_payload_limit(adjust_payload_size(size));
}

void TextChannel::apply_payload_limit(std::uint32_t limit) {
    // While the transmitter runs, the packetizer is in use on the clock
    // thread: change it there.
    if (m_transmitter) {
        m_clock->GetDispatcher()->SyncCall(
            [this, limit] { codec_graph.rtp_payload_max_size(limit); });
    } else {
        codec_graph.rtp_payload_max_size(limit);
    }
}

void TextChannel::OnTransmitSRTPProfileChanged(RTPGraph*) {
    // The owner changes the profile, on the owner's thread (text has no DTLS).
    apply_payload_limit(adjust_payload_size(m_payloadSize.load()));
}

}  // namespace FilterGraphs
