#include "zor/medialib/rtp_packet_dropper.h"

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/EngineClock.h"

namespace zor::medialib {

namespace {

const char* const kCategory = "medialib.rtp.packet.dropper.incoming";

const std::string* LossRateKey(MediaStreamType type) {
    switch (type) {
        case MEDIA_STREAM_AUDIO:
            return &settingkeys::SIMULATED_AUDIO_LOSS_RATE;
        case MEDIA_STREAM_VIDEO:
            return &settingkeys::SIMULATED_VIDEO_LOSS_RATE;
        case MEDIA_STREAM_SECONDARY_VIDEO:
            return &settingkeys::SIMULATED_DUAL_VIDEO_LOSS_RATE;
        case MEDIA_STREAM_TEXT:
            return &settingkeys::SIMULATED_TEXT_LOSS_RATE;
        default:
            return nullptr;
    }
}

std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

rtp_packet_dropper::rtp_packet_dropper(MediaStreamType type)
    : abstract_rtp_packet_dropper(type, kCategory) {
    name = kCategory;
    pass_while_off(in_pin, out_pin);
}

void rtp_packet_dropper::load_knowledge(const zor::base::SettingsIO& settings) {
    const std::string* key = LossRateKey(m_type);
    store_rate(key == nullptr ? 0 : static_cast<unsigned>(settings.ReadInt(*key, 0, 10000, 0)));
    const auto period = std::chrono::seconds(
        settings.ReadInt(settingkeys::SIMULATED_HARD_LOSS_PERIOD, 0, 10000, 60));
    set_hard_loss_period(period);
}

Error rtp_packet_dropper::OnData(IReceivedDataPin*, void* data, std::size_t length,
                                 const packet_ext_info& info,
                                 const zor::net::ConnectionDesc& connection) {
    if (m_rate.load(std::memory_order_relaxed) == 0 || length < 12) {
        return out_pin.OnData(data, length, info, connection);
    }
    const auto* header = static_cast<const std::uint8_t*>(data);
    const unsigned ptype = header[1] & 0x7F;
    const std::uint16_t sequence = Read16(header + 2);
    const std::uint32_t stamp = Read32(header + 4);
    const std::uint32_t ssrc = Read32(header + 8);
    if (draw_drop()) {
        m_log.Debug("packet dropped: ssrc:%u, stamp:%u, seq: %u, ptype: %u", ssrc, stamp,
                    static_cast<unsigned>(sequence), ptype);
        const std::chrono::nanoseconds period(m_period.load(std::memory_order_relaxed));
        if (period > std::chrono::nanoseconds::zero()) {
            const auto now = zor::net::SteadyNow();
            if (!m_hardLoss) {
                m_hardLoss = now + period;
            } else if (now - *m_hardLoss > period) {
                m_forced = sequence;
                m_hardLoss = now;
            }
        }
        return Error::Success;
    }
    if (m_forced != 0 && sequence == m_forced) {
        m_log.Warn("packet dropped (forced): ssrc:%u, stamp:%u, seq: %u, ptype: %u", ssrc, stamp,
                   static_cast<unsigned>(sequence), ptype);
        return Error::Success;
    }
    return out_pin.OnData(data, length, info, connection);
}

}  // namespace zor::medialib
