/*
 * Implements a user's identity with its change notices, and the text dump of a User. The setters
 * report a real change to NoteChanged, which calls the watchers registered through Watch. Watchers
 * are held weakly, so being listed does not keep one alive, and dead entries are dropped at the
 * next change or Unwatch.
 */
#include "conference/User.h"

#include <algorithm>

namespace conference {

bool User::Identity::IndexKeys(KeyUse, std::vector<std::string>&) const {
    return false;
}

void User::Identity::SetUri(const std::string& value) {
    // An equal value tells nobody. A new one is stored before NoteChanged, so a watcher that reads
    // the identity sees it.
    if (m_uri != value) {
        m_uri = value;
        NoteChanged();
    }
}

void User::Identity::SetSecureUri(const std::string& value) {
    if (m_secureUri != value) {
        m_secureUri = value;
        NoteChanged();
    }
}

void User::Identity::SetId(const std::string& value) {
    if (m_id != value) {
        m_id = value;
        NoteChanged();
    }
}

void User::Identity::NoteChanged() const {
    auto& list = m_watchers.list;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::weak_ptr<Watcher>& w) { return w.expired(); }),
               list.end());
    // A snapshot: a watcher may watch or unwatch while it is told.
    const std::vector<std::weak_ptr<Watcher>> watchers = list;
    for (const std::weak_ptr<Watcher>& weak : watchers) {
        // The lock keeps the watcher alive during the call and skips one destroyed earlier in the
        // round. One unwatched during the round but still alive is told once more.
        if (const std::shared_ptr<Watcher> watcher = weak.lock()) {
            watcher->OnIdentityChanged(*this);
        }
    }
}

void User::Identity::Watch(const std::shared_ptr<Watcher>& watcher) {
    auto& list = m_watchers.list;
    const bool listed = std::any_of(list.begin(), list.end(), [&](const std::weak_ptr<Watcher>& w) {
        return w.lock() == watcher;
    });
    // A null watcher is refused, and a second Watch of the same object adds nothing, so it hears
    // each change once.
    if (watcher && !listed) {
        list.push_back(watcher);
    }
}

void User::Identity::Unwatch(const Watcher* watcher) {
    auto& list = m_watchers.list;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<Watcher>& w) {
                                  const std::shared_ptr<Watcher> held = w.lock();
                                  // Expired entries go too, which covers a watcher that unwatches
                                  // in its own destructor, when lock already gives null.
                                  return !held || held.get() == watcher;
                              }),
               list.end());
}

std::string User::ToString() const {
    std::string text = "DisplayName: " + displayName;
    if (identity) {
        text += "\nIdentity: " + identity->ToString();
    }
    if (privilege) {
        text += "\nPrivilege: " + privilege->ToString();
    }
    text += "\nState: " + std::to_string(state);
    text += "\nReasonCode: " + std::to_string(reasonCode);
    text += isMaintainance ? "\nIsMaintainance: 1" : "\nIsMaintainance: 0";
    text += isHighPriority ? "\nIsHighPriority: 1" : "\nIsHighPriority: 0";
    text += "\nMediaSessions: ";
    for (const auto& session : mediaSessions) {
        text += '\n';
        text += session->ToString();
    }
    return text;
}

}  // namespace conference
