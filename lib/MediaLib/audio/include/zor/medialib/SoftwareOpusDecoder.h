/*
 * Puts libopus behind the OpusDecoderBase interface, with each object as sole owner of one library
 * decoder state that is freed along with it.
 */
#pragma once

#include "zor/medialib/OpusDecoderBase.h"

#include <memory>

struct OpusDecoder;

namespace zor::log {
class Category;
}  // namespace zor::log

namespace opus {

struct opus_decoder_deleter {
    // Defined out of line because OpusDecoder is incomplete here, so the default deleter could not
    // be used on it.
    void operator()(::OpusDecoder* decoder) const;
};

// The Opus decoder of libopus. Without a library state the packet queries
// still answer; get_number_of_samples, decode and plc give 0.
class SoftwareOpusDecoder : public OpusDecoderBase {
public:
    SoftwareOpusDecoder(int channels, int rate);
    ~SoftwareOpusDecoder() override;

    int get_samples_per_frame(const std::uint8_t* packet) const override;
    int get_number_of_frames(const std::uint8_t* packet, std::uint32_t length) const override;
    int get_number_of_samples(const std::uint8_t* packet, std::uint32_t length) const override;
    unsigned decode(const std::uint8_t* packet, std::uint32_t length, std::int16_t* out,
                    std::uint32_t maxSamples, bool fec) override;
    unsigned plc(std::int16_t* out, std::uint32_t samples) override;

    bool is_valid() const { return m_decoder != nullptr; }
    int channels() const { return m_channels; }

private:
    int m_channels;
    int m_rate;
    // Members initialise in declaration order: m_channels and m_rate are already set when this one
    // is made, but m_log is not yet bound.
    std::unique_ptr<::OpusDecoder, opus_decoder_deleter> m_decoder;
    zor::log::Category& m_log;
};

}  // namespace opus
