#pragma once

// Presentation calls against SIPp with the libre BFCP peer, inside a
// network namespace of the test's own (veth pair, SIP on 127.0.0.1): the
// endpoint call with its own INVITE handling, a presentation manager on
// every call, and the SIPp trace read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "IsolatedNetwork.h"
#include "PointCallPeerFixture.h"
#include "SipCorePeer.h"
#include "SippCallFixture.h"
#include "SippPeer.h"
#include "SippPresentationScenario.h"
#include "endpoint/PresentationManager.h"
#include "zor/sip/SipCore.h"

namespace endpoint::test {

class PresentationPeerCall : public MediaCall {
public:
    using MediaCall::MediaCall;
    void onSipTransportSelected(zor::sip::SipInviteClient* client,
                                const zor::sip::Hop& hop) override {
        EndpointCall::onSipTransportSelected(client, hop);
    }
    void onError(Error error) override { EndpointCall::onError(error); }
    void onUpdatedContext() override { EndpointCall::onUpdatedContext(); }
};

// Calls that accept presentation, each with its presentation manager.
class PresentationPeerEndpoint : public MediaEndpoint {
public:
    using MediaEndpoint::MediaEndpoint;
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return Prepared(std::make_shared<PresentationPeerCall>(*this, id, subType));
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType subType) override {
        return Prepared(std::make_shared<PresentationPeerCall>(*this, service, subType));
    }

    // Calls made from now on present by SIP dual video with token peers.
    bool tollanDualVideo = false;

private:
    std::shared_ptr<EndpointCall> Prepared(std::shared_ptr<EndpointCall> call) {
        call->SetAcceptPresentation(true);
        call->SetTollanDualVideo(tollanDualVideo);
        call->SetPresentationManager(std::make_shared<endpoint::PresentationManager>(call.get()));
        return call;
    }
};

// Notes each presentation event as "in|out <state> <reason>". Events arrive
// on the engine's thread; the test takes them on its own.
class PresentationEvents : public EndpointCallEventHandlerDefaultImpl {
public:
    void OnIncomingPresentationState(const std::shared_ptr<EndpointCall>&,
                                     KDPresentationState state,
                                     KDPresentationReasonCode reason) override {
        Note("in " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnOutgoingPresentationState(const std::shared_ptr<EndpointCall>&,
                                     KDPresentationState state,
                                     KDPresentationReasonCode reason) override {
        Note("out " + std::to_string(state) + " " + std::to_string(reason));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    void Note(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class PresentationRealPeerFixture : public SippCallFixture<PresentationPeerEndpoint> {
protected:
    PresentationRealPeerFixture() : SippCallFixture(m_presentations) {}

    // With BFCP on and the INVITE service for SIPp's calls.
    void Begin() {
        SippCallFixture::Begin([&] {
            m_parts->networking->bfcp = true;
            AnswerCalls();
        });
    }

    // SIPp calling us with `body` (a scenario that starts with its INVITE);
    // once the call is there we answer it and make its media active.
    std::unique_ptr<zor::sip::test::SippPeer> CalledBy(const std::string& name,
                                                       const std::string& body) {
        const std::uint16_t port = zor::sip::test::FreeSipPort();
        EXPECT_NE(port, 0);
        m_trace = m_dir.Path() + "/" + name + ".log";
        const std::string file = m_dir.Path() + "/" + name + ".xml";
        zor::test::WriteWholeFile(file, zor::sip::test::SippScenario(body, name));
        OnLoop([&] {
            m_service->last.reset();
            m_handler->SetState(HardwareHandler::State::HardwareInitializing);
        });
        auto peer = zor::sip::test::StartSippFile(file, port, m_trace, 60, 1, Me());
        if (!peer->Started()) {
            return peer;
        }
        if (!WaitFor([&] { return m_service->last != nullptr; }, std::chrono::seconds(20))) {
            ADD_FAILURE() << "no call from SIPp: " << Log();
            return peer;
        }
        OnLoop([&] {
            m_call = m_service->last;
            m_call->AddHandler(&m_presentations);
            EXPECT_TRUE(m_call->Answer());
            m_handler->SetState(HardwareHandler::State::MediaActive);
        });
        return peer;
    }

    std::unique_ptr<zor::sip::test::SippPeer> Calling(const std::string& name,
                                                      const std::string& body) {
        return CallPeer(name, body, 60);
    }

    // The bodies of the messages SIPp received whose start line begins with
    // `start`, each once (retransmissions left out).
    std::vector<std::string> ReceivedBodies(const std::string& start) const {
        std::vector<std::string> bodies;
        std::vector<std::string> seen;
        for (const auto& entry : Trace()) {
            if (!entry.received || entry.startLine.rfind(start, 0) != 0) {
                continue;
            }
            const auto at = entry.text.find("\nCSeq:");
            const std::string cseq =
                at == std::string::npos ? ""
                                        : entry.text.substr(at, entry.text.find('\n', at + 1) - at);
            if (std::find(seen.begin(), seen.end(), cseq) != seen.end()) {
                continue;
            }
            seen.push_back(cseq);
            bodies.push_back(BodyOf(entry.text));
        }
        return bodies;
    }

    // Waits until the presentation events so far end with `last`; then all
    // of them.
    std::vector<std::string> EventsUntil(const std::string& last) {
        std::vector<std::string> events;
        WaitFor(
            [&] {
                auto more = m_presentations.Take();
                events.insert(events.end(), more.begin(), more.end());
                return !events.empty() && events.back() == last;
            },
            std::chrono::seconds(20));
        return events;
    }

    PresentationEvents m_presentations;
};

}  // namespace endpoint::test
