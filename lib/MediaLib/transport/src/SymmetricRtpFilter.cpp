/*
 * Redirects outgoing RTP and RTCP to the address from which the peer's packets really arrive. The
 * receive side feeds reported source addresses into symmetric_RTP_addr_sync, and the send side
 * asks that object to rewrite the destination of redirectable datagrams. The learned address and
 * its flag share one mutex, so receiving and sending may run on different threads. Both filters
 * read the same setting, off by default, and leave destinations alone while it is off.
 */
#include "zor/medialib/transport/SymmetricRtpFilter.h"

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/RtpMuxer.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/ConnectionDesc.h"

namespace zor::medialib {

symmetric_RTP_addr_sync::symmetric_RTP_addr_sync()
    : m_address(zor::net::inet_address::default_any()),
      m_log(&zor::log::Category::GetInstance("medialib.symmetricrtp")) {}

void symmetric_RTP_addr_sync::on_incoming_data(const Filter& reporter,
                                               const zor::net::ConnectionDesc& connection) {
    std::lock_guard lock(m_lock);
    // Repeated packets from the known source end here, so the log line appears only when the
    // address changes. The first report gets past even if it equals the constructor's default,
    // because m_learned is still false.
    if (m_learned && m_address == connection.remote) {
        return;
    }
    if (m_log->IsEnabledFor(zor::log::Priority::Debug)) {
        m_log->Debug("%s: incoming %s %s <- %s, remote addr:port will be used for outgoing traffic",
                     reporter.name.c_str(), zor::net::ToString(connection.transport),
                     connection.local.to_string().c_str(), connection.remote.to_string().c_str());
    }
    m_address = connection.remote;
    m_learned = true;
}

void symmetric_RTP_addr_sync::on_outgoing_data(const Filter&,
                                               zor::net::ConnectionDesc& connection) const {
    std::lock_guard lock(m_lock);
    // Until a source is learnt the destination chosen by the caller stands.
    if (m_learned) {
        connection.remote = m_address;
    }
}

bool symmetric_RTP_addr_sync::is_learned() const {
    std::lock_guard lock(m_lock);
    return m_learned;
}

// Before is_learned() turns true this is just the default_any() value from the constructor.
zor::net::inet_address symmetric_RTP_addr_sync::learned_address() const {
    std::lock_guard lock(m_lock);
    return m_address;
}

bool IsSymmetricRtpRedirectable(const void* data, std::size_t length,
                                const zor::net::ConnectionDesc& connection) {
    if (data == nullptr || length == 0) {
        return false;
    }
    // RFC 7983 first-byte ranges: 0..3 STUN, 20..63 DTLS, 64..79 TURN
    // ChannelData; 128..191 RTP/RTCP. Any other hint than muxed RTCP marks a
    // relay's own control traffic.
    const auto first = *static_cast<const std::uint8_t*>(data);
    // For example, a packet starting with 0x80 (128) and hint 0 is redirected, while one starting
    // with 22 (DTLS) keeps its destination.
    const bool control = connection.send_hint != 0 && connection.send_hint != kSendHintRtcp;
    return first >= 128 && first <= 191 && !control;
}

SymmetricRTPFilterRx::SymmetricRTPFilterRx(const std::string& filterName)
    : m_in(this), m_out(this) {
    name = filterName;
    AddPin(IN_PIN_NAME, &m_in);
    AddPin(OUT_PIN_NAME, &m_out);
    // Sources are learnt from the decrypter's reports, not from the datagrams.
    m_in.pass_through(&m_out);
}

SymmetricRTPFilterRx::~SymmetricRTPFilterRx() = default;

const char* SymmetricRTPFilterRx::GetFilterName() const {
    return name.c_str();
}

void SymmetricRTPFilterRx::LoadKnowledge(const zor::base::SettingsIO& settings) {
    m_enabled.store(settings.ReadBoolean(settingkeys::ENABLE_SYMMETRIC_RTP_FILTER, false),
                    std::memory_order_relaxed);
}

Error SymmetricRTPFilterRx::OnData(IReceivedDataPin*, void* data, std::size_t length,
                                   const packet_ext_info& info,
                                   const zor::net::ConnectionDesc& connection) {
    return m_out.OnData(data, length, info, connection);
}

void SymmetricRTPFilterRx::OnAuthenticatedSource(const zor::net::ConnectionDesc& connection) {
    // Nothing is learnt while disabled, but an address learnt earlier stays in the sync object.
    if (is_enabled()) {
        on_incoming_data(*this, connection);
    }
}

SymmetricRTPFilterTx::SymmetricRTPFilterTx(const std::string& filterName,
                                           symmetric_RTP_addr_sync& sync)
    : m_sync(sync), m_in(this), m_out(this) {
    name = filterName;
    AddPin(IN_PIN_NAME, &m_in);
    AddPin(OUT_PIN_NAME, &m_out);
    m_in.pass_through(&m_out);
}

SymmetricRTPFilterTx::~SymmetricRTPFilterTx() = default;

const char* SymmetricRTPFilterTx::GetFilterName() const {
    return name.c_str();
}

void SymmetricRTPFilterTx::LoadKnowledge(const zor::base::SettingsIO& settings) {
    const bool enabled = settings.ReadBoolean(settingkeys::ENABLE_SYMMETRIC_RTP_FILTER, false);
    // Datagrams pass through unless redirected.
    if (enabled) {
        m_in.pass_through(nullptr);
    }
    // The order matters around this store: on enabling, the shortcut is removed before the flag is
    // set, and on disabling it returns after the flag is cleared. A datagram sent during the
    // change is therefore at worst passed on without redirection.
    m_enabled.store(enabled, std::memory_order_relaxed);
    if (!enabled) {
        m_in.pass_through(&m_out);
    }
}

Error SymmetricRTPFilterTx::OnData(IDataPin*, void* data, std::size_t length,
                                   const zor::net::ConnectionDesc& connection) {
    if (!is_enabled() || !IsSymmetricRtpRedirectable(data, length, connection)) {
        return m_out.OnData(data, length, connection);
    }
    // The descriptor is const and belongs to the caller, so the new remote address goes into a
    // copy.
    zor::net::ConnectionDesc copy = connection;
    m_sync.on_outgoing_data(*this, copy);
    return m_out.OnData(data, length, copy);
}

}  // namespace zor::medialib
