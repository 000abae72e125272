#pragma once

// The Lync flavour's conferences: each creating entry builds a Lync
// conference with its Lync state context and the state machine of the way
// into the conference. Owned by the Lync conference service; used on the
// engine's default dispatcher.

#include <memory>
#include <string>

#include "conference/ConferenceFactory.h"

class EndpointCall;

namespace zor::log {
class Category;
}

namespace conference {
class ConferenceService;
class LyncConference;
}  // namespace conference

namespace conference::fsm::lync {
class ConferenceStateContext;
}

namespace conference::lync {

class ConferenceFactory : public conference::ConferenceFactory {
public:
    // The display name of the inviter of a call from the focus.
    static constexpr const char* kFocusCallInviterName = "Lync Conference";

    // `service` owns the factory; it detaches itself when it goes.
    explicit ConferenceFactory(ConferenceService* service);
    ~ConferenceFactory() override;

    // The owning service is going: every later entry throws
    // IllegalConferenceStateException.
    void DetachService() { m_service = nullptr; }

    // A conference this endpoint creates at the focus factory; its URI is
    // the local address's until the focus names the real one.
    std::shared_ptr<Conference> NewInstance() override;
    // Joining the conference at `uri`: audio offered, video not.
    std::shared_ptr<Conference> NewInstance_OnJoin(const std::string& uri,
                                                   const std::string& conversationId) override;
    // A received conferencing invitation (a LyncInviteSession).
    std::shared_ptr<Conference> NewInstance_OnIncomingInvitation(
        const std::shared_ptr<InviteSession>& session) override;
    // A call the focus placed to this endpoint.
    std::shared_ptr<Conference> NewInstance_OnReceivedCallFromConference(
        const std::shared_ptr<EndpointCall>& call) override;

private:
    struct Built {
        std::shared_ptr<fsm::lync::ConferenceStateContext> context;
        std::shared_ptr<LyncConference> conference;
    };

    // The conference and its context of `Context`; `fill` sets the entry's
    // fields and makes the machine.
    template <class Context, class Fill>
    std::shared_ptr<Conference> Build(const char* entry, const std::string& conversationId,
                                      Fill fill);

    ConferenceService* m_service;
    zor::log::Category& m_log;
};

}  // namespace conference::lync
