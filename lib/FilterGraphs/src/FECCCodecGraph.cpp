/*
 * Owns an encoder and a decoder filter and links them to an RTP graph on one side and to the
 * caller's filters on the other. Outgoing data runs from the caller's filter through the encoder
 * to the RTP output; incoming data runs from the RTP input through the decoder to the caller's
 * filter. The decoder codec list is only stored until ConfigureDecoding passes it to the RTP
 * graph.
 */
#include "FilterGraphs/FECCCodecGraph.h"

#include "FilterGraphs/RTPGraph.h"
#include "zor/log/Category.h"
#include "zor/medialib/FECCDecoderFilter.h"
#include "zor/medialib/FECCEncoderFilter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"

namespace FilterGraphs {

struct FECCCodecGraph::Members {
    std::vector<zor::medialib::Codec> decoderCodecs;
    zor::medialib::FECCEncoderFilter encoder;
    zor::medialib::FECCDecoderFilter decoder;
};

namespace {

zor::log::Category& Log() {
    return zor::log::Category::GetInstance("feccCodecGraph");
}

}  // namespace

FECCCodecGraph::FECCCodecGraph() : m(std::make_unique<Members>()) {
    (void)Log();
}

// Defaulted here because destroying the unique_ptr needs the complete Members type, which only
// this source file defines.
FECCCodecGraph::~FECCCodecGraph() = default;

void FECCCodecGraph::ConnectWith(RTPGraph& graph) {
    ShouldAlwaysSucceed(graph.connect_to_output(m->encoder));
    ShouldAlwaysSucceed(graph.connect_rtp_input_to(m->decoder));
}

zor::medialib::Error FECCCodecGraph::ConnectDecoderTo(zor::medialib::Filter& filter) {
    return zor::medialib::connect_out_to_in(&m->decoder, OUT_PIN_NAME, IN_PIN_NAME, &filter);
}

zor::medialib::Error FECCCodecGraph::ConnectToEncoder(zor::medialib::Filter& filter) {
    return zor::medialib::connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &m->encoder);
}

void FECCCodecGraph::DisconnectDecoder() {
    // Connecting the pin to null breaks the link. The result is discarded, so callers learn
    // nothing about a failure.
    if (auto* out = m->decoder.find_pin(OUT_PIN_NAME)) {
        (void)out->connect(nullptr);
    }
}

void FECCCodecGraph::DisconnectEncoder() {
    if (auto* in = m->encoder.find_pin(IN_PIN_NAME)) {
        (void)in->connect(nullptr);
    }
}

void FECCCodecGraph::SetDecoderCodecs(const std::vector<zor::medialib::Codec>& codecs) {
    // GetDecoderCodecs returns a reference to this same vector, so a caller may hand it straight
    // back; the copy is then skipped.
    if (&codecs != &m->decoderCodecs) {
        m->decoderCodecs = codecs;
    }
}

const std::vector<zor::medialib::Codec>& FECCCodecGraph::GetDecoderCodecs() const {
    return m->decoderCodecs;
}

void FECCCodecGraph::SetFECCPType(std::uint8_t payloadType) {
    m->encoder.SetPType(payloadType);
}

void FECCCodecGraph::ConfigureDecoding(RTPGraph& graph) {
    graph.set_input_set_codecs(m->decoderCodecs);
}

// Nothing to prepare per start: SetFECCPType writes the payload type directly to the encoder.
void FECCCodecGraph::ConfigureEncoding() {}

zor::medialib::FECCEncoderFilter& FECCCodecGraph::GetEncoder() {
    return m->encoder;
}

zor::medialib::FECCDecoderFilter& FECCCodecGraph::GetDecoder() {
    return m->decoder;
}

}  // namespace FilterGraphs
