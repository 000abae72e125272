// The presentation side of the endpoint call: its switches and rate, the
// media control it chooses on entering ESTABLISHED, the proxy the control
// reaches it through (also once the call is gone), and the presentation
// manager driving the control through the call.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "CallFakes.h"
#include "EndpointCallTestCalls.h"
#include "LogCapture.h"
#include "endpoint/EndpointCallProxy.h"
#include "endpoint/PresentationManager.h"
#include "presentation/PresentationMediaControl.h"
#include "presentation/SipDualTokenMessages.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/RdpPresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/net/RTPacketIO.h"

namespace endpoint::test {
namespace {

using zor::mediaengine::test::ScriptedPresentationStream;
using zor::net::inet_address;
using zor::sip::test::PcmuSdp;

// The log category read by the two tests that check the call's own messages. The test of an event
// without its call listens on "endpointcall::events" instead, because that error is logged there.
constexpr const char* kCallCategory = "endpoint.call.#desk";

inet_address V4(std::uint16_t port) {
    return inet_address(std::array<std::uint8_t, 4>{192, 0, 2, 2}, port);
}

// Fixed local ports and no dispatcher: nothing goes out.
class PortsIO : public zor::net::RTPacketIO {
public:
    PortsIO() : RTPacketIO("ports", nullptr) {}
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_UDP; }
    inet_address getLocalIPv4Address() const override {
        // The same host as alice's address in Outgoing, so the local side of the BFCP stream
        // agrees with the call's own contact.
        return inet_address(std::array<std::uint8_t, 4>{192, 0, 2, 1}, 40000);
    }
    inet_address getRemoteIPv4Address() const override { return inet_address::v4_none; }
    inet_address getLocalIPv6Address() const override { return inet_address::v6_none; }
    inet_address getRemoteIPv6Address() const override { return inet_address::v6_none; }
};

// Inherits the SdpCall constructors, which lets CreateCallObject build it straight from the
// endpoint, the id and the subtype.
class PresentationCall : public SdpCall {
public:
    using EndpointCall::init_presentation_media_control;
    using SdpCall::SdpCall;
};

class PresentationEndpoint : public CallEndpoint {
public:
    using CallEndpoint::CallEndpoint;
    // Calls made through CreateCall on this endpoint come out of here as PresentationCall.
    // Outgoing depends on that: it casts the result with static_pointer_cast, which checks
    // nothing, so returning another type here would make the cast undefined behaviour.
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<PresentationCall>(*this, id, subType);
    }
};

// Notes each presentation event as "in|out <state> <reason>".
class PresentationRecorder : public EndpointCallEventHandlerDefaultImpl {
public:
    // State and reason are written as their enum numbers, so the expected strings in the tests
    // change meaning if the enums are renumbered. The token test shows the pairing: "in 2 0" goes
    // with KDPS_STARTING and "in 3 0" with KDPS_ACTIVE.
    void OnIncomingPresentationState(const std::shared_ptr<EndpointCall>&,
                                     KDPresentationState state,
                                     KDPresentationReasonCode reason) override {
        events.push_back("in " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnOutgoingPresentationState(const std::shared_ptr<EndpointCall>&,
                                     KDPresentationState state,
                                     KDPresentationReasonCode reason) override {
        events.push_back("out " + std::to_string(state) + " " + std::to_string(reason));
    }
    // Hands over the events and leaves the list empty, so a test step compares only what arrived
    // since the previous Take. Tests also call it once after setup to throw away what establishing
    // the call produced.
    Strings Take() { return std::exchange(events, {}); }
    Strings events;
};

// What a session is made of.
enum Streams : unsigned {
    // Distinct bits, to be or-ed together: kPresentation | kBfcp is 5 and yields a session with
    // both streams.
    kNone = 0,
    kPresentation = 1,
    kRdpPresentation = 2,
    kBfcp = 4,
};

// Tests each bit on its own and adds streams in a fixed order: presentation, then RDP
// presentation, then BFCP. With kNone the result is an empty session, not a null one; a test that
// wants no session has to pass null to SetMediaSession itself.
std::shared_ptr<endpoint::Session> MakeSession(unsigned streams) {
    auto session = std::make_shared<endpoint::Session>();
    if ((streams & kPresentation) != 0) {
        auto stream = std::make_shared<ScriptedPresentationStream>();
        stream->SetRemoteRtpAddress(V4(5072));
        session->AddStream(stream);
    }
    if ((streams & kRdpPresentation) != 0) {
        session->AddStream(std::make_shared<endpoint::RdpPresentationVideoStream>(
            std::make_shared<endpoint::CodecSettings>(
                zor::base::SettingsIO::CreateDummySettingsIO("endpoint")),
            nullptr, 1));
    }
    if ((streams & kBfcp) != 0) {
        // The BFCP stream gets real channel objects over PortsIO, whose null dispatcher keeps them
        // off the network.
        auto channels = std::make_shared<endpoint::StreamTransportChannels>(
            zor::net::ITT_UDP, nullptr, std::make_shared<PortsIO>(), nullptr);
        auto bfcp = std::make_shared<endpoint::BfcpApplicationStream>(channels, "UDP/BFCP");
        bfcp->SetRemoteRtpAddress(V4(5070));
        session->AddStream(bfcp);
    }
    return session;
}

// Names the control the call currently holds, with "none" for a null pointer, so that the tables
// can state the expected choice as text. It reads live call state, so callers run it inside
// OnLoop.
std::string ControlText(const EndpointCall& call) {
    const auto& control = call.GetPresentationMediaControl();
    return control != nullptr ? presentation::to_string(control->GetType()) : "none";
}

class EndpointCallPresentationTest : public EndpointCallFixture<PresentationEndpoint> {
protected:
    // BFCP is switched on for the whole fixture after the base SetUp has run, since `parts`
    // belongs to the base. The control choice test overrides the switch for each of its rows.
    void SetUp() override {
        EndpointCallFixture::SetUp();
        OnLoop([&] { parts->networking->bfcp = true; });
    }
    // The order matters. Calls are hung up first, then the transactions this starts are finished,
    // and only then are the handlers removed and the references dropped, so events during the
    // hangup still find a live recorder. Calls that a test has already hung up get a second Hangup
    // here.
    void TearDown() override {
        OnLoop([&] {
            for (const auto& call : calls) {
                call->Hangup();
            }
        });
        FinishTransactions();
        OnLoop([&] {
            for (const auto& call : calls) {
                // The calls hold a plain pointer to `presentations`, a member of this fixture, so
                // it is taken out before the fixture goes away.
                call->RemoveHandler(&presentations);
            }
            calls.clear();
        });
        EndpointCallFixture::TearDown();
    }

    // An outgoing call with a presentation manager, not placed.
    std::shared_ptr<PresentationCall> Outgoing(const std::string& id, SIPSubType subType) {
        return OnLoop([&] {
            auto call = std::static_pointer_cast<PresentationCall>(ep->CreateCall(id, subType));
            call->setLocalAddress(zor::sip::test::MakeAddress("sip:alice@192.0.2.1"));
            call->localContact = zor::sip::test::MakeContact("sip:alice@192.0.2.1:5070");
            call->setRemoteAddress("sip:bob@192.0.2.2", "");
            call->AddHandler(&presentations);
            // The manager is built from the plain pointer, not from the shared one. The proxy test
            // needs the call to expire once its known owners let go, so a manager that shared
            // ownership of its call would make that test fail.
            call->SetPresentationManager(
                std::make_shared<endpoint::PresentationManager>(call.get()));
            // This reference keeps the call alive until TearDown, even after the endpoint drops it
            // from its collection. A test that wants the call destroyed must clear `calls` too.
            calls.push_back(call);
            return call;
        });
    }
    // Bob re-offers (naming the presentation token type in Accept when
    // `tokenPeer`), and the call enters ESTABLISHED again.
    void BobReoffers(const std::shared_ptr<PresentationCall>& call, int cseq, bool tokenPeer) {
        // Bob's CSeq has to rise from one request to the next within a call, while the ACK repeats
        // the number of its INVITE. The ASSERTs leave only this helper: a caller carries on after
        // a failure here.
        std::string extra = "Content-Type: application/sdp\r\n";
        if (tokenPeer) {
            extra +=
                "Accept: application/sdp, application/presentation_token_control+xml;m=video\r\n";
        }
        ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call.get(), "INVITE", cseq, extra,
                                                          PcmuSdp("sendrecv", "192.0.2.2"))));
        ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call.get(), "ACK", cseq, "", "")));
        // Checked after the ACK, because it is the ACK that completes bob's INVITE and brings the
        // call back to ESTABLISHED.
        OnLoop([&] { ASSERT_EQ(call->GetState(), zor::sip::ESTABLISHED); });
    }
    // Placed and answered without a session, then re-offered by bob once the
    // session holds `streams`.
    std::shared_ptr<PresentationCall> EstablishedWith(const std::string& id, SIPSubType subType,
                                                      unsigned streams, bool tollan,
                                                      bool tokenPeer) {
        // Two passes through ESTABLISHED are needed. The first happens with no session, so no
        // control can be chosen; the second, caused by bob's re-offer, finds the streams and makes
        // the choice under test. The Tollan switch is set before the call is placed, so it holds
        // for both passes.
        auto call = Outgoing(id, subType);
        OnLoop([&] { call->SetTollanDualVideo(tollan); });
        PlaceAnswered(call);
        OnLoop([&] {
            EXPECT_EQ(ControlText(*call), "none");
            call->SetMediaSession(MakeSession(streams));
        });
        // This uses up CSeq 2, so tests that send more requests from bob on the same call start at
        // 3.
        BobReoffers(call, 2, tokenPeer);
        return call;
    }

    PresentationRecorder presentations;
    std::vector<std::shared_ptr<PresentationCall>> calls;
};

// Neither call is placed: the switches, the allowed mode and the rate are all set on idle calls.
TEST_F(EndpointCallPresentationTest, SwitchesModeAndRate) {
    auto standard = Outgoing("switches", zor::sip::SIP_STANDARD);
    auto rdp = Outgoing("rdp-switches", zor::sip::SIP_RDP);
    // Opened after both calls exist, so that messages from creating them cannot upset the exact
    // list compared below.
    zor::net::test::LogCapture log(kCallCategory, zor::log::Priority::Debug);
    OnLoop([&] {
        // Acceptance off: an offer is stored and logged as "disabled"; a
        // repeated one logs nothing.
        standard->SetOfferPresentation(true);
        standard->SetOfferPresentation(true);
        // The logged text follows both switches together. With the offer already stored this gives
        // "offered and accepted"; withdrawing the offer then gives "accepted only", and
        // withdrawing acceptance gives "disabled" again.
        standard->SetAcceptPresentation(true);
        standard->SetOfferPresentation(false);
        standard->SetAcceptPresentation(false);
        EXPECT_FALSE(standard->IsOfferPresentation());
        EXPECT_FALSE(standard->IsAcceptPresentation());
        // The kind prefix is joined without a space.
        rdp->SetAcceptPresentation(true);
        rdp->SetAllowedPresentationMode(KDMM_ALL);
        // Setting the same mode again is silent, which is why the expected list ends with a single
        // "allowed presentation mode" line.
        rdp->SetAllowedPresentationMode(KDMM_ALL);
    });
    EXPECT_EQ(log.Messages(zor::log::Priority::Debug),
              (Strings{"Presentation stream will be disabled",
                       "Presentation stream will be offered and accepted",
                       "Presentation stream will be accepted only",
                       "Presentation stream will be disabled",
                       "RDPPresentation stream will be accepted only",
                       "allowed presentation mode: " + EndpointCall::MediaModeText(KDMM_ALL)}));

    struct Case {
        const char* name;
        unsigned streams;  // no session when ~0u
        unsigned kbps;
        bool stored;
        unsigned preferred;  // the presentation stream's, bit/s
        const char* warning;
    };
    // Rates are in kbit/s and the limit is inclusive: with 2000 as transmit bandwidth, 2000 is
    // stored and reaches the stream as 2000000 bit/s, while 2001 is refused with a warning. A
    // session that lacks the stream still stores the rate but warns; with no session at all it is
    // stored silently.
    const Case cases[] = {
        {"equal to the transmit bandwidth", kPresentation, 2000, true, 2000000, nullptr},
        {"one above it", kPresentation, 2001, false, 0,
         "SetPresentationRate: new presentationRate "
         "> m_Bandwidth.m_CurrentTransmit"},
        {"no presentation stream yet", kBfcp, 500, true, 0,
         "SetPresentationRate: Presentation stream was not found. It will be created after "
         "Reinvite Ack"},
        {"no session", ~0u, 500, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::net::test::LogCapture warnings(kCallCategory, zor::log::Priority::Warn);
        OnLoop([&] {
            // ~0u has all the bits set, so it must be caught before MakeSession, which would
            // otherwise build all three streams.
            auto session = c.streams == ~0u ? nullptr : MakeSession(c.streams);
            standard->SetMediaSession(session);
            // Both values are put back for each row, because an accepted rate from the row before
            // is still stored in the call. The 100 is what a refused rate must leave untouched.
            standard->GetBandwidthInfo().m_CurrentTransmit = 2000;
            standard->GetBandwidthInfo().m_PresentationRate = 100;
            EXPECT_EQ(standard->SetPresentationRate(c.kbps), c.stored);
            EXPECT_EQ(standard->GetBandwidthInfo().m_PresentationRate, c.stored ? c.kbps : 100);
            const auto stream = session ? session->GetPresentationStream() : nullptr;
            if (stream != nullptr) {
                EXPECT_EQ(stream->GetPreferredBitrate(), c.preferred);
            }
        });
        EXPECT_EQ(warnings.Messages(zor::log::Priority::Warn),
                  c.warning ? Strings{c.warning} : Strings{});
    }
    OnLoop([&] {
        // The presentation stream's mode and allocated rate once it is placed.
        auto session = MakeSession(kPresentation);
        standard->SetMediaSession(session);
        // The session already holds the stream, but without a channel number it does not count as
        // placed, so the mode is still KDMM_NONE.
        EXPECT_EQ(standard->GetPresentationMode(), KDMM_NONE);
        auto stream = session->GetPresentationStream();
        stream->SetChannelNumber(1);
        // Chosen to show that the conversion to kbit/s cuts off the remainder: 512999 bit/s reads
        // as 512, not 513.
        stream->SetBitrate(endpoint::BitrateUser::CONFIGURED, 512999);
        EXPECT_EQ(standard->GetPresentationRate(), 512u);
        EXPECT_EQ(standard->GetPresentationMode(), stream->GetActualMode());
        standard->SetMediaSession(nullptr);
        EXPECT_EQ(standard->GetPresentationRate(), 0u);
    });
}

TEST_F(EndpointCallPresentationTest, MediaControlByCallKindAndSession) {
    struct Case {
        const char* name;
        SIPSubType subType;
        unsigned streams;
        bool tollan;
        bool tokenPeer;
        bool bfcpEnabled;
        const char* control;
        const char* line;  // at debug level or above
    };
    // The rows together show the order of choice. The token control needs Tollan dual video on our
    // side, the token type in bob's Accept and a presentation stream. If one of the first two is
    // lacking, a standard call uses BFCP; if only the stream is lacking, it gets no control, even
    // with a BFCP stream present.
    const Case cases[] = {
        {"BFCP", zor::sip::SIP_STANDARD, kPresentation | kBfcp, false, false, true, "BFCP",
         nullptr},
        {"BFCP off", zor::sip::SIP_STANDARD, kPresentation | kBfcp, false, false, false, "none",
         nullptr},
        {"no BFCP stream", zor::sip::SIP_STANDARD, kPresentation, false, false, true, "none",
         "create_presentation_media_control: BFCP presentation media control was not created "
         "(BFCP stream is not defined or disabled)."},
        {"token peer", zor::sip::SIP_STANDARD, kPresentation | kBfcp, true, true, true, "SIP_DUAL",
         nullptr},
        {"token peer without a presentation stream, no BFCP either", zor::sip::SIP_STANDARD, kBfcp,
         true, true, true, "none", nullptr},
        {"token peer without Tollan dual video", zor::sip::SIP_STANDARD, kPresentation | kBfcp,
         false, true, true, "BFCP", nullptr},
        {"Tollan dual video, peer without the token", zor::sip::SIP_STANDARD, kPresentation | kBfcp,
         true, false, true, "BFCP", nullptr},
        {"RDP", zor::sip::SIP_RDP, kRdpPresentation, false, false, true, "RDP", nullptr},
        {"RDP without a presentation stream", zor::sip::SIP_RDP, kBfcp, false, false, true, "none",
         "No presentation stream"},
        {"H.323: its BFCP switch is off", zor::sip::SIP_H323, kPresentation | kBfcp, false, false,
         true, "none", nullptr},
    };
    // Gives each row's call its own id, since the earlier calls are still held in `calls`.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the call is created, so the call sees this row's value from its start.
        OnLoop([&] { parts->networking->bfcp = c.bfcpEnabled; });
        zor::net::test::LogCapture log(kCallCategory, zor::log::Priority::Debug);
        auto call = EstablishedWith("choice-" + std::to_string(n++), c.subType, c.streams, c.tollan,
                                    c.tokenPeer);
        OnLoop([&] {
            // This reflects only what bob put in Accept. It is true even in the row where our own
            // Tollan switch is off and BFCP is chosen.
            EXPECT_EQ(call->isTollanPresentationPeer(), c.tokenPeer);
            // Nothing is presented: a token peer's video carries no
            // presentation.
            ASSERT_NE(call->getMediaSession(), nullptr);
            EXPECT_FALSE(call->getMediaSession()->IsPresentationOverMainVideo());
            EXPECT_EQ(ControlText(*call), c.control);
            EXPECT_EQ(call->HasPresentationMediaControl(), std::string(c.control) != "none");
            // The manager was given the same control.
            EXPECT_EQ(call->GetPresentationManager()->GetPresentationMediaControl(),
                      call->GetPresentationMediaControl());
            call->Hangup();
        });
        // A null line means the log is not checked for that row, not that it must be empty. The
        // count is a minimum because ESTABLISHED is entered twice, the first time without a
        // session.
        if (c.line != nullptr) {
            EXPECT_GE(log.Count(c.line), 1u) << c.line;
        }
    }
}

TEST_F(EndpointCallPresentationTest, ControlMadeOnceAndKeptUntilFinished) {
    auto call = EstablishedWith("kept", zor::sip::SIP_RDP, kRdpPresentation, false, false);
    // Holding a shared pointer keeps the first control alive, so a replacement could not reuse its
    // address and pass the comparisons below by accident.
    const auto control = OnLoop([&] { return call->GetPresentationMediaControl(); });
    ASSERT_NE(control, nullptr);
    // Another entry to ESTABLISHED keeps the control.
    BobReoffers(call, 3, false);
    OnLoop([&] {
        EXPECT_EQ(call->GetPresentationMediaControl(), control);
        call->Hangup();
        EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
        // Dropped by the call at FINISHED; the manager keeps its own.
        EXPECT_EQ(call->GetPresentationMediaControl(), nullptr);
        EXPECT_EQ(call->GetPresentationManager()->GetPresentationMediaControl(), control);
    });
}

TEST_F(EndpointCallPresentationTest, ProxyForwardsAndAnswersNothingOnceTheCallIsGone) {
    auto call = EstablishedWith("proxy", zor::sip::SIP_RDP, kRdpPresentation, false, false);
    std::shared_ptr<presentation::PresentationMediaControl> control;
    // A plain pointer that is used after the call is destroyed. It stays valid only while
    // `control` is held, so `control` must be the last thing released.
    EndpointCallProxy* proxy = nullptr;
    std::shared_ptr<endpoint::Session> session;
    OnLoop([&] {
        control = call->GetPresentationMediaControl();
        ASSERT_NE(control, nullptr);
        proxy = &call->GetCallProxy();
        session = call->getMediaSession();
        // Different numbers for the two directions, so that a proxy mixing them up would show in
        // the rows.
        call->GetBandwidthInfo().m_CurrentReceive = 1500;
        call->GetBandwidthInfo().m_CurrentTransmit = 2000;
    });
    ASSERT_NE(proxy, nullptr);
    // "operation result" while the call lives, and once it is gone.
    const auto run = [&] {
        Strings rows;
        proxy->SetOfferPresentation(true);
        proxy->SetAcceptPresentation(true);
        proxy->SetAllowedPresentationMode(KDMM_SENDONLY);
        const EndpointCall* target = proxy->GetCall();
        rows.push_back("offer/accept " + std::string(target && target->IsOfferPresentation() &&
                                                             target->IsAcceptPresentation()
                                                         ? "on"
                                                         : "-"));
        rows.push_back("allowed " + std::to_string(proxy->GetAllowedPresentationMode()));
        rows.push_back("receive " + std::to_string(proxy->GetReceiveBandwidth()));
        rows.push_back("transmit " + std::to_string(proxy->GetTransmitBandwidth()));
        // Null is tested before the comparison with `session`. In the second run both are null,
        // and the other order would report "same" instead of "none".
        const auto current = proxy->getMediaSession();
        rows.push_back(std::string("session ") + (current == nullptr   ? "none"
                                                  : current == session ? "same"
                                                                       : "other"));
        rows.push_back(std::string("dual video ") +
                       (proxy->IsEnoughResourcesForDualVideo() ? "yes" : "no"));
        rows.push_back(std::string("reallocate ") +
                       (proxy->reallocate_transmit_bandwidth() ? "yes" : "no"));
        proxy->OnUpdatedMediaSession();
        proxy->OnPresentationStoppedBeforeLocalHold();
        // Through the control too: the resources test reads the transmit
        // bandwidth.
        rows.push_back(std::string("control resources ") +
                       (control->is_enough_resources() ? "yes" : "no"));
        return rows;
    };
    // Taken before the first run, so the check for exactly one more INVITE also shows that nothing
    // in `run` sent one; only Reinvite did.
    const std::size_t invites = Sent("INVITE");
    EXPECT_EQ(OnLoop(run), (Strings{"offer/accept on", "allowed 2", "receive 1500", "transmit 2000",
                                    "session same", "dual video no", "reallocate yes",
                                    "control resources yes"}));
    OnLoop([&] { proxy->Reinvite(); });
    EXPECT_EQ(Sent("INVITE"), invites + 1);

    // The call ends and goes; the manager's control keeps the proxy.
    AnswerLast("INVITE", 200, PcmuSdp("sendrecv", "192.0.2.2"));
    OnLoop([&] {
        call->Hangup();
        // Done by hand because `calls` is emptied next, and TearDown will then no longer find this
        // call.
        call->RemoveHandler(&presentations);
        calls.clear();
        ep->RemoveCall("proxy");
        // The call has three known owners here: `calls`, the endpoint's collection and the local
        // `call`. The weak pointer is taken while the last still holds, and its expiry proves that
        // no manager, control or proxy keeps the call alive.
        std::weak_ptr<EndpointCall> gone = call;
        call.reset();
        session.reset();
        ASSERT_TRUE(gone.expired());
        EXPECT_EQ(proxy->GetCall(), nullptr);
    });
    EXPECT_EQ(OnLoop(run),
              (Strings{"offer/accept -", "allowed 0", "receive 0", "transmit 0", "session none",
                       "dual video no", "reallocate no", "control resources no"}));
    OnLoop([&] {
        proxy->Reinvite();
        // The control's own states still work.
        EXPECT_TRUE(control->StartOutgouingPresentation());
        EXPECT_EQ(control->GetOutgoingPresentationState(), KDPS_ACTIVE);
        // Released on the loop like the other call objects. After this `proxy` must not be used.
        control.reset();
    });
}

TEST_F(EndpointCallPresentationTest, ManagerDrivesTheControlThroughTheCall) {
    // An RDP call takes the plain presentation stream as well, which gives this test the scripted
    // stream whose `receiving` flag it can flip.
    auto call = EstablishedWith("manager", zor::sip::SIP_RDP, kPresentation, false, false);
    std::shared_ptr<endpoint::PresentationManager> manager;
    OnLoop([&] {
        ASSERT_EQ(ControlText(*call), "RDP");
        manager = call->GetPresentationManager();
        call->GetBandwidthInfo().m_CurrentTransmit = 1000;
        call->GetBandwidthInfo().m_CurrentReceive = 1000;
        presentations.Take();
    });
    struct Step {
        const char* name;
        std::function<void()> act;
        Strings events;
        KDMediaMode allowed;
    };
    // The cast is valid because MakeSession was given kPresentation alone, so the session's
    // presentation stream is the scripted one.
    auto stream = OnLoop([&] {
        return std::static_pointer_cast<ScriptedPresentationStream>(
            call->getMediaSession()->GetPresentationStream());
    });
    // The steps build on one another and cannot be reordered: the second start is refused only
    // because the first is still running. Its event repeats state 3 with a non-zero reason, so the
    // running presentation is unaffected. The allowed mode gains KDMM_SENDONLY while we present
    // and KDMM_RECVONLY while the peer does, and falls back to KDMM_INACTIVE in between.
    const Step steps[] = {
        {"start",
         [&] { EXPECT_TRUE(manager->StartPresentation()); },
         {"out 2 0", "out 3 0"},
         KDMM_SENDONLY | KDMM_INACTIVE},
        {"a second start is refused and reported",
         [&] { EXPECT_FALSE(manager->TestStartPresentationConditions(true)); },
         {"out 3 1"},
         KDMM_SENDONLY | KDMM_INACTIVE},
        {"the call stops it",
         [&] { call->StopOutgoingPresentation(); },
         {"out 1 0", "out 0 0"},
         KDMM_INACTIVE},
        {"the peer's presentation arrives",
         [&] {
             // The flag alone changes nothing for the manager; the session update is what makes it
             // look at the stream again and report the peer's presentation.
             stream->receiving = true;
             call->on_session_updated(true);
         },
         {"in 3 0"},
         KDMM_RECVONLY | KDMM_INACTIVE},
        {"and ends",
         [&] {
             stream->receiving = false;
             call->on_session_updated(true);
         },
         {"in 0 0"},
         KDMM_INACTIVE},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The action and the checks share one turn on the loop, so the events must be raised
        // during the action itself; one that was posted for later would be missed here and turn up
        // in the next step.
        OnLoop([&] {
            s.act();
            EXPECT_EQ(presentations.Take(), s.events);
            EXPECT_EQ(call->GetAllowedPresentationMode(), s.allowed);
        });
    }
    OnLoop([&] {
        EXPECT_EQ(manager->GetIncomingPresentationState(), KDPS_INACTIVE);
        EXPECT_EQ(manager->GetOutgoingPresentationState(), KDPS_INACTIVE);
        manager.reset();
    });
}

TEST_F(EndpointCallPresentationTest, UngrantedBfcpStartEndsAfterTwentySeconds) {
    auto call =
        EstablishedWith("floor", zor::sip::SIP_STANDARD, kPresentation | kBfcp, false, false);
    OnLoop([&] {
        ASSERT_EQ(ControlText(*call), "BFCP");
        presentations.Take();
        // The floor request goes out; the peer never grants it.
        EXPECT_TRUE(call->GetPresentationManager()->StartPresentation());
        // Only the starting event appears. The RDP start in the test above goes straight on to
        // state 3, but here the step to active waits for the peer's grant.
        EXPECT_EQ(presentations.Take(), (Strings{"out 2 0"}));
    });
    // The two waits bracket the limit: after 19.9 s nothing has happened, and after 20.1 s the
    // start has been given up, passing through state 1 to 0 with a reason that marks the first of
    // the two events.
    RunForMs(19900);
    OnLoop([&] { EXPECT_TRUE(presentations.Take().empty()); });
    RunForMs(200);
    OnLoop([&] {
        EXPECT_EQ(presentations.Take(), (Strings{"out 1 6", "out 0 0"}));
        EXPECT_FALSE(call->GetPresentationManager()->HasOutgoingPresentationStartTimer());
    });
}

TEST_F(EndpointCallPresentationTest, PeersTokenRequestReachesTheManager) {
    using presentation::TokenMessage;
    // The session has no BFCP stream, so the token control is the only one this call could get.
    auto call = EstablishedWith("token", zor::sip::SIP_STANDARD, kPresentation, true, true);
    OnLoop([&] {
        ASSERT_EQ(ControlText(*call), "SIP_DUAL");
        presentations.Take();
    });
    struct Step {
        const char* name;
        TokenMessage bob;
        // What we answer in an INFO of our own; None for no INFO.
        TokenMessage ours;
        Strings events;
        KDPresentationState incoming;
    };
    const Step steps[] = {
        {"bob asks for the token: granted at once (no ICE)",
         TokenMessage::Request,
         TokenMessage::Grant,
         {"in 2 0"},
         KDPS_STARTING},
        {"bob announces ownership",
         TokenMessage::Owner,
         TokenMessage::None,
         {"in 3 0"},
         KDPS_ACTIVE},
    };
    // Follows the re-offer's CSeq 2; the two INFO requests carry 3 and 4.
    int cseq = 3;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const std::size_t infos = Sent("INFO");
        ASSERT_TRUE(DeliverRequest(
            PeerHop(), FromBobWith(call.get(), "INFO", cseq++,
                                   "Content-Type: application/presentation_token_control+xml\r\n",
                                   std::string(presentation::token_body(s.bob)))));
        if (s.ours != TokenMessage::None) {
            ASSERT_EQ(Sent("INFO"), infos + 1);
            EXPECT_EQ(Body(LastSent("INFO")), std::string(presentation::token_body(s.ours)));
            // Our own INFO needs a final answer too, so that its transaction is over before bob's
            // next request arrives.
            AnswerLast("INFO", 200);
        } else {
            EXPECT_EQ(Sent("INFO"), infos);
        }
        OnLoop([&] {
            EXPECT_EQ(presentations.Take(), s.events);
            EXPECT_EQ(call->GetPresentationManager()->GetIncomingPresentationState(), s.incoming);
        });
    }
}

TEST_F(EndpointCallPresentationTest, StateEventWithoutTheCallInTheCollection) {
    auto call = Outgoing("loose", zor::sip::SIP_STANDARD);
    zor::net::test::LogCapture log("endpointcall::events", zor::log::Priority::Error);
    OnLoop([&] {
        // The call itself survives through `calls`, and the recorder is still registered with it.
        // What is gone is the endpoint's entry, and without it the event is dropped with one error
        // instead of reaching the handler.
        ep->RemoveCall("loose");
        call->OnIncomingPresentationState(KDPS_ACTIVE, KDPR_Success);
    });
    EXPECT_TRUE(presentations.Take().empty());
    ASSERT_EQ(log.Messages(zor::log::Priority::Error).size(), 1u);
    // rfind with position 0 is a prefix test, so whatever follows "Handler = " is left open.
    EXPECT_EQ(log.Messages(zor::log::Priority::Error)[0].rfind(
                  "operator(): Invalid arguments. Handler = ", 0),
              0u);
}

TEST_F(EndpointCallPresentationTest, StoppedBeforeLocalHold) {
    struct Case {
        const char* name;
        bool placeholder;
        bool enabled;
        Strings kinds;  // the session's streams afterwards
    };
    const Case cases[] = {
        {"the presentation stream's mode is reset", false, true, {"secondary video"}},
        // The placeholder keeps its position in the hold offer.
        {"a placeholder stays", true, false, {"-secondary video"}},
    };
    // One call that is never placed serves both rows; each row gives it a new session, so no
    // stream carries over.
    auto call = Outgoing("hold", zor::sip::SIP_STANDARD);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop([&] {
            auto session = std::make_shared<endpoint::Session>();
            std::shared_ptr<endpoint::Stream> stream;
            if (c.enabled) {
                stream = std::make_shared<ScriptedPresentationStream>();
                // The stream starts out as receive only, so that the KDMM_SENDONLY found at the
                // end can only have come from the call's allowed mode being applied to it.
                stream->SetAllowedModes(KDMM_RECVONLY | KDMM_INACTIVE);
                stream->ResetActualMediaMode(false);
                EXPECT_NE(stream->GetActualMode(), KDMM_SENDONLY);
                stream->SetChannelNumber(1);
                session->AddStream(stream);
            }
            if (c.placeholder) {
                auto placeholder = std::make_shared<endpoint::DisabledStream>(
                    zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0);
                placeholder->SetChannelNumber(1);
                session->AddStream(placeholder);
            }
            call->SetMediaSession(session);
            // Set on the call, not on the stream. The notification below has to carry it over: the
            // stream ends with these allowed modes and an actual mode of KDMM_SENDONLY.
            call->SetAllowedPresentationMode(KDMM_SENDONLY | KDMM_INACTIVE);
            call->GetCallProxy().OnPresentationStoppedBeforeLocalHold();
            Strings kinds;
            for (const auto& s : session->GetStreams()) {
                // A leading "-" marks a disabled stream, which tells the placeholder apart from a
                // real secondary video stream of the same kind.
                kinds.push_back(std::string(s->IsDisabled() ? "-" : "") +
                                Stream::KindText(s->GetKind()));
            }
            EXPECT_EQ(kinds, c.kinds);
            if (stream != nullptr) {
                EXPECT_EQ(stream->GetAllowedModes(), KDMM_SENDONLY | KDMM_INACTIVE);
                EXPECT_EQ(stream->GetActualMode(), KDMM_SENDONLY);
            }
        });
    }
}

}  // namespace
}  // namespace endpoint::test
