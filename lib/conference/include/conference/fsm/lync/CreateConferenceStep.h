#pragma once

// The step that creates a new conference: an addConference request goes to
// the focus factory in a SERVICE request, and the factory's answer gives
// the new conference's focus URI, or the reason it was not made. Needs an
// outgoing Lync context. It listens through a relay, so the client letting
// go of it is not its release. Used on the engine's default dispatcher.

#include <memory>

#include "conference/fsm/ConfProvisionStep.h"
#include "conference/fsm/lync/ProtoEventRelay.h"
#include "zor/msproto/ProtoEventHandler.h"

namespace zor::msproto {
class C3PServiceClient;
}

namespace conference::fsm::lync {

class CreateConferenceStep : public ConfProvisionStep,
                             public zor::msproto::ProtoEventHandlerDefaultImpl {
public:
    CreateConferenceStep(State* state, const std::shared_ptr<StateContextBase>& context);
    ~CreateConferenceStep() override;

    void Execute() override;
    void Release() override;
    void OnError(long code) override;
    void OnError(const SipStatusCode& status) override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    using ProtoEventHandlerDefaultImpl::OnResponse;

    // What the step registers on the C3P client.
    zor::msproto::ProtoEventHandler* ClientHandler() { return &m_relay; }

private:
    // Off the C3P client's events, even when the context has let it go.
    void Unregister();

    std::weak_ptr<zor::msproto::C3PServiceClient> m_client;
    ProtoEventRelay m_relay{*this};
};

}  // namespace conference::fsm::lync
