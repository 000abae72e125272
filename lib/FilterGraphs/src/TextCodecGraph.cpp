#include "FilterGraphs/TextCodecGraph.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "FilterGraphs/TextRTPGraph.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FrameInfoTracerFilter.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/T140Depacketizer.h"
#include "zor/medialib/T140Deserializator.h"
#include "zor/medialib/T140Packetizer.h"
#include "zor/medialib/T140Serializer.h"
#include "zor/medialib/decoder_router.h"
#include "zor/medialib/put_buffer_y_connector.h"

namespace FilterGraphs {

using zor::medialib::connect_out_to_in;
using zor::medialib::Error;
using zor::medialib::get_encoding_name;
using zor::medialib::PayloadClass;

TextCodecGraph::TextCodecGraph(const std::string& name)
    : m_tracer(std::make_unique<zor::medialib::FrameInfoTracerFilter>(name)),
      m_router(std::make_unique<zor::medialib::decoder_router>()),
      m_yConnector(std::make_unique<zor::medialib::put_buffer_y_connector>()),
      m_depacketizer(std::make_unique<zor::medialib::T140Depacketizer>()),
      m_deserializator(std::make_unique<zor::medialib::T140Deserializator>()),
      m_serializer(std::make_unique<zor::medialib::T140Serializer>()),
      m_packetizer(std::make_unique<zor::medialib::T140Packetizer>()) {
    m_yConnector->name = "put_buffer_y_connector";
    const std::string& t140 = get_encoding_name(PayloadClass::T140);
    // The joins are fixed for the graph's life; their results are not acted on.
    (void)connect_out_to_in(m_tracer.get(), OUT_PIN_NAME, IN_PIN_NAME, m_router.get());
    (void)m_router->AddPin(t140);
    (void)m_yConnector->AddPin(t140);
    (void)connect_out_to_in(m_router.get(), t140, IN_PIN_NAME, m_depacketizer.get());
    (void)connect_out_to_in(m_depacketizer.get(), OUT_PIN_NAME, t140, m_yConnector.get());
    (void)connect_out_to_in(m_yConnector.get(), OUT_PIN_NAME, IN_PIN_NAME, m_deserializator.get());
    (void)connect_out_to_in(m_serializer.get(), OUT_PIN_NAME, IN_PIN_NAME, m_packetizer.get());
}

TextCodecGraph::~TextCodecGraph() {
    listen_to_clock(nullptr);
}

void TextCodecGraph::listen_to_clock(std::shared_ptr<zor::medialib::MediaClock> clock) {
    if (clock == m_depacketizerClock) {
        return;
    }
    if (m_depacketizerClock) {
        m_depacketizerClock->Unsubscribe(m_depacketizer.get());
    }
    m_depacketizerClock = std::move(clock);
    if (m_depacketizerClock) {
        m_depacketizerClock->Subscribe(m_depacketizer.get());
    }
}

Error TextCodecGraph::connect_with(TextRTPGraph& graph) {
    (void)graph.connect_rtp_input_to(*m_tracer);
    return graph.connect_to_output(*m_packetizer);
}

void TextCodecGraph::apply_decoders(std::vector<Codec> codecs) {
    m_decoders = std::move(codecs);
    codecs.clear();
}

void TextCodecGraph::configure_decoding(TextRTPGraph& graph) {
    graph.set_input_set_codecs(m_decoders);
    listen_to_clock(graph.rtp_input().media_clock);
    std::map<std::uint8_t, std::string> routes;
    for (const Codec& codec : m_decoders) {
        routes[codec.payload_type] = get_encoding_name(codec.payload_class);
    }
    m_router->map_ptype_to_outpin(routes);
}

void TextCodecGraph::unconfigure_decoding(TextRTPGraph& graph) {
    m_router->map_ptype_to_outpin({});
    graph.set_input_set_codecs({});
    listen_to_clock(nullptr);
}

void TextCodecGraph::apply_encoder(const Codec& codec) {
    m_encoder = codec;
    if (codec.payload_class == PayloadClass::T140) {
        m_packetizer->payloadType = codec.payload_type;
    }
}

void TextCodecGraph::rtp_payload_max_size(std::uint32_t size) {
    m_payloadMaxSize = size;
    m_packetizer->maxPayloadSize =
        static_cast<std::int32_t>(std::min<std::uint32_t>(size, INT32_MAX));
}

Error TextCodecGraph::conn_to_encoder(zor::medialib::Filter& producer, bool connect) {
    if (connect) {
        return connect_out_to_in(&producer, OUT_PIN_NAME, IN_PIN_NAME, m_serializer.get());
    }
    return producer.get_pin(OUT_PIN_NAME)->connect(nullptr);
}

Error TextCodecGraph::conn_decoder_to(zor::medialib::Filter& consumer, bool connect) {
    if (connect) {
        return connect_out_to_in(m_deserializator.get(), OUT_PIN_NAME, IN_PIN_NAME, &consumer);
    }
    return m_deserializator->get_pin(OUT_PIN_NAME)->connect(nullptr);
}

}  // namespace FilterGraphs
