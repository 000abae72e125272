#pragma once

// The conference service of the CSTA flavour: one per conference-engine URI,
// driven with ECMA-323 requests. Made only by the CSTA service factory, which
// also hands it the calls of its engine. It owns the flavour's five factories
// for its life and makes its operation managers. Used on the engine's
// default dispatcher.

#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceService.h"

namespace zor::log {
class Category;
}

namespace conference {

namespace csta {
class ConferenceFactory;
class ConferenceInfoFactory;
class ConferenceControlOperationFactory;
}  // namespace csta
namespace participant::csta {
class OperationFactory;
}
namespace participants::csta {
class OperationFactory;
}

class Conference;

class CSTAConferenceService : public ConferenceService {
public:
    class Factory {
    public:
        static std::shared_ptr<ConferenceService> NewInstance(IConferenceEndpoint* endpoint,
                                                              const std::string& uri);
    };

    CSTAConferenceService(IConferenceEndpoint* endpoint, const std::string& uri);
    ~CSTAConferenceService() override;

    // Stops listening to every call of the endpoint, then ends the
    // service's conferences.
    void Terminate(KDConferenceError error) override;

    std::shared_ptr<ConferenceFactory> GetConferenceFactory() const override;
    std::shared_ptr<ConferenceInfoFactory> GetConferenceInfoFactory() const override;
    std::shared_ptr<participant::OperationFactory> GetParticipantOperationFactory() const override;
    std::shared_ptr<participants::OperationFactory> GetParticipantsOperationFactory()
        const override;
    // A fresh, empty manager each time.
    std::shared_ptr<participant::OperationManager> NewParticipantOperationManager() const override;
    std::shared_ptr<participants::OperationManager> NewParticipantsOperationManager()
        const override;
    std::shared_ptr<ConferenceControlOperationFactory> GetConferenceControlOperationFactory()
        const override;
    std::shared_ptr<ConferenceControlOperationManager> NewConferenceControlOperationManager()
        const override;

    // The call gets a new conversation ID once its conference is made; the
    // conference is listed and the service follows the call, so that its
    // answer accepts the conference and its end rejects it. Throws what the
    // conference factory throws, changing nothing.
    virtual std::shared_ptr<Conference> OnReceivedCallFromConference(
        const std::shared_ptr<EndpointCall>& call);
    // As above without following the call; the conference is announced to
    // the endpoint's global handlers.
    virtual void OnCalledIntoConference(const std::shared_ptr<EndpointCall>& call);

    void FireCalledIntoConferenceEvent(const std::shared_ptr<Conference>& conference,
                                       const std::shared_ptr<EndpointCall>& call);

private:
    // The conference is listed in the endpoint's collection.
    void List(const std::shared_ptr<Conference>& conference);
    // Off the events of every call it followed that still exists.
    void StopFollowingCalls();

    zor::log::Category& m_log;
    std::shared_ptr<csta::ConferenceFactory> m_conferenceFactory;
    std::shared_ptr<csta::ConferenceInfoFactory> m_infoFactory;
    std::shared_ptr<participant::csta::OperationFactory> m_participantOperations;
    std::shared_ptr<participants::csta::OperationFactory> m_participantsOperations;
    std::shared_ptr<csta::ConferenceControlOperationFactory> m_controlOperations;
    // The calls it registered on, also those the endpoint no longer lists.
    std::vector<std::weak_ptr<EndpointCall>> m_followed;
};

}  // namespace conference
