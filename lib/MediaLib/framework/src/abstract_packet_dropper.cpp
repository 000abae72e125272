#include "zor/medialib/abstract_packet_dropper.h"

#include "zor/base/Random.h"
#include "zor/log/Category.h"

namespace zor::medialib {

const char* packet_dropper_media_name(MediaStreamType type) {
    switch (type) {
        case MEDIA_STREAM_AUDIO:
        case MEDIA_STREAM_VIDEO:
        case MEDIA_STREAM_SECONDARY_VIDEO:
        case MEDIA_STREAM_FECC:
        case MEDIA_STREAM_MULTISTREAM_VIDEO:
        case MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
        case MEDIA_STREAM_BFCP:
        case MEDIA_STREAM_TEXT:
            return ToString(type);
        default:
            return "";
    }
}

abstract_packet_dropper::abstract_packet_dropper(MediaStreamType type,
                                                 const std::string& category_name)
    : m_type(type), m_log(zor::log::Category::GetInstance(category_name)) {}

abstract_rtp_packet_dropper::abstract_rtp_packet_dropper(MediaStreamType type,
                                                         const std::string& category_name)
    : abstract_packet_dropper(type, category_name), m_random(&zor::base::Random::fast_32) {}

void abstract_rtp_packet_dropper::pass_while_off(IInputPin& in, IOutputPin& out) {
    m_in = &in;
    m_out = &out;
    store_rate(m_rate.load(std::memory_order_relaxed));
}

void abstract_rtp_packet_dropper::store_rate(unsigned rate) {
    if (rate != 0 && m_in != nullptr) {
        m_in->pass_through(nullptr);
    }
    m_rate.store(rate, std::memory_order_relaxed);
    if (rate == 0 && m_in != nullptr) {
        m_in->pass_through(m_out);
    }
}

void abstract_rtp_packet_dropper::set_loss_rate(unsigned rate) {
    store_rate(rate);
    if (rate != 0) {
        m_log.Debug("Simulating packet loss rate of %g%%", rate / 100.0);
    }
}

bool abstract_rtp_packet_dropper::draw_drop() {
    return m_random() % 10000 < m_rate.load(std::memory_order_relaxed);
}

}  // namespace zor::medialib
