// Received SRTP and SRTCP packets into keyed decrypters.
//
// Input: byte 0 holds flags (bit 0 SRTCP, bit 1 protect the packet with the
// matching sending context first, bit 2 the 32-bit tag suite, bit 3 flip
// the byte that byte 1 points at after protecting), byte 1 the position,
// then the packet. A packet passed on is never longer than what arrived; a
// packet protected by us and left alone opens to what was protected, and
// opening it twice fails (replay).
#include "zor/encryption/SRTPContext.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/sip/SRTPProfile.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace zor::medialib;
using zor::encryption::SRTPContext;

namespace {

constexpr std::size_t kMaxInput = 8192;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::shared_ptr<const zor::sip::SRTPProfile> Profile(bool tag32) {
    auto p = std::make_shared<zor::sip::SRTPProfile>();
    p->suite = tag32 ? "AES_CM_128_HMAC_SHA1_32" : "AES_CM_128_HMAC_SHA1_80";
    // 30 bytes of key and salt.
    p->key = std::make_shared<zor::sip::SRTPKey>("WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz");
    return p;
}

class Sink : public filter_with_in_pin<ReceivedDataPin, IReceivedDataPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    Error OnData(IReceivedDataPin*, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc&) override {
        auto* b = static_cast<std::uint8_t*>(data);
        last.assign(b, b + length);
        authenticated = info.authenticated;
        ++count;
        return Error::Success;
    }
    ReceivedDataPin& input() { return in_pin; }
    std::vector<std::uint8_t> last;
    bool authenticated = false;
    int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) {
        return 0;
    }
    const bool rtcp = (data[0] & 1) != 0;
    const bool protect = (data[0] & 2) != 0;
    const bool tag32 = (data[0] & 4) != 0;
    const bool flip = (data[0] & 8) != 0;
    const std::vector<std::uint8_t> original(data + 2, data + size);

    std::unique_ptr<srtp_base_decrypter_filter> rx;
    if (rtcp) {
        rx = std::make_unique<SRTCPDecrypter>(".fuzz");
    } else {
        rx = std::make_unique<SRTPDecrypter>(".fuzz");
    }
    Sink sink;
    Check(rx->find_pin(OUT_PIN_NAME)->connect(&sink.input()) == Error::Success);
    rx->set_protection_required(true);
    rx->PushContext(SRTPContext::Create(Profile(tag32), SRTPContext::Inbound));

    std::vector<std::uint8_t> packet(original);
    bool ours = false;
    if (protect) {
        auto tx = SRTPContext::Create(Profile(tag32), SRTPContext::Outbound);
        Check(tx != nullptr);
        packet.resize(original.size() + tx->rtcp_padding());
        unsigned long length = original.size();
        ours =
            rtcp ? tx->encrypt_rtcp(packet.data(), length) : tx->encrypt_rtp(packet.data(), length);
        packet.resize(ours ? length : original.size());
        if (ours && flip && !packet.empty()) {
            packet[data[1] % packet.size()] ^= 0x01;
            ours = false;
        }
    }
    auto* pin = static_cast<IReceivedDataPin*>(rx->find_pin(IN_PIN_NAME));
    std::vector<std::uint8_t> copy(packet);
    const Error result =
        pin->OnData(copy.data(), copy.size(), packet_ext_info{}, zor::net::ConnectionDesc{});
    if (result == Error::Success) {
        Check(sink.count == 1 && sink.authenticated);
        Check(sink.last.size() <= packet.size());
    } else {
        Check(result == Error::NotPassedOn && sink.count == 0 && rx->dropped_packets() == 1);
    }
    if (ours) {
        Check(result == Error::Success && sink.last == original);
        copy = packet;
        Check(pin->OnData(copy.data(), copy.size(), packet_ext_info{},
                          zor::net::ConnectionDesc{}) == Error::NotPassedOn);
    }
    return 0;
}
