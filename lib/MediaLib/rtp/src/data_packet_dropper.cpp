#include "zor/medialib/data_packet_dropper.h"

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/RtpMuxer.h"
#include "zor/medialib/SettingKeys.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib {

namespace {

const char* const kCategory = "medialib.rtp.packet.dropper.outgoing";

const std::string* LossRateKey(MediaStreamType type) {
    switch (type) {
        case MEDIA_STREAM_AUDIO:
            return &settingkeys::SIMULATED_AUDIO_OUT_LOSS_RATE;
        case MEDIA_STREAM_VIDEO:
            return &settingkeys::SIMULATED_VIDEO_OUT_LOSS_RATE;
        case MEDIA_STREAM_SECONDARY_VIDEO:
            return &settingkeys::SIMULATED_DUAL_VIDEO_OUT_LOSS_RATE;
        case MEDIA_STREAM_TEXT:
            return &settingkeys::SIMULATED_TEXT_OUT_LOSS_RATE;
        default:
            return nullptr;
    }
}

}  // namespace

data_packet_dropper::data_packet_dropper(MediaStreamType type)
    : abstract_rtp_packet_dropper(type, kCategory) {
    name = kCategory;
    pass_while_off(in_pin, out_pin);
}

void data_packet_dropper::load_knowledge(const zor::base::SettingsIO& settings) {
    const std::string* key = LossRateKey(m_type);
    store_rate(key == nullptr ? 0 : static_cast<unsigned>(settings.ReadInt(*key, 0, 10000, 0)));
}

Error data_packet_dropper::OnData(IDataPin*, void* data, std::size_t length,
                                  const zor::net::ConnectionDesc& connection) {
    if (m_rate.load(std::memory_order_relaxed) == 0 || !draw_drop()) {
        return out_pin.OnData(data, length, connection);
    }
    if (RtpDemuxer::is_rtcp_data(data, length)) {
        m_log.Debug("outgoing rtcp packet dropped");
    } else if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        // The header's fields, where the datagram is long enough to hold them.
        std::uint8_t header[12] = {};
        std::memcpy(header, data, std::min<std::size_t>(length, sizeof(header)));
        const auto field = [&header](int at, int bytes) {
            std::uint32_t v = 0;
            for (int i = 0; i < bytes; ++i) {
                v = v << 8 | header[at + i];
            }
            return v;
        };
        m_log.Debug("outgoing packet dropped: ssrc:%u, stamp:%u, seq: %u, ptype: %u", field(8, 4),
                    field(4, 4), field(2, 2), static_cast<std::uint32_t>(header[1] & 0x7F));
    }
    return Error::Success;
}

}  // namespace zor::medialib
