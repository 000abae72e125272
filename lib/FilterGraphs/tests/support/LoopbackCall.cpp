/*
 * Joins two sides in one process over loopback sockets, so that real media graphs can talk to each
 * other in tests. Connect binds the sockets, optionally puts a lossy relay or TURN between them,
 * sets the addresses directly or through ICE, and then installs SRTP keys. DTLS streams stay
 * keyless in a list until CompleteDtls runs the handshakes, and late SDES keys wait until
 * DeliverReceiveKeys. Each side has its own network dispatcher, while ICE and DTLS handlers are
 * created, used and released on the separate call thread. Small builders for codec descriptions
 * close the code.
 */
#include "LoopbackCall.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "DtlsTestSupport.h"
#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/RtpGraphChannelView.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "LossyRelay.h"
#include "SdesKeys.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/endpoint/Stream.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/log/Category.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/WatchdogManager.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/medialib/transport/TurnFilter.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/TLSProfile.h"

namespace FilterGraphs::test {

using zor::medialib::Codec;
using zor::medialib::Error;
using zor::medialib::PayloadClass;

// The lock lets errors be reported from one thread while a test reads them from another.
void RecordingErrorListener::OnMediaLibError(const Error& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(error);
}

// Returns a copy taken under the lock, so the caller can walk it while further errors come in.
std::vector<Error> RecordingErrorListener::Errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

// Holds what one end of the call shares among its streams: the network thread, the bandwidth
// estimators, the watchdogs and the settings. The side's name also names the thread, as in a.net.
LoopbackCall::Side::Side(const std::string& sideName)
    : name(sideName),
      dispatcher(
          zor::net::IOChannelDispatcher::Create(sideName + ".net", zor::base::Thread::Normal)),
      estimators(std::make_shared<zor::medialib::bandwidth_estimator_holder>()),
      watchdogs(std::make_shared<zor::medialib::WatchdogManager>()),
      settings(zor::base::SettingsIO::CreateDummySettingsIO(sideName)) {}

// Members go in reverse order: the channels disconnect their graphs on the
// dispatcher, then the sockets go, the dispatcher last.
LoopbackCall::Side::~Side() = default;

// One stream's DTLS: the graph of each side, seen through a view whose
// owner lives as long as the handshake runs, and the handlers on the call's
// thread.
struct LoopbackCall::DtlsStream {
    // Not owned. The graphs must live until CompleteDtls has finished with the stream.
    RTPGraph* graph[2] = {};
    // Side, then RTP and RTCP: its own address (a relayed one for a relayed
    // side), and where it reaches the far side.
    zor::net::inet_address local[2][2];
    // Filled in after ICE has run, because ICE with TURN changes both the own and the far address.
    zor::net::inet_address remote[2][2];
    bool mux = true;
    // Set when CompleteDtls is through with the stream, whether or not it succeeded, so that a
    // later call takes up new streams only.
    bool done = false;
    // Lifetime tokens for the views: dropping one ends the view's hold on its graph.
    std::shared_ptr<int> owner[2];
    std::shared_ptr<RtpGraphChannelView> view[2];
    std::shared_ptr<endpoint::Stream> stream[2];
    std::shared_ptr<zor::sip::TLSProfile> credentials[2];
    std::shared_ptr<zor::dtls::test::RecordingHandlers> handlers[2];
};

LoopbackCall::LoopbackCall()
    : m_calls(zor::net::IOChannelDispatcher::Create("calls", zor::base::Thread::Normal)) {
    // The index matters beyond the name: side 0 is the controlling ICE agent and the DTLS client,
    // side 1 the controlled agent and the server.
    m_sides[0] = std::make_unique<Side>("a");
    m_sides[1] = std::make_unique<Side>("b");
}

LoopbackCall::~LoopbackCall() {
    // The handlers go on their own thread.
    m_calls->SyncCall([this] {
        // Streams that never went through CompleteDtls have empty handler pointers, for which the
        // reset does nothing.
        for (auto& dtls : m_dtls) {
            for (auto& handlers : dtls->handlers) {
                handlers.reset();
            }
        }
    });
    // By now the handlers are gone, so what is left of the streams can be released on the calling
    // thread.
    m_dtls.clear();
}

std::unique_ptr<UdpRtpGraph> LoopbackCall::MakeUdpGraph(int i, const std::string& kind,
                                                        zor::medialib::MediaStreamType type,
                                                        int index) {
    auto graph = std::make_unique<UdpRtpGraph>("udp." + kind, type, index);
    // All graphs made for one side share that side's estimator holder.
    graph->set_bandwidth_estimator_holder(side(i).estimators);
    return graph;
}

// Settings and error listener are passed as plain addresses inside the side, so the side has to
// outlive the channel's use of them.
void LoopbackCall::Adopt(int i, const std::shared_ptr<MediaChannel>& channel) {
    Side& s = side(i);
    s.channels.AddMediaChannel(channel);
    channel->SetWatchdogManager(s.watchdogs);
    channel->UseSettingsIO(&s.settings);
    channel->SetErrorListener(&s.errors);
}

// RTCP is enabled last, once both directions have been started. A failed start is recorded in the
// test result but does not stop the remaining steps.
void LoopbackCall::Start(int i, MediaChannel& channel, RTPGraph& graph) {
    EXPECT_EQ(channel.StartReceiving(), Error::Success) << side(i).name;
    EXPECT_EQ(channel.StartTransmitting(), Error::Success) << side(i).name;
    graph.EnableRtcp();
}

void LoopbackCall::Negotiate(RTPGraph& graph, const StreamOptions& options) {
    graph.rtcp_feedback_type(options.feedback);
    // The graph takes ownership of the map, so it gets its own copy and the options can be reused
    // for the other side.
    graph.set_rtp_header_extensions(std::make_unique<RTPGraph::HeaderExtensionMap>(options.extmap));
}

void LoopbackCall::Negotiate(MediaChannel& channel, const StreamOptions& options) {
    // The number is carried over unchanged into the SIP enumeration, so both types must give the
    // same meaning to the same values.
    channel.rtcp_feedback_type(
        static_cast<zor::sip::SdpMediaChannel::SdpFeedbackType>(options.feedback));
    channel.rtp_header_extensions(
        std::make_unique<MediaChannel::HeaderExtensionMap>(options.extmap));
}

// Returns false when a socket pair cannot be connected or when ICE does not complete; other
// failures are recorded as test expectations and the setup goes on. The order matters: sockets
// first, then addresses, then protection, since the DTLS streams copy the final addresses.
bool LoopbackCall::Connect(RTPGraph& a, RTPGraph& b, const StreamOptions& options,
                           const std::vector<Codec>& codecs) {
    RTPGraph* graphs[2] = {&a, &b};
    LoopbackRtpPair pairs[2];
    for (int i = 0; i < 2; ++i) {
        RTPGraph& graph = *graphs[i];
        Side& s = side(i);
        pairs[i] =
            BindLoopbackRtpPair(s.dispatcher, s.name + "." + graph.GetName(), options.rtcpMux);
        // The side keeps a reference to the sockets, because the local pairs end with this
        // function.
        s.sockets.push_back(pairs[i]);
        const Error connected = graph.ConnectChannels(pairs[i].rtp, pairs[i].rtcp, s.dispatcher);
        EXPECT_EQ(connected, Error::Success) << s.name << " " << graph.GetName();
        if (connected != Error::Success) {
            return false;
        }
        graph.nack_ptypes(codecs);
        // The CNAME: without it the controller sends no feedback compound
        // (NACK, PLI).
        graph.SetEndpointURL("sip:" + s.name + "@127.0.0.1");
    }
    // Side, then RTP and RTCP: its own address, and where it sends to the
    // far side (the far sockets, or the relay's end facing it).
    zor::net::inet_address seen[2][2];
    zor::net::inet_address dial[2][2];
    for (int i = 0; i < 2; ++i) {
        // Without a relay, side 0 sends to side 1's own sockets and the other way round; the relay
        // and ICE branches below overwrite these entries.
        seen[i][0] = pairs[i].RtpAddress();
        seen[i][1] = pairs[i].RtcpAddress();
        dial[i][0] = pairs[1 - i].RtpAddress();
        dial[i][1] = pairs[1 - i].RtcpAddress();
    }
    if (options.relay != nullptr) {
        EXPECT_FALSE(options.turnRelays) << "a lossy relay or TURN, not both";
        const auto rtp =
            options.relay->AddComponent(pairs[0].RtpAddress(), pairs[1].RtpAddress(), false);
        for (int i = 0; i < 2; ++i) {
            // With rtcp-mux, RTCP shares the RTP port, so both entries point to the same relay
            // end. Without it, the RTCP entry is replaced by that of a second relay component just
            // below.
            dial[i][0] = dial[i][1] = rtp.toward[i];
        }
        if (!options.rtcpMux) {
            const auto rtcp =
                options.relay->AddComponent(pairs[0].RtcpAddress(), pairs[1].RtcpAddress(), true);
            for (int i = 0; i < 2; ++i) {
                dial[i][1] = rtcp.toward[i];
            }
        }
    }
    // ICE sets the graphs' addresses itself from the pairs it completes. It may also replace
    // entries of both address tables with relayed ones, which the DTLS branch then picks up.
    if (options.ice) {
        if (!RunIce(graphs, pairs, options, seen, dial)) {
            return false;
        }
    } else {
        for (int i = 0; i < 2; ++i) {
            const LoopbackRtpPair& own = pairs[i];
            // On the graph's dispatcher: the RTCP transceiver's destination
            // is bound to the thread that sends the reports.
            side(i).dispatcher->SyncCall([&] {
                graphs[i]->SetTransportAddresses(own.RtpAddress(), own.RtcpAddress(), dial[i][0],
                                                 dial[i][1]);
            });
        }
    }
    if (options.protection == MediaProtection::Dtls) {
        // Pending until the handshake ends: nothing goes out, nothing in.
        const SrtpProfilePair pending = {MakeKeylessProfile(), nullptr};
        auto dtls = std::make_unique<DtlsStream>();
        dtls->mux = options.rtcpMux;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(graphs[i]->SetTransmitSRTPProfile(pending), Error::Success);
            EXPECT_EQ(graphs[i]->SetReceiveSRTPProfile(pending), Error::Success);
            dtls->graph[i] = graphs[i];
            for (int c = 0; c < 2; ++c) {
                dtls->local[i][c] = seen[i][c];
                dtls->remote[i][c] = dial[i][c];
            }
        }
        // The stream rests here with keyless profiles in both directions until CompleteDtls
        // supplies real ones.
        m_dtls.push_back(std::move(dtls));
    } else if (options.protection != MediaProtection::Plain) {
        // What side i sends with, side 1 - i receives with.
        const SrtpProfilePair keys[2] = {MakeSdesProfiles(m_keySeed, !options.rtcpMux),
                                         MakeSdesProfiles(m_keySeed + 2, !options.rtcpMux)};
        // With a starting seed s, this stream uses s and s + 2 and the next one s + 4 and s + 6,
        // so no two directions start from the same seed.
        m_keySeed += 4;
        // In this mode each side sends with its key at once but cannot yet read what arrives, as
        // happens when media overtakes the signalling.
        const bool later = options.protection == MediaProtection::SdesKeysLater;
        const SrtpProfilePair pending = {MakeKeylessProfile(), nullptr};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(graphs[i]->SetTransmitSRTPProfile(keys[i]), Error::Success);
            EXPECT_EQ(graphs[i]->SetReceiveSRTPProfile(later ? pending : keys[1 - i]),
                      Error::Success);
            if (later) {
                // The graph is stored as a plain pointer and must still exist when
                // DeliverReceiveKeys is called.
                m_heldKeys[i].emplace_back(graphs[i], keys[1 - i]);
            }
        }
    }
    return true;
}

int LoopbackCall::AverageRoundTripMs(int i, RTPGraph& graph) {
    // The controller is read on the side's dispatcher, the thread on which the graph's network
    // work runs.
    return side(i).dispatcher->SyncCall(
        [&graph] { return graph.rtcp_controller().average_roundtrip_ms(); });
}

// Polls both sides until each has an average above 0; until then there is no measurement. The
// values are read before the deadline is checked, so even a timeout of 0 gets one look.
bool LoopbackCall::WaitForRoundTrips(RTPGraph& a, RTPGraph& b, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (AverageRoundTripMs(0, a) <= 0 || AverageRoundTripMs(1, b) <= 0) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void LoopbackCall::DeliverReceiveKeys(int i) {
    for (const auto& [graph, keys] : m_heldKeys[i]) {
        EXPECT_EQ(graph->SetReceiveSRTPProfile(keys), Error::Success);
    }
    // Clearing the list makes a second call harmless: it finds nothing left to install.
    m_heldKeys[i].clear();
}

namespace {

// ICE handlers that keep what the media path reports, for a driver on
// another thread; made and used on the call's thread.
class LoopbackIceHandlers : public zor::fwt::IceCandidateHandlers {
public:
    using IceCandidateHandlers::IceCandidateHandlers;

    // One finished check. The pair is kept as the shared pointer that was reported, because
    // WaitForOutcome matches by pointer and not by content.
    struct Outcome {
        std::shared_ptr<zor::fwt::IceCandidatePair> pair;
        zor::fwt::ICEError result;
    };

    void OnCandidateQuerySucceeded(
        std::vector<zor::fwt::IceCandidate>&,
        std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse>) override {
        std::lock_guard lock(mutex);
        // Success and failure set the same flag, so a waiter learns only that the query ended;
        // RunIce then looks at the allocations to see what it gave.
        queried = true;
        cv.notify_all();
    }
    void OnCandidateQueryFailed(zor::fwt::ICEError) override {
        std::lock_guard lock(mutex);
        queried = true;
        cv.notify_all();
    }
    // Until the candidate query completed (either way), or `limit`.
    bool WaitForQuery(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [&] { return queried; });
    }
    void OnProbed(const zor::fwt::IceCandidatePair& probe) override {
        std::lock_guard lock(mutex);
        // Stores a copy, since the waiting thread reads the probes after this callback has
        // returned.
        probes.push_back(probe);
        cv.notify_all();
    }
    void OnProbeSucceded(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                         const zor::fwt::IceInetAddress&) override {
        std::lock_guard lock(mutex);
        outcomes.push_back({std::move(pair), zor::fwt::ICE_SUCCEEDED});
        cv.notify_all();
    }
    void OnProbeFailed(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                       zor::fwt::ICEError error) override {
        std::lock_guard lock(mutex);
        outcomes.push_back({std::move(pair), error});
        cv.notify_all();
    }
    // Marks the handlers as serving ordinary media.
    bool isApplicationSharing() const override { return false; }

    // The outcome of `pair`'s check, or ICE_NOT_COMPLETED after `limit`.
    zor::fwt::ICEError WaitForOutcome(const std::shared_ptr<zor::fwt::IceCandidatePair>& pair,
                                      std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // Remains the answer when the time runs out without a matching outcome.
        zor::fwt::ICEError result = zor::fwt::ICE_NOT_COMPLETED;
        cv.wait_for(lock, limit, [&] {
            for (const Outcome& o : outcomes) {
                // The caller must pass the very object it gave to ConnectivityProbe. As RunIce
                // makes a fresh copy for each check, an outcome from an earlier round cannot match
                // by mistake.
                if (o.pair == pair) {
                    result = o.result;
                    return true;
                }
            }
            return false;
        });
        return result;
    }
    // Until `count` checks with USE-CANDIDATE arrived, or `limit`.
    void WaitForNominated(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // Returns nothing, even on timeout: the caller counts the pairs it could apply and judges
        // by that. A repeated check counts again.
        cv.wait_for(lock, limit, [&] {
            std::size_t nominated = 0;
            for (const auto& probe : probes) {
                nominated += probe.nominated ? 1 : 0;
            }
            return nominated >= count;
        });
    }
    std::vector<zor::fwt::IceCandidatePair> Probes() {
        // The copy lets the caller go through the probes without holding the lock while more
        // arrive.
        std::lock_guard lock(mutex);
        return probes;
    }

private:
    // Guards the probes, the outcomes and the query flag, which callbacks write and the test
    // thread waits for.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<zor::fwt::IceCandidatePair> probes;
    std::vector<Outcome> outcomes;
    bool queried = false;
};

// Describes a socket address as a host candidate that is its own base. For component 1 the
// priority is 2113929216 + 16776960 + 255 = 2130706431, and component 2 gets one less, so RTP
// ranks just above RTCP.
zor::fwt::IceCandidate HostCandidate(const zor::net::inet_address& address,
                                     zor::fwt::IceComponentType component) {
    zor::fwt::IceCandidate c;
    c.component = component;
    c.transportType = zor::net::ITT_UDP;
    c.type = zor::fwt::ICE_HOST_CANDIDATE;
    c.address = zor::fwt::IceInetAddress(address, false);
    c.baseAddress = c.address;
    c.foundation = "1";
    // RFC 5245 4.1.2.1: host type preference 126, local 65535.
    c.priority = (126u << 24) | (65535u << 8) | (256u - component);
    c.carrierTransport = zor::net::ITT_UDP;
    return c;
}

// A view of `graph` as the ICE and DTLS handlers take a channel's: it holds
// while `owner` lives.
std::shared_ptr<RtpGraphChannelView> ViewOf(RTPGraph* graph, std::shared_ptr<int>& owner) {
    // Any earlier token in owner is replaced, and the number inside has no role. The view captures
    // a plain graph pointer, so the token must be dropped before the graph goes.
    owner = std::make_shared<int>(0);
    return std::make_shared<RtpGraphChannelView>(owner, [graph] { return graph; });
}

// The stream description of `graph`: its kind and index, rtcp-mux or not.
zor::dtls::test::StreamSetup SetupOf(const RTPGraph& graph, bool mux) {
    // Addresses and credentials are left for the caller to fill in, because ICE needs neither at
    // this point.
    zor::dtls::test::StreamSetup setup;
    setup.kind = graph.stream_type();
    setup.index = graph.stream_index();
    setup.mux = mux;
    return setup;
}

}  // namespace

// Runs connectivity checks from side 0, nominates, and applies the resulting pairs to both graphs.
// Returns true only when side 0 completed all components and side 1 applied at least as many
// pairs. With TURN it rewrites the address tables passed in, so that later steps see the relayed
// addresses.
bool LoopbackCall::RunIce(RTPGraph* (&graphs)[2], const LoopbackRtpPair (&pairs)[2],
                          const StreamOptions& options, zor::net::inet_address (&seen)[2][2],
                          zor::net::inet_address (&dial)[2][2]) {
    const bool rtcpMux = options.rtcpMux;
    using zor::fwt::IceCandidatePair;
    using zor::fwt::IceCheckList;
    // The graph name is part of the user fragment, which keeps the streams of one call apart.
    const std::string user[2] = {"aufrag" + graphs[0]->GetName(), "bufrag" + graphs[1]->GetName()};
    const std::string password[2] = {"apassword-of-side-a", "bpassword-of-side-b"};
    // With rtcp-mux there is a single component to check, because RTCP travels on the RTP path.
    std::vector<zor::fwt::IceComponentType> components = {zor::fwt::ICE_RTP};
    if (!rtcpMux) {
        components.push_back(zor::fwt::ICE_RTCP);
    }
    const auto address = [&](int i, zor::fwt::IceComponentType component) {
        return component == zor::fwt::ICE_RTCP ? pairs[i].RtcpAddress() : pairs[i].RtpAddress();
    };

    std::shared_ptr<int> owner[2];
    std::shared_ptr<RtpGraphChannelView> view[2];
    std::shared_ptr<LoopbackIceHandlers> handlers[2];
    std::unique_ptr<IceCheckList> lists[2];
    for (int i = 0; i < 2; ++i) {
        view[i] = ViewOf(graphs[i], owner[i]);
        auto stream = zor::dtls::test::MakeStream(SetupOf(*graphs[i], rtcpMux));
        m_calls->SyncCall([&] {
            handlers[i] = std::make_shared<LoopbackIceHandlers>(view[i], stream, i == 0, 7 - 4 * i);
            EXPECT_TRUE(handlers[i]->SetConnCheckCredentials(user[i], password[i]));
            // Each side is told the other's user name, which lets it recognise the checks that
            // come in.
            EXPECT_TRUE(handlers[i]->updateICERemoteUsers({user[1 - i]}));
        });
    }
    // Each side's candidate per component: hosts, or side 0's relayed one.
    std::map<int, zor::fwt::IceCandidate> candidates[2];
    for (int i = 0; i < 2; ++i) {
        for (const auto component : components) {
            candidates[i][component] = HostCandidate(address(i, component), component);
        }
    }
    if (options.turnRelays) {
        graphs[0]->ObtainStunTurnCandidates(
            std::make_unique<zor::fwt::IceCandidateQueryHandler>(handlers[0], options.turnRelays));
        // A timeout is recorded but does not end the run. The loop below then skips a component
        // without an allocation, which keeps its host candidate.
        EXPECT_TRUE(handlers[0]->WaitForQuery(std::chrono::seconds(20)))
            << graphs[0]->GetName() << ": no relayed candidates";
        for (const auto component : components) {
            auto& rx = component == zor::fwt::ICE_RTCP ? graphs[0]->turn_rtcp_rx()
                                                       : graphs[0]->turn_rtp_rx();
            const auto allocation = rx.udpAllocation();
            EXPECT_TRUE(allocation && allocation->IsOperative())
                << graphs[0]->GetName() << " component " << component << ": no allocation";
            if (!allocation) {
                continue;
            }
            zor::fwt::IceCandidate& relayed = candidates[0][component];
            // From here the host candidate is turned into a relayed one. Its priority becomes
            // 16776960 + 255 = 16777215 for component 1, far below the 2130706431 of a host
            // candidate.
            relayed.type = zor::fwt::ICE_RELAY_CANDIDATE;
            relayed.address = zor::fwt::IceInetAddress(allocation->relayedAddress(), false);
            // A relayed candidate is its own base: checks and media from it
            // go through the allocation.
            relayed.baseAddress = relayed.address;
            relayed.relatedAddress = address(0, component);
            relayed.foundation = "2";
            // RFC 5245 4.1.2.1: relayed type preference 0.
            relayed.priority = (65535u << 8) | (256u - component);
            const int c = component == zor::fwt::ICE_RTCP ? 1 : 0;
            // Side 0 now appears under its relayed address, and side 1 must send there. Side 0's
            // own target stays unchanged.
            seen[0][c] = relayed.address;
            dial[1][c] = relayed.address;
            // Equal addresses would mean that traffic was not going through a relay at all.
            EXPECT_NE(allocation->relayedAddress(), address(0, component));
        }
    }
    if (options.turnRelays) {
        // The far candidates, for the allocations' permissions.
        std::vector<std::shared_ptr<zor::fwt::IceCandidate>> remote;
        for (const auto& [component, candidate] : candidates[1]) {
            remote.push_back(std::make_shared<zor::fwt::IceCandidate>(candidate));
        }
        graphs[0]->apply_ice_remote_candidates(remote);
    }
    m_calls->SyncCall([&] {
        for (int i = 0; i < 2; ++i) {
            lists[i] = std::make_unique<IceCheckList>(i == 0, 0);
            for (const auto component : components) {
                // The far candidate at the address this side reaches it on.
                zor::fwt::IceCandidate far = candidates[1 - i][component];
                // Behind a lossy relay this is the relay's end and not the far socket; checking
                // the candidate's own address would bypass the relay.
                far.address = zor::fwt::IceInetAddress(
                    dial[i][component == zor::fwt::ICE_RTCP ? 1 : 0], false);
                // A check is sent with the receiver's credentials, hence the user and password of
                // side 1 - i.
                lists[i]->addIceCandidatePair(IceCandidatePair(
                    candidates[i][component], far, {user[1 - i], password[1 - i]}, i == 0));
            }
        }
    });

    // The controlling side checks what its list gives next (nominated pairs
    // come back as triggered checks) until every component completed.
    bool completed = false;
    // The bound is 4 rounds with rtcp-mux and 8 without. A plain run for one component takes
    // three: a first check, a round with nothing left to check that nominates, and the nominated
    // check. The rest leaves room for a failure, and the bound ends a run that never completes.
    for (int round = 0; round < 4 * static_cast<int>(components.size()) && !completed; ++round) {
        // The check runs on a copy: its probe reads the pair on the graph's
        // thread while the list changes the listed one here.
        std::shared_ptr<IceCandidatePair> probe;
        // Two objects come out of this call: the listed pair, which is touched only on the call
        // thread, and the copy, which is handed to the graph.
        const auto pair = m_calls->SyncCall([&] {
            auto next = lists[0]->getNextCandidatePair();
            if (next) {
                probe = std::make_shared<IceCandidatePair>(*next);
                handlers[0]->ConnectivityProbe(probe);
            }
            return next;
        });
        // With no pair left to check, the successful ones are nominated. This uses up a round
        // without waiting for an outcome.
        if (!pair) {
            completed = m_calls->SyncCall([&] {
                lists[0]->nominatePairs(graphs[0]->GetName(),
                                        zor::log::Category::GetInstance("test.ice"));
                return lists[0]->has_completed_pairs_for_all_components();
            });
            continue;
        }
        // Waits on the copy, as that is the object the outcome will name; the result is then
        // entered for the listed pair on the call thread.
        const auto result = handlers[0]->WaitForOutcome(probe, std::chrono::seconds(10));
        completed = m_calls->SyncCall([&] {
            if (result == zor::fwt::ICE_SUCCEEDED) {
                lists[0]->candidatePairSucceeded(pair);
            } else {
                lists[0]->candidatePairFailed(pair, result);
            }
            return lists[0]->has_completed_pairs_for_all_components();
        });
    }
    EXPECT_TRUE(completed) << graphs[0]->GetName() << ": no ICE pair completed";

    if (completed) {
        // Side 0 applies its completed pairs; side 1 what its own list makes
        // of the nominated checks it received.
        m_calls->SyncCall([&] {
            for (const auto& pair : lists[0]->get_best_completed_pairs()) {
                graphs[0]->SetTransportAddresses(*pair);
            }
        });
        int applied = 0;
        // The answer may overtake the report of the check it answers.
        handlers[1]->WaitForNominated(components.size(), std::chrono::seconds(5));
        // Checks without nomination are passed over, since they do not yet settle which path
        // carries the media.
        for (const IceCandidatePair& probe : handlers[1]->Probes()) {
            if (!probe.nominated) {
                continue;
            }
            m_calls->SyncCall([&] {
                // The probe is entered into the list before the lookup, so the pair found already
                // reflects the nomination.
                lists[1]->candidatePairProbed(probe);
                if (auto pair = lists[1]->findFromRemotePair(probe)) {
                    // A relayed side is reached only through its relay.
                    const int c = pair->local.component == zor::fwt::ICE_RTCP ? 1 : 0;
                    // The path back must lead to the address side 1 was told to dial: the relayed
                    // address with TURN, the relay's end with a lossy relay, the far socket
                    // otherwise.
                    EXPECT_EQ(static_cast<const zor::net::inet_address&>(pair->remote.address),
                              dial[1][c]);
                    graphs[1]->SetTransportAddresses(*pair);
                    ++applied;
                }
            });
        }
        // At least rather than exactly, because a nominated check that was repeated is applied and
        // counted again.
        EXPECT_GE(applied, static_cast<int>(components.size()))
            << graphs[1]->GetName() << ": nominated checks not in the check list";
        completed = applied >= static_cast<int>(components.size());
    }
    // The handlers and lists let go of the graphs here: the channels may go
    // before the call.
    for (int i = 0; i < 2; ++i) {
        // Runs after a failed attempt too, and before the handlers are released, so the graphs
        // stop probing while their handlers still exist.
        graphs[i]->StopIceProbes("");
    }

    m_calls->SyncCall([&] {
        // Released on the call thread because that is where they were made and used.
        for (int i = 0; i < 2; ++i) {
            handlers[i].reset();
            lists[i].reset();
        }
    });
    return completed;
}

// Runs the handshakes of all waiting streams at once and installs the resulting keys. Returns
// false on a timeout or when a needed component has no keys; with no stream waiting it returns
// true. A stream gets one attempt, since it counts as done afterwards either way.
bool LoopbackCall::CompleteDtls(std::chrono::milliseconds timeout) {
    using zor::dtls::DtlsComponentType;
    std::vector<DtlsStream*> streams;
    for (auto& dtls : m_dtls) {
        if (!dtls->done) {
            streams.push_back(dtls.get());
        }
    }
    // However it ends, the handlers stop and let go of the graphs here:
    // the channels may go before the call.
    struct Finish {
        LoopbackCall& call;
        std::vector<DtlsStream*>& streams;
        // Being a destructor, this also runs on the early returns below. Handshakes are ended
        // first, on the call thread, and only then are the tokens dropped, so a handler does not
        // lose its graph while still at work.
        ~Finish() {
            call.m_calls->SyncCall([&] {
                for (DtlsStream* dtls : streams) {
                    for (auto& handlers : dtls->handlers) {
                        // An end may not have its handlers yet if the setup stopped early.
                        if (handlers) {
                            handlers->TerminateHandshaking();
                        }
                    }
                }
            });
            for (DtlsStream* dtls : streams) {
                dtls->done = true;
                for (auto& owner : dtls->owner) {
                    owner.reset();
                }
            }
        }
    } finish{*this, streams};
    for (DtlsStream* dtls : streams) {
        for (int i = 0; i < 2; ++i) {
            // Both ends get credentials before either is set up, because each setup needs the
            // peer's view of the other's.
            dtls->credentials[i] = zor::dtls::test::MakeCredentials();
        }
        for (int i = 0; i < 2; ++i) {
            dtls->view[i] = ViewOf(dtls->graph[i], dtls->owner[i]);
            zor::dtls::test::StreamSetup setup = SetupOf(*dtls->graph[i], dtls->mux);
            setup.localRtp = dtls->local[i][0];
            setup.localRtcp = dtls->local[i][1];
            setup.remoteRtp = dtls->remote[i][0];
            setup.remoteRtcp = dtls->remote[i][1];
            setup.local = dtls->credentials[i];
            setup.peer = zor::dtls::test::PeerView(*dtls->credentials[1 - i]);
            dtls->stream[i] = zor::dtls::test::MakeStream(setup);
            // The stream is prepared before the handlers that will use it are built.
            zor::dtls::DtlsManager::PrepareStream(dtls->stream[i]);
            m_calls->SyncCall([&] {
                dtls->handlers[i] = std::make_shared<zor::dtls::test::RecordingHandlers>(
                    dtls->view[i], dtls->stream[i], i == 0);
                dtls->handlers[i]->SetPeerCredentials(setup.peer);
                EXPECT_TRUE(dtls->handlers[i]->SetOurCredentials(dtls->credentials[i]));
            });
        }
    }
    const auto components = [](const DtlsStream& dtls) {
        // RTP always needs keys; RTCP needs its own only when it has a separate path.
        std::vector<DtlsComponentType> all = {zor::dtls::DTLS_COMPONENT_RTP};
        if (!dtls.mux) {
            all.push_back(zor::dtls::DTLS_COMPONENT_RTCP);
        }
        return all;
    };
    const auto path = [](const DtlsStream& dtls, int i, DtlsComponentType component) {
        const bool rtcp = component == zor::dtls::DTLS_COMPONENT_RTCP;
        const int c = rtcp ? 1 : 0;
        // Runs from the side's own address, which is the relayed one behind TURN, to the address
        // where it reaches the far side.
        return std::make_shared<zor::dtls::DtlsPacketIOState>(
            component,
            zor::net::make_connection_desc(zor::net::ITT_UDP, dtls.local[i][c], dtls.remote[i][c]));
    };
    // One deadline covers both waits below, so a slow first stage leaves less time for the second.
    const auto end = std::chrono::steady_clock::now() + timeout;
    const auto eventually = [&](const std::function<bool()>& done) {
        // The condition is evaluated on the call thread, where the handlers change their lists,
        // and is tried at least once before the deadline counts.
        while (!m_calls->SyncCall(done)) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    // Side `i` shakes hands on every component of every stream.
    const auto handshake = [&](int i) {
        m_calls->SyncCall([&] {
            for (DtlsStream* dtls : streams) {
                for (auto component : components(*dtls)) {
                    dtls->handlers[i]->DoHandshaking(path(*dtls, i, component));
                }
            }
        });
    };
    // The client starts; the server answers once it heard each component.
    handshake(0);
    const bool heard = eventually([&] {
        for (DtlsStream* dtls : streams) {
            // One incoming probe per component is awaited: one per stream with rtcp-mux, two
            // without.
            if (dtls->handlers[1]->probes.size() < components(*dtls).size()) {
                return false;
            }
        }
        return true;
    });
    EXPECT_TRUE(heard) << "the server heard no client hello";
    if (!heard) {
        return false;
    }
    // The server starts only now, because it answers hellos that have already arrived.
    handshake(1);
    const bool ended = eventually([&] {
        for (DtlsStream* dtls : streams) {
            for (const auto& handlers : dtls->handlers) {
                // Failures count as ended as well, so a failed handshake is reported at once
                // instead of waiting for the timeout.
                if (handlers->successes.size() + handlers->failures.size() <
                    components(*dtls).size()) {
                    return false;
                }
            }
        }
        return true;
    });
    EXPECT_TRUE(ended) << "a handshake did not end";
    if (!ended) {
        return false;
    }

    using Success = zor::dtls::test::RecordingHandlers::Success;
    const auto profile = [](const Success& s, bool ours) {
        auto p = std::make_shared<zor::sip::SRTPProfile>();
        p->suite = s.profile;
        // What a side sends is protected with its own key, and what it receives with the peer's;
        // the flag picks between the two.
        p->key = std::make_shared<zor::sip::SRTPKey>(ours ? s.our : s.peer);
        return std::shared_ptr<const zor::sip::SRTPProfile>(p);
    };
    bool keyed = true;
    for (DtlsStream* dtls : streams) {
        for (int i = 0; i < 2; ++i) {
            std::vector<Success> successes;
            m_calls->SyncCall([&] {
                // A failure marks the test as failed, while the return value depends on whether
                // the needed keys exist.
                EXPECT_TRUE(dtls->handlers[i]->failures.empty()) << side(i).name;
                // Copied on the call thread, so the pointers taken into the list below stay valid
                // whatever the handlers do next.
                successes = dtls->handlers[i]->successes;
            });
            const Success* rtp = nullptr;
            const Success* rtcp = nullptr;
            for (const Success& s : successes) {
                if (s.state && s.state->component == zor::dtls::DTLS_COMPONENT_RTP) {
                    rtp = &s;
                } else if (s.state && s.state->component == zor::dtls::DTLS_COMPONENT_RTCP) {
                    rtcp = &s;
                }
            }
            // Missing RTCP keys matter only without rtcp-mux. The loop goes on to the other ends,
            // so one run reports all that lack keys.
            if (!rtp || (!dtls->mux && !rtcp)) {
                ADD_FAILURE() << side(i).name << " " << dtls->graph[i]->GetName()
                              << ": a component has no keys";
                keyed = false;
                continue;
            }
            RTPGraph& graph = *dtls->graph[i];
            // With rtcp-mux the RTCP entry is null, in the same form as the keyless pair that
            // Connect installed and that these profiles now replace.
            const SrtpProfilePair transmit = {profile(*rtp, true),
                                              rtcp ? profile(*rtcp, true) : nullptr};
            const SrtpProfilePair receive = {profile(*rtp, false),
                                             rtcp ? profile(*rtcp, false) : nullptr};
            EXPECT_EQ(graph.SetTransmitSRTPProfile(transmit), Error::Success);
            EXPECT_EQ(graph.SetReceiveSRTPProfile(receive), Error::Success);
        }
    }
    return keyed;
}

Codec G722Codec(std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = PayloadClass::G722;
    // The RTP clock of G.722 is 8000 by standard, although the codec samples at 16 kHz.
    codec.clock_rate = 8000;
    codec.bitrate = 64000;
    codec.payload_type = payloadType;
    return codec;
}

Codec OpusCodec(std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = PayloadClass::OPUS;
    // Opus uses a 48 kHz RTP clock whatever its actual audio bandwidth.
    codec.clock_rate = 48000;
    codec.bitrate = 32000;
    codec.payload_type = payloadType;
    return codec;
}

// No bitrate is set here, unlike for the audio codecs, so the field keeps its default.
Codec H224Codec(std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = PayloadClass::H224;
    codec.clock_rate = 4800;
    codec.payload_type = payloadType;
    return codec;
}

Codec H264Codec(std::uint8_t payloadType, std::uint32_t feedback) {
    Codec codec;
    codec.payload_class = PayloadClass::H264;
    codec.clock_rate = 90000;
    codec.bitrate = 1000000;
    codec.payload_type = payloadType;
    // The feedback bits travel in the codec's general flags field.
    codec.flags = feedback;
    // A new options object is made on each call, so a test can change the level or packetization
    // mode of one codec without touching another. Copies of the same codec still share it.
    auto option = std::make_shared<zor::medialib::H264Option>();
    option->parameters.set_level(zor::sip::SdpH264Parameters::LEVEL_3_1);
    option->parameters.set_packetization_mode(1);
    codec.options = option;
    return codec;
}

Codec UlpFecCodec(std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = PayloadClass::ULPFEC;
    // The same clock as the video it protects, so repair packets can carry the timestamps of the
    // media frame.
    codec.clock_rate = 90000;
    codec.payload_type = payloadType;
    return codec;
}

}  // namespace FilterGraphs::test
