#pragma once

// The ICE check list of one media stream (RFC 5245 section 5.7, with the
// Microsoft legacy dialect): candidate pairs in four lists, the choice of the
// next check, state moves on check outcomes and incoming checks, nomination,
// and the answers from which the ICE manager tells a usable, complete or dead
// stream. It sends nothing itself.
//
// Incoming checks reach it only after the media-path STUN filter verified
// their MESSAGE-INTEGRITY with the local password; an unauthenticated check
// never becomes a probe.
//
// Runs on the ICE manager's dispatcher, unlocked.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/SequenceGuard.h"
#include "zor/fwt/ICEError.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"

namespace zor::log {
class Category;
}

namespace zor::fwt {

using IceCandidatePairPtr = std::shared_ptr<IceCandidatePair>;

// Which lists print() writes.
enum SearchPolicy : std::uint32_t {
    SEARCH_CANDIDATE_LIST = 1,
    SEARCH_TRIGGERED_LIST = 2,
    SEARCH_VALID_LIST = 4,
    SEARCH_FAILED_LIST = 8,
};

class IceCheckList {
public:
    enum ListState : std::int32_t {
        ICE_LIST_RUNNING = 0,
        ICE_LIST_COMPLETED = 1,
        ICE_LIST_FAILED = 2,
    };

    // compatibility: 0 standard ICE, non-zero the Microsoft legacy dialect
    // (a STUN_Compatibility value).
    IceCheckList(bool controlling, std::int32_t compatibility);
    // Marks every pair still listed failed, without log lines.
    ~IceCheckList();

    IceCheckList(const IceCheckList&) = delete;
    IceCheckList& operator=(const IceCheckList&) = delete;

    // --- Pairs ---

    // Adds a copy.
    void addIceCandidatePair(const IceCandidatePair& pair);
    void addIceCandidatePair(const IceCandidatePairPtr& pair);
    // The candidate or valid list holds a pair with equal candidates and
    // remote credentials.
    bool isCandidatePairInCheckList(const IceCandidatePair& pair) const;
    // The first candidate-list pair with an equal remote candidate and equal
    // local component, transport, address and base.
    IceCandidatePairPtr findByLocalAddress(const IceCandidatePair& pair) const;
    // The very object is listed.
    bool isInCandidatePairs(const IceCandidatePairPtr& pair) const;
    bool isInValidPairs(const IceCandidatePairPtr& pair) const;

    // Logs the move and stores the state.
    void setPairState(IceCandidatePair& pair, CandidatePairState state);
    // Fails one pair: out of the candidate, valid and triggered lists, into
    // the failed list.
    void eraseIceCandidatePair(const IceCandidatePairPtr& pair);
    // Keeps the pairs of one remote user: every other pair is failed and
    // dropped from all four lists; the component mask is rebuilt.
    void eraseIceCandidatePair(const std::string& userName);
    // Fails every candidate-list pair of the local candidate.
    void disableLocalCandidate(const IceCandidate& candidate);

    // --- State tests over the candidate list (empty counts as frozen) ---

    bool isActive() const;
    bool isNominating() const;
    bool isFrozen() const;
    bool isAnyState(CandidatePairState state) const;
    bool areAllStates(CandidatePairState state) const;
    // Whether the stream can still succeed.
    bool isAlive() const;

    // --- The next check ---

    IceCandidatePairPtr getNextCandidatePair();
    IceCandidatePairPtr getNextTriggeredPair();
    // typeMask: local candidate types a frozen pair may have
    // (ICE_ALL_CANDIDATE_TYPES, ICE_UNRELAYED_CANDIDATE_TYPES).
    IceCandidatePairPtr getNextOrdinaryPair(std::uint32_t typeMask);
    // The passive TCP pairs in the state, now in progress.
    std::vector<IceCandidatePairPtr> getLocalTCPPassive(CandidatePairState state);

    // --- Groups covering all components ---

    IceCandidatePairPtr hasValidPairsForAllComponents() const;
    bool has_completed_pairs_for_all_components() const;
    std::vector<std::size_t> get_sorted_by_foundation_pairs_indexes() const;
    std::vector<IceCandidatePairPtr> collect_best_unfailed_pairs() const;
    bool are_best_pairs_validated() const;
    bool are_best_pairs_completed() const;
    std::vector<IceCandidatePairPtr> get_best_completed_pairs() const;

    // Unfreezes the pairs of the foundations of another stream's valid pairs.
    void updatePairStatesFromValidList(const std::vector<IceCandidatePairPtr>& validPairs);
    // Nominates one valid pair per component of the best complete group
    // (controlling agent); logs in the given category.
    void nominatePairs(const std::string& streamName, zor::log::Category& category);

    // --- Outcomes ---

    void candidatePairSucceeded(const IceCandidatePairPtr& pair);
    void processCompletedPair(const IceCandidatePairPtr& pair);
    void candidatePairFailed(const IceCandidatePairPtr& pair, ICEError error);
    // An authenticated incoming check as a pair; false when it belongs to no
    // known pair (the ICE manager then makes a peer-reflexive one).
    bool candidatePairProbed(const IceCandidatePair& probe);
    IceCandidatePairPtr findFromRemotePair(const IceCandidatePair& probe);

    // Trace lines of the lists chosen by policy (SearchPolicy bits).
    void print(const char* prefix, zor::log::Category* category, std::uint32_t policy) const;

    // --- Accessors ---

    ListState getListState() const { return m_listState; }
    bool isControlling() const { return m_controlling; }
    // After a role switch.
    void setControlling(bool controlling);
    std::int32_t getCompatibility() const { return m_compatibility; }
    std::uint32_t getComponentMask() const { return m_componentMask; }
    const std::deque<IceCandidatePairPtr>& getTriggeredPairs() const { return m_triggered; }
    const std::vector<IceCandidatePairPtr>& getCandidatePairs() const { return m_candidates; }
    const std::vector<IceCandidatePairPtr>& getValidPairs() const { return m_valid; }
    const std::vector<IceCandidatePairPtr>& getFailedPairs() const { return m_failed; }

private:
    void insertSorted(const IceCandidatePairPtr& pair);
    void sortValid();
    void failPair(const IceCandidatePairPtr& pair);
    // The components of the unfailed candidate-list pairs cover the mask.
    bool candidatesCoverAllComponents() const;

    std::deque<IceCandidatePairPtr> m_triggered;
    std::vector<IceCandidatePairPtr> m_candidates;
    std::vector<IceCandidatePairPtr> m_valid;
    std::vector<IceCandidatePairPtr> m_failed;
    std::uint32_t m_componentMask = 0;
    ListState m_listState = ICE_LIST_RUNNING;
    bool m_controlling;
    zor::log::Category& m_category;
    std::int32_t m_compatibility;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::fwt
