// The audio decoder chain's entry: payload-type routing and every decoder.
//
// Input: byte 0 picks the byte order of the G.722.1 entries (0-2). Then
// records follow, each starting with an operation byte:
//   0 media change: payload type byte, a byte whose bits pick the clock
//     rate (bits 0-1: 8000, 16000, 32000, 48000), ticks of 20 ms or none
//     (bit 4) and the payload class (bits 5-7), and a bitrate byte (modulo 5:
//     16000, 24000, 32000, 48000, 64000)
//   1 start, 2 stop
//   3 frame: flags byte (bit 0 comfort noise, bit 1 level already set), a
//     2-byte sequence step, a 2-byte time-stamp step, a 2-byte length (capped
//     at what is left) and that many payload bytes
// The receive codecs name every decoder of the chain on its usual payload
// type. Everything the chain puts out is read whole.
#include "zor/medialib/AudioDecoderChain.h"
#include "zor/medialib/CodecOption.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/audio_level_analyzer.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;

class Sink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        for (std::uint32_t i = 0; i < block->length; ++i) {
            sum += block->data[i];
        }
        return Error::Success;
    }
    unsigned sum = 0;
};

Codec Entry(PayloadClass c, std::uint32_t rate, std::uint32_t bitrate, std::uint8_t pt,
            G7221Endian endian) {
    Codec codec;
    codec.payload_class = c;
    codec.clock_rate = rate;
    codec.bitrate = bitrate;
    codec.payload_type = pt;
    if (c == PayloadClass::G7221 || c == PayloadClass::SIREN) {
        codec.options = std::make_shared<G7221Option>(endian);
    }
    return codec;
}

struct Reader {
    const std::uint8_t* p;
    std::size_t left;
    bool Has(std::size_t n) const { return left >= n; }
    std::uint8_t U8() {
        --left;
        return *p++;
    }
    std::uint16_t U16() {
        const std::uint16_t v = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
        p += 2;
        left -= 2;
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    Reader in{data, size};
    const auto endian = static_cast<G7221Endian>(in.U8() % 3);
    AudioDecoderChain chain(audio_level_analyzer::create());
    Sink sink;
    if (chain.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)) != Error::Success) {
        std::abort();
    }
    chain.SetDecoderCodecs({
        Entry(PayloadClass::PCMU, 8000, 64000, 0, endian),
        Entry(PayloadClass::PCMA, 8000, 64000, 8, endian),
        Entry(PayloadClass::G722, 8000, 64000, 9, endian),
        Entry(PayloadClass::G7221, 32000, 24000, 100, endian),
        Entry(PayloadClass::G7221, 32000, 32000, 101, endian),
        Entry(PayloadClass::G7221, 32000, 48000, 102, endian),
        Entry(PayloadClass::G7221, 16000, 24000, 103, endian),
        Entry(PayloadClass::G7221, 16000, 32000, 104, endian),
        Entry(PayloadClass::SIREN, 16000, 16000, 105, endian),
        Entry(PayloadClass::SILK, 8000, 20000, 106, endian),
        Entry(PayloadClass::SILK, 16000, 30000, 107, endian),
        Entry(PayloadClass::SILK, 24000, 40000, 108, endian),
        Entry(PayloadClass::OPUS, 48000, 0, 111, endian),
    });
    auto& pin = *static_cast<IPutBufferPin*>(chain.find_pin(IN_PIN_NAME));
    static constexpr std::uint32_t kRates[] = {8000, 16000, 32000, 48000};
    static constexpr std::uint32_t kBitrates[] = {16000, 24000, 32000, 48000, 64000};
    std::uint16_t seq = 1;
    std::uint32_t stamp = 0;
    std::vector<std::uint8_t> payload;
    while (in.Has(1)) {
        switch (in.U8() % 4) {
            case 0: {
                if (!in.Has(3)) {
                    return 0;
                }
                const std::uint8_t pt = in.U8();
                const std::uint8_t pick = in.U8();
                const std::uint8_t bitrate = in.U8();
                static constexpr PayloadClass kClasses[] = {
                    PayloadClass::PCMU,  PayloadClass::PCMA,  PayloadClass::G722,
                    PayloadClass::G7221, PayloadClass::SIREN, PayloadClass::SILK,
                    PayloadClass::OPUS,  PayloadClass::CN};
                CompressedMedia media(true, kClasses[pick >> 5], pt, kRates[pick % 4],
                                      kBitrates[bitrate % 5]);
                media.ticks_per_frame = (pick & 0x10) != 0 ? 0 : kRates[pick % 4] / 50;
                pin.OnMediaChange(media);
                break;
            }
            case 1:
                pin.OnStart();
                break;
            case 2:
                pin.OnStop();
                break;
            default: {
                if (!in.Has(7)) {
                    return 0;
                }
                const std::uint8_t flags = in.U8();
                seq = static_cast<std::uint16_t>(seq + in.U16());
                stamp += in.U16();
                std::size_t length = in.U16();
                if (length > in.left) {
                    length = in.left;
                }
                // An exact-size copy: reads past the payload are caught.
                payload.assign(in.p, in.p + length);
                in.p += length;
                in.left -= length;
                mem_block block;
                block.data = payload.empty() ? nullptr : payload.data();
                block.length = static_cast<std::uint32_t>(payload.size());
                block.sequence_number = seq;
                block.timestamp = stamp;
                block.flags = ((flags & 1) != 0 ? MEMBLK_FLAG_COMFORT_NOISE : 0) |
                              ((flags & 2) != 0 ? MEMBLK_FLAG_AUDIO_LEVEL : 0);
                pin.OnFrame(&block);
                break;
            }
        }
    }
    pin.OnStop();
    return 0;
}
