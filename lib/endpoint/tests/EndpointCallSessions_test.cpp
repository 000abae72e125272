// The sessions of an endpoint call against the fake SIP core and the
// scripted media session control: outgoing and incoming calls with real
// sockets in a network namespace, where media becomes active before the
// INVITE or the 200 and the bodies are the session translator's; the
// readiness of the hardware; held, empty and active bodies; the stored
// session around a re-negotiation; the errors the active-state update keeps;
// DTLS states of SRTP sessions; clean-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/Session.h"

namespace endpoint::test {
namespace {

using Strings = std::vector<std::string>;
using zor::sip::PointCall;
using zor::sip::test::EmptySdp;
using zor::sip::test::PcmuSdp;
using zor::sip::test::SdpPayload;

// Starts each test in a state where calls may take the hardware but media is not active, so
// Invite() and Answer() stop at their preparing states. MediaActive() then lets them go on, which
// gives a test the chance to look at the call on both sides of that step.
class CallSessionsTest : public CallMediaTest {
protected:
    // The handler is becoming ready: media is made active by hand.
    void SetUp() override {
        CallMediaTest::SetUp();
        OnLoop([&] { handler->SetState(HardwareHandler::State::HardwareInitializing); });
    }
    void MediaActive() {
        OnLoop([&] { handler->SetState(HardwareHandler::State::MediaActive); });
    }
};

// Follows one outgoing call through its states: CALL_PREPARING after Invite(), CALL_INVITING once
// media is active, and ESTABLISHED after the 200.
TEST_F(CallSessionsTest, OutgoingCallInvitesWithItsSessionOnceMediaIsActive) {
    VELMORA_NET_ISOLATED(.veth = true);
    auto call = Outgoing("out");
    OnLoop([&] {
        ASSERT_TRUE(call->Invite());
        EXPECT_EQ(call->GetState(), zor::sip::CALL_PREPARING);
        EXPECT_TRUE(call->ownsHardware());
        ASSERT_NE(call->getMediaSession(), nullptr);
        // The session and the hardware are already taken here, but nothing may be sent before
        // media is active.
        EXPECT_EQ(LastSent("INVITE"), nullptr);
    });
    MediaActive();
    // The offer is taken from the request as sent, since the answer below has to be built from it.
    const auto invite = LastSent("INVITE");
    ASSERT_NE(invite, nullptr);
    const std::string offer = Body(invite);
    OnLoop([&] {
        // The call's receive rate goes to the session in kbit/s as it stands.
        const auto kbps = call->GetBandwidthInfo().m_CurrentReceive;
        // A rate of zero would let the next check pass on a meaningless "b=AS:0" line.
        EXPECT_NE(kbps, 0u);
        // The line end is part of the search, because without it a rate of 64 would also be found
        // in "b=AS:640".
        EXPECT_NE(offer.find("b=AS:" + std::to_string(kbps) + "\r\n"), std::string::npos);
        EXPECT_EQ(call->GetState(), zor::sip::CALL_INVITING);
        const auto audio = call->getMediaSession()->GetAudioStream();
        // The offered port has to be the one the audio stream really uses. The space after it
        // keeps port 4000 from matching 40001.
        EXPECT_NE(offer.find("m=audio " + std::to_string(audio->localRTPv4Port()) + " "),
                  std::string::npos)
            << offer;
    });
    ASSERT_TRUE(DeliverResponse(Reply(invite, 200, "b1", AudioOnlyAnswerTo(offer))));
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        const auto session = call->getMediaSession();
        const auto audio = session->GetAudioStream();
        // Port 4000 comes from the peer's answer, so the session has applied the remote side by
        // the time the call is established.
        EXPECT_EQ(audio->GetRemoteRtpAddress().port(), 4000);
        EXPECT_EQ(call->GetAudioMode(), KDMM_SENDRECV);
        EXPECT_FALSE(call->GetHasVideo());
        call->Hangup();
    });
    FinishTransactions();
}

// The endpoint's offered audio codecs, narrowed by the call's own list, are
// what the INVITE offers.
TEST_F(CallSessionsTest, OfferCarriesTheEndpointsOfferedCodecs) {
    VELMORA_NET_ISOLATED(.veth = true);
    // The endpoint allows PCMU, PCMA and opus, the call below PCMU, G722 and opus. PCMA and G722
    // are each missing from one of the lists, so only PCMU and opus may be offered.
    OnLoop([&] { EXPECT_TRUE(ep->GetCodecSettings()->SetOfferedAudioCodecs("PCMU,PCMA,opus")); });
    auto call = Outgoing("codecs");
    OnLoop([&] {
        // The call's own list is given before Invite(), because that is where the session for the
        // offer is made.
        call->OfferCodecsOnly(zor::medialib::MEDIA_STREAM_AUDIO,
                              {{"PCMU", endpoint::CodecSettings::AUDIO_PCMU, true},
                               {"G722", endpoint::CodecSettings::AUDIO_G722, true},
                               {"opus", endpoint::CodecSettings::AUDIO_OPUS, true}});
        ASSERT_TRUE(call->Invite());
    });
    MediaActive();
    const auto invite = LastSent("INVITE");
    ASSERT_NE(invite, nullptr);
    const std::string offer = Body(invite);
    const std::size_t audio = offer.find("m=audio ");
    ASSERT_NE(audio, std::string::npos) << offer;
    // The audio section ends where the next media line starts, so the codecs of other media are
    // not counted. If audio is the last section, the search gives npos, and substr() with that
    // length takes the rest of the body.
    const std::size_t next = offer.find("\r\nm=", audio);
    const std::string section =
        offer.substr(audio, next == std::string::npos ? next : next - audio);
    std::vector<std::string> names;
    for (std::size_t at = section.find("a=rtpmap:"); at != std::string::npos;
         at = section.find("a=rtpmap:", at + 1)) {
        // The codec name stands between the first space and the slash after it: "a=rtpmap:0
        // PCMU/8000" gives "PCMU".
        const std::size_t space = section.find(' ', at);
        names.push_back(section.substr(space + 1, section.find('/', space) - space - 1));
    }
    // Only the set of codecs matters here, not their order. Sorting puts capitals before small
    // letters, hence PCMU before opus below.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"PCMU", "opus"})) << section;
    OnLoop([&] { call->Hangup(); });
    FinishTransactions();
}

// The mirror of the outgoing case: Answer() builds the session from the peer's offer, and the 200
// waits for active media just as the INVITE does.
TEST_F(CallSessionsTest, IncomingCallAnswersTheOfferOnceMediaIsActive) {
    VELMORA_NET_ISOLATED(.veth = true);
    auto call = Incoming("in", PcmuSdp("sendrecv", "192.0.2.2", 4000));
    ASSERT_NE(call, nullptr);
    OnLoop([&] {
        ASSERT_TRUE(call->Answer());
        EXPECT_EQ(call->GetState(), zor::sip::RECV_PREPARING);
        EXPECT_EQ(StreamTable(call->getMediaSession().get()), (Strings{"audio 0 0"}));
        // The peer's port is known from its offer, before any media is active.
        EXPECT_EQ(call->getMediaSession()->GetAudioStream()->GetRemoteRtpAddress().port(), 4000);
    });
    EXPECT_EQ(LastResponse(200), nullptr);
    MediaActive();
    const auto ok = LastResponse(200);
    ASSERT_NE(ok, nullptr);
    OnLoop([&] {
        // No ACK is delivered in this test, so the call stays in the accepting state and does not
        // reach ESTABLISHED.
        EXPECT_EQ(call->GetState(), zor::sip::RECV_ACCEPTING);
        const auto port = call->getMediaSession()->GetAudioStream()->localRTPv4Port();
        EXPECT_NE(port, 0);
        // The answer has exactly one media line, and its port must be the local port of the
        // session's audio stream.
        EXPECT_EQ(MediaLines(SdpPayload(Body(ok))), (Strings{"audio " + std::to_string(port)}));
        call->Hangup();
    });
    FinishTransactions();
}

// A peer that takes the presentation token (a Tollan presentation peer) gets
// a session without a presentation in its main video: only presenting over
// it sets that, so the video is sent from the camera.
TEST_F(CallSessionsTest, TokenPeersSessionCarriesNoPresentationInTheMainVideo) {
    VELMORA_NET_ISOLATED(.veth = true);
    struct Row {
        const char* name;
        const char* accept;
        bool tokenPeer;
    };
    // The INVITEs of the two rows differ, apart from their ids, only in the Accept header, so that
    // header alone decides whether the peer counts as a token peer.
    const Row rows[] = {
        {"token peer", "Accept: application/sdp, application/presentation_token_control+xml\r\n",
         true},
        {"other peer", "", false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string id = "token-" + std::to_string(n++);
        // The row before left the handler with active media, in which state a call is not ready,
        // so the starting state is set again.
        OnLoop([&] { handler->SetState(HardwareHandler::State::HardwareInitializing); });
        std::string invite = IncomingInviteText(id, PcmuSdp("sendrecv", "192.0.2.2", 4000));
        // The header goes in right after the request line, that is, behind the first line end. The
        // second row inserts an empty string, which leaves its INVITE as it was.
        invite.insert(invite.find("\r\n") + 2, row.accept);
        OnLoop([&] {
            // The server is set up here because the INVITE text has been altered before delivery;
            // the second row reuses the one made by the first.
            if (server == nullptr) {
                server = std::make_shared<zor::sip::SipStandaloneServer>(
                    &endpoint, zor::sip::test::MakeContact("sip:alice@192.0.2.1:5070"), false);
                server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@192.0.2.1"));
                callService = new MediaCallService(*server, *ep, *parts->calls);
            }
            // Cleared so that a row whose INVITE makes no call finds null and not the call of the
            // row before.
            callService->last.reset();
        });
        ASSERT_TRUE(DeliverRequest(PeerHop(), zor::sip::test::RequestFromWire(invite)));
        auto call = OnLoop([&] { return callService->last; });
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            ASSERT_TRUE(call->Answer());
            // Checked for both rows, so that the result below is known to hold for a peer that was
            // in fact recognised as a token peer.
            EXPECT_EQ(call->isTollanPresentationPeer(), row.tokenPeer);
        });
        MediaActive();
        OnLoop([&] {
            EXPECT_EQ(call->GetState(), zor::sip::RECV_ACCEPTING);
            const auto session = call->getMediaSession();
            EXPECT_NE(session, nullptr);
            // The expectation above does not leave the lambda when it fails, so the session is
            // tested again before it is used.
            EXPECT_FALSE(session && session->IsPresentationOverMainVideo());
            call->Hangup();
        });
        FinishTransactions();
    }
}

TEST_F(CallSessionsTest, ReadyForActiveStateByHardwareStateAndCurrentCall) {
    struct Case {
        HardwareHandler::State state;
        bool busy;
        bool ready;
    };
    // Three states are ready as long as no other call is current. HardwareReady appears twice to
    // show that another current call alone turns it down; the last two states are refused even
    // without one.
    const Case cases[] = {
        {HardwareHandler::State::HardwareInitializing, false, true},
        {HardwareHandler::State::HardwareReady, false, true},
        {HardwareHandler::State::MediaCleanup, false, true},
        {HardwareHandler::State::HardwareReady, true, false},
        {HardwareHandler::State::MediaActive, false, false},
        {HardwareHandler::State::Inactive, false, false},
    };
    zor::net::test::LogCapture log("endpoint.call.#desk", zor::log::Priority::Debug);
    auto call = Outgoing("ready");
    auto other = Outgoing("other");
    for (const Case& c : cases) {
        SCOPED_TRACE(HardwareHandler::GetStateName(c.state));
        OnLoop([&] {
            // Starting from no error makes the code below the result of this row's check: 10002
            // after a refusal, 0 when the call is ready.
            call->setLastError(KDTError());
            handler->SetState(c.state);
            handler->SetCurrentCall(c.busy ? other.get() : nullptr);
            EXPECT_EQ(call->readyForActiveState(), c.ready);
            EXPECT_EQ(call->GetError().GetCode(), c.ready ? 0 : 10002);
            // The other call must not stay current, or the handler would still be pointing to it
            // when the test ends.
            handler->SetCurrentCall(nullptr);
        });
    }
    // The message gives both reasons for a refusal, so the busy row shows "true" next to a state
    // that would be ready by itself.
    EXPECT_EQ(log.Count("Hardware not available: state is HardwareReady, in an active call? true"),
              1u);
    EXPECT_EQ(log.Count("Hardware not available: state is MediaActive, in an active call? false"),
              1u);
}

TEST_F(CallSessionsTest, BodiesAreClassifiedByKindOfCall) {
    struct Case {
        const char* name;
        std::string sdp;
        bool empty;
        bool held;
        bool active;
    };
    // Held and active do not exclude each other: "sendonly" and "inactive" bodies are both, as
    // they still describe a stream. The empty body is neither. A malformed one is not even empty,
    // so a caller cannot take "not empty" to mean that the body is usable.
    const Case cases[] = {
        {"active", PcmuSdp("sendrecv"), false, false, true},
        {"held", PcmuSdp("sendonly"), false, true, true},
        {"inactive", PcmuSdp("inactive"), false, true, true},
        {"empty", EmptySdp(), true, false, false},
        {"malformed", "no sdp at all", false, false, false},
    };
    // The same bodies go to three kinds of call, since whether a body counts as held depends on
    // the kind too.
    auto call = Outgoing("classify");
    auto rdp = Outgoing("classify-rdp", zor::sip::SIP_RDP);
    auto presentation = Outgoing("classify-webrtc", zor::sip::SIP_WEBRTC_PRESENATION);
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto body = SdpPayload(c.sdp);
            EXPECT_EQ(call->hasEmptySDP(body), c.empty);
            EXPECT_EQ(call->isHeldSession(body, true), c.held);
            EXPECT_EQ(call->isActiveSession(body), c.active);
            // Presentation-only calls are never held.
            EXPECT_FALSE(rdp->isHeldSession(body, true));
            EXPECT_FALSE(presentation->isHeldSession(body, true));
        }
        // A call may be asked about a missing body: it is neither empty nor held.
        EXPECT_FALSE(call->hasEmptySDP(nullptr));
        EXPECT_FALSE(call->isHeldSession(nullptr, true));
        EXPECT_EQ(MediaLines(call->createEmptySession()), Strings{});
    });
}

TEST_F(CallSessionsTest, HeldBodiesWithAndWithoutASession) {
    VELMORA_NET_ISOLATED();
    auto call = Outgoing("held");
    OnLoop([&] {
        // No session and nothing from the peer: a held offer of one audio
        // stream that the call does not keep.
        const auto alone = call->createHeldSession(false);
        const auto sdp = EndpointCall::getSDPSession(alone);
        ASSERT_NE(sdp, nullptr);
        ASSERT_EQ(MediaLines(alone).size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this says that
        // the line begins with "audio ".
        EXPECT_EQ(MediaLines(alone)[0].rfind("audio ", 0), 0u);
        // Port 0 in a media line marks a stream as refused or switched off, so a held offer must
        // not carry it.
        EXPECT_NE(MediaLines(alone)[0], "audio 0");
        EXPECT_TRUE(call->isHeldSession(alone, true));
        EXPECT_EQ(call->getMediaSession(), nullptr);

        // From here on the call has a session, and the held body must list each of its streams
        // instead of the single audio line made up above.
        ASSERT_TRUE(call->prepareActiveState(PointCall::PASR_INVITE, false));
        const auto held = call->createHeldSession(false);
        EXPECT_TRUE(call->isHeldSession(held, true));
        EXPECT_EQ(MediaLines(held).size(), call->getMediaSession()->GetStreams().size());
        // Resuming builds a body from the same session that is active and no longer held, so being
        // held was a matter of that one body.
        const auto resumed = call->resumeActiveSession();
        EXPECT_FALSE(call->isHeldSession(resumed, true));
        EXPECT_TRUE(call->isActiveSession(resumed));
        call->cleanupActiveState();
    });
}

// A DTMF mode chosen before the call has its media session applies once it
// has one.
TEST_F(CallSessionsTest, DTMFModeSetBeforeTheSessionAppliesWithIt) {
    auto call = Outgoing("dtmf");
    OnLoop([&] {
        ASSERT_EQ(call->getMediaSession(), nullptr);
        call->SetDTMFTransmitMode(zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        EXPECT_EQ(call->GetDTMFTransmitMode(), zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        // Giving the call a session is what passes the chosen mode on to the handler, as the check
        // on the handler below shows.
        call->SetCurrentSession(std::make_shared<Session>());
        EXPECT_EQ(call->GetDTMFTransmitMode(), zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        EXPECT_EQ(handler->GetDTMFTransmitMode(), zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        call->SetCurrentSession(nullptr);
    });
}

TEST_F(CallSessionsTest, StoredSessionAroundRenegotiation) {
    auto call = Outgoing("stored");
    OnLoop([&] {
        // The checks compare pointers, so they tell the original session from its copy even when
        // both have the same content.
        auto original = std::make_shared<Session>();
        call->SetCurrentSession(original);
        // Nothing stored: restoring leaves the session.
        call->restoreCurrentSession();
        EXPECT_EQ(call->getMediaSession(), original);

        // Storing sets the original aside and makes a copy the working session, so a
        // re-negotiation can change the copy freely.
        call->storeCurrentSession();
        const auto copy = call->getMediaSession();
        EXPECT_NE(copy, original);
        EXPECT_EQ(call->GetStoredSession(), original);
        // The copy has a stream list of its own: a stream added to it does not appear in the
        // stored session, which could otherwise not be brought back unchanged.
        copy->AddStream(std::make_shared<AudioStream>(ep->GetCodecSettings(), nullptr, KDMM_ALL));
        EXPECT_TRUE(original->GetStreams().empty());
        // Restoring puts the original back and empties the store, so the copy with its added
        // stream is no longer the call's session.
        call->restoreCurrentSession();
        EXPECT_EQ(call->getMediaSession(), original);
        EXPECT_EQ(call->GetStoredSession(), nullptr);

        // The update after a failed re-INVITE brings the stored one back;
        // every other update drops it.
        struct Case {
            PointCall::UpdateActiveStateReason reason;
            bool restored;
        };
        const Case cases[] = {
            {PointCall::UASR_REINVITE_FAILED, true},
            {PointCall::UASR_REINVITE_SUCCEEDED, false},
            {PointCall::UASR_INCOMING_REINVITE, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(PointCall::ReasonToString(c.reason));
            // Each row begins with the original again, because the rows that do not restore leave
            // the copy as the working session.
            call->SetCurrentSession(original);
            call->storeCurrentSession();
            const auto working = call->getMediaSession();
            call->updateActiveState(c.reason, nullptr, false);
            EXPECT_EQ(call->getMediaSession(), c.restored ? original : working);
            EXPECT_EQ(call->GetStoredSession(), nullptr);
        }
        // A re-INVITE of the call's own stores the session; an ICE re-INVITE
        // changes nothing.
        call->SetCurrentSession(original);
        EXPECT_TRUE(call->prepareActiveState(PointCall::PASR_ICE_REINVITE, false));
        EXPECT_EQ(call->getMediaSession(), original);
        // Answering with a session already in place keeps that session as well.
        EXPECT_TRUE(call->prepareActiveState(PointCall::PASR_ANSWER, true));
        EXPECT_EQ(call->getMediaSession(), original);
        // This has the same effect as storeCurrentSession(): the original is stored and a
        // different session becomes the working one.
        EXPECT_TRUE(call->prepareActiveState(PointCall::PASR_REINVITE, false));
        EXPECT_EQ(call->GetStoredSession(), original);
        EXPECT_NE(call->getMediaSession(), original);
        // Destroying the session has to drop the stored one too, or a later restore could bring it
        // back.
        call->sessionDestroy();
        EXPECT_EQ(call->getMediaSession(), nullptr);
        EXPECT_EQ(call->GetStoredSession(), nullptr);
    });
}

// A failed update records 20009 unless a specific error is there already;
// after 40011 the remote SDP is not even applied.
TEST_F(CallSessionsTest, FailedUpdateKeepsASpecificError) {
    struct Case {
        std::int32_t before;
        std::int32_t after;
    };
    // 20008, 10000, 20003 and 20004 are the specific errors that survive. With no error before,
    // and also after 40011 or 10002, the general 20009 takes over.
    const Case cases[] = {{0, 20009},     {20008, 20008}, {10000, 10000}, {20003, 20003},
                          {20004, 20004}, {40011, 20009}, {10002, 20009}};
    auto call = Outgoing("errors");
    OnLoop([&] {
        for (const Case& c : cases) {
            // Every row gets a fresh session, so nothing from the failed update before it carries
            // over.
            call->SetCurrentSession(std::make_shared<Session>());
            call->setLastError(KDTError(c.before));
            EXPECT_FALSE(call->updateActiveState(PointCall::UASR_INVITE_SUCCEEDED,
                                                 SdpPayload("not sdp"), false));
            EXPECT_EQ(call->GetError().GetCode(), c.after) << c.before;
            // The call info has to report the same code as the call itself.
            EXPECT_EQ(call->GetCallInfo().error, c.after) << c.before;
        }
        call->SetCurrentSession(nullptr);
    });
}

// An SRTP session: WebRTC streams wait for their handshakes, the others
// run none.
TEST_F(CallSessionsTest, DtlsStatesOfAnSrtpSession) {
    VELMORA_NET_ISOLATED();
    // Both rows use SRTP and differ only in the kind of call. A standard call has no handshake to
    // run, so its streams are at FAILED from the start; a WebRTC call's streams are at IDLE.
    const std::pair<SIPSubType, zor::dtls::DtlsStreamState> cases[] = {
        {zor::sip::SIP_STANDARD, zor::dtls::FAILED},
        {zor::sip::SIP_WEBRTC, zor::dtls::IDLE},
    };
    int n = 0;
    for (const auto& [subType, expected] : cases) {
        auto call = Outgoing("srtp-" + std::to_string(n++), subType);
        OnLoop([&] {
            // Set before the preparation, as that is where the streams get their DTLS states.
            call->srtp = true;
            ASSERT_TRUE(call->prepareActiveState(PointCall::PASR_INVITE, false));
            for (const auto& stream : call->getMediaSession()->GetStreams()) {
                EXPECT_EQ(stream->GetDtlsStream()->state, expected);
            }
            call->cleanupActiveState();
        });
    }
}

// Goes through the active state twice, ending it once by a stop and once by a clean-up, and then
// uses the log to check how often each step really ran.
TEST_F(CallSessionsTest, StartStopAndCleanupOfTheActiveState) {
    VELMORA_NET_ISOLATED();
    zor::net::test::LogCapture log("endpoint.call.#desk", zor::log::Priority::Debug);
    auto call = Outgoing("cleanup");
    OnLoop([&] {
        ASSERT_TRUE(call->prepareActiveState(PointCall::PASR_INVITE, false));
        // Not ready yet: the call takes the hardware, media waits.
        call->startActiveState();
        EXPECT_TRUE(call->ownsHardware());
        // Media is not active, so this initialization stays pending and the stop that follows has
        // something to cancel.
        call->initializeMediaProcessing();
        call->stopActiveState();
        EXPECT_FALSE(call->ownsHardware());
        // A stopped call can be started again; this second start asks for no media initialization,
        // which is why just one cancellation is logged.
        call->startActiveState();
        EXPECT_TRUE(call->HasCallNetworkIO());
        // The clean-up is called on a started call without a stop before it, so it has to give up
        // the hardware, the session and the network I/O by itself.
        call->cleanupActiveState();
        EXPECT_FALSE(call->ownsHardware());
        EXPECT_EQ(call->getMediaSession(), nullptr);
        EXPECT_FALSE(call->HasCallNetworkIO());
        EXPECT_EQ(call->GetFECCManager(), nullptr);
    });
    EXPECT_EQ(log.Count("Setting call into an active state"), 2u);
    EXPECT_EQ(log.Count("Cancelling initialization of media processing"), 1u);
    EXPECT_EQ(log.Count("Stopping active state"), 1u);
    // One release comes from the stop and one from the clean-up. "Stopping active state" is logged
    // only once, so the clean-up releases the hardware without logging a stop.
    EXPECT_EQ(log.Count("Releasing hardware"), 2u);
    EXPECT_EQ(log.Count("cleaning up the active state"), 1u);
}

}  // namespace
}  // namespace endpoint::test
