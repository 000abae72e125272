/*
 * Sets up one real-time text stream between the two sides of a call and logs the messages each
 * side receives. AddText attaches a TextEventLog to each channel before connecting, so the log is
 * in place when the first message arrives. The channel's callbacks append to the log under its
 * mutex, and a test blocks in WaitFor until enough events are there, then copies them with Get.
 */
#include <gtest/gtest.h>

#include "FilterGraphs/TextChannel.h"
#include "FilterGraphs/TextRTPGraph.h"
#include "LoopbackCall.h"
#include "TextEventLog.h"

// The real-time text stream of a LoopbackCall.
namespace FilterGraphs::test {

using zor::medialib::Codec;
using zor::medialib::Error;

// Cuts the text to 40 bytes to keep failure messages short: 41 bytes print as the first 40
// followed by "...", while exactly 40 print whole.
std::ostream& operator<<(std::ostream& os, const TextEvent& e) {
    return os << e.kind << '(' << e.source << ',' << e.id << ",\"" << e.text.substr(0, 40)
              << (e.text.size() > 40 ? "..." : "") << "\")";
}

// The handlers hold a plain pointer to this log and are not disconnected here, so the log must
// outlive the channel's signals. New messages are stored as kind 'n', edits as 'e'.
void TextEventLog::Attach(TextChannel& channel) {
    channel.connect(TextChannel::new_incoming_message_tag{},
                    [this](const std::string& s, int id, const std::string& t) {
                        Add({'n', s, id, t});
                    });
    channel.connect(TextChannel::incoming_message_edited_tag{},
                    [this](const std::string& s, int id, const std::string& t) {
                        Add({'e', s, id, t});
                    });
}

std::vector<TextEvent> TextEventLog::Get() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

// Counts all events since Attach, not those since the call: to wait for one more after two, pass
// 3. On timeout the result is the condition checked one last time.
bool TextEventLog::WaitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
}

void TextEventLog::Add(TextEvent e) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(e));
    m_cv.notify_all();
}

LoopbackCall::TextLink LoopbackCall::AddText(const Codec& codec, const StreamOptions& options,
                                             const std::string (&authors)[2]) {
    EXPECT_NE(options.protection, MediaProtection::Dtls) << "text has no DTLS filters";
    TextLink link;
    TextRTPGraph* graphs[2] = {};
    for (int i = 0; i < 2; ++i) {
        graphs[i] = new TextRTPGraph("udp.text", TextChannel::MEDIA_TYPE);
        link.channel[i] = std::make_shared<TextChannel>(graphs[i]);
        Adopt(i, link.channel[i]);
        link.events[i] = std::make_shared<TextEventLog>();
        link.events[i]->Attach(*link.channel[i]);
        link.channel[i]->local_source = authors[i];
        Negotiate(*link.channel[i], options);
    }
    if (!Connect(*graphs[0], *graphs[1], options, {})) {
        return link;
    }
    for (int i = 0; i < 2; ++i) {
        TextChannel& channel = *link.channel[i];
        // Here the codecs are applied only after Connect, decoders before receiving starts and the
        // encoder before transmitting starts.
        channel.codec_graph.apply_decoders({codec});
        EXPECT_EQ(channel.StartReceiving(), Error::Success) << side(i).name;
        channel.rtp_payload_max_size(1400);
        channel.codec_graph.apply_encoder(codec);
        EXPECT_EQ(channel.StartTransmitting(), Error::Success) << side(i).name;
        graphs[i]->EnableRtcp();
    }
    return link;
}

Codec T140Codec(std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = zor::medialib::PayloadClass::T140;
    // At 1000 ticks a second RTP timestamps count milliseconds, so 300 ms advance them by 300.
    codec.clock_rate = 1000;
    codec.payload_type = payloadType;
    return codec;
}

}  // namespace FilterGraphs::test
