// STUN codec: parse, re-encode and authenticate.
//
// Input: byte 0 picks the variant (bits 0-1: 0 RFC 5389, 1 legacy ICE,
// 2 MS-TURN, 3 RFC 5389 again) and bit 2 sets fingerprintRequired; the rest
// is one datagram. An accepted message (or the error answer `parse` made of
// a faulty request) is composed with a fixed key, which must write exactly
// size() bytes; in the padded variants the composition parses again and
// authenticates with that key.
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/fwt/stun/STUN_MessageInspector.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zor::fwt;

namespace {

constexpr std::size_t kMaxInput = 65536 + 1;
const std::string kKey = "fuzz-key";

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    const auto variant = static_cast<STUN_Compatibility>((data[0] & 3) == 3 ? 0 : data[0] & 3);
    const std::uint8_t* wire = data + 1;
    const std::size_t length = size - 1;

    STUN_Message message;
    message.fingerprintRequired = (data[0] & 4) != 0;
    unsigned consumed = 0;
    const STUN_ErrorCode code = message.parse(wire, length, consumed, variant);
    Check(consumed <= length);
    STUN_Compatibility detected;
    (void)message.authenticate(kKey, detected);
    (void)message.masked_for_dump(wire, length, variant);
    (void)STUN_MessageInspector(variant).inspect(wire, length);
    for (const auto& address : message.attr.peerAddresses) {
        (void)address.to_string();
    }
    if (message.attr.data1.length != 0) {
        Check(message.attr.data1.data >= wire &&
              message.attr.data1.data + message.attr.data1.length <= wire + consumed);
    }
    if (code != STUN_ERR_SUCCESS && code != STUN_ERR_BAD_REQUEST &&
        code != STUN_ERR_UNKNOWN_ATTRIBUTE) {
        return 0;
    }

    message.integrityKey = kKey;
    const std::size_t expected = message.size();
    std::vector<std::uint8_t> out(expected);
    const std::size_t written = message.compose(out.data(), out.size());
    if (expected - 20 > 0xFFFF) {
        Check(written == 0);
        return 0;
    }
    Check(written == expected);
    if (variant == STUN_COMPAT_MS_TURN) {
        // EVEN-PORT's trailing bytes are not skipped there: no round trip.
        STUN_Message again;
        (void)again.parse(out.data(), out.size(), consumed, variant);
        return 0;
    }
    STUN_Message again;
    again.fingerprintRequired = message.has(STUN_ATTR_FINGERPRINT);
    Check(again.parse(out.data(), out.size(), consumed, variant) == STUN_ERR_SUCCESS);
    Check(consumed == written);
    Check(again.method == message.method && again.msgClass == message.msgClass);
    Check(again.tid == message.tid);
    if (message.has(STUN_ATTR_MESSAGE_INTEGRITY)) {
        Check(again.authenticate(kKey));
    }
    return 0;
}
