#pragma once

// One conference the local user creates, joins, is invited to or is called
// into. The members here are those the service and conference collections
// use; the flavours derive from it. Owned through shared references, used on
// the engine's default dispatcher.

#include <memory>
#include <string>

#include "conference/ConferenceError.h"
#include "conference/ConferenceServiceTypes.h"
#include "conference/ConferenceTypes.h"
#include "recording/ConferencesView.h"
#include "zor/base/NonCopyable.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

class EndpointCall;

namespace zor::log {
class Category;
}

namespace conference {

class ConferenceService;
class IConferenceEndpoint;

class Conference : public zor::base::NonCopyable,
                   public recording::ConferenceView,
                   public std::enable_shared_from_this<Conference> {
public:
    ~Conference() override = default;

    // Answers the invitation or the call from a conference focus.
    virtual std::shared_ptr<EndpointCall> Accept() = 0;
    virtual bool Reject() = 0;

    virtual KDConferenceConnectionState GetConnectionState() = 0;
    // The call of the state context, or empty.
    virtual std::shared_ptr<EndpointCall> GetCall() = 0;

    virtual void Terminate(KDConferenceError error) = 0;
    virtual void Release() = 0;
    // Takes a finished conference out of the endpoint's collection, also one
    // that has released itself already.
    virtual bool Remove();

    // Run when the conference collection lists it: gives it its
    // participant collection.
    virtual void OnAddToCollection(const std::shared_ptr<Conference>& self) = 0;

    const ConferenceError& GetError() const { return m_error; }
    const std::string& GetID() const { return m_id; }
    const std::string& GetConversationID() const { return m_conversationId; }
    // The text of the conference URI.
    const std::string& GetURI() const { return m_uriText; }
    // Empty once the service is gone.
    std::shared_ptr<ConferenceService> GetService() const { return m_service.lock(); }
    // Whether `service` is this conference's, also while it is being destroyed.
    bool BelongsTo(const std::weak_ptr<ConferenceService>& service) const {
        return !m_service.owner_before(service) && !service.owner_before(m_service);
    }

protected:
    // The service is held weakly.
    Conference(IConferenceEndpoint* endpoint, const std::shared_ptr<ConferenceService>& service,
               const SipAddress& localAddress, const std::string& id,
               const std::string& conversationId);

    void Remove_Validate();

    void SetConferenceURI(const SipURL& uri) {
        m_uri = uri;
        m_uriText = uri.ToString();
    }

    zor::log::Category& m_log;
    IConferenceEndpoint* m_endpoint;
    std::weak_ptr<ConferenceService> m_service;
    std::string m_id;
    std::string m_conversationId;
    SipURL m_uri;
    std::string m_uriText;
    SipAddress m_localAddress;
    ConferenceError m_error;
};

}  // namespace conference
