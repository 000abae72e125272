#pragma once

// The stored participants of a collection filed by their identities' index
// keys, so that a lookup compares only the participants that can be equal.
// A participant is refiled when it tells of a new or changed identity. Used
// on the collection's dispatcher.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conference/Participant.h"
#include "conference/User.h"

namespace conference {

class ParticipantIndex : public Participant::IdentityWatcher,
                         public std::enable_shared_from_this<ParticipantIndex> {
public:
    using ParticipantPtr = std::shared_ptr<Participant>;

    ParticipantIndex() = default;
    ParticipantIndex(const ParticipantIndex&) = delete;
    ParticipantIndex& operator=(const ParticipantIndex&) = delete;
    ~ParticipantIndex();

    // Files a participant after every one filed before; it tells the index
    // of its identity's changes from then on.
    void Append(const ParticipantPtr& participant);
    void Remove(const Participant& participant);
    // Drops every participant; none tells the index anything any more.
    void Clear();
    // The first participant, in filing order, whose identity is equal to the
    // user's (Identity::IsEqual), skipping disconnected ones when asked.
    ParticipantPtr Find(const User& user, bool skipDisconnected) const;

    void OnIdentityChanged(const Participant& participant) override;

private:
    struct Entry {
        ParticipantPtr participant;
        std::uint64_t order = 0;
        std::vector<std::string> keys;
        // An identity without index keys: compared on every lookup.
        bool everywhere = false;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    // Each list in filing order.
    using Lists = std::unordered_map<std::string, std::vector<Entry*>, KeyHash, std::equal_to<>>;

    void File(Entry& entry);
    void Unfile(Entry& entry);
    static void Insert(std::vector<Entry*>& list, Entry* entry);
    static void Erase(std::vector<Entry*>& list, const Entry* entry);

    std::map<std::uint64_t, Entry> m_entries;
    std::unordered_map<const Participant*, std::uint64_t> m_orders;
    Lists m_lists;
    std::vector<Entry*> m_everywhere;
    std::uint64_t m_nextOrder = 0;
};

}  // namespace conference
