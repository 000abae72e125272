#pragma once

// What the SRTP benches share: one AES_CM_128_HMAC_SHA1_80 key and salt for
// our contexts and for bare libsrtp2 sessions, plain RTP packets, and a sink
// that counts the bytes our decrypter lets through.

#include <srtp2/srtp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zor/base/Base64.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/sip/SRTPProfile.h"

namespace srtp_bench {

inline std::vector<unsigned char> KeyAndSalt() {
    std::vector<unsigned char> key(30);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<unsigned char>(i * 11 + 3);
    }
    return key;
}

inline std::shared_ptr<const zor::sip::SRTPProfile> Profile() {
    auto p = std::make_shared<zor::sip::SRTPProfile>();
    p->suite = "AES_CM_128_HMAC_SHA1_80";
    const auto key = KeyAndSalt();
    p->key = std::make_shared<zor::sip::SRTPKey>(zor::base::b64_encode(key.data(), key.size()));
    return p;
}

// A libsrtp2 session of the same key, with the replay window given.
inline srtp_t Session(srtp_ssrc_type_t type, unsigned long window, bool allowRepeat) {
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    policy.ssrc.type = type;
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    auto key = KeyAndSalt();
    policy.key = key.data();
    policy.window_size = window;
    policy.allow_repeat_tx = allowRepeat ? 1 : 0;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok) {
        std::abort();
    }
    return session;
}

// The RTP header of `seq` (payload type `pt`, timestamp 0), then a payload of
// `size` - 12 bytes that `salt` varies.
inline void FillPacket(unsigned char* p, std::size_t size, std::uint16_t seq, std::uint32_t ssrc,
                       unsigned char pt, std::size_t salt = 0) {
    p[0] = 0x80;
    p[1] = pt;
    p[2] = static_cast<unsigned char>(seq >> 8);
    p[3] = static_cast<unsigned char>(seq);
    std::memset(p + 4, 0, 4);
    p[8] = static_cast<unsigned char>(ssrc >> 24);
    p[9] = static_cast<unsigned char>(ssrc >> 16);
    p[10] = static_cast<unsigned char>(ssrc >> 8);
    p[11] = static_cast<unsigned char>(ssrc);
    for (std::size_t i = 12; i < size; ++i) {
        p[i] = static_cast<unsigned char>(i + salt);
    }
}

// Counts what the decrypter hands on.
class Sink : public zor::medialib::filter_with_in_pin<zor::medialib::ReceivedDataPin,
                                                      zor::medialib::IReceivedDataPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    zor::medialib::Error OnData(zor::medialib::IReceivedDataPin*, void*, std::size_t length,
                                const zor::medialib::packet_ext_info&,
                                const zor::net::ConnectionDesc&) override {
        bytes += length;
        return zor::medialib::Error::Success;
    }
    zor::medialib::ReceivedDataPin& input() { return in_pin; }
    std::size_t bytes = 0;
};

}  // namespace srtp_bench
