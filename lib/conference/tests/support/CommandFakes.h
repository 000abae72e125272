#pragma once

// A CSTA conference's state context and session as the participant commands
// see them: the session numbers what it sends by CSeq, can refuse, and
// delivers answers and failures to its handlers as the endpoint's does.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/Participant.h"
#include "conference/csta/SessionHelper.h"
#include "conference/csta/User.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"

namespace conference::test {

class FakeCommandSession : public csta::CommandSession {
public:
    struct Sent {
        std::string xml;
        long cseq;
    };

    // Numbers each request at once, or when told to while `holdCSeq`.
    bool SendRequest(const std::string& xml, RequestSent told) override {
        if (refuse) {
            return false;
        }
        sent.push_back({xml, ++lastCSeq});
        if (holdCSeq) {
            untold.push_back({lastCSeq, std::move(told)});
        } else {
            told(lastCSeq);
        }
        return true;
    }
    void TellCSeqs() {
        auto pending = std::move(untold);
        untold.clear();
        for (auto& [cseq, told] : pending) {
            told(cseq);
        }
    }
    int GetNextIncomingResponseSIPResultCode() const override { return heldResponseStatus; }
    int GetFailedRequestSIPResultCode() const override { return failedRequestStatus; }
    void AddHandler(EndpointCSTASessionEventHandler* handler) override {
        if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) {
            handlers.push_back(handler);
        }
    }
    void RemoveHandler(EndpointCSTASessionEventHandler* handler) override {
        handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
    }

    // The answer is held (its status readable) while the handlers hear of it.
    void Answer(const Sent& request, const std::string& response, int status = 200) {
        heldResponseStatus = status;
        for (auto* handler : Snapshot()) {
            handler->OnIncomingResponse(nullptr, request.cseq, request.xml, response);
        }
        heldResponseStatus = 0;
    }
    void Fail(const Sent& request, int status) {
        failedRequestStatus = status;
        for (auto* handler : Snapshot()) {
            handler->OnIncomingResponseFailure(nullptr, request.cseq, request.xml, status);
        }
    }

    bool refuse = false;
    bool holdCSeq = false;
    std::vector<std::pair<long, RequestSent>> untold;
    long lastCSeq = 100;
    int heldResponseStatus = 0;
    int failedRequestStatus = 0;
    std::vector<Sent> sent;
    std::vector<EndpointCSTASessionEventHandler*> handlers;

private:
    std::vector<EndpointCSTASessionEventHandler*> Snapshot() const {
        std::vector<EndpointCSTASessionEventHandler*> copy = handlers;
        copy.erase(std::remove_if(copy.begin(), copy.end(),
                                  [this](auto* h) {
                                      return std::find(handlers.begin(), handlers.end(), h) ==
                                             handlers.end();
                                  }),
                   copy.end());
        return copy;
    }
};

class FakeCommandContext : public fsm::StateContextBase, public csta::CommandContext {
public:
    FakeCommandContext() : StateContextBase(nullptr) {}
    std::shared_ptr<csta::CommandSession> GetCommandSession() const override { return session; }
    std::string GetFocusURI() const override { return focusUri; }
    internal::events::ConferenceStateEventHandler* GetConferenceStateHandler() const override {
        return conference;
    }

    std::shared_ptr<FakeCommandSession> session = std::make_shared<FakeCommandSession>();
    std::string focusUri = "sip:conf-1@engine.example.com";
    internal::events::ConferenceStateEventHandler* conference = nullptr;
};

// The CSTA context with a focus URI of the test's and no conference.
class CstaCommandsContext : public fsm::csta::ConferenceStateContext {
public:
    using ConferenceStateContext::ConferenceStateContext;
    std::string GetFocusURI() const override { return focus; }
    internal::events::ConferenceStateEventHandler* GetConferenceStateHandler() const override {
        return nullptr;
    }
    std::string focus;
};

// A participant of a CSTA conference, named by its connection's call ID.
class CstaParticipant : public Participant {
public:
    CstaParticipant(const std::string& uri, const std::string& callId)
        : Participant(std::shared_ptr<Conference>(), uri, "", false, false, false) {
        SetIdentity(std::make_shared<csta::UserIdentity>(uri, callId));
    }
};

}  // namespace conference::test
