// ICE in the endpoint call, with real sockets in a network namespace and the
// fake SIP core: the offer and the answer wait for gathering and carry the
// candidates; the checks of an answered offer start at once; failed checks
// end the call; a peer's re-INVITE waits for running checks; bandwidth
// decisions keep DTMF.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "IceManagerTestSupport.h"
#include "IsolatedNetwork.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "endpoint/IceManager.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/IAllowedHostAddresses.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Session.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/sip/TLSProfile.h"

namespace endpoint::test {
namespace {

using zor::sip::test::SdpPayload;

// A media call whose ICE media channels are fakes that record gathering and
// checks; gathering completes when the test says so.
class IceCall : public MediaCall {
public:
    using MediaCall::MediaCall;

    // Names EndpointCall explicitly, so any override of this step in MediaCall is passed over and
    // an accepted re-INVITE runs the endpoint's own handling.
    void onReinviteAccept() override { EndpointCall::onReinviteAccept(); }
    // Hands out one fake channel per media kind and index, created on first request and the same
    // object afterwards, so what the call records on it is what the test later reads. The returned
    // lookup captures `this` and must not outlive the call.
    IceMediaChannelLookup iceMediaChannels() const override {
        return [this](zor::medialib::MediaStreamType kind,
                      int index) -> std::shared_ptr<zor::fwt::IceMediaChannel> {
            // operator[] inserts a null pointer for a key not seen before, which is what the next
            // check detects. Binding by reference makes the assignment below fill the map entry
            // itself.
            auto& channel = channels[{kind, index}];
            if (channel == nullptr) {
                channel = std::make_shared<FakeChannel>();
            }
            return channel;
        };
    }
    // Completes every gathering asked for so far; the number completed.
    std::size_t CompleteGathering() {
        std::size_t done = 0;
        for (auto& [key, channel] : channels) {
            for (auto& query : channel->graph.queries) {
                // The result must be set before the query is completed, because the completion
                // takes ownership of the query.
                query->result = zor::fwt::ICE_SUCCEEDED;
                zor::fwt::IceCandidateHandlers::CompleteCandidateQuery(std::move(query));
                ++done;
            }
            // The entries left here were moved from. Clearing them lets a second call complete
            // only what was asked for since, and return 0 when nothing is pending.
            channel->graph.queries.clear();
        }
        return done;
    }
    // Adds up the checks recorded on all fake channels, RTP and RTCP alike as far as the channels
    // hold them. The tests only compare the sum with zero, so the exact number of checks is free
    // to change.
    std::size_t ProbesStarted() const {
        std::size_t probes = 0;
        for (const auto& [key, channel] : channels) {
            probes += channel->graph.probes.size();
        }
        return probes;
    }

    // Keyed by media kind and stream index. Mutable because iceMediaChannels() is const and yet
    // its lookup adds channels on demand.
    mutable std::map<std::pair<zor::medialib::MediaStreamType, int>, std::shared_ptr<FakeChannel>>
        channels;
};

// Makes ICE calls, with ICE enabled unless the test turns it off.
class IceEndpoint : public MediaEndpoint {
public:
    using MediaEndpoint::MediaEndpoint;
    // Both overloads must build an IceCall: the fixture's Ice() casts to that type without a
    // run-time check. The ICE setting is copied into the call here, so changing iceEnabled later
    // affects new calls only.
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        auto call = std::make_shared<IceCall>(*this, id, subType);
        call->SetIceInUse(iceEnabled);
        return call;
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType subType) override {
        auto call = std::make_shared<IceCall>(*this, service, subType);
        call->SetIceInUse(iceEnabled);
        return call;
    }
    // Counts the request instead of starting a handshake, so a test can see that the call got as
    // far as DTLS without a peer that speaks it.
    void OnReadyForDtlsHandshaking(EndpointCall* /*call*/) override { ++dtlsAsked; }

    bool iceEnabled = true;
    // Grows over the life of the endpoint and is not reset between calls, so tests compare
    // differences rather than the value itself.
    int dtlsAsked = 0;
};

// Bob's audio offer or answer with ICE credentials and host candidates.
std::string IceSdp() {
    // The candidates use the same address and ports as the c= and m= lines, so the default
    // destination is itself a candidate. The priorities follow the standard ICE formula for a host
    // candidate: 126 * 2^24 + 65535 * 2^8 + (256 - component), giving 2130706431 for RTP
    // (component 1) and 2130706430 for RTCP (component 2). There is no fingerprint, so a test that
    // wants DTLS has to set one on the stream.
    return "v=0\r\no=- 1 1 IN IP4 198.18.0.2\r\ns=-\r\nc=IN IP4 198.18.0.2\r\nt=0 0\r\n"
           "m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
           "a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n"
           "a=ice-ufrag:bobufrg\r\na=ice-pwd:bobpasswordbobpassword1\r\n"
           "a=candidate:1 1 UDP 2130706431 198.18.0.2 4000 typ host\r\n"
           "a=candidate:1 2 UDP 2130706430 198.18.0.2 4001 typ host\r\n";
}

// Returns the value of the first `a=name:value` line, or an empty string when there is none, which
// then fails the length checks on it.
std::string Attribute(const std::string& sdp, const std::string& name) {
    const std::size_t at = sdp.find("a=" + name + ":");
    if (at == std::string::npos) {
        return {};
    }
    // Skips "a=", the name and the colon: for "ice-ufrag" that is 9 + 3 = 12 characters.
    const std::size_t from = at + name.size() + 3;
    return sdp.substr(from, sdp.find("\r\n", from) - from);
}

// The namespace's own veth address as the only host address.
class VethHostAddresses : public IAllowedHostAddresses {
public:
    void query_allowed_host_addresses(std::vector<zor::net::inet_address>& addresses) override {
        addresses.push_back(zor::net::inet_address::from_string("198.18.0.1"));
    }
};

// Both addresses of the namespace's veth pair, the far end's first, as a
// host with two interfaces lists them.
class BothVethAddresses : public IAllowedHostAddresses {
public:
    void query_allowed_host_addresses(std::vector<zor::net::inet_address>& addresses) override {
        addresses.push_back(zor::net::inet_address::from_string("198.18.0.2"));
        addresses.push_back(zor::net::inet_address::from_string("198.18.0.1"));
    }
};

// The audio description's c= address of `sdp`.
std::string AudioConnection(const std::string& sdp) {
    const std::size_t audio = sdp.find("m=audio ");
    // Searching from the m= line on skips the session-level c= line, which comes before it. If
    // there is no audio section, `audio` is npos and this search finds nothing either.
    const std::size_t at = sdp.find("\r\nc=IN IP4 ", audio);
    if (audio == std::string::npos || at == std::string::npos) {
        return {};
    }
    // 11 is the length of the searched text: two for the line break and nine for "c=IN IP4 ".
    const std::size_t from = at + 11;
    return sdp.substr(from, sdp.find("\r\n", from) - from);
}

// Replaces the base fixture's endpoint with an IceEndpoint and leaves the media state to the test,
// so each test decides when media becomes active and when gathering ends.
class CallIceTest : public CallMediaTest {
protected:
    void SetUp() override {
        CallMediaTest::SetUp();
        // Set before the new endpoint is created, so that its calls gather on the namespace's
        // address and the candidate lines can be predicted.
        IAllowedHostAddresses::SetInstance(std::make_shared<VethHostAddresses>());
        OnLoop([&] {
            // The handler outlives the endpoint being replaced, so it is detached first and
            // attached again once the new endpoint has been created.
            ep->SetHardwareHandler(nullptr);
            ep.reset();
            ep = std::make_unique<IceEndpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), parts);
            ep->Create();
            SetRelays({"198.18.0.1"});
            ep->SetHardwareHandler(handler.get());
            // Leaves the handler short of active, so an offer or answer stays held until the test
            // calls MediaActive().
            handler->SetState(HardwareHandler::State::HardwareInitializing);
        });
    }
    void TearDown() override {
        CallMediaTest::TearDown();
        // The instance is global, so it would otherwise carry over into later tests. It goes only
        // after the base teardown, while which it can still be queried.
        IAllowedHostAddresses::SetInstance(nullptr);
    }
    void MediaActive() {
        OnLoop([&] { handler->SetState(HardwareHandler::State::MediaActive); });
    }
    // A call after an earlier one finds the released handler ready, which
    // would initialise and apply media itself; media is made active by hand
    // here, so the handler is becoming ready again.
    void HandlerBecomingReady() {
        OnLoop([&] { handler->SetState(HardwareHandler::State::HardwareInitializing); });
    }
    // An unchecked cast, valid because IceEndpoint creates nothing but IceCall objects. A null
    // call stays null, so callers can test the result.
    std::shared_ptr<IceCall> Ice(const std::shared_ptr<MediaCall>& call) {
        return std::static_pointer_cast<IceCall>(call);
    }
    // An incoming ICE call answered and acknowledged, its checks running.
    std::shared_ptr<IceCall> EstablishedIncoming(const std::string& id) {
        // The order of the steps is fixed: the handler must be becoming ready before the call
        // arrives, and the 200 leaves only once media is active and gathering has completed. Only
        // then is there something to acknowledge.
        HandlerBecomingReady();
        auto call = Ice(Incoming(id, IceSdp()));
        EXPECT_NE(call, nullptr);
        OnLoop([&] { EXPECT_TRUE(call->Answer()); });
        MediaActive();
        OnLoop([&] { call->CompleteGathering(); });
        // An empty task acts as a barrier: work the completion queued on the loop runs before it,
        // so the 200 has been sent when the next line looks for it.
        OnLoop([] {});
        EXPECT_NE(LastResponse(200), nullptr);
        // An ACK carries the sequence number of the INVITE it acknowledges, here 1. A later
        // request from Bob in this dialog needs a higher one.
        EXPECT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call.get(), "ACK", 1, "", "")));
        return call;
    }
};

TEST_F(CallIceTest, OfferAndAnswerWaitForGatheringAndCarryTheCandidates) {
    VELMORA_NET_ISOLATED(.veth = true);
    struct Case {
        const char* name;
        bool outgoing;
        bool controlling;
        // The checks start with our answer, not before the peer's.
        bool checksAtOnce;
    };
    // The offering side controls ICE, so the two cases also cover both roles. Checks need the
    // peer's candidates: an offer from Bob brings them along, while our own offer has to wait for
    // his answer.
    const std::vector<Case> cases = {
        {"we offer", true, true, false},
        {"we answer an offer with candidates", false, false, true},
    };
    // Created before the first call, so the password search below covers everything logged during
    // gathering and negotiation.
    zor::log::test::RootCapture log("callicecapture");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "ice-" + std::to_string(n++);
        HandlerBecomingReady();
        std::shared_ptr<IceCall> call;
        if (c.outgoing) {
            call = Ice(Outgoing(id));
            // An ASSERT inside a lambda leaves only the lambda, and the test body goes on after
            // it.
            OnLoop([&] { ASSERT_TRUE(call->Invite()); });
        } else {
            call = Ice(Incoming(id, IceSdp()));
            ASSERT_NE(call, nullptr);
            OnLoop([&] { ASSERT_TRUE(call->Answer()); });
        }
        // Taken before media becomes active and compared again after it, which shows that active
        // media alone does not release the message. It is a count because the fixture keeps
        // messages of earlier calls.
        const std::size_t before = c.outgoing ? Sent("INVITE") : Count(200);
        MediaActive();
        // Media is active, gathering runs: nothing has gone out yet.
        OnLoop([&] {
            ASSERT_NE(call->GetIceManager(), nullptr);
            EXPECT_EQ(call->GetIceManager()->IsControlling(), c.controlling);
            EXPECT_EQ(c.outgoing ? Sent("INVITE") : Count(200), before);
            EXPECT_GT(call->CompleteGathering(), 0u);
        });
        OnLoop([] {});
        // The two branches yield pointers to different message types, so both are converted to the
        // common base to give the conditional one type.
        const auto message = c.outgoing ? std::shared_ptr<SipMessage>(LastSent("INVITE"))
                                        : std::shared_ptr<SipMessage>(LastResponse(200));
        ASSERT_NE(message, nullptr);
        const std::string sdp = Body(message);
        // Gives the checks 200 ms in steps of 10 ms to start. In the offering case the same time
        // shows that none start without the peer's candidates.
        RunForMs(200, 10);
        OnLoop([&] {
            const auto audio = call->getMediaSession()->GetAudioStream();
            const std::string port = std::to_string(audio->localRTPv4Port());
            const std::string rtcpPort = std::to_string(audio->localRTCPv4Port());
            // The generated credentials have fixed lengths, both above the minimum ICE sets: 4
            // characters for the fragment and 22 for the password.
            EXPECT_EQ(Attribute(sdp, "ice-ufrag").size(), 7u);
            const std::string password = Attribute(sdp, "ice-pwd");
            EXPECT_EQ(password.size(), 23u);
            // The ICE password is a secret and must not appear in any log line, including those of
            // the case before.
            for (const std::string& line : log.Messages()) {
                EXPECT_EQ(line.find(password), std::string::npos) << line;
            }
            // Host candidates of the namespace's address with the worked
            // priorities 0x1E9FFFFF (RTP) and 0x1E9FFFFE (RTCP).
            EXPECT_NE(sdp.find(" 1 UDP 513802239 198.18.0.1 " + port + " typ host"),
                      std::string::npos)
                << sdp;
            EXPECT_NE(sdp.find(" 2 UDP 513802238 198.18.0.1 " + rtcpPort + " typ host"),
                      std::string::npos)
                << sdp;
            // The default candidate is the RTP host candidate.
            EXPECT_NE(sdp.find("m=audio " + port + " "), std::string::npos);
            // Compares two booleans, so the check works both ways: a missing start fails the
            // answering case and an early start fails the offering one.
            EXPECT_EQ(call->ProbesStarted() > 0, c.checksAtOnce);
        });
        if (c.outgoing) {
            // The answer's candidates start the checks, as the controlling side.
            ASSERT_TRUE(DeliverResponse(
                Reply(std::static_pointer_cast<SipRequest>(message), 200, "b1", IceSdp())));
            RunForMs(200, 10);
            OnLoop([&] {
                EXPECT_GT(call->ProbesStarted(), 0u);
                ASSERT_NE(call->GetIceManager(), nullptr);
                EXPECT_TRUE(call->GetIceManager()->IsControlling());
                EXPECT_TRUE(call->isICEProbingInProgress());
            });
        }
        OnLoop([&] { call->Hangup(); });
    }
    FinishTransactions();
}

// A peer without ICE sends to the c= address: that is the candidate on the
// address the networking chose, whichever interface is listed first.
TEST_F(CallIceTest, TheDefaultCandidateIsOnTheNetworkingsAddress) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
    int n = 0;
    for (const char* chosen : {"198.18.0.1", "198.18.0.2"}) {
        SCOPED_TRACE(chosen);
        OnLoop([&] {
            const auto networking = NetworkingImpl::Create(store, nullptr, nullptr);
            zor::net::NetworkInterfaceInfo info;
            info.name = "vel0";
            info.addresses.push_back(zor::net::inet_address::from_string(chosen));
            ASSERT_TRUE(networking->SetInterface(info));
            // The networking names the interfaces the test lists instead.
            IAllowedHostAddresses::SetInstance(std::make_shared<BothVethAddresses>());
        });
        HandlerBecomingReady();
        auto call = Ice(Outgoing("default-" + std::to_string(n++)));
        OnLoop([&] { ASSERT_TRUE(call->Invite()); });
        MediaActive();
        OnLoop([&] { EXPECT_GT(call->CompleteGathering(), 0u); });
        OnLoop([] {});
        const auto invite = LastSent("INVITE");
        ASSERT_NE(invite, nullptr);
        const std::string sdp = Body(invite);
        const unsigned rtcp =
            OnLoop([&] { return call->getMediaSession()->GetAudioStream()->localRTCPv4Port(); });
        EXPECT_EQ(AudioConnection(sdp), chosen) << sdp;
        // The c= and m= lines give a peer without ICE only the RTP destination, so a=rtcp has to
        // name the RTCP port on the same chosen address.
        EXPECT_NE(sdp.find("a=rtcp:" + std::to_string(rtcp) + " IN IP4 " + chosen),
                  std::string::npos)
            << sdp;
        // Both stay candidates for a peer with ICE.
        EXPECT_NE(sdp.find(" 198.18.0.1 "), std::string::npos) << sdp;
        EXPECT_NE(sdp.find(" 198.18.0.2 "), std::string::npos) << sdp;
        OnLoop([&] {
            call->Hangup();
            // Released within the loop after the hangup, so the next round creates its networking
            // afresh with the other address.
            NetworkingImpl::Release();
        });
    }
    FinishTransactions();
}

TEST_F(CallIceTest, FailedChecksEndTheCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    // Checks that time out on the clock (40 s, controlled) give 40011.
    auto timedOut = EstablishedIncoming("timeout");
    OnLoop([&] { EXPECT_EQ(timedOut->GetState(), zor::sip::ESTABLISHED); });
    // 82 steps of 500 ms, ending one second past the 40 s limit.
    RunForMs(41000, 500);
    OnLoop([&] {
        EXPECT_EQ(timedOut->GetError().GetCode(), EndpointCall::kIceProbingFailed);
        EXPECT_EQ(timedOut->GetState(), zor::sip::FINISHED);
    });
    // The call was already established, so ending it takes a BYE to the peer.
    EXPECT_NE(LastSent("BYE"), nullptr);

    // Checks that bandwidth management disabled give 40012.
    auto restricted = EstablishedIncoming("bwm");
    OnLoop([&] {
        // Reports the result directly instead of waiting for the clock. The call ends within this
        // call, which is why the same task can check the error and the state.
        restricted->OnIceProbingCompleted(zor::fwt::ICE_BWM_CANDIDATES_DISABLED);
        EXPECT_EQ(restricted->GetError().GetCode(), EndpointCall::kBandwidthManagementFailed);
        EXPECT_EQ(restricted->GetState(), zor::sip::FINISHED);
    });
    FinishTransactions();
}

TEST_F(CallIceTest, PeersReinviteWaitsUntilTheChecksSucceed) {
    VELMORA_NET_ISOLATED(.veth = true);
    auto call = EstablishedIncoming("reinvite");
    // The baseline already includes the 200 to the first INVITE, so only an answer to the
    // re-INVITE can raise it.
    const std::size_t okBefore = Count(200);
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        // The precondition of the test: with no checks running, the re-INVITE would have nothing
        // to wait for.
        EXPECT_TRUE(call->isICEProbingInProgress());
    });
    EXPECT_TRUE(DeliverRequest(
        PeerHop(),
        FromBobWith(call.get(), "INVITE", 2, "Content-Type: application/sdp\r\n", IceSdp())));
    OnLoop([] {});
    EXPECT_EQ(Count(200), okBefore);
    // The checks succeed: every stream completes and the manager reports it.
    OnLoop([&] {
        const auto manager = call->GetIceManager();
        ASSERT_NE(manager, nullptr);
        // The success reported below reaches the call through this function, so without it the
        // re-INVITE would stay unanswered for an unrelated reason.
        ASSERT_TRUE(manager->HasCompletionFunction());
        // All enabled streams are marked completed before the report, because the manager is told
        // of one handler's success only and the other streams must not look unfinished then.
        for (const auto& stream : call->getMediaSession()->GetStreams()) {
            if (!stream->IsDisabled()) {
                stream->GetIceStream()->state = zor::fwt::KDIS_Completed;
            }
        }
        manager->OnIceProbeSucceeded(manager->GetHandlers().front());
    });
    OnLoop([] {});
    // Exactly one more: the held re-INVITE is answered, and answered once.
    EXPECT_EQ(Count(200), okBefore + 1);
    OnLoop([&] { call->Hangup(); });
    FinishTransactions();
}

TEST_F(CallIceTest, BandwidthDecisionsCapAudioAndKeepDtmf) {
    VELMORA_NET_ISOLATED(.veth = true);
    auto call = EstablishedIncoming("bwm-decision");
    // One flag for each telephone-event payload that can be sent. IceSdp() offers a single one,
    // payload 101, so the expected list is {true}. Comparing whole lists also catches a payload
    // that was removed rather than made inactive.
    auto dtmfActive = [&] {
        std::vector<bool> active;
        for (const auto& payload :
             call->getMediaSession()->GetAudioStream()->GetSendablePayloads()) {
            const auto kind = payload->GetPayloadClass();
            if (kind == zor::medialib::PayloadClass::TELEPHONE_EVENT) {
                active.push_back(payload->IsActive());
            }
        }
        return active;
    };
    OnLoop([&] {
        const auto session = call->getMediaSession();
        const auto audio = session->GetAudioStream();
        const std::vector<bool> before = dtmfActive();
        // Pins the baseline, as the later comparison with `before` would also hold between two
        // empty lists.
        ASSERT_EQ(before, std::vector<bool>{true});
        // A decision on another kind of stream changes nothing.
        std::shared_ptr<Stream> other;
        for (const auto& stream : session->GetStreams()) {
            if (stream->GetKind() != zor::medialib::MEDIA_STREAM_AUDIO) {
                other = stream;
            }
        }
        if (other != nullptr) {
            // This is the same cap that ends the call when applied to audio at the end of the
            // test, so surviving it here shows that the kind of stream is taken into account.
            call->OnIceBandwidthManagementDecision(other, {1, 1});
            EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        }
        // A generous cap keeps a codec, and telephone-event stays active.
        call->OnIceBandwidthManagementDecision(audio, {100000, 100000});
        EXPECT_NE(audio->GetHighestPrioritySendableCodecPayload(), nullptr);
        EXPECT_EQ(dtmfActive(), before);
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        // A cap below every codec leaves none: the call ends.
        call->OnIceBandwidthManagementDecision(audio, {1, 1});
        // Requires only that the call has left ESTABLISHED, not which ending state it has reached
        // by now.
        EXPECT_NE(call->GetState(), zor::sip::ESTABLISHED);
    });
    FinishTransactions();
}

TEST_F(CallIceTest, AnOfferDecidesWhetherTheCallRunsIce) {
    VELMORA_NET_ISOLATED(.veth = true);
    const std::string plain = zor::sip::test::PcmuSdp("sendrecv", "198.18.0.2", 4000);
    struct Case {
        const char* name;
        bool iceEnabled;
        std::string offer;
        bool manager;
    };
    // ICE runs only if both sides want it: the first case has both, the other two lack one side
    // each. The last column drives all the expectations below.
    const std::vector<Case> cases = {
        {"offer with candidates", true, IceSdp(), true},
        {"offer without candidates", true, plain, false},
        {"ICE not enabled: the peer's candidates are dropped", false, IceSdp(), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before Incoming(), since the call object takes over the setting when it is
        // created.
        OnLoop([&] { static_cast<IceEndpoint&>(*ep).iceEnabled = c.iceEnabled; });
        auto call = Ice(Incoming("offer-" + std::to_string(n++), c.offer));
        ASSERT_NE(call, nullptr);
        const std::size_t before = Count(200);
        OnLoop([&] {
            ASSERT_TRUE(call->Answer());
            EXPECT_EQ(call->HasIceManager(), c.manager);
            for (const auto& stream : call->getMediaSession()->GetStreams()) {
                const auto& ice = *stream->GetIceStream();
                // && binds tighter than the conditional, so Idle is expected only for an enabled
                // stream of a call with a manager. A disabled stream, or any stream of a call
                // without ICE, is expected to be Failed.
                EXPECT_EQ(ice.state, c.manager && !stream->IsDisabled() ? zor::fwt::KDIS_Idle
                                                                        : zor::fwt::KDIS_Failed);
                // Matters most in the third case, where the offer did carry credentials and they
                // must not remain on the stream.
                if (!c.manager) {
                    EXPECT_TRUE(ice.remoteCredentials.empty());
                }
            }
        });
        MediaActive();
        // Without ICE the answer leaves as soon as media is active.
        EXPECT_EQ(Count(200), c.manager ? before : before + 1);
        OnLoop([&] {
            // Without ICE no gathering may have been asked for, so the number completed is 0. With
            // ICE it was still pending, which is why the 200 was held above.
            EXPECT_EQ(call->CompleteGathering() > 0, c.manager);
            call->Hangup();
        });
        // A separate task after the hangup. It unbinds the handler from the ended call and puts it
        // back to becoming ready, so that the next case again controls when media becomes active.
        OnLoop([&] {
            handler->SetCurrentCall(nullptr);
            handler->SetState(HardwareHandler::State::HardwareInitializing);
        });
    }
    FinishTransactions();
}

TEST_F(CallIceTest, SucceededChecksGoOnToDtlsOrTheActiveCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    struct Case {
        const char* name;
        bool remoteFingerprint;
    };
    const std::vector<Case> cases = {
        {"DTLS-SRTP: the handshake follows", true},
        {"plain: the call is fully established", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = EstablishedIncoming("success-" + std::to_string(n++));
        OnLoop([&] {
            auto& endpoint = static_cast<IceEndpoint&>(*ep);
            // The counter spans both cases, so the first case's request must not count for the
            // second.
            const int asked = endpoint.dtlsAsked;
            const auto audio = call->getMediaSession()->GetAudioStream();
            if (c.remoteFingerprint) {
                // The presence of a remote fingerprint selects the DTLS path. Its value is not
                // compared with anything here, as IceEndpoint only counts the request for a
                // handshake.
                auto fingerprint = std::make_shared<zor::sip::TLSProfile>();
                fingerprint->hashFunction = zor::encryption::HASH_FUNC_SHA256;
                fingerprint->fingerprint = "AB:CD";
                audio->SetRemoteFingerprint(fingerprint);
            }
            // The dialog is already established by SIP, but the call does not count as fully
            // established while its checks are unfinished.
            EXPECT_FALSE(call->isCallFullyEstablished());
            for (const auto& stream : call->getMediaSession()->GetStreams()) {
                if (!stream->IsDisabled()) {
                    stream->GetIceStream()->state = zor::fwt::KDIS_Completed;
                }
            }
            const auto manager = call->GetIceManager();
            manager->OnIceProbeSucceeded(manager->GetHandlers().front());
            // One success report asks for the handshake exactly once with a fingerprint and not at
            // all without one.
            EXPECT_EQ(endpoint.dtlsAsked - asked, c.remoteFingerprint ? 1 : 0);
            // Checked only for the plain case: with DTLS the handshake is still to come at this
            // point.
            if (!c.remoteFingerprint) {
                EXPECT_TRUE(call->isCallFullyEstablished());
            }
            EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
            call->Hangup();
        });
        OnLoop([&] {
            handler->SetCurrentCall(nullptr);
            handler->SetState(HardwareHandler::State::HardwareInitializing);
        });
    }
    FinishTransactions();
}

}  // namespace
}  // namespace endpoint::test
