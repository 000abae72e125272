#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/medialib/Error.h"
#include "zor/medialib/Media.h"

namespace zor::medialib {
class Filter;
class FrameInfoTracerFilter;
class decoder_router;
class put_buffer_y_connector;
class T140Depacketizer;
class T140Deserializator;
class T140Serializer;
class T140Packetizer;
class MediaClock;
}  // namespace zor::medialib

namespace FilterGraphs {

class TextRTPGraph;

// The real-time text filters of one text channel:
//   receive:  RTP input -> frame tracer -> router -("t140")-> depacketizer
//             -> y-connector -> deserializator -> consumer
//   transmit: producer -> serializer -> packetizer -> RTP output
// No thread or lock of its own: frames run on the thread that pushes them
// (the channel's media clock), configuration on the owner's thread.
class TextCodecGraph {
public:
    using Codec = zor::medialib::Codec;

    // `name`: the text RTP graph's name.
    explicit TextCodecGraph(const std::string& name);
    ~TextCodecGraph();
    TextCodecGraph(const TextCodecGraph&) = delete;
    TextCodecGraph& operator=(const TextCodecGraph&) = delete;

    // Feeds the tracer from the graph's input and the packetizer into the
    // graph's output; the result of the second join. Once.
    zor::medialib::Error connect_with(TextRTPGraph& graph);

    // Taken over (the argument is left empty); applied by configure_decoding.
    void apply_decoders(std::vector<Codec> codecs);
    // Also puts the depacketizer on the input's media clock (its wait for an
    // end mark runs on the ticks); unconfiguring and destruction take it off.
    void configure_decoding(TextRTPGraph& graph);
    void unconfigure_decoding(TextRTPGraph& graph);
    void configure_encoding() {}
    // A "t140" codec gives the packetizer its payload type; others change
    // nothing there.
    void apply_encoder(const Codec& codec);
    // The size left after the caller took off the header and encryption.
    void rtp_payload_max_size(std::uint32_t size);

    zor::medialib::Error conn_to_encoder(zor::medialib::Filter& producer, bool connect);
    zor::medialib::Error conn_decoder_to(zor::medialib::Filter& consumer, bool connect);

    const std::vector<Codec>& decoders() const { return m_decoders; }
    const Codec& encoder() const { return m_encoder; }
    std::uint32_t stored_payload_max_size() const { return m_payloadMaxSize; }

private:
    std::vector<Codec> m_decoders;
    Codec m_encoder;
    std::uint32_t m_payloadMaxSize = 1400;

    std::unique_ptr<zor::medialib::FrameInfoTracerFilter> m_tracer;
    std::unique_ptr<zor::medialib::decoder_router> m_router;
    std::unique_ptr<zor::medialib::put_buffer_y_connector> m_yConnector;
    std::unique_ptr<zor::medialib::T140Depacketizer> m_depacketizer;
    std::unique_ptr<zor::medialib::T140Deserializator> m_deserializator;
    std::unique_ptr<zor::medialib::T140Serializer> m_serializer;
    std::unique_ptr<zor::medialib::T140Packetizer> m_packetizer;
    // The clock the depacketizer listens to, null when none.
    std::shared_ptr<zor::medialib::MediaClock> m_depacketizerClock;

    void listen_to_clock(std::shared_ptr<zor::medialib::MediaClock> clock);
};

}  // namespace FilterGraphs
