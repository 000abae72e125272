/*
 * Scripted doubles and event recorders, with no real call or signalling work behind them. A test
 * sets public fields on the fakes first, hands them to the collections, then reads back counters
 * and vectors to see what was asked. The service fake hands out one factory, and that factory
 * returns whatever the test's function builds, so a conference travels from the test through the
 * service to the collection. The recorders turn each callback into a line of text, kept in arrival
 * order until taken.
 */
#pragma once

// Stand-ins for what the collections call of conferences, services and
// conference factories, and recorders of the collections' events.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conference/Conference.h"
#include "conference/ConferenceFactory.h"
#include "conference/ConferenceService.h"
#include "conference/ConferenceServicesEventHandler.h"
#include "conference/ConferencesEventHandler.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "endpoint/EndpointCall.h"

namespace conference::test {

// A conference in a state the test sets, with the call the test gives it;
// it counts what the collections ask of it.
class FakeConference : public Conference {
public:
    // The conversation ID is derived from the ID, so "7" gives "conversation-7". With an empty
    // `uri` the conference URI is never set, which leaves it as the base class made it.
    FakeConference(IConferenceEndpoint* endpoint, const std::shared_ptr<ConferenceService>& service,
                   const std::string& id, const std::string& uri = "")
        : Conference(endpoint, service, SipAddress(), id, "conversation-" + id) {
        if (!uri.empty()) {
            SipURL url;
            url.FromString(uri);
            SetConferenceURI(url);
        }
    }

    // Changes only when the test assigns it: Accept, Reject and Terminate record the request but
    // do not move the state on.
    KDConferenceConnectionState state = KDCCS_InitializationPending;
    // Null until the test sets it, and then both Accept and GetCall return null.
    std::shared_ptr<EndpointCall> call;
    int accepted = 0;
    int rejected = 0;
    int released = 0;
    int addedToCollection = 0;
    // One entry per Terminate call, in order, so a repeated termination shows up as a second
    // entry.
    std::vector<KDConferenceError> terminated;

    std::shared_ptr<EndpointCall> Accept() override {
        ++accepted;
        return call;
    }
    bool Reject() override {
        ++rejected;
        return true;
    }
    // This overload and the const one below read the same field, so the answer does not depend on
    // whether the caller holds a const conference.
    KDConferenceConnectionState GetConnectionState() override { return state; }
    std::shared_ptr<EndpointCall> GetCall() override { return call; }
    void Terminate(KDConferenceError error) override { terminated.push_back(error); }
    // Only counts; the object's lifetime stays with its shared pointers.
    void Release() override { ++released; }
    void OnAddToCollection(const std::shared_ptr<Conference>&) override { ++addedToCollection; }

    int GetConnectionState() const override { return state; }
    std::shared_ptr<recording::ParticipantView> GetSelfParticipant() const override {
        return nullptr;
    }
    // The recording agents' handlers on this conference.
    std::vector<recording::ConferenceViewEventHandler*> viewHandlers;
    void AddConferenceHandler(recording::ConferenceViewEventHandler* handler) override {
        // The pointers are not owned, and a handler added twice is listed twice.
        viewHandlers.push_back(handler);
    }
    void RemoveConferenceHandler(recording::ConferenceViewEventHandler* handler) override {
        // Erases every entry equal to `handler`, so one removal also undoes a double add.
        std::erase(viewHandlers, handler);
    }
};

// Makes what the test tells it to, or throws what it is told to.
class FakeConferenceFactory : public ConferenceFactory {
public:
    // Runs on each creation request. While it is empty the factory returns null, and an exception
    // it throws passes straight to the caller.
    std::function<std::shared_ptr<Conference>()> make;
    std::vector<std::pair<std::string, std::string>> joins;

    std::shared_ptr<Conference> NewInstance() override { return make ? make() : nullptr; }
    std::shared_ptr<Conference> NewInstance_OnJoin(const std::string& uri,
                                                   const std::string& conversationId) override {
        // Noted before `make` runs, so a join that throws or yields null is still recorded.
        // NewInstance leaves no such trace.
        joins.emplace_back(uri, conversationId);
        return make ? make() : nullptr;
    }
};

// A service of the given type whose only factory is a FakeConferenceFactory.
class FakeConferenceService : public ConferenceService {
public:
    FakeConferenceService(const std::string& uri, KDConferenceServiceType type,
                          IConferenceEndpoint* endpoint)
        : ConferenceService(uri, type, endpoint) {}

    // Created with the service and shared with its callers, so a test can set `make` after the
    // service is already in a collection.
    std::shared_ptr<FakeConferenceFactory> factory = std::make_shared<FakeConferenceFactory>();
    std::vector<KDConferenceError> terminations;

    std::shared_ptr<ConferenceFactory> GetConferenceFactory() const override { return factory; }
    std::shared_ptr<ConferenceInfoFactory> GetConferenceInfoFactory() const override {
        return nullptr;
    }
    std::shared_ptr<participant::OperationFactory> GetParticipantOperationFactory() const override {
        return nullptr;
    }
    std::shared_ptr<participants::OperationFactory> GetParticipantsOperationFactory()
        const override {
        return nullptr;
    }
    std::shared_ptr<participant::OperationManager> NewParticipantOperationManager() const override {
        return nullptr;
    }
    std::shared_ptr<participants::OperationManager> NewParticipantsOperationManager()
        const override {
        return nullptr;
    }
    std::shared_ptr<ConferenceControlOperationFactory> GetConferenceControlOperationFactory()
        const override {
        return nullptr;
    }
    std::shared_ptr<ConferenceControlOperationManager> NewConferenceControlOperationManager()
        const override {
        return nullptr;
    }

protected:
    // Records the reason and does nothing else.
    void OnServiceTerminate(KDConferenceError error) override { terminations.push_back(error); }
};

// Every report of the service collection, as "created <uri>" / "removed <uri>".
class ServicesRecorder : public ConferenceServicesEventHandler {
public:
    std::vector<std::string> events;
    void OnConferenceServiceCreated(const std::shared_ptr<ConferenceService>& service) override {
        events.push_back("created " + service->GetURI());
    }
    void OnConferenceServiceRemoved(const std::shared_ptr<ConferenceService>& service) override {
        events.push_back("removed " + service->GetURI());
    }
    // Returns the events so far and leaves the list empty, so the next Take shows only what came
    // in between.
    std::vector<std::string> Take() { return std::exchange(events, {}); }
};

// Every report of the conference collection, as "created <id>" / "removed <id>".
class ConferencesRecorder : public ConferencesEventHandler {
public:
    std::vector<std::string> events;
    void OnConferenceCreated(const std::shared_ptr<Conference>& conference) override {
        events.push_back("created " + conference->GetID());
    }
    void OnConferenceRemoved(const std::shared_ptr<Conference>& conference) override {
        events.push_back("removed " + conference->GetID());
    }
    std::vector<std::string> Take() { return std::exchange(events, {}); }
};

// The endpoint-level conference reports, as "allowed <0|1> <reason>" and
// "incoming <call id> <conference id or ->".
class GlobalRecorder : public GlobalEndpointEventHandler {
public:
    using GlobalEndpointEventHandler::OnIncomingCall;
    std::vector<std::string> events;
    // For example, true with a reason whose value is 0 gives "allowed 1 0".
    void OnNewConferenceAllowedState(bool allowed,
                                     KDNewConferenceAllowedReasonCode reason) override {
        events.push_back("allowed " + std::to_string(allowed ? 1 : 0) + " " +
                         std::to_string(static_cast<int>(reason)));
    }
    // The using-declaration above keeps the base's other overloads of this name visible, which
    // this override would otherwise hide. `call` must not be null, while a null conference is
    // written as "-".
    void OnIncomingCall(const std::shared_ptr<EndpointCall>& call,
                        const std::shared_ptr<Conference>& conference) override {
        events.push_back("incoming " + call->GetCallId() + " " +
                         (conference != nullptr ? conference->GetID() : std::string("-")));
    }
    std::vector<std::string> Take() { return std::exchange(events, {}); }
};

}  // namespace conference::test
