#include "zor/medialib/turn/MS_TCP_Depacketization.h"

#include <algorithm>

#include "zor/base/Hex.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/log/Category.h"
#include "zor/medialib/turn/Allocation.h"

namespace zor::medialib::turn {

using zor::fwt::STUN_Message;
using zor::net::inet_address;

namespace {

constexpr std::uint32_t kAllMethods = 0xFFFFFFFFu;
constexpr std::uint8_t kControlFrame = 0x02;
constexpr std::uint8_t kDataFrame = 0x03;

}  // namespace

MS_TCP_Depacketization::MS_TCP_Depacketization(TCP* connection, Allocation* target)
    : TCP_Depacketization(connection, connection != nullptr ? &connection->log() : nullptr),
      m_own(&zor::log::Category::GetInstance("medialib.ms_pkt.tcp")),
      m_target(target) {}

std::string MS_TCP_Depacketization::host() const {
    return m_connection != nullptr && m_connection->relay() != nullptr
               ? m_connection->relay()->hostName
               : std::string();
}

std::string MS_TCP_Depacketization::remote() const {
    return m_connection != nullptr ? m_connection->remoteAddress().to_string() : std::string();
}

std::uint32_t MS_TCP_Depacketization::OnStart() {
    m_state = HEADER;
    m_type = 0;
    m_frame.clear();
    m_frameWanted = 0;
    m_lengthHave = 0;
    return 4;
}

bool MS_TCP_Depacketization::OnData(char* chunk, std::size_t length, unsigned& next) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk);
    zor::log::Category& log = m_category != nullptr ? *m_category : *m_own;
    switch (m_state) {
        case HEADER:
            if (length >= 4 && (bytes[0] == kControlFrame || bytes[0] == kDataFrame) &&
                bytes[1] == 0 && (bytes[2] != 0 || bytes[3] != 0)) {
                m_type = bytes[0];
                m_state = BODY;
                next = (unsigned{bytes[2]} << 8) | bytes[3];
                return true;
            }
            if (length >= 4) {
                log.Debug("*** Bad TCP framing header %02x %02x%02x %02x from %s [%s], dropping",
                          unsigned{bytes[0]}, unsigned{bytes[1]}, unsigned{bytes[2]},
                          unsigned{bytes[3]}, host().c_str(), remote().c_str());
            }
            return false;
        case BODY:
            if (m_type == kDataFrame) {
                rfc4571(bytes, length);
                m_state = HEADER;
                next = 4;
                return true;
            }
            if (m_type == kControlFrame) {
                STUN_Message message(zor::fwt::STUN_METHOD_NONE, zor::fwt::STUN_REQUEST,
                                     zor::fwt::STUN_COMPAT_MS_TURN);
                message.logCategory = m_own;
                message.traceMethodMask = kAllMethods;
                unsigned consumed = 0;
                const zor::fwt::STUN_ErrorCode result =
                    message.parse(bytes, length, consumed, zor::fwt::STUN_COMPAT_MS_TURN);
                if (result == zor::fwt::STUN_ERR_SUCCESS) {
                    bool handled = true;
                    if (m_target != nullptr && m_connection != nullptr) {
                        // The connection may be gone once this returns.
                        const inet_address from = m_connection->remoteAddress();
                        const inet_address to = m_connection->localAddress();
                        handled = m_target->gotMessage(message, result, from, to);
                    } else if (m_target != nullptr) {
                        handled =
                            m_target->gotMessage(message, result, inet_address(), inet_address());
                    }
                    if (handled) {
                        m_state = HEADER;
                        next = 4;
                        return true;
                    }
                }
                log.Debug("Corrupted or bad STUN message; discarding (%s)",
                          zor::fwt::stun_errcode2str(result));
                if (log.IsEnabledFor(zor::log::Priority::Debug)) {
                    const std::vector<std::uint8_t> masked =
                        STUN_Message::masked_for_dump(bytes, length, zor::fwt::STUN_COMPAT_MS_TURN);
                    log.Debug("%s", zor::base::bytes2hex(masked.data(), masked.size()).c_str());
                }
                return false;
            }
            log.Debug("Bad message type (%02x) or length (%u) from %s [%s]", unsigned{m_type},
                      static_cast<unsigned>(length), host().c_str(), remote().c_str());
            return false;
        default:
            return true;
    }
}

void MS_TCP_Depacketization::rfc4571(const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        if (m_lengthHave < 2) {
            m_lengthBytes[m_lengthHave++] = *data++;
            --length;
            if (m_lengthHave == 2) {
                m_frameWanted = (std::size_t{m_lengthBytes[0]} << 8) | m_lengthBytes[1];
                m_frame.clear();
                if (m_frameWanted == 0) {
                    // An empty frame carries no packet.
                    m_lengthHave = 0;
                }
            }
            continue;
        }
        const std::size_t missing = m_frameWanted - m_frame.size();
        if (m_frame.empty() && length >= missing) {
            // The whole frame is in this body: no copy.
            onDataCompleted(const_cast<unsigned char*>(data), missing);
        } else {
            const std::size_t take = std::min(missing, length);
            m_frame.insert(m_frame.end(), data, data + take);
            if (m_frame.size() < m_frameWanted) {
                return;
            }
            onDataCompleted(m_frame.data(), m_frame.size());
            m_frame.clear();
            m_lengthHave = 0;
            data += take;
            length -= take;
            continue;
        }
        data += missing;
        length -= missing;
        m_lengthHave = 0;
    }
}

void MS_TCP_Depacketization::onDataCompleted(unsigned char* frame, std::size_t length) {
    if (m_target != nullptr) {
        (void)m_target->userDataOut(frame, length, m_target->destination());
    }
}

}  // namespace zor::medialib::turn
