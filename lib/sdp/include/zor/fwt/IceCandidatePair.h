#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/SecureWipe.h"
#include "zor/fwt/IceCandidate.h"

namespace zor::fwt {

enum CandidatePairState : std::int32_t {
    // Not yet to be checked.
    ICE_PAIR_FROZEN = 0,
    // May be checked.
    ICE_PAIR_WAITING = 1,
    // A check has been handed to the media path.
    ICE_PAIR_IN_PROGRESS = 2,
    // A check succeeded; the pair is in the valid list.
    ICE_PAIR_VALIDATED = 3,
    // Chosen for use; the nominating check is still due.
    ICE_PAIR_NOMINATING = 4,
    // Nominated and confirmed.
    ICE_PAIR_COMPLETED = 5,
    // Given up; the pair lives only in the failed list.
    ICE_PAIR_FAILED = 6,
};

// "frozen", "waiting", "in-progress", "validated", "nominating", "completed",
// "failed"; "???" for any other value.
const char* to_string(CandidatePairState state) noexcept;

// A pair's state as one atomic value, copied and compared like the enum: the
// ICE layer changes it on its dispatcher while the media path's probe of the
// pair reads it on the socket thread's (a failed pair ends its probe).
class AtomicPairState {
public:
    AtomicPairState(CandidatePairState state = ICE_PAIR_FROZEN) noexcept : m_state(state) {}
    AtomicPairState(const AtomicPairState& other) noexcept : m_state(other.load()) {}
    AtomicPairState& operator=(const AtomicPairState& other) noexcept {
        m_state.store(other.load(), std::memory_order_release);
        return *this;
    }
    AtomicPairState& operator=(CandidatePairState state) noexcept {
        m_state.store(state, std::memory_order_release);
        return *this;
    }
    operator CandidatePairState() const noexcept { return load(); }

private:
    CandidatePairState load() const noexcept { return m_state.load(std::memory_order_acquire); }

    std::atomic<CandidatePairState> m_state;
};

// ICE credentials: in a pair the remote agent's user fragment and password.
// Each copy wipes its password when it dies.
struct UsernamePassword {
    std::string username;
    std::string password;

    ~UsernamePassword() { zor::base::SecureWipe(password); }

    friend bool operator==(const UsernamePassword& a, const UsernamePassword& b) {
        return a.username == b.username && a.password == b.password;
    }
    friend bool operator!=(const UsernamePassword& a, const UsernamePassword& b) {
        return !(a == b);
    }
};

// Combined Microsoft bandwidth-management limits of a pair, in kbps.
struct IcePairBandwidthLimits {
    std::uint32_t receive = 0;
    std::uint32_t send = 0;
};
// The limits handed with a bandwidth decision.
using MaxBandwidth = IcePairBandwidthLimits;

// A local and a remote candidate checked together. The check lists share
// pairs by pointer; streams keep value copies of the selected ones. A
// default-constructed pair is empty (any addresses, empty texts, zeros).
struct IceCandidatePair {
    IceCandidatePair() = default;
    // Frozen, not nominated, priority from CalculatePairPriority.
    IceCandidatePair(const IceCandidate& localCandidate, const IceCandidate& remoteCandidate,
                     const UsernamePassword& credentials, bool controlling);

    IceCandidate local;
    IceCandidate remote;
    UsernamePassword remoteCredentials;
    std::uint64_t priority = 0;
    AtomicPairState state = ICE_PAIR_FROZEN;
    // On own pairs: nominated by this controlling agent. On the pair that
    // describes an incoming check: the check carried USE-CANDIDATE.
    bool nominated = false;

    // Local transports, local bases, local addresses and remote addresses
    // equal (flags included); components are not compared.
    bool hasSameTransport(const IceCandidatePair& other) const;
    // Both candidates carry a bandwidth policy.
    bool hasMSBandwidthManagementPolicy() const;
    // Only when hasMSBandwidthManagementPolicy().
    IcePairBandwidthLimits getBandwidthPolicy() const;
    // {lf:rf}+ (RTP) UDP 192.0.2.10:50000/host -> 198.51.100.7:61000/srflx
    std::string toString() const;
};

// RFC 5245 section 5.7.2: 2^32 * MIN(G, D) + 2 * MAX(G, D) + (G > D), the
// lower word in 32-bit arithmetic; G is the controlling agent's priority.
std::uint64_t CalculatePairPriority(const IceCandidate& local, const IceCandidate& remote,
                                    bool controlling);

// a.priority > b.priority: the order of candidate and valid lists.
bool PairPriorityGreater(const std::shared_ptr<const IceCandidatePair>& a,
                         const std::shared_ptr<const IceCandidatePair>& b);
// Equal local foundations and equal remote foundations.
bool AreFoundationsEqual(const IceCandidatePair& a, const IceCandidatePair& b);
bool AreRemoteCredentialsEqual(const IceCandidatePair& a, const IceCandidatePair& b);

}  // namespace zor::fwt
