#pragma once

// One conference provider the endpoint can reach: a conference engine
// addressed by a SIP URI, of the CSTA or the Lync flavour. The flavours
// derive from it and hand out their factories and operation managers. Always
// owned through shared references; runs on the engine's default dispatcher.

#include <memory>
#include <string>

#include "conference/ConferenceError.h"
#include "conference/ConferenceServiceTypes.h"
#include "endpoint/EndpointCallEventHandler.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceGuard.h"

namespace zor::log {
class Category;
}

namespace conference {

class IConferenceEndpoint;
class ConferenceFactory;
class ConferenceInfoFactory;
class ConferenceControlOperationFactory;
class ConferenceControlOperationManager;
namespace participant {
class OperationFactory;
class OperationManager;
}  // namespace participant
namespace participants {
class OperationFactory;
class OperationManager;
}  // namespace participants

class ConferenceService : public zor::base::NonCopyable,
                          public EndpointCallEventHandlerDefaultImpl,
                          public std::enable_shared_from_this<ConferenceService> {
public:
    // The URI is kept as given; the collection passes its canonical form.
    ConferenceService(const std::string& uri, KDConferenceServiceType type,
                      IConferenceEndpoint* endpoint);
    ~ConferenceService() override;

    // Accepts or rejects the conference awaiting acceptance on this call
    // when the call is answered or ends, then stops listening to the call.
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long sipResultCode) override;

    // Ends this service's conferences with `error`, then forgets the endpoint.
    virtual void Terminate(KDConferenceError error);
    // Has the endpoint's service collection remove this service.
    virtual void Remove();

    virtual std::shared_ptr<ConferenceFactory> GetConferenceFactory() const = 0;
    virtual std::shared_ptr<ConferenceInfoFactory> GetConferenceInfoFactory() const = 0;
    virtual std::shared_ptr<participant::OperationFactory> GetParticipantOperationFactory()
        const = 0;
    virtual std::shared_ptr<participants::OperationFactory> GetParticipantsOperationFactory()
        const = 0;
    virtual std::shared_ptr<participant::OperationManager> NewParticipantOperationManager()
        const = 0;
    virtual std::shared_ptr<participants::OperationManager> NewParticipantsOperationManager()
        const = 0;
    virtual std::shared_ptr<ConferenceControlOperationFactory>
    GetConferenceControlOperationFactory() const = 0;
    virtual std::shared_ptr<ConferenceControlOperationManager>
    NewConferenceControlOperationManager() const = 0;

    const std::string& GetURI() const { return m_uri; }
    KDConferenceServiceType GetType() const { return m_type.GetValue(); }
    const char* GetTypeText() const { return m_type.GetText(); }
    // Null once terminated or let go.
    IConferenceEndpoint* GetEndpoint() const { return m_endpoint; }
    // The endpoint is shutting down and drops this service unterminated:
    // nothing reaches the endpoint from here on, also when the last
    // reference goes after the endpoint.
    void ForgetEndpoint() { m_endpoint = nullptr; }
    const ConferenceError& GetError() const { return m_error; }

protected:
    // Run at the end of Terminate.
    virtual void OnServiceTerminate(KDConferenceError /*error*/) {}

    zor::base::SequenceGuard m_sequence;

private:
    void TerminateHere(KDConferenceError error);

    std::string m_uri;
    service::Type m_type;
    IConferenceEndpoint* m_endpoint;
    zor::log::Category& m_log;
    ConferenceError m_error;
};

}  // namespace conference
