#pragma once

#include "zor/medialib/OpusEncoderBase.h"

#include <memory>

struct OpusEncoder;

namespace zor::log {
class Category;
}  // namespace zor::log

namespace opus {

struct opus_encoder_deleter {
    void operator()(::OpusEncoder* encoder) const;
};

// The Opus encoder of libopus (VoIP application). An encoder whose library
// state could not be made fails every operation.
class SoftwareOpusEncoder : public OpusEncoderBase {
public:
    SoftwareOpusEncoder(int channels, int rate, bool inbandFec);
    ~SoftwareOpusEncoder() override;

    bool encode(const std::int16_t* samples, std::vector<std::uint8_t>& packet,
                int& length) override;
    bool set_bandpass(Bandpass bandpass) override;
    bool set_packet_lost(unsigned percent) override;
    bool set_bitrate(int bitsPerSecond) override;
    bool set_prediction(bool enabled) override;
    bool set_complexity(unsigned complexity) override;
    bool set_bitrate_mode(BitrateMode mode) override;
    bool set_dtx(bool enabled) override;
    bool set_lsb_depth(unsigned bits) override;
    bool set_signal_type(SignalType type) override;

    bool is_valid() const { return m_encoder != nullptr; }

private:
    // Sets one integer request; logs "<name> failed, error <n>" on failure.
    bool set_int(int request, int value, const char* name);
    bool check_state(const char* operation) const;

    zor::log::Category& m_log;
    int m_frameSize;
    std::unique_ptr<::OpusEncoder, opus_encoder_deleter> m_encoder;
};

}  // namespace opus
