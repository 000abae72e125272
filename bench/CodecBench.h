/*
 * Times one codec's encoder and decoder as a chain and makes the sound that is fed to it. PCM
 * frames enter the encoder's in pin, its packets pass a wire that numbers and stamps them, and the
 * decoder's output ends in a sink that adds up samples. The wire calls the decoder's in pin
 * itself, so the decoder's result of a start, a media change or a frame goes back to whoever
 * called the wire. Wire and sink live on the stack of one run.
 */
#pragma once

// Shared pieces of the audio codec benches: a speech-like input and the
// encoder filter -> decoder filter run of 20 ms frames.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

namespace zor::bench {

// 10 s of a voiced, gliding, enveloped tone with a little hiss at `rate`.
inline std::vector<std::int16_t> CodecBenchSpeech(int rate) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(rate) * 10);
    // The fixed seed gives the same hiss on each call, so runs at one rate code identical input.
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
        double v = 0;
        // Harmonics at or above half the rate would fold back as other tones. With the pitch
        // between 90 and 150 Hz, ten harmonics reach 1500 Hz at most.
        for (int h = 1; h <= 10 && pitch * h < rate / 2.0; ++h) {
            v += std::sin(2 * M_PI * pitch * h * t) / h;
        }
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<int>(noise >> 16) - 32768) / 32768.0;
        // Clipping the negative half of a 2.5 Hz sine gives 0.2 s of voice, then 0.2 s of hiss
        // alone.
        const double envelope = std::max(0.0, std::sin(2 * M_PI * 2.5 * t));
        // The cast cannot overflow: |v| stays below 1 + 1/2 + ... + 1/10, about 2.93, and 6000 *
        // 2.93 + 300 is 17880.
        out[i] = static_cast<std::int16_t>(6000 * envelope * v + 300 * hiss);
    }
    return out;
}

// Numbers each packet as the receiving side would see it and hands it to the
// decoder.
class CodecBenchWire
    : public medialib::filter_with_in_pin<medialib::PutBufferPin, medialib::IPutBufferPinOwner> {
public:
    CodecBenchWire(medialib::IPutBufferPin* decoder, std::uint32_t ticks)
        : m_decoder(decoder), m_ticks(ticks) {}
    const char* GetFilterName() const override { return "CodecBenchWire"; }
    medialib::Error OnMediaChange(medialib::IMediaPin*, const medialib::Media& media) override {
        return m_decoder->OnMediaChange(media);
    }
    medialib::Error OnStart(medialib::IMediaPin*) override { return m_decoder->OnStart(); }
    void OnStop(medialib::IMediaPin*) override { m_decoder->OnStop(); }
    medialib::Error OnFrame(medialib::IPutBufferPin*, ::mem_block* block) override {
        // The first packet gets number 1 and stamp m_ticks; the 16-bit number wraps from 65535 to
        // 0.
        block->sequence_number = ++m_sequence;
        block->timestamp = (m_timestamp += m_ticks);
        return m_decoder->OnFrame(block);
    }
    medialib::PutBufferPin& input() { return in_pin; }

private:
    medialib::IPutBufferPin* m_decoder;
    // Kept apart from the sample count because the two can differ: G.722 has 320 samples in 20 ms
    // but an RTP clock of 8000 Hz, so 160 ticks.
    std::uint32_t m_ticks;
    std::uint16_t m_sequence = 0;
    std::uint32_t m_timestamp = 0;
};

// Counts the decoded samples.
class CodecBenchSink
    : public medialib::filter_with_in_pin<medialib::PutBufferPin, medialib::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CodecBenchSink"; }
    medialib::Error OnMediaChange(medialib::IMediaPin*, const medialib::Media&) override {
        return medialib::Error::Success;
    }
    medialib::Error OnStart(medialib::IMediaPin*) override { return medialib::Error::Success; }
    void OnStop(medialib::IMediaPin*) override {}
    medialib::Error OnFrame(medialib::IPutBufferPin*, ::mem_block* block) override {
        samples += block->length / 2;
        return medialib::Error::Success;
    }
    medialib::PutBufferPin& input() { return in_pin; }
    std::uint64_t samples = 0;
};

// One codec's encoder and decoder filters joined, fed 20-ms mono frames of
// `pcm` at `rate`; the wire advances the RTP stamp by `rtpTicks` a packet.
inline void RunCodecFilters(benchmark::State& state, medialib::Filter& encoder,
                            medialib::Filter& decoder, int rate, std::uint32_t rtpTicks,
                            const std::vector<std::int16_t>& pcm) {
    using namespace zor::medialib;
    auto* decoderIn = dynamic_cast<IPutBufferPin*>(decoder.get_pin(IN_PIN_NAME));
    CodecBenchWire wire(decoderIn, rtpTicks);
    CodecBenchSink sink;
    encoder.get_pin(OUT_PIN_NAME)->connect(&wire.input());
    decoder.get_pin(OUT_PIN_NAME)->connect(&sink.input());
    auto* in = dynamic_cast<IPutBufferPin*>(encoder.get_pin(IN_PIN_NAME));
    const int frame = rate / 50;
    if (in->OnMediaChange(AudioMedia(1, rate, frame, AudioMedia::PCM_S16LE)) != Error::Success ||
        in->OnStart() != Error::Success) {
        state.SkipWithError("the filters did not start");
        return;
    }
    std::vector<std::uint8_t> bytes(2 * static_cast<std::size_t>(frame));
    std::size_t at = 0;
    for (auto _ : state) {
        // `pcm` must hold a whole number of frames, or the last copy before the wrap reads past
        // its end. At 8000 Hz, 80000 samples are 500 frames of 160.
        std::memcpy(bytes.data(), &pcm[at], bytes.size());
        at = (at + static_cast<std::size_t>(frame)) % pcm.size();
        mem_block block;
        block.data = bytes.data();
        block.length = static_cast<std::uint32_t>(bytes.size());
        if (in->OnFrame(&block) != Error::Success) {
            state.SkipWithError("a frame failed");
            break;
        }
    }
    in->OnStop();
    benchmark::DoNotOptimize(sink.samples);
}

}  // namespace zor::bench
