#include "zor/fwt/stun/STUN_MessageInspector.h"

#include "zor/fwt/stun/STUN_Message.h"

#include <string>

namespace zor::fwt {

std::optional<zor::medialib::stun_message_inspector::message> STUN_MessageInspector::inspect(
    const void* data, std::size_t length) const {
    static const std::uint8_t kTid[16] = {};
    STUN_Message parsed(STUN_METHOD_BINDING, STUN_REQUEST, m_compatibility, kTid);
    unsigned consumed = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const STUN_ErrorCode code = parsed.parse(bytes, length, consumed, m_compatibility);
    if (code == STUN_ERR_TOO_SHORT || code == STUN_ERR_NOT_STUN || code == STUN_ERR_FINGERPRINT) {
        return std::nullopt;
    }
    // A faulty request has become its error response: report what came.
    const bool answered = code == STUN_ERR_BAD_REQUEST || code == STUN_ERR_UNKNOWN_ATTRIBUTE;
    message m;
    m.method = parsed.method;
    m.message_class = answered ? STUN_REQUEST : parsed.msgClass;
    m.has_use_candidate = !answered && parsed.has(STUN_ATTR_USE_CANDIDATE);
    m.type_name = std::string(stun_method2str(parsed.method, m_compatibility)) + " " +
                  stun_class2str(static_cast<STUN_MsgClass>(m.message_class));
    m.transaction_id = parsed.tid_as_hex_string();
    return m;
}

}  // namespace zor::fwt
