/*
 * Lets a test drive a real IceManager by hand and read back what it did. IceFixture builds the
 * manager on a firewall traversal over a fake endpoint and keeps each added stream beside a fake
 * channel at the same position in a second vector. Calls go in through Run(); the manager finds
 * its media path through the Lookup() callback, FakeGraph stores what it is handed, and the
 * manager's signals append to the fixture's vectors. A stream's hosts must be filled in before
 * Gather(), and its remote users before probing starts.
 */
#pragma once

// Streams, media paths and an endpoint for the ICE manager's tests: the media
// path records what the handlers ask of it; gathering completes when the test
// says so; the endpoint records its ICE states.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "DispatcherFixture.h"
#include "endpoint/IceManager.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/IceRtpGraph.h"
#include "zor/net/RTPacketIO.h"
#include "zor/sip/IEndpointInfo.h"

namespace endpoint::test {

using zor::fwt::IceCandidate;
using zor::fwt::IceCandidatePair;
using zor::fwt::IceInetAddress;
using zor::medialib::MediaStreamType;
using zor::net::inet_address;

// Without a base the candidate is its own base, as a host candidate is; server-reflexive and
// relayed ones can name the local socket they came from. Addresses are "ip:port" text, with IPv6
// in brackets. The transport argument sets transportType only; carrierTransport stays UDP.
inline IceCandidate Candidate(zor::fwt::IceCandidateType type, zor::fwt::IceComponentType component,
                              const char* address, const char* base = nullptr,
                              zor::net::InetTransportType transport = zor::net::ITT_UDP) {
    IceCandidate c;
    c.component = component;
    c.transportType = transport;
    c.type = type;
    c.address = IceInetAddress(inet_address::from_string(address), false);
    c.baseAddress = base ? IceInetAddress(inet_address::from_string(base), false) : c.address;
    c.carrierTransport = zor::net::ITT_UDP;
    return c;
}

inline IceCandidate Host(zor::fwt::IceComponentType component, const char* address) {
    return Candidate(zor::fwt::ICE_HOST_CANDIDATE, component, address);
}

// A socket that is only there.
class BareIO : public zor::net::RTPacketIO {
public:
    BareIO() : RTPacketIO("bare", nullptr) {}
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_UDP; }
    inet_address getLocalIPv4Address() const override { return inet_address::v4_none; }
    inet_address getRemoteIPv4Address() const override { return inet_address::v4_none; }
    inet_address getLocalIPv6Address() const override { return inet_address::v6_none; }
    inet_address getRemoteIPv6Address() const override { return inet_address::v6_none; }
};

// A stream whose ICE state, credentials and candidates a test can write directly, so a case can
// start from a chosen point instead of playing out the steps that lead there.
class FakeStream : public Stream {
public:
    // With an RTP and an RTCP socket.
    explicit FakeStream(MediaStreamType kind, int mediaType = 1, int index = 0)
        : Stream(kind, index, NULL_CODEC_SETTINGS,
                 std::make_shared<StreamTransportChannels>(zor::net::ITT_UDP, nullptr,
                                                           std::make_shared<BareIO>(),
                                                           std::make_shared<BareIO>()),
                 KDMM_ALL, "RTP/AVP"),
          m_mediaType(mediaType) {}
    int GetMediaType() const override { return m_mediaType; }
    void make_payload_list() override {}
    // Hands over whatever is in hosts at the moment of the query, so a change made after Gather()
    // has no effect until the next query.
    void QueryIceHostCandidates(zor::fwt::IceCandidateQueryHandler& handler) override {
        for (const IceCandidate& c : hosts) {
            handler.AddCandidate(c);
        }
    }

    // Dereferences without a check: the stream must have its ICE part, which every helper below
    // relies on.
    IceStream& Ice() { return *GetIceStream(); }
    void SetState(zor::fwt::KDIceState state) { Ice().state = state; }
    zor::fwt::KDIceState State() { return static_cast<zor::fwt::KDIceState>(Ice().state); }
    // A remote user with these candidates.
    void AddRemoteUser(const std::string& user, const std::string& password,
                       const std::vector<IceCandidate>& candidates) {
        // Entries are keyed by user and password together. A second call with the same two appends
        // to the entry's candidates, while a new password for the same user makes a separate
        // entry.
        IceStream::RemoteCredentials& entry = Ice().remoteCredentials[{user, password}];
        entry.userFragment = user;
        entry.password = password;
        for (const IceCandidate& c : candidates) {
            entry.candidates.push_back(std::make_shared<IceCandidate>(c));
        }
    }
    // Local credentials and candidates, as after gathering.
    void SetLocal(const std::vector<IceCandidate>& candidates) {
        Ice().localUserFragment = "lufrag1";
        Ice().localPassword = "localpasswordlocalpassw";
        // Replaces what an earlier Gather() left, so a test can gather with plain hosts and then
        // put in candidates of types that the fake gathering would not yield.
        Ice().localCandidates.clear();
        for (const IceCandidate& c : candidates) {
            Ice().localCandidates.push_back(std::make_shared<IceCandidate>(c));
        }
    }

    std::vector<IceCandidate> hosts;

private:
    int m_mediaType;
};

// Records calls and answers none of them. Checks sent through it get no response, so probing can
// only run on, time out or be completed by the test itself.
class FakeGraph : public zor::fwt::IceRtpGraph {
public:
    // Reports audio whatever the kind of the stream it serves.
    MediaStreamType GetIceGraphKind() const override { return zor::medialib::MEDIA_STREAM_AUDIO; }
    void EnableIceLegacyMode(bool) override {}
    void EnableIceConnChecks(std::shared_ptr<zor::fwt::IceCandidateHandlers>) override {
        ++checksEnabled;
    }
    bool is_ice_user_exists(const std::string& userName) const override {
        return users.count(userName) != 0;
    }
    void updateICERemoteUsers(const std::unordered_set<std::string>& userNames) override {
        // Replaces the whole set, so users shows the latest update and not a history;
        // is_ice_user_exists() answers from the same set.
        users = userNames;
    }
    void start_ice_probe(std::unique_ptr<zor::fwt::IceConnectivityProbeHandler> probe) override {
        // Only the pair is kept. The probe handler is destroyed on return, and the size of probes
        // is the number of checks sent.
        probes.push_back(probe->pair);
    }
    void SubmitIceKeepAlive(std::shared_ptr<zor::fwt::IceKeepAlive> keepAlive) override {
        keepAlives.push_back(keepAlive->pair);
    }
    void StopIceProbes(const std::string& userName) override { stopped.push_back(userName); }
    void TerminateTURNAllocations() override { ++turnTerminated; }
    void ObtainStunTurnCandidates(
        std::unique_ptr<zor::fwt::IceCandidateQueryHandler> query) override {
        // Takes ownership and leaves the query open until Gather() completes it, which is how a
        // test decides when gathering ends.
        queries.push_back(std::move(query));
    }
    void SetTransportAddresses(const IceCandidatePair&) override {}
    void apply_ice_remote_candidates(
        const std::vector<std::shared_ptr<IceCandidate>>& candidates) override {
        // Keeps one count per call, so both the number of calls and the size of each can be
        // checked.
        appliedRemote.push_back(candidates.size());
    }
    void ResetRemoteAddress() override { ++remoteAddressResets; }

    std::unordered_set<std::string> users;
    std::vector<std::shared_ptr<IceCandidatePair>> probes;
    std::vector<IceCandidatePair> keepAlives;
    std::vector<std::string> stopped;
    std::vector<std::unique_ptr<zor::fwt::IceCandidateQueryHandler>> queries;
    std::vector<std::size_t> appliedRemote;
    int checksEnabled = 0;
    int turnTerminated = 0;
    int remoteAddressResets = 0;
};

// Owns its graph by value, so the raw pointer it gives out is good only as long as the channel
// lives.
class FakeChannel : public zor::fwt::IceMediaChannel {
public:
    zor::fwt::IceRtpGraph* GetIceRtpGraph() override { return &graph; }
    FakeGraph graph;
};

class FakeEndpointInfo : public zor::sip::IEndpointInfo {
public:
    int get_sip_ip_address_family() const override { return 1; }
};

// The endpoint as the firewall traversal sees it; records the ICE states
// raised to the application.
class FakeIceEndpoint : public zor::fwt::IceEndpoint, public zor::fwt::EndpointEventHandler {
public:
    // The endpoint listens to its own event source. The member is built before this body runs, and
    // the destructor unregisters before the member goes away.
    FakeIceEndpoint() { events.AddHandler(this); }
    ~FakeIceEndpoint() override { events.RemoveHandler(this); }
    const zor::sip::IEndpointInfo& GetEndpointInfo() const override { return info; }
    zor::fwt::EdgeRegistration* GetSIPRegistration() override { return nullptr; }
    zor::fwt::EndpointEventSource& GetEventSource() override { return events; }
    void SetProvisioningData(const zor::fwt::ProvisioningData&) override {}
    std::unique_ptr<zor::fwt::ProvisioningSubscribeClient> CreateProvisioningClient(
        const SipAddress&, const SipContact&, const SipURL*,
        const std::shared_ptr<SipAuthentication>&) override {
        return nullptr;
    }
    void OnIceStateChanged(zor::fwt::KDIceState state) override { states.push_back(state); }

    FakeEndpointInfo info;
    zor::fwt::EndpointEventSource events;
    std::vector<zor::fwt::KDIceState> states;
};

// A dispatcher on the test clock with a firewall traversal and a manager
// made on it; everything runs on the dispatcher through Run().
class IceFixture : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        firewall = std::make_shared<zor::fwt::IceFirewallTraversal>(
            endpoint, zor::base::SettingsIO::CreateDummySettingsIO("ice"));
        // The relays are built on the worker after construction; until then a
        // query sees none and gathers host candidates only.
        firewall->GetWorker().SyncCall([] {});
        MakeManager(true);
    }
    // The manager goes first, on the dispatcher, while the streams, channels and result vectors
    // that its callbacks refer to still exist. The firewall traversal is let go only after that.
    void TearDown() override {
        Run([&] {
            manager.reset();
            session.reset();
            streams.clear();
            channels.clear();
        });
        firewall.reset();
    }

    // Callers pass lambdas that capture locals by reference and read the results right afterwards,
    // so the call has to finish before this returns.
    template <class F>
    void Run(F&& f) {
        m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // Replaces the manager and connects its signals afresh. Nothing else is reset: a test that
    // loops over cases must itself renew the session and clear streams, channels and the result
    // vectors, or results of the previous case remain.
    void MakeManager(bool controlling) {
        Run([&] {
            manager.reset();
            manager = std::make_shared<IceManager>("call-id@test", firewall, controlling);
            manager->probing_completed.connect(
                [this](zor::fwt::ICEError e) { completed.push_back(e); });
            manager->candidate_queries_finished.connect([this] { ++queriesFinished; });
            manager->bandwidth_decision.connect(
                [this](const std::shared_ptr<Stream>& s, zor::fwt::MaxBandwidth b) {
                    decisions.push_back({s->GetKind(), b.receive, b.send});
                });
            manager->bandwidth_allocation_failed.connect(
                [this](const std::shared_ptr<Stream>& s) { allocationFailed.push_back(s); });
            manager->provisional_candidates_ready.connect(
                [this](const std::shared_ptr<Stream>& s) { provisional.push_back(s); });
        });
    }

    // The two vectors must grow together, because a position in one is used to find the partner in
    // the other. The index is left at 0, so streams are told apart by kind alone in Lookup().
    std::shared_ptr<FakeStream> AddStream(MediaStreamType kind, int mediaType = 1) {
        auto stream = std::make_shared<FakeStream>(kind, mediaType);
        session->AddStream(stream);
        streams.push_back(stream);
        channels.push_back(std::make_shared<FakeChannel>());
        return stream;
    }
    // Matches by identity, not by kind, and throws for a stream that was not added or has been
    // cleared. The reference survives later AddStream() calls, as the vector holds pointers to the
    // channels.
    FakeChannel& ChannelOf(const std::shared_ptr<FakeStream>& stream) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i] == stream) {
                return *channels[i];
            }
        }
        throw std::logic_error("no such stream");
    }
    // The callback reads the vectors each time it is called, and the first match wins: a second
    // audio stream with index 0 would get the first one's channel. An unknown kind or index gives
    // null.
    IceManager::MediaChannelLookup Lookup() {
        return
            [this](MediaStreamType kind, int index) -> std::shared_ptr<zor::fwt::IceMediaChannel> {
                for (std::size_t i = 0; i < streams.size(); ++i) {
                    if (streams[i]->GetKind() == kind && streams[i]->GetIndex() == index) {
                        return channels[i];
                    }
                }
                return nullptr;
            };
    }
    // Queries every stream; each gathering the media path was asked to
    // complete gets `more` (server-reflexive, relayed candidates) first.
    void Gather(const std::vector<IceCandidate>& more = {}) {
        // Asking and completing are two separate turns on the dispatcher, so all open queries are
        // in the graphs before the first is completed.
        Run([&] { manager->query_candidates(Lookup(), session); });
        Run([&] {
            for (const auto& channel : channels) {
                for (auto& query : channel->graph.queries) {
                    for (const IceCandidate& c : more) {
                        query->candidates.push_back(c);
                    }
                    query->result = zor::fwt::ICE_SUCCEEDED;
                    zor::fwt::IceCandidateHandlers::CompleteCandidateQuery(std::move(query));
                }
                // Completing moved the queries out and left null pointers behind; without this a
                // later Gather() would dereference them.
                channel->graph.queries.clear();
            }
        });
        Settle();
    }
    // Looks the handler up on the dispatcher. The result is null when the manager has no handler
    // for the stream.
    IceManager::IceEventHandlerPtr HandlerOf(const std::shared_ptr<Stream>& stream) {
        IceManager::IceEventHandlerPtr handler;
        Run([&] { handler = manager->FindEventHandlerByStream(stream); });
        return handler;
    }

    // Filled by position when the bandwidth signal fires, so receive must stay ahead of send here
    // and there.
    struct Decision {
        MediaStreamType kind;
        std::uint32_t receive;
        std::uint32_t send;
    };

    // Declared ahead of the firewall traversal that is built on it, so it is destroyed after it.
    FakeIceEndpoint endpoint;
    std::shared_ptr<zor::fwt::IceFirewallTraversal> firewall;
    std::shared_ptr<IceManager> manager;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::vector<std::shared_ptr<FakeStream>> streams;
    std::vector<std::shared_ptr<FakeChannel>> channels;
    // Collects one entry per probing_completed signal, so comparing the whole vector also shows
    // that the result was raised just once.
    std::vector<zor::fwt::ICEError> completed;
    std::vector<std::shared_ptr<Stream>> allocationFailed;
    std::vector<std::shared_ptr<Stream>> provisional;
    std::vector<Decision> decisions;
    int queriesFinished = 0;
};

}  // namespace endpoint::test
