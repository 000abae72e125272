#pragma once

// SDES-SRTP keys for two-sided tests (RFC 4568 profiles as signalling
// would give them). Keys are made from a seed so a failing run repeats.

#include <memory>
#include <string>
#include <utility>

namespace zor::sip {
struct SRTPProfile;
}  // namespace zor::sip

namespace FilterGraphs::test {

// RTP profile first, RTCP profile second (null: RTCP uses the RTP one), the
// pair the RTP graph's profile setters take.
using SrtpProfilePair = std::pair<std::shared_ptr<const zor::sip::SRTPProfile>,
                                  std::shared_ptr<const zor::sip::SRTPProfile>>;

inline constexpr const char* kDefaultSdesSuite = "AES_CM_128_HMAC_SHA1_80";

// One direction's profile: `suite` with 30 bytes of key and salt made
// from `seed`.
std::shared_ptr<const zor::sip::SRTPProfile> MakeSdesProfile(
    unsigned seed, const std::string& suite = kDefaultSdesSuite);

// One direction's pair; with `separateRtcp` RTCP gets a key of its own
// (seed + 1), else it rides on the RTP profile.
SrtpProfilePair MakeSdesProfiles(unsigned seed, bool separateRtcp = false,
                                 const std::string& suite = kDefaultSdesSuite);

// A profile of the suite without a key: what DTLS-SRTP signals before the
// handshake ends (media pending).
std::shared_ptr<const zor::sip::SRTPProfile> MakeKeylessProfile(
    const std::string& suite = kDefaultSdesSuite);

}  // namespace FilterGraphs::test
