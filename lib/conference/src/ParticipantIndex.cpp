/*
 * Keeps each participant once, under a growing order number, and answers identity lookups with the
 * lowest-numbered match. m_entries owns the entries, while m_lists and m_everywhere hold raw
 * pointers into it, so an entry must be unfiled before it is erased. File saves an entry's keys
 * and Unfile follows those same keys back. A changed identity runs Unfile and then File with the
 * number untouched, so the participant keeps its place.
 */
#include "ParticipantIndex.h"

#include <algorithm>
#include <limits>

namespace conference {

namespace {

bool Matches(const Participant& participant, const User& user, bool skipDisconnected) {
    if (skipDisconnected && participant.GetState() == KDPS_Disconnected) {
        return false;
    }
    const auto& identity = participant.GetUser().identity;
    // A stored participant without an identity matches nobody.
    return identity && identity->IsEqual(user.identity);
}

}  // namespace

ParticipantIndex::~ParticipantIndex() {
    Clear();
}

void ParticipantIndex::Append(const ParticipantPtr& participant) {
    // A null or already stored participant is ignored and uses up no order number.
    if (!participant || m_orders.count(participant.get()) != 0) {
        return;
    }
    const std::uint64_t order = m_nextOrder++;
    Entry& entry = m_entries[order];
    entry.participant = participant;
    entry.order = order;
    m_orders.emplace(participant.get(), order);
    File(entry);
    // shared_from_this needs the index to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    participant->SetIdentityWatcher(shared_from_this());
}

void ParticipantIndex::Remove(const Participant& participant) {
    const auto found = m_orders.find(&participant);
    if (found == m_orders.end()) {
        return;
    }
    const auto it = m_entries.find(found->second);
    m_orders.erase(found);
    Unfile(it->second);
    // Keeps the participant alive past the erase, for the last call on it.
    const ParticipantPtr held = std::move(it->second.participant);
    m_entries.erase(it);
    held->SetIdentityWatcher(nullptr);
}

void ParticipantIndex::Clear() {
    // The tables are emptied before any participant is called, so a call back into the index from
    // there finds nothing stored.
    std::map<std::uint64_t, Entry> entries = std::move(m_entries);
    m_entries.clear();
    m_orders.clear();
    m_lists.clear();
    m_everywhere.clear();
    for (auto& [order, entry] : entries) {
        entry.participant->SetIdentityWatcher(nullptr);
    }
}

void ParticipantIndex::OnIdentityChanged(const Participant& participant) {
    const auto found = m_orders.find(&participant);
    if (found == m_orders.end()) {
        return;
    }
    Entry& entry = m_entries.at(found->second);
    // Works from the old keys, which File then overwrites; in the other order the old lists would
    // keep pointers that no key leads back to.
    Unfile(entry);
    File(entry);
}

void ParticipantIndex::Insert(std::vector<Entry*>& list, Entry* entry) {
    // Appends mostly come last; a refiled entry goes back to its place.
    if (list.empty() || list.back()->order < entry->order) {
        list.push_back(entry);
        return;
    }
    const auto at = std::lower_bound(
        list.begin(), list.end(), entry->order,
        [](const Entry* other, std::uint64_t order) { return other->order < order; });
    // With orders {1, 7} and a new 4 the search stops at 7 and the list becomes {1, 4, 7}. Erase's
    // binary search and the early exit in Find both rely on this sorting.
    list.insert(at, entry);
}

void ParticipantIndex::Erase(std::vector<Entry*>& list, const Entry* entry) {
    const auto at = std::lower_bound(
        list.begin(), list.end(), entry->order,
        [](const Entry* other, std::uint64_t order) { return other->order < order; });
    if (at != list.end() && *at == entry) {
        list.erase(at);
    }
}

void ParticipantIndex::File(Entry& entry) {
    const auto& identity = static_cast<const Participant&>(*entry.participant).GetUser().identity;
    entry.keys.clear();
    entry.everywhere = false;
    if (!identity) {
        // Equal to nothing.
        return;
    }
    if (!identity->IndexKeys(User::Identity::KeyUse::Filing, entry.keys)) {
        entry.everywhere = true;
        Insert(m_everywhere, &entry);
        return;
    }
    std::sort(entry.keys.begin(), entry.keys.end());
    // A repeated key would put the entry into the same list twice, and Unfile, which erases one
    // pointer per key, relies on one per list.
    entry.keys.erase(std::unique(entry.keys.begin(), entry.keys.end()), entry.keys.end());
    for (const std::string& key : entry.keys) {
        auto it = m_lists.find(std::string_view(key));
        if (it == m_lists.end()) {
            it = m_lists.emplace(key, std::vector<Entry*>()).first;
        }
        Insert(it->second, &entry);
    }
}

void ParticipantIndex::Unfile(Entry& entry) {
    if (entry.everywhere) {
        Erase(m_everywhere, &entry);
    }
    for (const std::string& key : entry.keys) {
        if (const auto it = m_lists.find(std::string_view(key)); it != m_lists.end()) {
            Erase(it->second, &entry);
            if (it->second.empty()) {
                m_lists.erase(it);
            }
        }
    }
    entry.keys.clear();
    entry.everywhere = false;
}

ParticipantIndex::ParticipantPtr ParticipantIndex::Find(const User& user,
                                                        bool skipDisconnected) const {
    if (!user.identity) {
        return nullptr;
    }
    std::vector<std::string> keys;
    if (!user.identity->IndexKeys(User::Identity::KeyUse::Lookup, keys)) {
        // Any stored identity may be equal to it.
        for (const auto& [order, entry] : m_entries) {
            if (Matches(*entry.participant, user, skipDisconnected)) {
                return entry.participant;
            }
        }
        return nullptr;
    }
    const Entry* found = nullptr;
    std::uint64_t foundOrder = std::numeric_limits<std::uint64_t>::max();
    // The first match of each list that comes before the best so far.
    const auto search = [&](const std::vector<Entry*>& list) {
        for (const Entry* entry : list) {
            // If an earlier list gave order 7, a list {3, 9} can still improve it with 3, but a
            // list {8, 9} ends here at once because nothing behind 8 can be lower. The initial
            // maximum lets the first list run freely.
            if (entry->order >= foundOrder) {
                return;
            }
            if (Matches(*entry->participant, user, skipDisconnected)) {
                found = entry;
                foundOrder = entry->order;
                return;
            }
        }
    };
    for (const std::string& key : keys) {
        if (const auto it = m_lists.find(std::string_view(key)); it != m_lists.end()) {
            search(it->second);
        }
    }
    search(m_everywhere);
    return found != nullptr ? found->participant : nullptr;
}

}  // namespace conference
