#pragma once

// The endpoint's conferences, whatever their flavour: created on a service,
// joined by URI, or added by the flavour services for incoming invitations
// and calls; found by index, ID, URI and call; removed when finished. It
// announces additions and removals to its handlers, the recording agents'
// among them.
//
// Made by the desktop endpoint after its service collection, used on the
// engine's default dispatcher.

#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceError.h"
#include "conference/ConferencesEventHandler.h"
#include "recording/ConferencesView.h"
#include "zor/base/EventSource.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceGuard.h"

namespace zor::log {
class Category;
}

namespace conference {

class Conference;
class ConferenceService;
class IConferenceEndpoint;

class Conferences
    : public zor::base::NonCopyable,
      public events::GenericEventsSource::EventsHandlerAdapter<ConferencesEventHandler*>,
      public recording::ConferencesView,
      public std::enable_shared_from_this<Conferences> {
public:
    using ConferenceEvents =
        events::GenericEventsSource::EventsHandlerAdapter<ConferencesEventHandler*>;
    using ConferencePtr = std::shared_ptr<Conference>;

    explicit Conferences(IConferenceEndpoint* endpoint);
    ~Conferences() override;

    // Lets every handler go and drops the conferences, untouched.
    void Terminate();

    virtual ConferencePtr CreateNewConference(const std::shared_ptr<ConferenceService>& service);
    virtual ConferencePtr CreateNewConference(const std::string& serviceUri);
    virtual ConferencePtr Join(const std::string& uri, const std::string& conversationId);
    virtual bool RemoveFinishedConferences();
    virtual bool RemoveConference(const std::string& id);
    virtual ConferencePtr GetConferenceByURI(const std::string& uri) const;
    virtual ConferencePtr GetConferenceByCallID(const std::string& callId) const;
    // Lists the conference and announces it; one already listed stays as it is.
    virtual ConferencePtr AddConference(const ConferencePtr& conference, bool flag);

    void GetItem(unsigned index, ConferencePtr& out) const;
    void GetItem(const std::string& id, ConferencePtr& out) const;
    unsigned GetCount() const;
    // Whether a conference other than `except` keeps the endpoint busy.
    bool HasActiveConf(const Conference* except) const;
    unsigned CountAcceptPendingConferences() const;

    // A copy of the list, oldest first.
    std::vector<ConferencePtr> Snapshot() const { return m_conferences; }
    const ConferenceError& GetError() const { return m_error; }

    // ---- recording::ConferencesView
    std::vector<std::shared_ptr<recording::ConferenceView>> GetList() const override;
    void AddConferencesHandler(recording::ConferencesViewEventHandler* handler) override;
    void RemoveConferencesHandler(recording::ConferencesViewEventHandler* handler) override;

private:
    void FireConferenceCreatedEvent(const ConferencePtr& conference);
    void FireConferenceRemovedEvent(const ConferencePtr& conference);
    void CreateNewConference_ValidateParameters(
        const std::shared_ptr<ConferenceService>& service) const;
    void CreateNewConference_ValidateParameters(const std::string& uri) const;
    void Join_ValidateParameters(const std::string& uri) const;
    void GetItem_ValidateParameters(unsigned index) const;
    void GetItem_ValidateParameters(const std::string& id) const;
    void GetConferenceByURI_ValidateParameters(const std::string& uri) const;
    void ConferenceURI_Validate(const std::string& uri) const;
    // The made conference, logged and listed; a factory's exception comes
    // back as a plain ConferenceException.
    template <class Make>
    ConferencePtr Made(const std::shared_ptr<ConferenceService>& service, Make make);

    events::GenericEventsSource m_events;
    zor::log::Category& m_log;
    IConferenceEndpoint* m_endpoint;
    std::vector<ConferencePtr> m_conferences;
    mutable ConferenceError m_error;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace conference
