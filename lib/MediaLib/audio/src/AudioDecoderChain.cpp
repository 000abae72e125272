/*
 * Builds a fixed filter graph that decodes audio by payload type. Data entering the chain passes
 * the input proxy and the router, which hands it to the decoder mapped to its payload type; the
 * decoders meet again in the merger, whose output runs through the logger and level analyzer to
 * the output proxy on out_pin. Decoders are tied to the router and merger by pin name, so the
 * names from CreateDecoders and PinNameFor have to agree. SetDecoderCodecs supplies the map from
 * payload types to those names.
 */
#include "zor/medialib/AudioDecoderChain.h"

#include "zor/log/Category.h"
#include "zor/medialib/ALawDecoderFilter.h"
#include "zor/medialib/CodecOption.h"
#include "zor/medialib/G722DecoderFilterIPP.h"
#include "zor/medialib/G722P1CDecoderFilter.h"
#include "zor/medialib/MuLawDecoderFilter.h"
#include "zor/medialib/OpusDecoderFilter.h"
#include "zor/medialib/PutBufferOutputProxy.h"
#include "zor/medialib/PutBufferProxy.h"
#include "zor/medialib/SILK16K_DecoderFilter.h"
#include "zor/medialib/SILK24K_DecoderFilter.h"
#include "zor/medialib/SILK8K_DecoderFilter.h"
#include "zor/medialib/audio_level_analyzer_source_filter.h"
#include "zor/medialib/decoder_router.h"
#include "zor/medialib/logging_source_filter.h"
#include "zor/medialib/put_buffer_y_connector.h"

#include <typeinfo>

namespace zor::medialib {

namespace {

constexpr const char* kCategory = "medialib.audio.decoder.chain";

// Returns NoSuchPin if either name is unknown to its filter, otherwise whatever connect reports.
Error Join(Filter& from, const std::string& outName, const std::string& inName, Filter& to) {
    IPin* out = from.find_pin(outName);
    IPin* in = to.find_pin(inName);
    return out != nullptr && in != nullptr ? out->connect(in) : Error::NoSuchPin;
}

}  // namespace

// Each string names both the router's output pin and the merger's input pin for that decoder.
// Renaming one here without PinNameFor would leave its payload type mapped to a pin that does not
// exist.
std::vector<AudioDecoderChain::Member> AudioDecoderChain::CreateDecoders() {
    std::vector<Member> d;
    d.push_back({"PCMA", std::make_unique<ALawDecoderFilter>()});
    d.push_back({"PCMU", std::make_unique<MuLawDecoderFilter>()});
    d.push_back({"G722", std::make_unique<G722DecoderFilterIPP>()});
    d.push_back({"G7221_24", std::make_unique<G722P1C_24DecoderFilter>(true)});
    d.push_back({"G7221_32", std::make_unique<G722P1C_32DecoderFilter>(true)});
    d.push_back({"G7221_48", std::make_unique<G722P1C_48DecoderFilter>(true)});
    d.push_back({"G7221_bl_24", std::make_unique<G722P1C_24DecoderFilter>(false)});
    d.push_back({"G7221_bl_32", std::make_unique<G722P1C_32DecoderFilter>(false)});
    d.push_back({"SIREN7", std::make_unique<Siren7_DecoderFilter>()});
    d.push_back({"SILK_8", std::make_unique<SILK8K_DecoderFilter>()});
    d.push_back({"SILK_16", std::make_unique<SILK16K_DecoderFilter>()});
    d.push_back({"SILK_24", std::make_unique<SILK24K_DecoderFilter>()});
    d.push_back({"opus", std::make_unique<OpusDecoderFilter>()});
    return d;
}

AudioDecoderChain::AudioDecoderChain(const std::shared_ptr<audio_level_analyzer>& analyzer)
    : m_inputProxy(std::make_unique<PutBufferProxy>()),
      m_router(std::make_unique<decoder_router>()),
      m_levelAnalyzer(std::make_unique<audio_level_analyzer_source_filter>(analyzer)),
      m_logger(std::make_unique<logging_source_filter>(kCategory, false)),
      m_decoders(CreateDecoders()),
      m_merger(std::make_unique<put_buffer_y_connector>()),
      m_outputProxy(std::make_shared<PutBufferOutputProxy>(out_pin)),
      m_log(zor::log::Category::GetInstance(kCategory)) {
    m_merger->name = "put_buffer_y_connector";
    // Each join is expected to succeed: all pins are fresh and of one kind.
    Join(*m_inputProxy, OUT_PIN_NAME, IN_PIN_NAME, *m_router);
    Join(*m_merger, OUT_PIN_NAME, IN_PIN_NAME, *m_logger);
    Join(*m_logger, OUT_PIN_NAME, IN_PIN_NAME, *m_levelAnalyzer);
    Join(*m_levelAnalyzer, OUT_PIN_NAME, IN_PIN_NAME, *m_outputProxy);
    // Both pins must be added before the joins, because Join looks them up by name. For "opus"
    // this gives router pin "opus" to decoder to merger pin "opus".
    for (Member& m : m_decoders) {
        m_router->AddPin(m.pin);
        m_merger->AddPin(m.pin);
        Join(*m_router, m.pin, IN_PIN_NAME, *m.decoder);
        Join(*m.decoder, OUT_PIN_NAME, m.pin, *m_merger);
        // These raw pointers do not own the filters; m_decoders does. They let the endian mode be
        // set without another cast.
        if (auto* g7221 = dynamic_cast<G722P1CDecoderFilter*>(m.decoder.get())) {
            m_g7221.push_back(g7221);
        }
    }
}

AudioDecoderChain::~AudioDecoderChain() {
    // The pointers into m_decoders go first, before their targets are destroyed. The explicit
    // resets then fix the teardown order, with the decoders destroyed from last to first, whatever
    // the order of the member declarations.
    m_g7221.clear();
    m_outputProxy.reset();
    m_merger.reset();
    while (!m_decoders.empty()) {
        m_decoders.pop_back();
    }
    m_logger.reset();
    m_levelAnalyzer.reset();
    m_router.reset();
    m_inputProxy.reset();
}

// Media changes, starts, stops and frames are all passed to the proxy's own output pin, which
// leads to the router.
Error AudioDecoderChain::OnMediaChange(IMediaPin*, const Media& media) {
    return m_inputProxy->out_pin.OnMediaChange(media);
}

Error AudioDecoderChain::OnStart(IMediaPin*) {
    return m_inputProxy->out_pin.OnStart();
}

void AudioDecoderChain::OnStop(IMediaPin*) {
    m_inputProxy->out_pin.OnStop();
}

Error AudioDecoderChain::OnFrame(IPutBufferPin*, mem_block* block) {
    return m_inputProxy->out_pin.OnFrame(block);
}

// G7221 and SIREN share one branch, where the clock rate picks the family and the bitrate the
// member: 32000 Hz at 48000 bit/s gives "G7221_48", 16000 Hz at 16000 bit/s gives "SIREN7". Other
// bitrates fall to the 24 variant, other clock rates to an empty name.
std::string AudioDecoderChain::PinNameFor(const Codec& codec) {
    switch (codec.payload_class) {
        case PayloadClass::G7221:
        case PayloadClass::SIREN:
            if (codec.clock_rate == 16000) {
                return codec.bitrate == 16000   ? "SIREN7"
                       : codec.bitrate == 32000 ? "G7221_bl_32"
                                                : "G7221_bl_24";
            }
            if (codec.clock_rate == 32000) {
                return codec.bitrate == 48000   ? "G7221_48"
                       : codec.bitrate == 32000 ? "G7221_32"
                                                : "G7221_24";
            }
            return {};
        case PayloadClass::SILK:
            return codec.clock_rate == 16000  ? "SILK_16"
                   : codec.clock_rate == 8000 ? "SILK_8"
                                              : "SILK_24";
        default:
            // Here the encoding name itself serves as the pin name, so it must match the string in
            // CreateDecoders.
            return get_encoding_name(codec.payload_class);
    }
}

void AudioDecoderChain::SetDecoderCodecs(const std::vector<Codec>& codecs) {
    std::map<std::uint8_t, std::string> map;
    for (const Codec& codec : codecs) {
        if (codec.payload_class == PayloadClass::G7221 ||
            codec.payload_class == PayloadClass::SIREN) {
            // A null option and one of another type both end in the throw. The router then keeps
            // its previous map, though endian modes set for earlier codecs in the list stay.
            const auto option = std::dynamic_pointer_cast<G7221Option>(codec.options);
            if (!option) {
                throw std::bad_cast();
            }
            // The mode applies to all collected G.722.1 decoders at once, so the last such codec
            // in the list decides it.
            SetG7221EndianMode(option->endian);
        }
        const std::string pin = PinNameFor(codec);
        if (!pin.empty()) {
            // If a payload type occurs twice, the later codec wins; codecs with an empty name get
            // no route.
            map[codec.payload_type] = pin;
        }
    }
    // The router has to read the map before the move below empties it.
    m_router->map_ptype_to_outpin(map);
    m_map = std::move(map);
}

void AudioDecoderChain::SetG7221EndianMode(G7221Endian endian) {
    const char* name = endian == G7221_ENDIAN_SWAP     ? "big endian"
                       : endian == G7221_ENDIAN_NATIVE ? "little endian"
                                                       : "unknown endian";
    m_log.Log(zor::log::Priority::Trace, "Enabling %s G.722.1/G.722.1c mode", name);
    // A mode outside the two named ones is logged as unknown but still passed on.
    for (G722P1CDecoderFilter* d : m_g7221) {
        d->SetEndianMode(endian);
    }
}

std::vector<G7221Endian> AudioDecoderChain::G7221EndianModesForTest() const {
    std::vector<G7221Endian> modes;
    // The modes come in the order in which CreateDecoders lists the filters.
    for (const G722P1CDecoderFilter* d : m_g7221) {
        modes.push_back(d->endian_mode());
    }
    return modes;
}

}  // namespace zor::medialib
