// The ICE check list of one stream: ordering, choice of checks, outcomes,
// incoming checks and nomination.

#include "zor/fwt/IceCheckList.h"

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <utility>

#include "zor/log/Category.h"

namespace zor::fwt {

namespace {

// Maps a component to one bit, so that sets of components can be compared as masks. Component 1
// gives 0x2 and component 2 gives 0x4, so a stream with both has the mask 0x6. The remainder keeps
// the shift below 32, at the price that values 32 apart share a bit.
std::uint32_t ComponentBit(const IceCandidatePair& pair) {
    return 1u << (static_cast<std::uint32_t>(pair.local.component) % 32);
}

// True when both pairs would use the same local endpoint towards the same remote candidate. Local
// type, local foundation and remote credentials are left out, so pairs differing only in these
// count as similar.
bool SameLocalSide(const IceCandidatePair& a, const IceCandidatePair& b) {
    return a.remote == b.remote && a.local.component == b.local.component &&
           a.local.transportType == b.local.transportType && a.local.address == b.local.address &&
           a.local.baseAddress == b.local.baseAddress;
}

// Compares pointers, not contents, and removes one entry at most. A pair that is not in the list
// is no error, which lets failPair call this on every list without asking first.
template <class List>
void EraseFirst(List& list, const IceCandidatePairPtr& pair) {
    auto it = std::find(list.begin(), list.end(), pair);
    if (it != list.end()) {
        list.erase(it);
    }
}

template <class List>
bool Contains(const List& list, const IceCandidatePairPtr& pair) {
    return std::find(list.begin(), list.end(), pair) != list.end();
}

}  // namespace

IceCheckList::IceCheckList(bool controlling, std::int32_t compatibility)
    : m_controlling(controlling),
      m_category(zor::log::Category::GetInstance("ice.fwt.checklist")),
      m_compatibility(compatibility) {}

// Pairs are shared with holders outside the list, so they are marked failed for whoever still
// looks at them afterwards. m_failed needs no pass because failPair sets that state before filing
// a pair there.
IceCheckList::~IceCheckList() {
    for (const IceCandidatePairPtr& p : m_candidates) {
        p->state = ICE_PAIR_FAILED;
    }
    for (const IceCandidatePairPtr& p : m_valid) {
        p->state = ICE_PAIR_FAILED;
    }
    for (const IceCandidatePairPtr& p : m_triggered) {
        p->state = ICE_PAIR_FAILED;
    }
}

// Affects later decisions only. States, priorities and nominations already set stay as they are,
// which is why candidatePairSucceeded has to cope with a pair that began nominating under the
// other role.
void IceCheckList::setControlling(bool controlling) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_controlling = controlling;
}

// --- Pairs ---

void IceCheckList::addIceCandidatePair(const IceCandidatePair& pair) {
    addIceCandidatePair(std::make_shared<IceCandidatePair>(pair));
}

// A pair passes three gates before it is inserted: not already present, types known, and no
// similar entry. Failing a gate is logged at most, and the caller is not told.
void IceCheckList::addIceCandidatePair(const IceCandidatePairPtr& pair) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Looks in the candidate and valid lists but not in m_failed, so a pair that failed earlier
    // can be added again.
    if (isCandidatePairInCheckList(*pair)) {
        if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
            m_category.Trace("Attempting to add pair %s, but it already exists in the checklist",
                             pair->toString().c_str());
        }
        return;
    }
    // A non-zero compatibility value also demands foundations on both sides. Otherwise only the
    // candidate types have to be known.
    if (m_compatibility != 0) {
        if (pair->local.foundation.empty() || pair->remote.foundation.empty() ||
            pair->local.type == ICE_UNKNOWN_CANDIDATE ||
            pair->remote.type == ICE_UNKNOWN_CANDIDATE) {
            if (m_category.IsEnabledFor(zor::log::Priority::Warn)) {
                m_category.Warn(
                    "unknown local/foundation or remote/foundation candidate type, adding the "
                    "pair %s was skipped",
                    pair->toString().c_str());
            }
            return;
        }
    } else if (pair->local.type == ICE_UNKNOWN_CANDIDATE ||
               pair->remote.type == ICE_UNKNOWN_CANDIDATE) {
        if (m_category.IsEnabledFor(zor::log::Priority::Warn)) {
            m_category.Warn(
                "unknown local or remote candidate type, adding the pair %s was skipped",
                pair->toString().c_str());
        }
        return;
    }
    // The newcomer is dropped, but the entry that stays inherits its advantages. If a frozen entry
    // of priority 100 meets a waiting newcomer of priority 200, the entry becomes waiting with
    // priority 200.
    if (IceCandidatePairPtr similar = findByLocalAddress(*pair)) {
        if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
            m_category.Trace(
                "Attempting to insert pair %s into checklist, but another similar entry exists",
                pair->toString().c_str());
        }
        if (similar->state == ICE_PAIR_FROZEN && pair->state != ICE_PAIR_FROZEN) {
            similar->state = pair->state;
        }
        if (pair->priority > similar->priority) {
            similar->priority = pair->priority;
            // The list is sorted by priority, so an entry whose priority rises has to be taken out
            // and inserted again. Changing it in place would leave it behind lower ones, and the
            // searches that take the first match would choose wrongly.
            EraseFirst(m_candidates, similar);
            insertSorted(similar);
        }
        return;
    }
    insertSorted(pair);
    m_componentMask |= ComponentBit(*pair);
    // A pair that arrives unfrozen is wanted soon, such as the waiting replacement built in
    // candidatePairProbed. Queueing it puts it ahead of the ordinary checks.
    if (pair->state != ICE_PAIR_FROZEN) {
        m_triggered.push_back(pair);
    }
}

// Keeps descending order and places the newcomer before entries of equal priority. Inserting 200
// into 300, 200, 100 gives 300, new 200, old 200, 100.
void IceCheckList::insertSorted(const IceCandidatePairPtr& pair) {
    auto it =
        std::find_if(m_candidates.begin(), m_candidates.end(),
                     [&](const IceCandidatePairPtr& p) { return p->priority <= pair->priority; });
    m_candidates.insert(it, pair);
}

// Highest priority first. The sort is stable, so equal priorities keep their order. The group
// searches over m_valid depend on this order to meet the best pair first.
void IceCheckList::sortValid() {
    std::stable_sort(m_valid.begin(), m_valid.end(),
                     [](const IceCandidatePairPtr& a, const IceCandidatePairPtr& b) {
                         return a->priority > b->priority;
                     });
}

// Credentials are part of the identity, so the same two candidates can be listed once for each
// remote user as far as this test goes.
bool IceCheckList::isCandidatePairInCheckList(const IceCandidatePair& pair) const {
    auto same = [&](const IceCandidatePairPtr& p) {
        return p->local == pair.local && p->remote == pair.remote &&
               p->remoteCredentials == pair.remoteCredentials;
    };
    return std::any_of(m_candidates.begin(), m_candidates.end(), same) ||
           std::any_of(m_valid.begin(), m_valid.end(), same);
}

IceCandidatePairPtr IceCheckList::findByLocalAddress(const IceCandidatePair& pair) const {
    for (const IceCandidatePairPtr& p : m_candidates) {
        if (SameLocalSide(*p, pair)) {
            return p;
        }
    }
    return nullptr;
}

bool IceCheckList::isInCandidatePairs(const IceCandidatePairPtr& pair) const {
    return Contains(m_candidates, pair);
}

bool IceCheckList::isInValidPairs(const IceCandidatePairPtr& pair) const {
    return Contains(m_valid, pair);
}

// Writes and logs the state without judging the transition or touching any list. Callers are
// responsible for keeping the lists in step.
void IceCheckList::setPairState(IceCandidatePair& pair, CandidatePairState state) {
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        m_category.Trace("Transitioning from %s to %s - pair %s", to_string(pair.state),
                         to_string(state), pair.toString().c_str());
    }
    pair.state = state;
}

// Pass a pointer held outside these lists: a reference to an element of one would change under the
// erasures before push_back uses it. The component mask is not reduced, so that
// candidatesCoverAllComponents can notice a component that lost its last pair.
void IceCheckList::failPair(const IceCandidatePairPtr& pair) {
    setPairState(*pair, ICE_PAIR_FAILED);
    // One entry is enough even if the pair was queued twice. The state is already failed, and
    // getNextTriggeredPair discards such leftovers.
    EraseFirst(m_triggered, pair);
    EraseFirst(m_valid, pair);
    EraseFirst(m_candidates, pair);
    m_failed.push_back(pair);
}

void IceCheckList::eraseIceCandidatePair(const IceCandidatePairPtr& pair) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    failPair(pair);
}

// Keeps the pairs of `userName` and drops those of all other remote users. With users A and B
// listed, passing A leaves A's pairs.
void IceCheckList::eraseIceCandidatePair(const std::string& userName) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto other = [&](const IceCandidatePairPtr& p) {
        return p->remoteCredentials.username != userName;
    };
    // One pair may sit in several lists at once. Remembering the addresses lets each pair change
    // state, and be logged, a single time.
    std::set<IceCandidatePair*> done;
    auto failOnce = [&](const IceCandidatePairPtr& p) {
        if (other(p) && done.insert(p.get()).second && p->state != ICE_PAIR_FAILED) {
            setPairState(*p, ICE_PAIR_FAILED);
        }
    };
    // The states are set while the lists still hold the pairs, so that outside holders of a
    // dropped pair see it as failed. Unlike in failPair, the dropped pairs are not moved to
    // m_failed.
    std::for_each(m_candidates.begin(), m_candidates.end(), failOnce);
    std::for_each(m_valid.begin(), m_valid.end(), failOnce);
    std::for_each(m_triggered.begin(), m_triggered.end(), failOnce);
    std::for_each(m_failed.begin(), m_failed.end(), failOnce);
    std::erase_if(m_candidates, other);
    std::erase_if(m_valid, other);
    std::erase_if(m_triggered, other);
    std::erase_if(m_failed, other);
    // Rebuilt from what is left. A component that only the dropped users had would otherwise stay
    // required, and no group could cover the mask any more.
    m_componentMask = 0;
    for (const IceCandidatePairPtr& p : m_candidates) {
        m_componentMask |= ComponentBit(*p);
    }
}

void IceCheckList::disableLocalCandidate(const IceCandidate& candidate) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Collected first because failPair erases from m_candidates, which would invalidate the
    // iteration. The copies also keep the pairs alive meanwhile.
    std::vector<IceCandidatePairPtr> matching;
    for (const IceCandidatePairPtr& p : m_candidates) {
        if (p->local == candidate) {
            matching.push_back(p);
        }
    }
    for (const IceCandidatePairPtr& p : matching) {
        failPair(p);
    }
}

// --- State tests ---

bool IceCheckList::isActive() const {
    return std::any_of(m_candidates.begin(), m_candidates.end(),
                       [](const IceCandidatePairPtr& p) { return p->state == ICE_PAIR_WAITING; });
}

bool IceCheckList::isNominating() const {
    return std::any_of(m_candidates.begin(), m_candidates.end(), [](const IceCandidatePairPtr& p) {
        return p->state == ICE_PAIR_NOMINATING;
    });
}

bool IceCheckList::isFrozen() const {
    return areAllStates(ICE_PAIR_FROZEN);
}

// An empty list counts as frozen: it answers true for ICE_PAIR_FROZEN and false for other states.
// areAllStates follows the same rule, so isFrozen() is true before the first pair is added.
bool IceCheckList::isAnyState(CandidatePairState state) const {
    if (m_candidates.empty()) {
        return state == ICE_PAIR_FROZEN;
    }
    return std::any_of(m_candidates.begin(), m_candidates.end(),
                       [&](const IceCandidatePairPtr& p) { return p->state == state; });
}

bool IceCheckList::areAllStates(CandidatePairState state) const {
    if (m_candidates.empty()) {
        return state == ICE_PAIR_FROZEN;
    }
    return std::all_of(m_candidates.begin(), m_candidates.end(),
                       [&](const IceCandidatePairPtr& p) { return p->state == state; });
}

// Judges each foundation group by its first pair, which has the highest priority. The group counts
// if that pair has not failed and no later pair of another component in it has. If F1 has
// component 1 waiting but component 2 failed, F1 is passed over, and a waiting pair of F2 can
// still make the result true.
bool IceCheckList::isAlive() const {
    std::set<std::string> met;
    for (std::size_t i = 0; i < m_candidates.size(); ++i) {
        const IceCandidatePair& p = *m_candidates[i];
        // Only the first pair with a given combination of foundations gets past this test, so the
        // later members of a group are not judged again.
        if (!met.insert(p.local.foundation + ":" + p.remote.foundation).second) {
            continue;
        }
        if (p.state == ICE_PAIR_FAILED) {
            continue;
        }
        bool brokenLater = false;
        for (std::size_t j = i + 1; j < m_candidates.size(); ++j) {
            const IceCandidatePair& q = *m_candidates[j];
            if (AreFoundationsEqual(p, q) && q.local.component != p.local.component &&
                q.state == ICE_PAIR_FAILED) {
                brokenLater = true;
                break;
            }
        }
        if (!brokenLater) {
            return true;
        }
    }
    return false;
}

// --- The next check ---

IceCandidatePairPtr IceCheckList::getNextTriggeredPair() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Entries are checked when taken, not when queued. A pair that has meanwhile gone in progress,
    // been validated, completed or failed is thrown away, so queueing a pair twice does not repeat
    // its check once it has moved on.
    while (!m_triggered.empty()) {
        IceCandidatePairPtr p = m_triggered.front();
        m_triggered.pop_front();
        switch (p->state) {
            case ICE_PAIR_FROZEN:
            case ICE_PAIR_WAITING:
                setPairState(*p, ICE_PAIR_IN_PROGRESS);
                return p;
            // The state is left alone because it carries meaning to the end of the check:
            // candidatePairSucceeded turns nominating into completed, but in progress merely into
            // validated.
            case ICE_PAIR_NOMINATING:
                return p;
            default:
                break;
        }
    }
    return nullptr;
}

// Waiting pairs come first whatever their type, and the mask applies to frozen ones only. With a
// frozen pair of priority 300 and a waiting one of 100, the waiting one is taken. Within each pass
// the first hit is the best, as the list is sorted.
IceCandidatePairPtr IceCheckList::getNextOrdinaryPair(std::uint32_t typeMask) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    IceCandidatePairPtr chosen;
    for (const IceCandidatePairPtr& p : m_candidates) {
        if (p->state == ICE_PAIR_WAITING) {
            chosen = p;
            break;
        }
    }
    if (!chosen) {
        for (const IceCandidatePairPtr& p : m_candidates) {
            if (p->state == ICE_PAIR_FROZEN &&
                (static_cast<std::uint32_t>(p->local.type) & typeMask) != 0) {
                chosen = p;
                break;
            }
        }
    }
    if (chosen) {
        setPairState(*chosen, ICE_PAIR_IN_PROGRESS);
    }
    return chosen;
}

// Triggered checks, which include nominations, go before ordinary ones. Both sources return the
// pair already marked, so the caller must run the check or report a failure. A null result means
// that nothing can be started now.
IceCandidatePairPtr IceCheckList::getNextCandidatePair() {
    if (IceCandidatePairPtr p = getNextTriggeredPair()) {
        return p;
    }
    return getNextOrdinaryPair(ICE_ALL_CANDIDATE_TYPES);
}

// A passive TCP candidate waits for the peer to connect, so the matching pairs need not be paced
// and are all put in progress in one call.
std::vector<IceCandidatePairPtr> IceCheckList::getLocalTCPPassive(CandidatePairState state) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::vector<IceCandidatePairPtr> result;
    for (const IceCandidatePairPtr& p : m_candidates) {
        if (p->state == state && p->local.transportType == zor::net::ITT_TCP_PASSIVE) {
            result.push_back(p);
        }
    }
    for (const IceCandidatePairPtr& p : result) {
        setPairState(*p, ICE_PAIR_IN_PROGRESS);
    }
    return result;
}

// --- Groups ---

IceCandidatePairPtr IceCheckList::hasValidPairsForAllComponents() const {
    // Starting at each valid pair, gathers the components of later pairs with the same
    // foundations. With mask 0x6, a pair of component 1 needs one of component 2 from its group.
    // The returned pair is the group's highest in priority and serves nominatePairs as the
    // reference.
    for (std::size_t i = 0; i < m_valid.size(); ++i) {
        std::uint32_t components = ComponentBit(*m_valid[i]);
        for (std::size_t j = i + 1; j < m_valid.size(); ++j) {
            if (AreFoundationsEqual(*m_valid[i], *m_valid[j])) {
                components |= ComponentBit(*m_valid[j]);
            }
        }
        if (components == m_componentMask) {
            return m_valid[i];
        }
    }
    return nullptr;
}

// Sorts positions instead of the pairs, because m_candidates has to stay in priority order. The
// sort is stable, so positions within a group still run from high to low priority.
std::vector<std::size_t> IceCheckList::get_sorted_by_foundation_pairs_indexes() const {
    std::vector<std::size_t> indexes(m_candidates.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        indexes[i] = i;
    }
    std::stable_sort(indexes.begin(), indexes.end(), [&](std::size_t a, std::size_t b) {
        const IceCandidatePair& x = *m_candidates[a];
        const IceCandidatePair& y = *m_candidates[b];
        if (x.local.foundation != y.local.foundation) {
            return x.local.foundation < y.local.foundation;
        }
        return x.remote.foundation < y.remote.foundation;
    });
    return indexes;
}

namespace {

// The candidate-list positions of each foundation group, groups in
// foundation order.
std::vector<std::vector<std::size_t>> FoundationGroups(
    const std::vector<IceCandidatePairPtr>& pairs, const std::vector<std::size_t>& sorted) {
    // Each pair is compared with the last group only, so the input must have equal foundations
    // side by side. Unsorted positions would split one group into several.
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t index : sorted) {
        if (groups.empty() || !AreFoundationsEqual(*pairs[groups.back().front()], *pairs[index])) {
            groups.emplace_back();
        }
        groups.back().push_back(index);
    }
    return groups;
}

}  // namespace

bool IceCheckList::has_completed_pairs_for_all_components() const {
    for (const auto& group :
         FoundationGroups(m_candidates, get_sorted_by_foundation_pairs_indexes())) {
        std::uint32_t components = 0;
        for (std::size_t i : group) {
            if (m_candidates[i]->state == ICE_PAIR_COMPLETED) {
                components |= ComponentBit(*m_candidates[i]);
            }
        }
        // The test against 0 matters when the mask itself is 0: a group without a completed pair
        // must not count as complete then.
        if (components != 0 && components == m_componentMask) {
            return true;
        }
    }
    return false;
}

// Picks the foundation group that still covers every component and contains the highest single
// priority. With mask 0x6, a group holding only component 1 at 500 loses to one with 300 and 299
// for both components. The result holds all unfailed pairs of the group, which can be more than
// one for a component.
std::vector<IceCandidatePairPtr> IceCheckList::collect_best_unfailed_pairs() const {
    std::vector<IceCandidatePairPtr> best;
    std::uint64_t bestRank = 0;
    bool found = false;
    for (const auto& group :
         FoundationGroups(m_candidates, get_sorted_by_foundation_pairs_indexes())) {
        std::uint32_t components = 0;
        std::uint64_t rank = 0;
        std::vector<IceCandidatePairPtr> unfailed;
        for (std::size_t i : group) {
            const IceCandidatePairPtr& p = m_candidates[i];
            if (p->state != ICE_PAIR_FAILED) {
                components |= ComponentBit(*p);
                rank = std::max(rank, p->priority);
                unfailed.push_back(p);
            }
        }
        if (components == 0 || components != m_componentMask) {
            continue;
        }
        // `found` lets a first group of rank 0 win, which the comparison alone would refuse. On
        // equal ranks the group that comes first in foundation order stays.
        if (!found || rank > bestRank) {
            found = true;
            bestRank = rank;
            best = std::move(unfailed);
        }
    }
    return best;
}

// An empty set satisfies all_of, so this and are_best_pairs_completed also return true when no
// group covers all components. candidatePairFailed tests for emptiness itself for that reason.
bool IceCheckList::are_best_pairs_validated() const {
    const std::vector<IceCandidatePairPtr> best = collect_best_unfailed_pairs();
    return std::all_of(best.begin(), best.end(), [](const IceCandidatePairPtr& p) {
        return p->state == ICE_PAIR_VALIDATED || p->state == ICE_PAIR_NOMINATING ||
               p->state == ICE_PAIR_COMPLETED;
    });
}

bool IceCheckList::are_best_pairs_completed() const {
    const std::vector<IceCandidatePairPtr> best = collect_best_unfailed_pairs();
    return std::all_of(best.begin(), best.end(),
                       [](const IceCandidatePairPtr& p) { return p->state == ICE_PAIR_COMPLETED; });
}

// Works on the valid list, whose order makes the first complete group found the one with the best
// leading pair. The result is empty while some component still lacks a completed pair of matching
// foundations.
std::vector<IceCandidatePairPtr> IceCheckList::get_best_completed_pairs() const {
    for (std::size_t i = 0; i < m_valid.size(); ++i) {
        if (m_valid[i]->state != ICE_PAIR_COMPLETED) {
            continue;
        }
        std::vector<IceCandidatePairPtr> gathered{m_valid[i]};
        std::uint32_t components = ComponentBit(*m_valid[i]);
        for (std::size_t j = i + 1; j < m_valid.size(); ++j) {
            if (m_valid[j]->state == ICE_PAIR_COMPLETED &&
                AreFoundationsEqual(*m_valid[i], *m_valid[j])) {
                gathered.push_back(m_valid[j]);
                components |= ComponentBit(*m_valid[j]);
            }
        }
        if (components == m_componentMask) {
            return gathered;
        }
    }
    return {};
}

void IceCheckList::updatePairStatesFromValidList(
    const std::vector<IceCandidatePairPtr>& validPairs) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A pair of the same foundations has worked, so the frozen pairs that share them are likely to
    // work as well and become due for checking.
    for (const IceCandidatePairPtr& v : validPairs) {
        for (const IceCandidatePairPtr& p : m_candidates) {
            if (p->state == ICE_PAIR_FROZEN && AreFoundationsEqual(*v, *p)) {
                setPairState(*p, ICE_PAIR_WAITING);
            }
        }
    }
    if (m_candidates.empty() || !isFrozen()) {
        return;
    }
    // Nothing was unfrozen and the whole list is frozen, so one pair is released to get it going.
    // The lowest component wins, and the strict comparison keeps the first, highest-priority pair
    // among equals. From 400 (component 2), 300 and 200 (both component 1), the 300 is chosen.
    IceCandidatePairPtr first;
    for (const IceCandidatePairPtr& p : m_candidates) {
        if (!first || p->local.component < first->local.component) {
            first = p;
        }
    }
    setPairState(*first, ICE_PAIR_WAITING);
}

// Chooses one valid pair for each component, all from the reference pair's foundation group, and
// queues them for a nominating check. Does nothing once any candidate pair is nominating or
// completed, so repeated calls do not start a second nomination.
void IceCheckList::nominatePairs(const std::string& streamName, zor::log::Category& category) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (isAnyState(ICE_PAIR_NOMINATING) || isAnyState(ICE_PAIR_COMPLETED)) {
        category.Trace(
            "The nomination for the ICE stream %s has already begun, no need to nominate again",
            streamName.c_str());
        return;
    }
    category.Debug("ICE probes for stream %s are almost complete, start the nomination --->",
                   streamName.c_str());
    const IceCandidatePairPtr reference = hasValidPairsForAllComponents();
    if (!reference) {
        return;
    }
    // The bits of components still without a nominated pair. With mask 0x6, taking component 1
    // leaves 0x4, so a further component 1 pair of lower priority is skipped.
    std::uint32_t remaining = m_componentMask;
    for (const IceCandidatePairPtr& v : m_valid) {
        const std::uint32_t bit = ComponentBit(*v);
        if ((remaining & bit) == 0 || !AreFoundationsEqual(*v, *reference)) {
            continue;
        }
        remaining &= ~bit;
        if (v->state == ICE_PAIR_NOMINATING || v->state == ICE_PAIR_COMPLETED) {
            continue;
        }
        setPairState(*v, ICE_PAIR_NOMINATING);
        // In the controlling role candidatePairSucceeded completes a nominating pair only if this
        // flag is set.
        v->nominated = true;
        // Put at the front so that nominations overtake triggered checks already queued. The last
        // pair pushed is therefore the first one taken.
        m_triggered.push_front(v);
    }
}

// --- Outcomes ---

void IceCheckList::candidatePairSucceeded(const IceCandidatePairPtr& pair) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A success may arrive after its pair has failed, been replaced or lost to a completed one.
    // Such late answers must not bring the pair back.
    if (!isInCandidatePairs(pair)) {
        return;
    }
    bool completed = false;
    switch (pair->state) {
        case ICE_PAIR_FROZEN:
        case ICE_PAIR_WAITING:
            if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
                m_category.Trace("Pair %s got probe success while in %s state.",
                                 pair->toString().c_str(), to_string(pair->state));
            }
            setPairState(*pair, ICE_PAIR_VALIDATED);
            break;
        case ICE_PAIR_IN_PROGRESS:
            setPairState(*pair, ICE_PAIR_VALIDATED);
            break;
        case ICE_PAIR_VALIDATED:
        case ICE_PAIR_COMPLETED:
            break;
        case ICE_PAIR_NOMINATING:
            // candidatePairProbed sets nominating without the flag while this side is controlled.
            // If the role has since become controlling, the peer's nomination no longer counts and
            // the pair stays as it is.
            if (m_controlling && !pair->nominated) {
                return;
            }
            setPairState(*pair, ICE_PAIR_COMPLETED);
            completed = true;
            break;
        default:
            if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
                m_category.Trace("Pair %s is marked as failed... do not resurrect",
                                 pair->toString().c_str());
            }
            return;
    }
    if (!isInValidPairs(pair)) {
        m_valid.push_back(pair);
        sortValid();
    }
    // Must follow the insertion into m_valid, because processCompletedPair looks the pair up there
    // and compares the size of that list with the number of components.
    if (completed) {
        processCompletedPair(pair);
    }
    // Typically releases the other component's pair of the same foundations. Credentials must
    // match too, since success with one remote user says nothing about another.
    for (const IceCandidatePairPtr& p : m_candidates) {
        if (p->state == ICE_PAIR_FROZEN && AreFoundationsEqual(*p, *pair) &&
            AreRemoteCredentialsEqual(*p, *pair)) {
            setPairState(*p, ICE_PAIR_WAITING);
        }
    }
}

// Measures the pairs left against the components ever required. With mask 0x6, if only component 1
// still has unfailed pairs, the bits give 0x2 and the result is false. A mask of 0 requires
// nothing and gives true.
bool IceCheckList::candidatesCoverAllComponents() const {
    std::uint32_t components = 0;
    for (const IceCandidatePairPtr& p : m_candidates) {
        if (p->state != ICE_PAIR_FAILED) {
            components |= ComponentBit(*p);
        }
    }
    return (components & m_componentMask) == m_componentMask;
}

void IceCheckList::processCompletedPair(const IceCandidatePairPtr& pair) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const IceComponentType component = pair->local.component;
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        m_category.Trace("Processing completed pair %s.", pair->toString().c_str());
        m_category.Trace("...removing other (%s) types from consideration.  %u candidates tracked.",
                         to_string(component), static_cast<unsigned>(m_candidates.size()));
    }
    // The controlling side has made its choice, so all rivals of the component go. The controlled
    // side drops lower priorities only: when a pair of 200 completes, one of 100 goes, but one of
    // 300 stays because the peer may still nominate it.
    auto loses = [&](const IceCandidatePairPtr& p) {
        return p != pair && p->local.component == component &&
               (m_controlling || p->priority < pair->priority);
    };
    // The losers leave the lists without a change of state and are not filed in m_failed, since
    // they did not fail.
    std::erase_if(m_candidates, loses);
    if (!isInCandidatePairs(pair) && m_category.IsEnabledFor(zor::log::Priority::Info)) {
        m_category.Info("Completed pair %s is not in the list of candidate pairs!",
                        pair->toString().c_str());
    }
    std::erase_if(m_valid, loses);
    if (!isInValidPairs(pair) && m_category.IsEnabledFor(zor::log::Priority::Info)) {
        m_category.Info("Completed pair %s is not in the list of valid pairs!",
                        pair->toString().c_str());
    }
    // The completed pair needs no further check, so a queued entry for it is removed along with
    // the losers.
    std::erase_if(m_triggered, [&](const IceCandidatePairPtr& p) { return p == pair || loses(p); });
    // A stream with a component left without pairs is not complete, whatever
    // the other component did.
    if (!m_candidates.empty() && areAllStates(ICE_PAIR_COMPLETED) &&
        candidatesCoverAllComponents()) {
        m_listState = ICE_LIST_COMPLETED;
        // One valid pair is expected for each component, so mask 0x6 expects two. A different
        // number is logged but does not stop the list from being completed.
        const auto components = static_cast<unsigned>(std::popcount(m_componentMask));
        if (m_valid.size() != components) {
            m_category.Debug(
                "Mismatch in the size of the list of valid pairs (%u) and the number of stream "
                "components (%u)",
                static_cast<unsigned>(m_valid.size()), components);
            print("", &m_category, SEARCH_VALID_LIST);
        }
        sortValid();
    }
}

void IceCheckList::candidatePairFailed(const IceCandidatePairPtr& pair, ICEError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_category.IsEnabledFor(zor::log::Priority::Debug)) {
        m_category.Debug("Processing failed or disabled pair %s.", pair->toString().c_str());
    }
    // A disabled local candidate takes every pair that uses it along, while another error concerns
    // this one pair.
    if (error == ICE_LOCAL_CANDIDATE_DISABLED) {
        disableLocalCandidate(pair->local);
    } else {
        failPair(pair);
    }
    if (m_candidates.empty() || !candidatesCoverAllComponents()) {
        // Also when one of two components has no pair left (rtcp-mux streams
        // have one component and are unaffected).
        m_listState = ICE_LIST_FAILED;
        return;
    }
    // A failure can also finish the list. On the controlled side, a completed pair of 200 may have
    // been waiting for one of 300; once the latter fails, the best remaining group is fully
    // completed.
    const std::vector<IceCandidatePairPtr> best = collect_best_unfailed_pairs();
    if (!best.empty() && std::all_of(best.begin(), best.end(), [](const IceCandidatePairPtr& p) {
            return p->state == ICE_PAIR_COMPLETED;
        })) {
        m_listState = ICE_LIST_COMPLETED;
    }
}

// Handles a check received from the peer. True means the list has accounted for it, false that
// neither a matching pair nor one with the same transport was found.
bool IceCheckList::candidatePairProbed(const IceCandidatePair& probe) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Once the component has a completed pair, further probes for it are acknowledged without
    // changing anything.
    for (const IceCandidatePairPtr& v : m_valid) {
        if (v->remote.component == probe.remote.component && v->state == ICE_PAIR_COMPLETED) {
            return true;
        }
    }
    const IceCandidatePairPtr match = findFromRemotePair(probe);
    if (!match) {
        for (const IceCandidatePairPtr& p : m_candidates) {
            if (p->state != ICE_PAIR_FAILED && p->remote.component == probe.remote.component &&
                p->hasSameTransport(probe)) {
                if (m_category.IsEnabledFor(zor::log::Priority::Debug)) {
                    m_category.Debug("Didn't find a match for remote probe %s",
                                     probe.toString().c_str());
                    m_category.Debug("... but it duplicates transport for existing pair %s",
                                     p->toString().c_str());
                }
                return true;
            }
        }
        return false;
    }
    // An active TCP peer connects from a port that need not be the one it announced, so only the
    // IP address is compared. Other transports must match in full.
    const bool sameRemote = probe.remote.transportType == zor::net::ITT_TCP_ACTIVE
                                ? IsSameIpAddress(probe.remote.address, match->remote.address)
                                : probe.remote.address == match->remote.address;
    // The probe came from the same IP address but another port, as happens behind a NAT. If the
    // pair expects port 5000 and the probe came from 6000, a peer-reflexive pair for 6000 takes
    // its place. A pair already validated or nominating has proved itself and is kept.
    if (!sameRemote && match->state != ICE_PAIR_VALIDATED && match->state != ICE_PAIR_NOMINATING) {
        const bool debug = m_category.IsEnabledFor(zor::log::Priority::Debug);
        if (debug) {
            m_category.Debug("Received a probe that appears to be peer-reflexive.");
            m_category.Debug("  ...replacing a pair %s", match->toString().c_str());
        }
        // Removes the old pair before the new one is added, so the two never compete in the list.
        // The copy then starts out failed, which is why its state is set explicitly below.
        failPair(match);
        auto replacement = std::make_shared<IceCandidatePair>(*match);
        replacement->remote.type = ICE_PRFLX_CANDIDATE;
        replacement->remote.address = probe.remote.address;
        replacement->state = ICE_PAIR_WAITING;
        if (debug) {
            m_category.Debug("  ...with new pair    %s", replacement->toString().c_str());
        }
        // The replacement keeps the old priority, foundations and credentials. As it is waiting
        // and not frozen, adding it also queues a triggered check.
        addIceCandidatePair(replacement);
        return true;
    }
    // Nomination is the controlling side's right, so the peer's flag is heeded only while this
    // side is controlled.
    const bool nominatedCheck = !m_controlling && probe.nominated;
    switch (match->state) {
        case ICE_PAIR_FROZEN:
            setPairState(*match, nominatedCheck ? ICE_PAIR_NOMINATING : ICE_PAIR_WAITING);
            m_triggered.push_back(match);
            break;
        case ICE_PAIR_WAITING:
            if (nominatedCheck) {
                setPairState(*match, ICE_PAIR_NOMINATING);
            }
            m_triggered.push_back(match);
            break;
        // A check is already running, so none is queued. Marking the pair as nominating makes the
        // success of that check complete it.
        case ICE_PAIR_IN_PROGRESS:
            if (nominatedCheck) {
                setPairState(*match, ICE_PAIR_NOMINATING);
            }
            break;
        // This side's own check has already succeeded, so the peer's nomination completes the pair
        // without another one.
        case ICE_PAIR_VALIDATED:
            if (nominatedCheck) {
                setPairState(*match, ICE_PAIR_COMPLETED);
                processCompletedPair(match);
            }
            break;
        default:
            break;
    }
    return true;
}

// Finds the pair an incoming check belongs to. An exact remote address wins at once, otherwise the
// last acceptable pair is returned. Not a pure lookup: it may fill in addresses of the pairs it
// visits, so calling it changes the list's contents.
IceCandidatePairPtr IceCheckList::findFromRemotePair(const IceCandidatePair& probe) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (probe.local.component != probe.remote.component) {
        return nullptr;
    }
    const bool remoteTcpActive = probe.remote.transportType == zor::net::ITT_TCP_ACTIVE;
    IceCandidatePairPtr remembered;
    for (const IceCandidatePairPtr& p : m_candidates) {
        // Checks for a server-reflexive local candidate leave from and arrive at its base, so a
        // probe is matched to the pair of the base itself. The remote user name must match as
        // well, which keeps the pairs of several remote users apart.
        if (p->local.type == ICE_SRFLX_CANDIDATE || p->remote.component != probe.remote.component ||
            p->remoteCredentials.username != probe.remoteCredentials.username ||
            p->local.transportType != probe.local.transportType) {
            continue;
        }
        // A differing address is tolerated only on the same IP address: for a server-reflexive
        // remote, whose port may vary behind a NAT, or for an active TCP remote whose address is
        // still flagged.
        if (probe.remote.address != p->remote.address) {
            const bool keep = IsSameIpAddress(probe.remote.address, p->remote.address) &&
                              ((p->remote.type == ICE_SRFLX_CANDIDATE && !remoteTcpActive) ||
                               (remoteTcpActive && p->remote.address.GetFlag()));
            if (!keep) {
                continue;
            }
        }
        // A flagged base address of an active TCP candidate is settled by the first probe on the
        // same IP address. This has to precede the comparison below, which would otherwise reject
        // the pair.
        if (p->local.transportType == zor::net::ITT_TCP_ACTIVE && p->local.baseAddress.GetFlag() &&
            !probe.local.baseAddress.GetFlag() &&
            IsSameIpAddress(p->local.baseAddress, probe.local.baseAddress)) {
            p->local.baseAddress = probe.local.baseAddress;
        }
        if (probe.local.baseAddress != p->local.baseAddress) {
            continue;
        }
        // The flag marks a remote port that is still open. The probe's port is taken over and the
        // flag cleared, so later probes are compared with the port now known.
        if (remoteTcpActive && p->remote.address.GetFlag()) {
            p->remote.address.port(probe.remote.address.port());
            p->remote.address.SetFlag(false);
        }
        if (p->remote.address == probe.remote.address) {
            return p;
        }
        // Overwritten by each further inexact match, so with the list in descending order the
        // lowest-priority one is returned when no exact match turns up.
        remembered = p;
    }
    return remembered;
}

// --- Printing ---

void IceCheckList::print(const char* prefix, zor::log::Category* category,
                         std::uint32_t policy) const {
    // Tested once up front so that no pair is turned into text unless tracing is on.
    if (category == nullptr || !category->IsEnabledFor(zor::log::Priority::Trace)) {
        return;
    }
    const char* p = prefix != nullptr ? prefix : "";
    auto printList = [&](const char* header, const auto& list) {
        if (list.empty()) {
            return;
        }
        // The header is not a literal at this point, hence the runtime format. Each header passed
        // in must contain exactly one %s, which takes the prefix.
        category->Trace(zor::log::RuntimeFormat{header}, p);
        for (const IceCandidatePairPtr& pair : list) {
            category->Trace("%s %s %s %08x/%08x", p, to_string(pair->state),
                            pair->toString().c_str(), pair->local.priority, pair->remote.priority);
        }
    };
    // The policy is a set of bits, so one call can print several lists. They appear in the fixed
    // order used here, and empty ones print nothing, not even a header.
    if (policy & SEARCH_CANDIDATE_LIST) {
        printList("%s candidate list:", m_candidates);
    }
    if (policy & SEARCH_TRIGGERED_LIST) {
        printList("%s triggered list:", m_triggered);
    }
    if (policy & SEARCH_VALID_LIST) {
        printList("%s validated list:", m_valid);
    }
    if (policy & SEARCH_FAILED_LIST) {
        printList("%s failed list:", m_failed);
    }
}

}  // namespace zor::fwt
