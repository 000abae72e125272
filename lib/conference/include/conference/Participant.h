#pragma once

// One participant of a conference: the local user's own or another. Owned
// through shared references, used on the engine's default dispatcher.

#include <memory>
#include <string>

#include "conference/User.h"
#include "zor/base/NonCopyable.h"

namespace conference {

class Conference;

class Participant : public zor::base::NonCopyable,
                    public std::enable_shared_from_this<Participant> {
public:
    // Gets a new random ID; the conference is held weakly.
    Participant(const std::shared_ptr<Conference>& conference, const std::string& uri,
                const std::string& displayName, bool isSelf, bool isMaintainance,
                bool isHighPriority);
    virtual ~Participant() = default;

    const std::string& GetID() const { return m_id; }
    bool IsSelf() const { return m_isSelf; }
    const User& GetUser() const { return m_user; }
    // The URI of the user's identity; "" when the user has none.
    std::string GetURI() const { return m_user.identity ? m_user.identity->uri : std::string(); }

protected:
    std::weak_ptr<Conference> m_conference;
    std::string m_id;
    User m_user;
    bool m_isSelf;
};

}  // namespace conference
