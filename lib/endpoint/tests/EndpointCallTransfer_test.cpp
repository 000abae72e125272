// Transfer and redirect of endpoint calls against the fake SIP core: the
// call kinds that cannot transfer, the target checks of every operation, the
// "webrtc:" scheme, the SIP call errors in the record, what a transferred
// call takes over, attended transfer into a given call, the peer's REFER
// offered and accepted (only for a target within reach), and the redirect
// of a ringing call.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "EndpointCallTestCalls.h"
#include "TransferTestCalls.h"
#include "endpoint/AddressFamilyMismatchException.h"
#include "endpoint/EndpointEventHandler.h"
#include "support/TestEndpoint.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"

namespace endpoint::test {
namespace {

using zor::sip::KDCallState;
using zor::sip::SIPSubType;
using zor::sip::test::MakeAddress;
using zor::sip::test::MakeContact;
using zor::sip::test::PcmuSdp;
using zor::sip::test::RequestFromWire;
using Strings = std::vector<std::string>;

class OfferRecorder : public EndpointCallEventHandlerDefaultImpl {
public:
    void OnTransferOffered(const std::shared_ptr<EndpointCall>& call, const std::string& target,
                           const std::string& name) override {
        offers.push_back((call != nullptr ? call->GetCallId() : "none") + " " + target + " " +
                         name);
    }
    Strings offers;
};

class TransferReports : public EndpointEventHandlerDefaultImpl {
public:
    void OnCallTransferAccepted(const std::shared_ptr<EndpointCall>& call) override {
        got.push_back("accepted " + call->GetCallId());
    }
    void OnCallTransferRejected(const std::shared_ptr<EndpointCall>& call) override {
        got.push_back("rejected " + call->GetCallId());
    }
    Strings got;
};

class EndpointCallTransferTest : public EndpointCallFixture<TransferEndpoint> {
protected:
    void TearDown() override {
        FinishTransactions();
        EndpointCallFixture::TearDown();
    }

    std::shared_ptr<SdpCall> Outgoing(const std::string& id,
                                      SIPSubType subType = zor::sip::SIP_STANDARD) {
        return OnLoop([&] {
            auto call = std::static_pointer_cast<SdpCall>(ep->CreateCall(id, subType));
            call->setLocalAddress(MakeAddress("\"Alice\" <sip:alice@192.0.2.1>"));
            call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            call->setRemoteAddress("sip:bob@192.0.2.2", "");
            call->AddHandler(&offers);
            return call;
        });
    }
    std::shared_ptr<SdpCall> Established(const std::string& id,
                                         SIPSubType subType = zor::sip::SIP_STANDARD) {
        std::shared_ptr<SdpCall> call = Outgoing(id, subType);
        PlaceAnswered(call);
        return call;
    }
    // Bob's INVITE, left ringing.
    std::shared_ptr<SdpCall> Incoming(const std::string& id) {
        return EndpointCallFixture::Incoming(id, PcmuSdp("sendrecv", "192.0.2.2"), false);
    }
    std::size_t CallCount() {
        return OnLoop([&] { return parts->calls->calls.size(); });
    }

    OfferRecorder offers;
};

// What an operation made of its targets: "ok", "family", or the validation
// error as "<name> <index> <code> <description> <text>".
template <typename Operation>
std::string Outcome(Operation&& operation) {
    try {
        operation();
        return "ok";
    } catch (const AddressFamilyMismatchException& e) {
        return std::string("family ") + std::to_string(e.GetCode()) + " " + e.GetDescription();
    } catch (const zor::base::InvalidStringParameterException& e) {
        return std::string(e.GetName()) + " " + std::to_string(e.GetPosition()) + " " +
               std::to_string(e.GetCode()) + " " + e.GetDescription() + " " + e.GetValue();
    } catch (const zor::base::Exception& e) {
        return std::string("other ") + e.GetDescription();
    }
}

TEST_F(EndpointCallTransferTest, KindsThatCannotTransferReportNotSupportedAndSendNothing) {
    const SIPSubType kinds[] = {zor::sip::SIP_H323, zor::sip::SIP_RDP,
                                zor::sip::SIP_WEBRTC_PRESENATION};
    for (SIPSubType kind : kinds) {
        SCOPED_TRACE(zor::sip::Call::to_string(kind));
        auto call = Established("k-" + std::to_string(kind), kind);
        const std::size_t invites = Sent("INVITE");
        const std::size_t calls = CallCount();
        OnLoop([&] {
            EXPECT_FALSE(call->Transfer("sip:carol@192.0.2.3", "Carol"));
            EXPECT_EQ(call->GetError().GetCode(), 40002);
            call->setLastError(KDTError());
            EXPECT_EQ(call->DualTransfer("sip:dave@192.0.2.4", "", "sip:carol@192.0.2.3", ""),
                      nullptr);
            EXPECT_EQ(call->GetError().GetCode(), 40002);
            EXPECT_EQ(call->GetCallInfo().error, 40002);
            EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        });
        EXPECT_EQ(Sent("REFER"), 0U);
        EXPECT_EQ(Sent("INVITE"), invites);
        EXPECT_EQ(CallCount(), calls);
    }
    EXPECT_TRUE(EndpointCall::IsTransferableKind(zor::sip::SIP_STANDARD));
    EXPECT_TRUE(EndpointCall::IsTransferableKind(zor::sip::SIP_WEBRTC));
}

TEST_F(EndpointCallTransferTest, TargetsAreCheckedBeforeAnySipWork) {
    enum Op { kTransfer, kMine, kTheirs, kRedirect };
    struct Case {
        const char* local;
        Op op;
        const char* target;
        const char* outcome;
    };
    const std::string family = "family 80022 Unable to call due to mismatch of address family";
    const Case cases[] = {
        {"198.18.0.1", kTransfer, "sip:carol@192.0.2.3", "ok"},
        {"198.18.0.1", kTransfer, "sip:carol@example.com", "ok"},
        {"198.18.0.1", kTransfer, "sip:carol@[2001:db8::3]", "family"},
        {"198.18.0.1", kTransfer, "webrtc:carol@[2001:db8::3]", "family"},
        {"198.18.0.1", kTransfer, "carol at example", "targetURL 1 2 Invalid syntax"},
        {"198.18.0.1", kTransfer, "http://example.com/", "targetURL 1 2 Invalid syntax"},
        {"2001:db8::1", kTransfer, "sip:carol@192.0.2.3", "family"},
        {"2001:db8::1", kTransfer, "sips:carol@[2001:db8::3]:5061", "ok"},
        {"2001:db8::1", kTransfer, "sip:carol@example.com", "ok"},
        {"198.18.0.1", kMine, "sip:carol@", "myTargetURL 1 2 Invalid syntax"},
        {"198.18.0.1", kMine, "sip:carol@[2001:db8::3]", "family"},
        {"198.18.0.1", kTheirs, "<sip:carol@192.0.2.3>", "theirTargetURL 2 2 Invalid syntax"},
        {"198.18.0.1", kTheirs, "sip:carol@[2001:db8::3]", "family"},
        {"198.18.0.1", kTheirs, "WebRTC:carol@example.com", "ok"},
        {"198.18.0.1", kRedirect, "tel:+15551234", "target 1 2 Invalid syntax"},
        {"198.18.0.1", kRedirect, "WEBRTC:carol@192.0.2.3", "ok"},
        {"2001:db8::1", kRedirect, "sip:carol@192.0.2.3", "family"},
    };
    // Not placed: whatever passes the checks is refused by the state.
    auto call = Outgoing("v-1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.local) + " " + c.target);
        const std::string target = c.target;
        const std::string good = "sip:dave@example.com";
        const std::string got = OnLoop([&] {
            parts->networking->ipAddress = c.local;
            return Outcome([&] {
                switch (c.op) {
                    case kTransfer:
                        EXPECT_FALSE(call->Transfer(target, ""));
                        break;
                    case kMine:
                        EXPECT_EQ(call->DualTransfer(target, "", good, ""), nullptr);
                        break;
                    case kTheirs:
                        EXPECT_EQ(call->DualTransfer(good, "", target, ""), nullptr);
                        break;
                    case kRedirect:
                        EXPECT_FALSE(call->Redirect(target, false));
                        break;
                }
            });
        });
        const std::string want = std::string(c.outcome) == "family" ? family
                                 : std::string(c.outcome) == "ok"
                                     ? "ok"
                                     : std::string(c.outcome) + " " + target;
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(Sent("REFER"), 0U);
    EXPECT_EQ(Sent("INVITE"), 0U);
    EXPECT_EQ(CallCount(), 1U);
}

TEST_F(EndpointCallTransferTest, FailedParseNamesThePositionInTheTarget) {
    const std::string target = "sip:carol@";
    try {
        EndpointCall::Transfer_Validate(zor::net::inet_address::v4_none, target);
        ADD_FAILURE() << "accepted";
    } catch (const zor::base::InvalidStringParameterException& e) {
        EXPECT_EQ(e.GetValue(), target);
        // The host is missing at the end of the text.
        EXPECT_EQ(e.GetValuePosition(), target.size());
        EXPECT_EQ(e.GetMaxLength(), zor::base::InvalidStringParameterException::NoMaximumLength);
    }
}

TEST_F(EndpointCallTransferTest, WebRtcTransfersNeedTheMediaStackFree) {
    struct Case {
        SIPSubType kind;
        const char* target;
        bool otherActive;
        bool referred;
    };
    const Case cases[] = {
        {zor::sip::SIP_STANDARD, "WebRTC:carol@192.0.2.3", false, true},
        {zor::sip::SIP_STANDARD, "WebRTC:carol@192.0.2.3", true, false},
        {zor::sip::SIP_WEBRTC, "sip:carol@192.0.2.3", true, false},
        {zor::sip::SIP_STANDARD, "sip:carol@192.0.2.3", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.otherActive ? " with another call" : ""));
        const std::string id = "w-" + std::to_string(++n);
        std::shared_ptr<SdpCall> other;
        if (c.otherActive) {
            other = Established(id + "-other");
        }
        auto call = Established(id, c.kind);
        const std::size_t invites = Sent("INVITE");
        const bool started = OnLoop([&] { return call->Transfer(c.target, "Carol"); });
        EXPECT_EQ(started, c.referred);
        if (!c.referred) {
            OnLoop([&] {
                EXPECT_EQ(call->GetError().GetCode(), 10002);
                EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
            });
            EXPECT_EQ(Sent("INVITE"), invites);
        } else {
            // Held first; the REFER follows the hold's answer.
            EXPECT_NE(Body(LastSent("INVITE")).find("a=sendonly"), std::string::npos);
            AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
            const auto refer = LastSent("REFER");
            ASSERT_TRUE(refer);
            const std::string text = refer->ToString();
            EXPECT_NE(text.find("Refer-To: \"Carol\" <sip:carol@192.0.2.3>"), std::string::npos)
                << text;
            EXPECT_EQ(text.find("ebrtc"), std::string::npos);
            AnswerLast("REFER", 202);
            OnLoop([&] { EXPECT_EQ(call->GetState(), zor::sip::TRANSFER_IN_PROGRESS); });
        }
        OnLoop([&] {
            call->Hangup();
            if (other != nullptr) {
                other->Hangup();
            }
        });
        FinishTransactions();
    }
}

TEST_F(EndpointCallTransferTest, SipCallErrorsReachTheRecord) {
    using E = zor::sip::Call::Error;
    struct Case {
        int error;
        std::int32_t code;
    };
    const Case cases[] = {
        {0, 0},      {1, 10000},  {2, 10002},  {6, 20004},  {7, 20005},  {8, 20004},  {9, 20002},
        {12, 20016}, {21, 20026}, {23, 40012}, {24, 40002}, {26, 80009}, {27, 80011}, {32, 80016},
    };
    auto call = Outgoing("e-1");
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.error);
            call->setLastError(KDTError(7));
            call->onError(static_cast<E>(c.error));
            EXPECT_EQ(call->GetError().GetCode(), c.code);
            EXPECT_EQ(call->GetCallInfo().error, c.code);
            EXPECT_EQ(call->GetCallInfo().reasonCode,
                      EndpointCall::GetKDCallReasonCodeFromKDTError(KDTError(c.code)));
        }
        // Beyond the table: nothing changes.
        call->onError(static_cast<E>(24));
        call->onError(static_cast<E>(33));
        call->onError(static_cast<E>(-1));
        EXPECT_EQ(call->GetError().GetCode(), 40002);
    });
}

TEST_F(EndpointCallTransferTest, TransferredCallTakesOverLimitsAndLinks) {
    struct Case {
        bool incoming;
        unsigned maxReceive;
        unsigned prefReceive;
        unsigned wantMax;
        unsigned wantPref;
    };
    const Case cases[] = {
        {true, 1000, 800, 15360, 4680},
        // Below the new call's own 4680 preferred receive.
        {false, 1000, 800, 1000, 800},
        {false, 12000, 6000, 12000, 6000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.incoming ? "incoming" : "outgoing");
        const std::string id = "b-" + std::to_string(++n);
        auto call = c.incoming ? Incoming(id) : Outgoing(id);
        ASSERT_TRUE(call);
        OnLoop([&] {
            EXPECT_TRUE(call->SetPreferredReceiveBitrate(c.prefReceive));
            EXPECT_TRUE(call->SetMaximumReceiveBitrate(c.maxReceive));
            std::shared_ptr<EndpointCall> next = call->createTransferredCall();
            ASSERT_TRUE(next);
            EXPECT_EQ(next->GetSipSubType(), zor::sip::SIP_STANDARD);
            EXPECT_EQ(next->GetState(), zor::sip::IDLE);
            EXPECT_EQ(next->GetBandwidthInfo().GetMaxReceive(), c.wantMax);
            EXPECT_EQ(next->GetBandwidthInfo().GetPrefReceive(), c.wantPref);
            // No media session: nothing to offer, all still accepted.
            EXPECT_FALSE(next->IsOfferAudio());
            EXPECT_FALSE(next->IsOfferVideo());
            EXPECT_TRUE(next->IsAcceptAudio());
            EXPECT_EQ(next->GetAllowedAudioMode(), call->GetAllowedAudioMode());
            EXPECT_EQ(next->GetPreviousEndpointCall(), call);
            EXPECT_EQ(call->GetNextEndpointCall(), next);
            EXPECT_EQ(call->GetPreviousEndpointCall(), nullptr);
            call->Hangup();
        });
    }
}

TEST_F(EndpointCallTransferTest, DualTransferIntoAGivenCall) {
    auto call = Established("d-1");
    auto started = Outgoing("d-started");
    OnLoop([&] { EXPECT_TRUE(started->Invite()); });
    auto idle = Outgoing("d-idle");
    const SipAddress dave = MakeAddress("sip:dave@192.0.2.4");
    const SipAddress carol = MakeAddress("sip:carol@192.0.2.3");
    const std::size_t invites = Sent("INVITE");
    OnLoop([&] {
        // Started already: neither call changes.
        EXPECT_FALSE(call->DualTransfer(dave, carol, started));
        EXPECT_EQ(call->GetNextEndpointCall(), nullptr);
        EXPECT_EQ(started->GetPreviousEndpointCall(), nullptr);
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_FALSE(call->DualTransfer("sip:dave@192.0.2.4", "", "not a uri", "", idle));
        // Not established: wrong state.
        EXPECT_FALSE(started->DualTransfer(dave, carol, idle));
        EXPECT_EQ(started->GetError().GetCode(), 10002);
        EXPECT_EQ(idle->GetPreviousEndpointCall(), nullptr);
    });
    EXPECT_EQ(Sent("INVITE"), invites);
    OnLoop([&] {
        EXPECT_TRUE(call->DualTransfer(dave, carol, idle));
        EXPECT_EQ(call->GetState(), zor::sip::TRANSFER_IN_PROGRESS);
        EXPECT_EQ(call->GetNextEndpointCall(), idle);
        EXPECT_EQ(idle->GetPreviousEndpointCall(), call);
    });
    // The hold goes first; then dave is called on the given call.
    EXPECT_NE(Body(LastSent("INVITE")).find("a=sendonly"), std::string::npos);
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    const auto toDave = LastSent("INVITE");
    ASSERT_TRUE(toDave);
    EXPECT_EQ(toDave->ToString().rfind("INVITE sip:dave@192.0.2.4 SIP/2.0", 0), 0U);
    EXPECT_EQ(Sent("REFER"), 0U);
}

TEST_F(EndpointCallTransferTest, PeersReferIsOfferedThenAccepted) {
    auto call = Established("r-1");
    const std::size_t calls = CallCount();
    OnLoop([&] { EXPECT_EQ(call->AcceptTransfer(), nullptr); });
    EXPECT_EQ(CallCount(), calls);

    EXPECT_TRUE(DeliverRequest(
        PeerHop(),
        FromBobWith(call.get(), "REFER", 5, "Refer-To: \"Carol\" <sip:carol@192.0.2.3>\r\n", "")));
    std::shared_ptr<EndpointCall> next;
    TransferReports reports;
    OnLoop([&] {
        ep->EndpointBase::EndpointEvents::AddHandler(&reports);
        EXPECT_EQ(call->GetState(), zor::sip::TRANSFER_OFFERED);
        EXPECT_EQ(offers.offers, Strings{"r-1 sip:carol@192.0.2.3 Carol"});
        next = call->AcceptTransfer();
        ASSERT_TRUE(next);
        EXPECT_EQ(call->GetState(), zor::sip::TRANSFER_ACCEPTED);
        EXPECT_EQ(next->GetPreviousEndpointCall(), call);
        EXPECT_EQ(call->GetNextEndpointCall(), next);
        // The target is the new call's remote party before its INVITE.
        EXPECT_EQ(next->remoteAddress.ToString(), "\"Carol\" <sip:carol@192.0.2.3>");
        // Once only.
        EXPECT_EQ(call->AcceptTransfer(), nullptr);
        // The point call's report came before the new call existed.
        EXPECT_EQ(reports.got, Strings{"accepted r-1"});
        call->OnTransferRejected();
        EXPECT_EQ(reports.got, (Strings{"accepted r-1", "rejected r-1"}));
        ep->EndpointBase::EndpointEvents::RemoveHandler(&reports);
    });
    EXPECT_EQ(CallCount(), calls + 1);
    ASSERT_TRUE(LastResponse(202));
    // Held first; carol is called when the hold is answered.
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    const auto toCarol = LastSent("INVITE");
    ASSERT_TRUE(toCarol);
    EXPECT_EQ(toCarol->ToString().rfind("INVITE sip:carol@192.0.2.3 SIP/2.0", 0), 0U);
    OnLoop([&] { EXPECT_EQ(next->GetState(), zor::sip::CALL_INVITING); });
}

// Notes each call-state event as "<state> <SIP result>".
class ResultRecorder : public EndpointCallEventHandlerDefaultImpl {
public:
    void OnCallState(const std::shared_ptr<EndpointCall>&, KDCallState state, zor::sip::KDCallMode,
                     zor::sip::KDCallMode, KDCallReasonCode, long sipResult) override {
        events.push_back(std::string(zor::sip::PointCall::getStateName(state)) + " " +
                         std::to_string(sipResult));
    }
    Strings events;
};

// A call hung up while it rings (a transfer's call to its target among
// them) ends with the status the CANCEL gives its INVITE, never 0.
TEST_F(EndpointCallTransferTest, ACancelledRingingCallEndsWithItsFinalStatus) {
    int n = 0;
    // The provisional response before the hang-up (100: still inviting).
    for (const int provisional : {180, 183, 100}) {
        SCOPED_TRACE(provisional);
        auto call = Outgoing("cancel-" + std::to_string(++n));
        ResultRecorder results;
        OnLoop([&] {
            call->AddHandler(&results);
            EXPECT_TRUE(call->Invite());
        });
        struct Unhook {
            std::function<void()> run;
            ~Unhook() { run(); }
        } unhook{[&] { OnLoop([&] { call->RemoveHandler(&results); }); }};
        const auto invite = LastSent("INVITE");
        ASSERT_TRUE(invite);
        ASSERT_TRUE(DeliverResponse(Reply(invite, provisional, provisional == 100 ? "" : "k1")));
        OnLoop([&] {
            EXPECT_TRUE(call->Hangup());
            EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
            ASSERT_FALSE(results.events.empty());
            EXPECT_EQ(results.events.back(), "FINISHED 487");
            EXPECT_EQ(call->GetCallInfo().signalingInfo->inviteResponseCode, 487);
        });
        EXPECT_EQ(Sent("CANCEL"), static_cast<std::size_t>(n));
        AnswerLast("CANCEL", 200);
        ASSERT_TRUE(DeliverResponse(Reply(invite, 487, "k1")));
        OnLoop([&] {
            EXPECT_EQ(call->GetCallInfo().signalingInfo->inviteResponseCode, 487);
            EXPECT_EQ(results.events.back(), "FINISHED 487");
        });
        FinishTransactions();
    }
}

// Drops the offered call from the endpoint's collection, as an application
// that lets it go does.
class CallDropper : public EndpointCallEventHandlerDefaultImpl {
public:
    explicit CallDropper(EndpointBaseCalls& calls) : m_calls(calls) {}
    void OnTransferOffered(const std::shared_ptr<EndpointCall>& call, const std::string&,
                           const std::string&) override {
        dropped = m_calls.RemoveCall(call->GetCallId());
    }
    bool dropped = false;

private:
    EndpointBaseCalls& m_calls;
};

TEST_F(EndpointCallTransferTest, AHandlerThatDropsTheCallWhenATransferIsOfferedEndsItsLife) {
    auto call = Established("d-1");
    CallDropper dropper(*parts->calls);
    OnLoop([&] { call->AddHandler(&dropper); });
    std::weak_ptr<EndpointCall> weak = call;
    const auto refer =
        FromBobWith(call.get(), "REFER", 5, "Refer-To: <sip:carol@192.0.2.3>\r\n", "");
    call.reset();
    EXPECT_TRUE(DeliverRequest(PeerHop(), refer));
    EXPECT_TRUE(dropper.dropped);
    EXPECT_TRUE(weak.expired());
    FinishTransactions();
}

TEST_F(EndpointCallTransferTest, PeersTargetOutsideOurReachIsNotAccepted) {
    const char* const targets[] = {"<sip:carol@[2001:db8::3]>", "<tel:+15551234>"};
    int n = 0;
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        auto call = Established("t-" + std::to_string(++n));
        const std::size_t calls = CallCount();
        EXPECT_TRUE(DeliverRequest(
            PeerHop(),
            FromBobWith(call.get(), "REFER", 5, std::string("Refer-To: ") + target + "\r\n", "")));
        OnLoop([&] {
            ASSERT_EQ(call->GetState(), zor::sip::TRANSFER_OFFERED);
            EXPECT_EQ(call->AcceptTransfer(), nullptr);
            EXPECT_EQ(call->GetState(), zor::sip::TRANSFER_OFFERED);
        });
        EXPECT_FALSE(LastResponse(202));
        EXPECT_EQ(CallCount(), calls);
        OnLoop([&] { call->Hangup(); });
        FinishTransactions();
    }
}

TEST_F(EndpointCallTransferTest, RingingCallIsRedirected) {
    struct Case {
        std::optional<bool> permanent;
        int code;
    };
    const Case cases[] = {{std::nullopt, 302}, {false, 302}, {true, 301}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto call = Incoming("x-" + std::to_string(++n));
        ASSERT_TRUE(call);
        OnLoop([&] {
            EXPECT_EQ(call->GetState(), zor::sip::RECV_RINGING);
            EXPECT_TRUE(call->Redirect(std::string("webrtc:carol@192.0.2.3"), c.permanent));
            EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
        });
        const auto response = LastResponse(c.code);
        ASSERT_TRUE(response);
        EXPECT_NE(response->ToString().find("<sip:carol@192.0.2.3>"), std::string::npos)
            << response->ToString();
    }
    // Not ringing: refused by the SIP call.
    auto call = Outgoing("x-out");
    OnLoop([&] { EXPECT_FALSE(call->Redirect(std::string("sip:carol@192.0.2.3"), true)); });
}

}  // namespace
}  // namespace endpoint::test
