/*
 * Wraps a libopus encoder, set up for voice over IP, with a frame size fixed at construction. The
 * constructor creates and configures it, and m_encoder is set only if each step worked; otherwise
 * encode and the setters log an error and return false. The setters act on the live encoder, so
 * they can be called between frames and affect later encode calls.
 */
#include "zor/medialib/SoftwareOpusEncoder.h"

#include "zor/log/Category.h"

#include <opus/opus.h>

#include <algorithm>
#include <limits>

namespace opus {

void opus_encoder_deleter::operator()(::OpusEncoder* encoder) const {
    opus_encoder_destroy(encoder);
}

SoftwareOpusEncoder::SoftwareOpusEncoder(int channels, int rate, bool inbandFec)
    : m_log(zor::log::Category::GetInstance("medialib.opus.encoder")),
      m_frameSize(frame_size_by_samplerate(rate)) {
    int error = OPUS_OK;
    // Held locally until both settings are accepted; an early return destroys it and leaves
    // m_encoder null.
    std::unique_ptr<::OpusEncoder, opus_encoder_deleter> encoder(
        opus_encoder_create(rate, channels, OPUS_APPLICATION_VOIP, &error));
    if (!encoder || error != OPUS_OK) {
        m_log.Error("opus_encoder_create failed, error %d", error);
        return;
    }
    error = opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(128000));
    if (error != OPUS_OK) {
        m_log.Error("set max bitrate failed, error %d", error);
        return;
    }
    error = opus_encoder_ctl(encoder.get(), OPUS_SET_INBAND_FEC(inbandFec ? 1 : 0));
    if (error != OPUS_OK) {
        m_log.Error("set inband FEC failed, error %d", error);
        return;
    }
    m_encoder = std::move(encoder);
}

SoftwareOpusEncoder::~SoftwareOpusEncoder() = default;

bool SoftwareOpusEncoder::check_state(const char* operation) const {
    if (!m_encoder) {
        m_log.Error("%s: encoder not instantiated", operation);
        return false;
    }
    return true;
}

// The caller must have passed check_state, as m_encoder is not tested here. opus_encoder_ctl is
// variadic and reads the value as opus_int32, hence the explicit cast.
bool SoftwareOpusEncoder::set_int(int request, int value, const char* name) {
    const int error = opus_encoder_ctl(m_encoder.get(), request, static_cast<opus_int32>(value));
    if (error != OPUS_OK) {
        m_log.Error("%s failed, error %d", name, error);
        return false;
    }
    return true;
}

// samples must hold m_frameSize samples per channel. packet is not resized: its size on entry is
// the room, and length tells how many bytes at the front are valid, 0 after a failure.
bool SoftwareOpusEncoder::encode(const std::int16_t* samples, std::vector<std::uint8_t>& packet,
                                 int& length) {
    m_log.Trace("%s(%d)", "encode", m_frameSize);
    length = 0;
    if (!check_state("encode")) {
        return false;
    }
    // The vector's size is the room; libopus writes no more than it is given.
    const auto room = static_cast<opus_int32>(
        std::min<std::size_t>(packet.size(), std::numeric_limits<opus_int32>::max()));
    if (room == 0) {
        m_log.Error("encode failed, error %d", OPUS_BUFFER_TOO_SMALL);
        return false;
    }
    const opus_int32 result =
        opus_encode(m_encoder.get(), samples, m_frameSize, packet.data(), room);
    if (result < 0) {
        m_log.Error("encode failed, error %d", result);
        return false;
    }
    length = result;
    return true;
}

bool SoftwareOpusEncoder::set_bandpass(Bandpass bandpass) {
    m_log.Trace("%s(%d)", "set_bandpass", static_cast<int>(bandpass));
    if (!check_state("set_bandpass")) {
        return false;
    }
    if (bandpass < NARROWBAND || bandpass > FULLBAND) {
        return false;
    }
    // libopus numbers its bandwidths in a row, from 1101 for narrowband to 1105 for fullband, so
    // the sum works only while the Bandpass values keep that order; an offset of 2 gives 1103,
    // wideband.
    const int error = opus_encoder_ctl(
        m_encoder.get(), OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_NARROWBAND + bandpass));
    if (error != OPUS_OK) {
        m_log.Error("set max bandwidth failed, error %d", error);
        return false;
    }
    return true;
}

// Returns true without changing anything when in-band FEC is off. The percentage is capped, so 150
// is sent as 100.
bool SoftwareOpusEncoder::set_packet_lost(unsigned percent) {
    m_log.Trace("%s(%u)", "set_packet_lost", percent);
    if (!check_state("set_packet_lost")) {
        return false;
    }
    opus_int32 fec = 0;
    const int error = opus_encoder_ctl(m_encoder.get(), OPUS_GET_INBAND_FEC(&fec));
    if (error != OPUS_OK) {
        m_log.Error("get inband FEC failed, error %d", error);
        return false;
    }
    // The loss only sizes the redundancy; without FEC there is nothing to size.
    if (fec != 1) {
        return true;
    }
    return set_int(OPUS_SET_PACKET_LOSS_PERC_REQUEST, static_cast<int>(std::min(percent, 100u)),
                   "set_packet_lost");
}

// The value is not clamped, so negative constants such as OPUS_AUTO and OPUS_BITRATE_MAX can get
// through; judging the range is left to libopus.
bool SoftwareOpusEncoder::set_bitrate(int bitsPerSecond) {
    m_log.Trace("%s(%d)", "set_bitrate", bitsPerSecond);
    return check_state("set_bitrate") &&
           set_int(OPUS_SET_BITRATE_REQUEST, bitsPerSecond, "set_bitrate");
}

bool SoftwareOpusEncoder::set_prediction(bool enabled) {
    m_log.Trace("%s(%s)", "set_prediction", enabled ? "true" : "false");
    if (!check_state("set_prediction")) {
        return false;
    }
    // The libopus switch disables prediction, so the flag is inverted: true sends 0.
    const int error =
        opus_encoder_ctl(m_encoder.get(), OPUS_SET_PREDICTION_DISABLED(enabled ? 0 : 1));
    if (error != OPUS_OK) {
        m_log.Error("OPUS_SET_PREDICTION_DISABLED failed, error %d", error);
        return false;
    }
    return true;
}

// The cap keeps the cast from going negative: 4294967295 becomes 2147483647, which libopus refuses
// as outside its 0 to 10 range, and the result is false.
bool SoftwareOpusEncoder::set_complexity(unsigned complexity) {
    m_log.Trace("%s(%u)", "set_complexity", complexity);
    return check_state("set_complexity") &&
           set_int(OPUS_SET_COMPLEXITY_REQUEST, static_cast<int>(std::min(complexity, 0x7fffffffu)),
                   "set_complexity");
}

// The libopus switch is for variable bitrate, so CONSTANT sends 0 and any other mode 1.
bool SoftwareOpusEncoder::set_bitrate_mode(BitrateMode mode) {
    m_log.Trace("%s(%s)", "set_bitrate_mode", mode == CONSTANT ? "constant" : "variable");
    return check_state("set_bitrate_mode") &&
           set_int(OPUS_SET_VBR_REQUEST, mode == CONSTANT ? 0 : 1, "set_bitrate_mode");
}

bool SoftwareOpusEncoder::set_dtx(bool enabled) {
    m_log.Trace("%s(%s)", "set_dtx", enabled ? "true" : "false");
    return check_state("set_dtx") && set_int(OPUS_SET_DTX_REQUEST, enabled ? 1 : 0, "set_dtx");
}

// libopus takes 8 to 24 bits; other values are still passed on, and its refusal comes back as
// false.
bool SoftwareOpusEncoder::set_lsb_depth(unsigned bits) {
    m_log.Trace("%s(%u)", "set_lsb_depth", bits);
    return check_state("set_lsb_depth") &&
           set_int(OPUS_SET_LSB_DEPTH_REQUEST, static_cast<int>(std::min(bits, 0x7fffffffu)),
                   "set_lsb_depth");
}

// Maps the enum to libopus's own constants, which do not run 0, 1, 2, so a plain cast would not
// do.
bool SoftwareOpusEncoder::set_signal_type(SignalType type) {
    m_log.Trace("%s(%d)", "set_signal_type", static_cast<int>(type));
    if (!check_state("set_signal_type")) {
        return false;
    }
    int value = 0;
    switch (type) {
        case AUTOMATIC:
            value = OPUS_AUTO;
            break;
        case VOICE:
            value = OPUS_SIGNAL_VOICE;
            break;
        case MUSIC:
            value = OPUS_SIGNAL_MUSIC;
            break;
        default:
            // Not one of the three: refused without asking the library.
            m_log.Error("%s failed, error %d", "set_signal_type", OPUS_BAD_ARG);
            return false;
    }
    return set_int(OPUS_SET_SIGNAL_REQUEST, value, "set_signal_type");
}

}  // namespace opus
