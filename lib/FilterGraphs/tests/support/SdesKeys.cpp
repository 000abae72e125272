/*
 * Builds SRTP profiles for tests, with keys computed from a seed by a small generator, so equal
 * seeds give equal keys.
 */
#include "SdesKeys.h"

#include <cstdint>
#include <vector>

#include "zor/base/Base64.h"
#include "zor/sip/SRTPProfile.h"

namespace FilterGraphs::test {

std::shared_ptr<const zor::sip::SRTPProfile> MakeSdesProfile(unsigned seed,
                                                             const std::string& suite) {
    std::vector<unsigned char> key(zor::sip::SRTPKey::kDefaultKeyLength);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& byte : key) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        byte = static_cast<unsigned char>(state >> 24);
    }
    auto profile = std::make_shared<zor::sip::SRTPProfile>();
    profile->suite = suite;
    profile->key =
        std::make_shared<zor::sip::SRTPKey>(zor::base::b64_encode(key.data(), key.size()));
    return profile;
}

SrtpProfilePair MakeSdesProfiles(unsigned seed, bool separateRtcp, const std::string& suite) {
    // Seed 4 with separate RTCP uses seeds 4 and 5, so a pair made from seed 5 would share a key
    // with it.
    return {MakeSdesProfile(seed, suite),
            separateRtcp ? MakeSdesProfile(seed + 1, suite) : nullptr};
}

std::shared_ptr<const zor::sip::SRTPProfile> MakeKeylessProfile(const std::string& suite) {
    auto profile = std::make_shared<zor::sip::SRTPProfile>();
    profile->suite = suite;
    return profile;
}

}  // namespace FilterGraphs::test
