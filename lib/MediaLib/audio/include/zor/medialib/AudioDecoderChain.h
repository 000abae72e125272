#pragma once

#include "zor/medialib/Decoder.h"
#include "zor/medialib/G7221Endian.h"
#include "zor/medialib/Media.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class AudioDecoderFilter;
class G722P1CDecoderFilter;
class PutBufferProxy;
class PutBufferOutputProxy;
class audio_level_analyzer;
class audio_level_analyzer_source_filter;
class decoder_router;
class logging_source_filter;
class put_buffer_y_connector;

// The receive-side audio decoder of a call: routes each RTP payload by its
// payload type (chosen by the last media change) to the decoder of its
// codec and merges the decoders' 16-bit frames onto "out", measuring their
// level for `analyzer` on the way. Unmapped payload types are answered 33.
class AudioDecoderChain : public Decoder {
public:
    // One decoder of the chain under its pin name ("PCMU", "G7221_bl_24", ...).
    struct Member {
        std::string pin;
        std::unique_ptr<AudioDecoderFilter> decoder;
    };

    explicit AudioDecoderChain(const std::shared_ptr<audio_level_analyzer>& analyzer);
    ~AudioDecoderChain() override;

    const char* GetFilterName() const override { return "AudioDecoderChain"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Routes the payload types of the negotiated receive codecs. A G.722.1 or
    // Siren entry without a G7221Option throws std::bad_cast (the map is then
    // not installed); each such entry's byte order applies to all of them.
    void SetDecoderCodecs(const std::vector<Codec>& codecs);
    void SetG7221EndianMode(G7221Endian endian);

    // The decoder pin name a codec routes to; empty for none.
    static std::string PinNameFor(const Codec& codec);
    // The decoders of the chain, one per pin name, in routing-table order.
    static std::vector<Member> CreateDecoders();

    const std::map<std::uint8_t, std::string>& payload_map() const { return m_map; }
    std::vector<G7221Endian> G7221EndianModesForTest() const;

private:
    std::unique_ptr<PutBufferProxy> m_inputProxy;
    std::unique_ptr<decoder_router> m_router;
    std::unique_ptr<audio_level_analyzer_source_filter> m_levelAnalyzer;
    std::unique_ptr<logging_source_filter> m_logger;
    std::vector<Member> m_decoders;
    std::unique_ptr<put_buffer_y_connector> m_merger;
    std::shared_ptr<PutBufferOutputProxy> m_outputProxy;
    zor::log::Category& m_log;
    std::vector<G722P1CDecoderFilter*> m_g7221;  // of m_decoders
    std::map<std::uint8_t, std::string> m_map;
};

}  // namespace zor::medialib
