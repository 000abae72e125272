#pragma once

// The ICE state of one stream, shared between the stream, which writes the
// local half into its media descriptions and reads the remote half from the
// peer's, and the call's ICE manager, which gathers and checks candidates.
// Used on the engine dispatcher thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/net/inet_address.h"

namespace endpoint {

class IceStream {
public:
    // Other values belong to the ICE manager. COMPLETED and NOT_USED (ICE
    // terminated, or never used) are the final states.
    enum State : std::int32_t { FRESH = 0, COMPLETED = 5, NOT_USED = 6 };

    using CandidateList = std::vector<std::shared_ptr<zor::fwt::IceCandidate>>;
    // (user fragment, password)
    using CredentialsKey = std::pair<std::string, std::string>;

    struct RemoteCredentials {
        std::string userFragment;
        std::string password;
        // Highest priority first.
        CandidateList candidates;
    };

    struct CredentialsKeyHash {
        std::size_t operator()(const CredentialsKey& key) const noexcept;
    };
    using RemoteCredentialsMap =
        std::unordered_map<CredentialsKey, RemoteCredentials, CredentialsKeyHash>;

    // One nominated pair.
    struct SelectedPair {
        std::int32_t component = zor::fwt::ICE_RTP;
        std::shared_ptr<zor::fwt::IceCandidate> local;
        zor::net::inet_address remoteAddress = zor::net::inet_address::default_any();
    };

    // One entry of the peer's a=remote-candidates.
    struct RemoteCandidate {
        zor::net::inet_address address = zor::net::inet_address::default_any();
        std::int32_t component = zor::fwt::ICE_RTP;
    };

    IceStream();
    // Wipes our password.
    ~IceStream();
    IceStream(const IceStream&) = default;
    IceStream& operator=(const IceStream&) = default;

    // Credentials and candidates are all there and ICE is not switched off.
    bool IsInUse() const;
    // Forgets our credentials and candidates.
    void ClearLocal();

    std::string localUserFragment;
    std::string localPassword;
    CandidateList localCandidates;
    RemoteCredentialsMap remoteCredentials;
    std::int32_t state = FRESH;
    std::vector<SelectedPair> selectedPairs;
    std::vector<RemoteCandidate> remoteCandidates;
    // Per component, the local candidate advertised in c=, m= and a=rtcp
    // while no pair is selected; a later entry of a component wins.
    CandidateList defaultCandidates;
    // The pairs ICE selected, one per component (an rtcp-mux stream also
    // lists its RTP pair as RTCP).
    std::vector<zor::fwt::IceCandidatePair> candidatePairs;
};

}  // namespace endpoint
