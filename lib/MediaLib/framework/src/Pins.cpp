#include "zor/medialib/Pins.h"

#include "zor/log/Category.h"
#include "zor/log/Priority.h"

namespace zor::medialib {

namespace {

zor::log::Category& PinsCategory() {
    static zor::log::Category& category = zor::log::Category::GetInstance("medialib.pins");
    return category;
}

}  // namespace

// --- IPin ---

const char* IPin::filter_name() const {
    Filter* f = filter();
    return f != nullptr ? f->GetFilterName() : nullptr;
}

std::string IPin::get_filter_name() const {
    Filter* f = filter();
    if (f == nullptr) {
        return {};
    }
    return f->name.empty() ? std::string(f->GetFilterName()) : f->name;
}

std::string IPin::get_pin_name() const {
    Filter* f = filter();
    return f != nullptr ? f->get_pin_name(this) : std::string();
}

// --- connecting ---

IInputPin::~IInputPin() {
    if (m_peer != nullptr) {
        m_peer->connect(nullptr);
        m_peer = nullptr;
    }
}

Error IInputPin::connect(IPin* peer) {
    if (peer == m_peer) {
        return Error::Success;
    }
    if (peer != nullptr) {
        if (peer->is_input_pin()) {
            return Error::CannotConnect;
        }
        if (pin_kind() != static_cast<IOutputPin*>(peer)->accepted_pin_kind()) {
            return Error::CannotConnect;
        }
    }
    if (m_peer != nullptr) {
        m_peer->connect(nullptr);  // our peer still points at it, so its call ends here
    }
    m_peer = peer;
    if (peer == nullptr) {
        return Error::Success;
    }
    Error result = peer->connect(this);
    if (result != Error::Success) {
        m_peer = nullptr;
        return result;
    }
    return Error::Success;
}

Filter* IInputPin::filter() const {
    return dynamic_cast<Filter*>(input_owner());
}

void IInputPin::pass_through(IOutputPin* out) noexcept {
    // An output of another kind would take calls of another interface.
    if (out != nullptr && out->accepted_pin_kind() != pin_kind()) {
        out = nullptr;
    }
    m_passTo.store(out, std::memory_order_release);
}

IOutputPin::~IOutputPin() {
    if (IPin* old = m_peer) {
        m_peer = nullptr;
        old->connect(nullptr);
    }
}

Error IOutputPin::connect(IPin* peer) {
    if (peer == m_peer) {
        return Error::Success;
    }
    if (peer != nullptr) {
        if (!peer->is_input_pin() || peer->pin_kind() != accepted_pin_kind()) {
            return Error::CannotConnect;
        }
    }
    if (IPin* old = m_peer) {
        m_peer = nullptr;
        old->connect(nullptr);
    }
    if (peer == nullptr) {
        return Error::Success;
    }
    m_peer = peer;
    Error result = peer->connect(this);
    if (result != Error::Success) {
        m_peer = nullptr;
        return result;
    }
    return Error::Success;
}

// --- media and put-buffer ---

Error MediaPin::OnMediaChange(const Media& media) {
    return m_owner->OnMediaChange(this, media);
}
Error MediaPin::OnStart() {
    return m_owner->OnStart(this);
}
void MediaPin::OnStop() {
    m_owner->OnStop(this);
}

Error PutBufferPin::OnMediaChange(const Media& media) {
    return m_owner->OnMediaChange(this, media);
}
Error PutBufferPin::OnStart() {
    return m_owner->OnStart(this);
}
void PutBufferPin::OnStop() {
    m_owner->OnStop(this);
}
Error PutBufferPin::OnFrame(mem_block* block) {
    return m_owner->OnFrame(this, block);
}

MediaOutputPin::MediaOutputPin(Filter* owner) : IOutputPin(owner), m_category(PinsCategory()) {}

void MediaOutputPin::WarnNotConnected(const char* call) const {
    if (m_category.IsEnabledFor(zor::log::Priority::Warn)) {
        m_category.Warn("%s.%s.%s(): no input pin", get_filter_name().c_str(),
                        get_pin_name().c_str(), call);
    }
}

void MediaOutputPin::TraceDelivery(const char* call) const {
    if (!m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        return;
    }
    if (m_peer->filter() != nullptr) {
        m_category.Trace("Delivering %s from %s.%s to %s", call, get_filter_name().c_str(),
                         get_pin_name().c_str(), m_peer->get_filter_name().c_str());
    } else {
        m_category.Trace("%s.%s.%s()", get_filter_name().c_str(), get_pin_name().c_str(), call);
    }
}

Error MediaOutputPin::OnMediaChange(const Media& media) {
    if (m_peer == nullptr) {
        WarnNotConnected("OnMediaChange");
        return Error::NotConnected;
    }
    TraceDelivery("OnMediaChange");
    return peer_as<IMediaPin>()->OnMediaChange(media);
}

Error MediaOutputPin::OnStart() {
    if (m_peer == nullptr) {
        WarnNotConnected("OnStart");
        return Error::NotConnected;
    }
    TraceDelivery("OnStart");
    return peer_as<IMediaPin>()->OnStart();
}

void MediaOutputPin::OnStop() {
    if (m_peer == nullptr) {
        return;
    }
    TraceDelivery("OnStop");
    peer_as<IMediaPin>()->OnStop();
}

Error PutBufferOutputPin::OnFrame(mem_block* block) {
    if (m_peer == nullptr) {
        WarnNotConnected("OnFrame");
        return Error::NotConnected;
    }
    return receiver_as<IPutBufferPin>()->OnFrame(block);
}

// --- statistics ---

void StatisticsPin::OnFrame() {
    m_owner->OnFrame(this);
}
void StatisticsPin::OnPacket(std::uint32_t a, std::uint32_t b, bool c, std::chrono::nanoseconds d,
                             std::chrono::nanoseconds e) {
    m_owner->OnPacket(this, a, b, c, d, e);
}
void StatisticsPin::OnLostPackets(std::uint32_t count) {
    m_owner->OnLostPackets(this, count);
}
void StatisticsPin::OnLatePacket() {
    m_owner->OnLatePacket(this);
}
void StatisticsPin::OnDroppedPackets(std::uint32_t count) {
    m_owner->OnDroppedPackets(this, count);
}
void StatisticsPin::OnDroppedEncryptedPackets(std::uint32_t count) {
    m_owner->OnDroppedEncryptedPackets(this, count);
}
void StatisticsPin::OnDroppedFrame() {
    m_owner->OnDroppedFrame(this);
}
void StatisticsPin::OnSkippedFrames(std::uint32_t count) {
    m_owner->OnSkippedFrames(this, count);
}
void StatisticsPin::OnReceiverReport(double a, std::uint32_t b, std::chrono::nanoseconds c,
                                     std::uint32_t d) {
    m_owner->OnReceiverReport(this, a, b, c, d);
}
void StatisticsPin::OnProtectedData(std::uint32_t bytes) {
    m_owner->OnProtectedData(this, bytes);
}

#define ZOR_STAT_FORWARD(call)           \
    if (m_peer != nullptr) {             \
        peer_as<IStatisticsPin>()->call; \
    }

void StatisticsOutputPin::OnFrame() {
    ZOR_STAT_FORWARD(OnFrame())
}
void StatisticsOutputPin::OnPacket(std::uint32_t a, std::uint32_t b, bool c,
                                   std::chrono::nanoseconds d, std::chrono::nanoseconds e) {
    ZOR_STAT_FORWARD(OnPacket(a, b, c, d, e))
}
void StatisticsOutputPin::OnLostPackets(std::uint32_t count) {
    ZOR_STAT_FORWARD(OnLostPackets(count))
}
void StatisticsOutputPin::OnLatePacket() {
    ZOR_STAT_FORWARD(OnLatePacket())
}
void StatisticsOutputPin::OnDroppedPackets(std::uint32_t count) {
    ZOR_STAT_FORWARD(OnDroppedPackets(count))
}
void StatisticsOutputPin::OnDroppedEncryptedPackets(std::uint32_t count) {
    ZOR_STAT_FORWARD(OnDroppedEncryptedPackets(count))
}
void StatisticsOutputPin::OnDroppedFrame() {
    ZOR_STAT_FORWARD(OnDroppedFrame())
}
void StatisticsOutputPin::OnSkippedFrames(std::uint32_t count) {
    ZOR_STAT_FORWARD(OnSkippedFrames(count))
}
void StatisticsOutputPin::OnReceiverReport(double a, std::uint32_t b, std::chrono::nanoseconds c,
                                           std::uint32_t d) {
    ZOR_STAT_FORWARD(OnReceiverReport(a, b, c, d))
}
void StatisticsOutputPin::OnProtectedData(std::uint32_t bytes) {
    ZOR_STAT_FORWARD(OnProtectedData(bytes))
}

#undef ZOR_STAT_FORWARD

// --- skip control ---

void SkipControlPin::SetSkipping(bool skipping) {
    m_skipping = skipping;
    if (m_owner != nullptr) {
        m_owner->OnSkipping(this, skipping);
    }
}

void SkipControlOutputPin::SetSkipping(bool skipping) {
    if (m_peer != nullptr) {
        peer_as<ISkipControlPin>()->SetSkipping(skipping);
    }
}

// --- packet and frame ---

Error packet_filter_pin::on_packet(const std::shared_ptr<Packet>& packet,
                                   const zor::net::ConnectionDesc& connection,
                                   const std::shared_ptr<const CompressedMedia>& media) {
    return m_owner->on_packet(this, packet, connection, media);
}

Error packet_output_pin::on_packet(const std::shared_ptr<Packet>& packet,
                                   const zor::net::ConnectionDesc& connection,
                                   const std::shared_ptr<const CompressedMedia>& media) {
    if (m_peer == nullptr) {
        PinsCategory().Warn("%s.%s.on_packet(): no input pin", get_filter_name().c_str(),
                            get_pin_name().c_str());
        return Error::NotConnected;
    }
    return receiver_as<packet_pin>()->on_packet(packet, connection, media);
}

Error frame_filter_pin::on_frame(const std::shared_ptr<Frame>& frame) {
    return m_owner->on_frame(this, frame);
}

Error frame_output_pin::on_frame(const std::shared_ptr<Frame>& frame) {
    if (m_peer == nullptr) {
        if (optional) {
            return Error::Success;
        }
        PinsCategory().Warn("%s.%s.on_frame(): no input pin", get_filter_name().c_str(),
                            get_pin_name().c_str());
        return Error::NotConnected;
    }
    return receiver_as<frame_pin>()->on_frame(frame);
}

// --- data ---

Error DataPin::OnData(void* data, std::size_t length, const zor::net::ConnectionDesc& connection) {
    if (m_owner == nullptr) {
        return Error::NotCarriedOut;
    }
    return m_owner->OnData(this, data, length, connection);
}

Error DataOutputPin::OnData(void* data, std::size_t length,
                            const zor::net::ConnectionDesc& connection) {
    if (m_peer == nullptr) {
        return Error::NotConnected;
    }
    return receiver_as<IDataPin>()->OnData(data, length, connection);
}

Error ReceivedDataPin::OnData(void* data, std::size_t length, const packet_ext_info& info,
                              const zor::net::ConnectionDesc& connection) {
    if (m_owner == nullptr) {
        return Error::NotCarriedOut;
    }
    return m_owner->OnData(this, data, length, info, connection);
}

Error ReceivedDataOutputPin::OnData(void* data, std::size_t length, const packet_ext_info& info,
                                    const zor::net::ConnectionDesc& connection) {
    if (m_peer == nullptr) {
        return Error::NotConnected;
    }
    return receiver_as<IReceivedDataPin>()->OnData(data, length, info, connection);
}

// --- RTP input queue ---

void RtpInputQueuePin::on_frame_dequeued(std::uint8_t a, std::uint32_t b, std::uint32_t c,
                                         std::uint16_t d, std::uint16_t e) {
    m_owner->on_frame_dequeued(this, a, b, c, d, e);
}

void RtpInputQueueOutputPin::on_frame_dequeued(std::uint8_t a, std::uint32_t b, std::uint32_t c,
                                               std::uint16_t d, std::uint16_t e) {
    if (m_peer != nullptr) {
        peer_as<IRtpInputQueuePin>()->on_frame_dequeued(a, b, c, d, e);
    }
}

}  // namespace zor::medialib
