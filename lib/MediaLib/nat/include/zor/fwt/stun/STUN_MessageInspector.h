#pragma once

#include "zor/fwt/stun/STUN_Types.h"
#include "zor/medialib/stun_packet_dropper.h"

namespace zor::fwt {

// Tells STUN from other datagrams for the STUN loss simulator by parsing
// with the codec: anything `parse` does not reject as "not STUN" (4096 to
// 4098) counts, malformed messages too.
class STUN_MessageInspector final : public zor::medialib::stun_message_inspector {
public:
    explicit STUN_MessageInspector(STUN_Compatibility compatibility = STUN_COMPAT_RFC5389)
        : m_compatibility(compatibility) {}

    std::optional<message> inspect(const void* data, std::size_t length) const override;

private:
    STUN_Compatibility m_compatibility;
};

}  // namespace zor::fwt
