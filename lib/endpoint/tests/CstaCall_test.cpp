// The CSTA-only SIP call on the simulated clock: the INVITE and the 200 OK
// carrying application/csta+xml, the state machine driven by provisional,
// final and forked answers, the ACK and the CANCEL, the hang-up in each state
// and the INFO requests inside the dialog.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "zor/sip/CSTACall.h"
#include "zor/sip/SipInfoService.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

// Records every hook of the CSTA call that is left to the derived class.
class TestCSTACall : public CSTACall {
public:
    using CSTACall::CSTACall;
    using CSTACall::previousState;
    using CSTACall::state;

    // Leaves no event, as do the other hooks with empty bodies, so the exact event lists in the
    // tests have no entry for it.
    void onUpdatedContext() override {}
    // The number is the enum value. The tests see 2 for a call made in the wrong state, 0 in an
    // ordinary hang-up and 9 after a CANCEL from the peer.
    void onError(Error error) override { Record("onError " + std::to_string(error)); }
    void onGenericFailure(SipInviteClient* client,
                          const std::shared_ptr<SipResponse>& response) override {
        Record("onGenericFailure " + std::to_string(response->GetStatus().GetCode()));
        // deleteClient stands first so that the client is dropped whatever the state; the call is
        // ended only if that returns true and it has not finished already.
        if (deleteClient(client) && state != Finished) {
            hangupBecause(response);
        }
    }
    void onSipTransportSelected(SipInviteClient*, const Hop&) override {}
    void onSipLocalAddressSelected(SipInviteClient*, const Hop&) override {}
    bool retryOnIncompatibleTransportProtocol() override { return false; }
    void onCliInviteFinished(Dialog* dialog) override {
        // Keeps the dialog the call is using and drops one left over from another fork.
        if (dialog != activeDialog.get()) {
            deleteInactiveDialog(dialog);
        }
    }
    void onCliInviteTimeout(Dialog*) override { Record("onCliInviteTimeout"); }
    void onCliInviteFailed(Dialog* dialog, const std::shared_ptr<SipResponse>& response) override {
        Record("onCliInviteFailed " + std::to_string(response->GetStatus().GetCode()));
        // A failure on the active dialog ends the call with the response as its reason. On another
        // fork it removes that dialog alone, and the call goes on.
        if (dialog == activeDialog.get()) {
            hangupBecause(response);
        } else {
            deleteInactiveDialog(dialog);
        }
    }
    void onSrvInvite(Dialog*) override { Record("onSrvInvite"); }
    void onSrvAckTimeout(Dialog*) override { Record("onSrvAckTimeout"); }
    void onSrvReinvite(Dialog*) override { Record("onSrvReinvite"); }
    void onSrvReinviteAck(Dialog*) override {}
    void onBye(Dialog* dialog, const std::shared_ptr<SipRequest>&) override {
        Record("onBye");
        // A BYE in a dialog that is no longer active is recorded but does not end the call.
        if (dialog == activeDialog.get()) {
            Hangup();
        }
    }
    void onInfo(Dialog* dialog) override {
        SipInfoService* service = dialog != nullptr ? dialog->GetInfoService() : nullptr;
        if (service == nullptr) {
            return;
        }
        // Kept so that a test can send the final answer later through SendCSTAResponse; the 100
        // below is all that goes out from here.
        lastInfo = service->GetRequest();
        Record(std::string("onInfo ") + (dialog == activeDialog.get() ? "current" : "other"));
        service->ReplyProvisionalResponse(SipStatusCode(100));
    }
    void onOptions(Dialog*) override { Record("onOptions"); }
    void onRefer(Dialog*) override { Record("onRefer"); }
    void onNotify(Dialog*) override { Record("onNotify"); }
    void onInfoResponse(InfoClient* client, const std::shared_ptr<SipResponse>& response) override {
        // A response without a payload gives an empty text after the space, so a bare 415 reads
        // "onInfoResponse 415 " in the expected lists.
        Record("onInfoResponse " + std::to_string(response->GetStatus().GetCode()) + " " +
               (response->m_pPayload ? response->m_pPayload->GetData() : std::string()));
        // Comes last, after the response has been recorded, because the client is gone afterwards.
        deleteClient(client);
    }
    void onInfoFailed(InfoClient* client) override {
        Record("onInfoFailed");
        deleteClient(client);
    }
    void onOptionsResponse(OptionsClient* client, const std::shared_ptr<SipResponse>&) override {
        deleteClient(client);
    }
    void onOptionsFailed(OptionsClient* client) override { deleteClient(client); }
    void onNewState() override {
        // Both members are already updated when this hook runs. A state may follow itself, as in
        // "state Established -> Established".
        Record(std::string("state ") + getStateName(previousState) + " -> " + getStateName(state));
    }
    void onCliInviteResponse(const std::shared_ptr<SipResponse>& response) override {
        Record("response " + std::to_string(response->GetStatus().GetCode()) + " " +
               (response->m_pPayload ? response->m_pPayload->GetData() : std::string()));
        // Ends the call from inside its own answer callback, which is how the order of ACK and BYE
        // is put to the test.
        if (hangUpOnAnswer) {
            Hangup();
        }
    }

    void Record(std::string event) { events.push_back(std::move(event)); }
    // Hands over the events and leaves the list empty, so each expectation covers just what
    // happened since the previous Take.
    Strings Take() {
        Strings taken;
        taken.swap(events);
        return taken;
    }

    Strings events;
    std::shared_ptr<SipRequest> lastInfo;
    // The answer's reader ends the call, as a refusing CSTA answer does.
    bool hangUpOnAnswer = false;
};

// Makes one CSTA call for each INVITE.
class CstaInviteService : public SipInviteService {
public:
    CstaInviteService(SipStandaloneServer& server, const IEndpointInfo* endpoint)
        : SipInviteService(server), m_endpoint(endpoint) {}
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(100);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop&, const std::shared_ptr<SipRequest>&) override {
        // The vector owns the calls through pointers, so a call stays at its address when later
        // INVITEs make the vector grow.
        calls.push_back(std::make_unique<TestCSTACall>(*this, m_endpoint));
        return calls.back()->getInviteRequestAcceptorPtr();
    }

    std::vector<std::unique_ptr<TestCSTACall>> calls;

private:
    // Not owned; it has to outlive the calls, which are given the same pointer.
    const IEndpointInfo* m_endpoint;
};

constexpr const char* kCstaType = "application/csta+xml";
constexpr const char* kStart = "<MakeCall><callingDevice>alice</callingDevice></MakeCall>";
constexpr const char* kStartAnswer = "<MakeCallResponse><callID>7</callID></MakeCallResponse>";

class CstaCallTest : public CallFixture {
protected:
    // The order matters: open transactions are finished first, then the calls are destroyed on the
    // loop, and the base fixture is torn down last, so that the calls go while the endpoint and
    // server they were built on still exist.
    void TearDown() override {
        FinishTransactions();
        OnLoop([&] {
            mine.clear();
            if (cstaService != nullptr) {
                cstaService->calls.clear();
            }
        });
        CallFixture::TearDown();
    }

    // Returns a call in state Id with both addresses set and nothing sent. The pointer belongs to
    // `mine` and is valid until TearDown.
    TestCSTACall* NewOutgoing() {
        return OnLoop([&] {
            auto call = std::make_unique<TestCSTACall>("", &endpoint);
            call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
            call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            EXPECT_TRUE(call->setRemoteAddress("sip:bob@192.0.2.2", ""));
            mine.push_back(std::move(call));
            return mine.back().get();
        });
    }
    TestCSTACall* Invited(const std::string& body = kStart) {
        TestCSTACall* call = NewOutgoing();
        OnLoop([&] { EXPECT_TRUE(call->invite(body)); });
        // Answer builds its replies from this request, so Invited has to run before it.
        invite = LastSent("INVITE");
        EXPECT_TRUE(invite);
        return call;
    }
    // Bob's answer to the INVITE, with a CSTA body unless empty.
    void Answer(int code, const std::string& tag, const std::string& body = "") {
        // A different tag stands for a different fork of the INVITE. A failed ASSERT here leaves
        // this helper only, and the test carries on.
        ASSERT_TRUE(DeliverResponse(WithBody(Reply(invite, code, tag), body)))
            << code << " " << tag;
    }
    // Swaps the body of a finished response by editing its text and parsing it again, so the call
    // receives it as it would come off the wire.
    static std::shared_ptr<SipResponse> WithBody(const std::shared_ptr<SipResponse>& response,
                                                 const std::string& body) {
        std::string text = response->ToString();
        const std::size_t length = text.find("Content-Length:");
        // Removes the whole header line with its line end. For "Content-Length: 0" that is 17
        // characters plus 2, so 19 are erased.
        text.erase(length, text.find("\r\n", length) + 2 - length);
        std::string extra;
        if (!body.empty()) {
            extra += std::string("Content-Type: ") + kCstaType + "\r\n";
        }
        extra += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return FromWire<SipResponse>(WithHeaders(text, extra) + body);
    }
    // Bob's dialog has the tag b1. The events up to here are thrown away, so a test starts with an
    // empty list.
    TestCSTACall* Established() {
        TestCSTACall* call = Invited();
        Answer(200, "b1", kStartAnswer);
        OnLoop([&] { call->Take(); });
        return call;
    }

    // Bob's INVITE (no To tag) with a CSTA body unless empty.
    static std::string CstaInviteText(const std::string& callId, const std::string& body,
                                      const std::string& method = "INVITE") {
        // The branch, Call-ID and CSeq number depend on callId alone. A CANCEL made with the same
        // callId therefore matches the INVITE it is meant to cancel.
        std::string text = method +
                           " sip:alice@192.0.2.1 SIP/2.0\r\n"
                           "Via: SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bKcsta-" +
                           callId +
                           "\r\n"
                           "From: <sip:bob@192.0.2.2>;tag=bobtag\r\nTo: <sip:alice@192.0.2.1>\r\n"
                           "Call-ID: " +
                           callId + "\r\nCSeq: 1 " + method +
                           "\r\nContact: <sip:bob@192.0.2.2>\r\nMax-Forwards: 70\r\n";
        if (!body.empty()) {
            text += std::string("Content-Type: ") + kCstaType + "\r\n";
        }
        return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    TestCSTACall* Incoming(const std::string& callId = "csta-in") {
        OnLoop([&] {
            // The server is made on first use and kept, so a second INVITE in the same test needs
            // a callId of its own to count as a new one.
            if (!server) {
                server = std::make_shared<SipStandaloneServer>(
                    &endpoint, MakeContact("sip:alice@192.0.2.1:5070"), false);
                server->AddIdentity(MakeAddress("sip:alice@192.0.2.1"));
                cstaService = new CstaInviteService(*server, &endpoint);
            }
        });
        EXPECT_TRUE(DeliverRequest(PeerHop(), RequestFromWire(CstaInviteText(callId, kStart))));
        // Null when no INVITE has produced a call, which is why callers check the pointer first.
        // The return type is spelled out because the lambda returns both a null and a plain
        // pointer.
        return OnLoop([&]() -> TestCSTACall* {
            return cstaService->calls.empty() ? nullptr : cstaService->calls.back().get();
        });
    }
    // Bob's request in the call's active dialog.
    std::shared_ptr<SipRequest> FromBobIn(CSTACall* call, const std::string& method, int cseq,
                                          const std::string& extraLines = "",
                                          const std::string& body = "") {
        // Reads the active dialog, so it must exist. A request for a dialog about to be retired
        // has to be built beforehand.
        return OnLoop([&] {
            return PeerRequest(method, *call->activeDialog->GetContext(), cseq, extraLines, body);
        });
    }
    std::shared_ptr<SipRequest> CstaInfo(CSTACall* call, int cseq, const std::string& body) {
        return FromBobIn(call, "INFO", cseq, std::string("Content-Type: ") + kCstaType + "\r\n",
                         body);
    }

    static std::string HeaderLine(const std::shared_ptr<SipMessage>& message,
                                  const std::string& name) {
        const std::string text = message->ToString();
        // The line end in front and the colon behind keep the name from matching inside a longer
        // header or a value. Only the first header of that name is found.
        const std::size_t at = text.find("\r\n" + name + ": ");
        if (at == std::string::npos) {
            return {};
        }
        // Skips the line end, the name and the colon with its space: for "Accept" that is 2 + 6 +
        // 2 = 10 characters.
        const std::size_t start = at + 2 + name.size() + 2;
        return text.substr(start, text.find("\r\n", start) - start);
    }

    std::vector<std::unique_ptr<TestCSTACall>> mine;
    std::shared_ptr<SipRequest> invite;
    // Owned by the server.
    CstaInviteService* cstaService = nullptr;
};

// ---- the state machine's own tables

TEST(CstaCallStates, TransitionTableAndNames) {
    using S = CSTACall::State;
    // The order of this array is shared by `names` and `allowed`; a new state has to be entered at
    // the same place in all three.
    const S all[] = {S::Invalid, S::Id, S::Inviting, S::Receiving, S::Established, S::Finished};
    const char* names[] = {"Invalid", "Id", "Inviting", "Receiving", "Established", "Finished"};
    // One row per source state, in the order of `all`: the allowed targets.
    const char* allowed[] = {"",
                             "Inviting Receiving Finished",
                             "Established Finished",
                             "Established Finished",
                             "Established Finished",
                             ""};
    // Collects the permitted targets into one text and compares it whole, so an extra transition
    // fails just as a missing one does. Invalid and Finished lead nowhere, while Established may
    // be entered again from itself.
    for (int from = 0; from < 6; ++from) {
        EXPECT_STREQ(CSTACall::getStateName(all[from]), names[from]);
        std::string targets;
        for (S to : all) {
            if (CSTACall::isTransitionAllowed(all[from], to)) {
                targets += (targets.empty() ? "" : " ") + std::string(CSTACall::getStateName(to));
            }
        }
        EXPECT_EQ(targets, allowed[from]) << names[from];
    }
    // Values just outside the enum on both sides must give a fixed text instead of reading past a
    // table.
    EXPECT_STREQ(CSTACall::getStateName(static_cast<S>(6)), "<unknown>");
    EXPECT_STREQ(CSTACall::getStateName(static_cast<S>(-1)), "<unknown>");
    EXPECT_FALSE(CSTACall::isTransitionAllowed(static_cast<S>(9), S::Finished));
}

// ---- outgoing

TEST_F(CstaCallTest, InviteCarriesTheCstaBodyAndTheAnswerEstablishes) {
    TestCSTACall* call = Invited();
    EXPECT_EQ(Body(invite), kStart);
    EXPECT_EQ(HeaderLine(invite, "Content-Type"), kCstaType);
    // The Accept header names CSTA and none of the media types.
    const std::string accept = HeaderLine(invite, "Accept");
    EXPECT_NE(accept.find(kCstaType), std::string::npos) << accept;
    EXPECT_EQ(accept.find("application/sdp"), std::string::npos) << accept;
    EXPECT_EQ(accept.find("media_control"), std::string::npos) << accept;
    EXPECT_EQ(accept.find("presentation_token_control"), std::string::npos) << accept;
    OnLoop([&] {
        // The state changes within invite itself, before any answer has come.
        EXPECT_EQ(call->Take(), Strings{"state Id -> Inviting"});
        EXPECT_FALSE(call->isDeletable(false));
    });

    Answer(200, "b1", kStartAnswer);
    OnLoop([&] {
        // The state moves before the answer is handed over, so code reading the answer already
        // sees an established call.
        EXPECT_EQ(call->Take(), (Strings{"state Inviting -> Established",
                                         std::string("response 200 ") + kStartAnswer}));
        EXPECT_EQ(call->GetState(), CSTACall::Established);
        EXPECT_EQ(call->GetPreviousState(), CSTACall::Inviting);
        // The INVITE's client is released with the final answer, but the open dialog still keeps
        // the call from being deletable.
        EXPECT_FALSE(call->currentClient);
        EXPECT_FALSE(call->isDeletable(false));
    });
    ASSERT_EQ(Sent("ACK"), 1U);
    EXPECT_EQ(Body(LastSent("ACK")), "");
}

TEST_F(CstaCallTest, AnAnswerThatEndsTheCallIsAcknowledgedBeforeItsBye) {
    TestCSTACall* call = Invited();
    // Has to be set before the answer arrives, as the flag is read in the answer's callback.
    OnLoop([&] { call->hangUpOnAnswer = true; });
    Answer(200, "b1", kStartAnswer);
    OnLoop([&] { EXPECT_EQ(call->GetState(), CSTACall::Finished); });
    Strings sent;
    for (const auto& request : SentRequests("")) {
        sent.push_back(request->GetMethod().GetToken());
    }
    // The hang-up is asked for while the 200 is still being handled, yet the ACK must leave first:
    // the BYE belongs to a dialog whose INVITE has been acknowledged.
    EXPECT_EQ(sent, (Strings{"INVITE", "ACK", "BYE"}));
    AnswerLast("BYE", 200);
}

TEST_F(CstaCallTest, SecondInviteFailsWithWrongState) {
    TestCSTACall* call = Invited();
    OnLoop([&] {
        call->Take();
        // The refusal is an error report and a false result; there is no state change and no
        // second INVITE.
        EXPECT_FALSE(call->invite("<again/>"));
        EXPECT_EQ(call->Take(), Strings{"onError 2"});
    });
    EXPECT_EQ(Sent("INVITE"), 1U);
    // Gives the pending INVITE a final answer so that it does not stay open at the end of the
    // test.
    Answer(486, "b1");
}

TEST_F(CstaCallTest, EmptyBodyGivesAnInviteWithoutBody) {
    TestCSTACall* call = Invited("");
    EXPECT_EQ(Body(invite), "");
    // With no body there must be no Content-Type either, as the header would describe nothing.
    EXPECT_EQ(HeaderLine(invite, "Content-Type"), "");
    Answer(200, "b1");
    OnLoop([&] { EXPECT_EQ(call->GetState(), CSTACall::Established); });
}

TEST_F(CstaCallTest, ProvisionalAnswerEstablishesBeforeTheFinalOne) {
    TestCSTACall* call = Invited();
    OnLoop([&] { call->Take(); });
    Answer(180, "b1");
    // A ringing answer with a tag is enough for Established, so this state does not mean that the
    // INVITE has been accepted.
    OnLoop([&] { EXPECT_EQ(call->Take(), Strings{"state Inviting -> Established"}); });
    Answer(183, "b1");
    OnLoop([&] { EXPECT_EQ(call->Take(), Strings{}); });
    Answer(200, "b1", kStartAnswer);
    OnLoop([&] {
        // The final answer enters the same state a second time. Code reacting to Established must
        // therefore expect it twice, and the CSTA body comes with this second entry.
        EXPECT_EQ(call->Take(), (Strings{"state Established -> Established",
                                         std::string("response 200 ") + kStartAnswer}));
    });
    EXPECT_EQ(Sent("ACK"), 1U);
}

TEST_F(CstaCallTest, ForkedAnswerIsOnlyAcknowledged) {
    TestCSTACall* call = Invited();
    Answer(200, "b1", kStartAnswer);
    OnLoop([&] { call->Take(); });
    Answer(200, "b2", "<other/>");
    OnLoop([&] {
        // The second 200 causes no event and does not replace the dialog with b1. It still gets an
        // ACK of its own, since the fork would otherwise go on repeating its answer.
        EXPECT_EQ(call->Take(), Strings{});
        ASSERT_TRUE(call->activeDialog);
        EXPECT_EQ(call->activeDialog->GetContext()->remote.tag, "b1");
    });
    auto acks = SentRequests("ACK");
    ASSERT_EQ(acks.size(), 2U);
    EXPECT_NE(acks.back()->ToString().find("tag=b2"), std::string::npos);
}

TEST_F(CstaCallTest, FirstAnsweredForkBecomesTheDialog) {
    TestCSTACall* call = Invited();
    Answer(180, "b1");
    // Both forks now have early dialogs, b2 being the later one. The 200 below comes from b1, so
    // the choice follows the answer and not the order of ringing.
    Answer(180, "b2");
    OnLoop([&] { call->Take(); });
    Answer(200, "b1", kStartAnswer);
    OnLoop([&] {
        EXPECT_EQ(call->Take(), (Strings{"state Established -> Established",
                                         std::string("response 200 ") + kStartAnswer}));
        ASSERT_TRUE(call->activeDialog);
        EXPECT_EQ(call->activeDialog->GetContext()->remote.tag, "b1");
    });
    EXPECT_EQ(Sent("ACK"), 1U);
    Answer(486, "b2");
}

TEST_F(CstaCallTest, RejectedInviteFinishes) {
    TestCSTACall* call = Invited();
    OnLoop([&] { call->Take(); });
    Answer(603, "b1");
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), CSTACall::Finished);
        // After a rejection nothing is left pending, so the owner may delete the call at once.
        EXPECT_TRUE(call->isDeletable(false));
    });
}

// ---- hang-up

TEST_F(CstaCallTest, HangupOfAnEarlyDialogCancelsTheInvite) {
    TestCSTACall* call = Invited();
    Answer(180, "b1");
    OnLoop([&] {
        call->Take();
        EXPECT_TRUE(call->Hangup());
        // The state was Established already after the 180, but the INVITE has no final answer, so
        // the hang-up goes out as a CANCEL and not as a BYE.
        EXPECT_EQ(call->Take(), (Strings{"onError 0", "state Established -> Finished"}));
        EXPECT_FALSE(call->activeDialog);
        // The dialog is set aside rather than destroyed, because the INVITE's final answer, the
        // 487 below, is still to come.
        EXPECT_EQ(call->inactiveDialogs.size(), 1U);
    });
    EXPECT_EQ(Sent("CANCEL"), 1U);
    EXPECT_EQ(Sent("BYE"), 0U);
    Answer(487, "b1");
}

TEST_F(CstaCallTest, HangupOfAConfirmedDialogSendsBye) {
    TestCSTACall* call = Established();
    OnLoop([&] {
        EXPECT_TRUE(call->Hangup());
        EXPECT_EQ(call->Take(), (Strings{"onError 0", "state Established -> Finished"}));
        // Once finished a hang-up does nothing more.
        call->doHangup(true, 0, "");
        // The second hang-up leaves no event, and the count below confirms that it sends no second
        // BYE.
        EXPECT_EQ(call->Take(), Strings{});
    });
    EXPECT_EQ(Sent("BYE"), 1U);
    EXPECT_EQ(Sent("CANCEL"), 0U);
    AnswerLast("BYE", 200);
}

TEST_F(CstaCallTest, HangupBeforeInviteJustFinishes) {
    TestCSTACall* call = NewOutgoing();
    OnLoop([&] {
        EXPECT_TRUE(call->isDeletable(false));
        call->doHangup(true, 0, "");
        // No dialog exists and nothing was sent, so there is neither a CANCEL nor a BYE to send,
        // just the step to Finished.
        EXPECT_EQ(call->Take(), Strings{"state Id -> Finished"});
    });
    EXPECT_EQ(Sent("INVITE"), 0U);
}

// ---- incoming

TEST_F(CstaCallTest, IncomingInviteAnsweredWithCstaBodyAndAcked) {
    TestCSTACall* call = Incoming();
    ASSERT_NE(call, nullptr);
    // The 100 goes out as soon as the INVITE arrives, before the call has been answered or
    // refused.
    EXPECT_EQ(SentCodes(), (std::vector<int>{100}));
    std::shared_ptr<SipRequest> received;
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), CSTACall::Receiving);
        EXPECT_EQ(call->Take(), Strings{"onSrvInvite"});
        EXPECT_FALSE(call->isDeletable(false));
        // A call that is receiving cannot invite; the attempt is reported and leaves the state as
        // it was, so the answer after it still works.
        EXPECT_FALSE(call->invite("<no/>"));
        EXPECT_EQ(call->Take(), Strings{"onError 2"});
        EXPECT_TRUE(call->answer(kStartAnswer));
        // The ACK, not the answer, establishes.
        EXPECT_EQ(call->Take(), Strings{});
        EXPECT_EQ(call->GetState(), CSTACall::Receiving);
    });
    auto ok = LastResponse(200);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Body(ok), kStartAnswer);
    EXPECT_EQ(HeaderLine(ok, "Content-Type"), kCstaType);
    const std::string printed = ok->ToString();
    // Searches the whole message instead of using HeaderLine, which would stop at the first Accept
    // header and miss an unwanted later one.
    EXPECT_NE(printed.find(std::string("Accept: ") + kCstaType), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Accept: application/sdp"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Accept: application/media_control"), std::string::npos) << printed;
    // The ACK carries CSeq 1, the number of the INVITE it belongs to.
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(call, "ACK", 1)));
    OnLoop([&] {
        EXPECT_EQ(call->Take(), Strings{"state Receiving -> Established"});
        // Once the ACK has come it is too late to answer or to refuse; both calls fail with one
        // error each.
        EXPECT_FALSE(call->answer("<late/>"));
        EXPECT_FALSE(call->refuse(SipStatusCode(486)));
        EXPECT_EQ(call->Take(), (Strings{"onError 2", "onError 2"}));
    });
}

TEST_F(CstaCallTest, IncomingInviteRefusedOrHungUp) {
    struct Case {
        const char* name;
        bool hangup;  // else refuse(486)
        int code;
        Strings events;
    };
    // Hangup leaves one more "onError 0" than refuse and picks the code itself, so the 603 in its
    // row is used only for the check.
    const Case cases[] = {
        {"refuse", false, 486, {"onError 0", "state Receiving -> Finished"}},
        // A hang-up of an unanswered INVITE declines it.
        {"hangup", true, 603, {"onError 0", "onError 0", "state Receiving -> Finished"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Call-ID per case, because the server from the first case is still running and the
        // text would otherwise repeat the same INVITE.
        TestCSTACall* call = Incoming("csta-refuse-" + std::to_string(++n));
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            call->Take();
            if (c.hangup) {
                EXPECT_TRUE(call->Hangup());
            } else {
                EXPECT_TRUE(call->refuse(SipStatusCode(c.code)));
            }
            EXPECT_EQ(call->Take(), c.events);
            EXPECT_EQ(call->GetState(), CSTACall::Finished);
            EXPECT_FALSE(call->activeDialog);
            EXPECT_TRUE(call->isDeletable(false));
        });
        EXPECT_EQ(SentCodes().back(), c.code);
    }
}

TEST_F(CstaCallTest, CancelOfTheIncomingInviteAnswers487) {
    TestCSTACall* call = Incoming("csta-cancel");
    ASSERT_NE(call, nullptr);
    OnLoop([&] { call->Take(); });
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), RequestFromWire(CstaInviteText("csta-cancel", "", "CANCEL"))));
    OnLoop([&] {
        // The peer's CANCEL is told apart from a local hang-up by its error number, 9 instead of
        // 0.
        EXPECT_EQ(call->Take(), (Strings{"onError 9", "state Receiving -> Finished"}));
        EXPECT_FALSE(call->activeDialog);
    });
    auto codes = SentCodes();
    // Searched for anywhere in the list, because the CANCEL is a request with an answer of its own
    // besides the INVITE's 487.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 487), codes.end());
}

TEST_F(CstaCallTest, AckOnARetiredDialogIsAnsweredByBye) {
    TestCSTACall* call = Incoming("csta-retired");
    ASSERT_NE(call, nullptr);
    OnLoop([&] { EXPECT_TRUE(call->answer(kStartAnswer)); });
    // Built while the dialog is still active, since FromBobIn reads the active dialog, but
    // delivered after it has been retired.
    auto ack = FromBobIn(call, "ACK", 1);
    OnLoop([&] {
        call->inactivateDialog();
        call->Take();
    });
    ASSERT_TRUE(DeliverRequest(PeerHop(), ack));
    OnLoop([&] {
        EXPECT_EQ(call->Take(), Strings{});
        // The late ACK makes the retired dialog end itself with a BYE and disappear. The call's
        // own state is not touched, which is why it is finished by hand below.
        EXPECT_TRUE(call->inactiveDialogs.empty());
        EXPECT_EQ(call->GetState(), CSTACall::Receiving);
        call->doHangup(true, 0, "");
    });
    // Just the retired dialog's BYE; the hang-up above found no dialog left and added none.
    EXPECT_EQ(Sent("BYE"), 1U);
    AnswerLast("BYE", 200);
}

// ---- INFO inside the dialog

TEST_F(CstaCallTest, InfoOutCarriesCstaAndItsResponseComesBack) {
    TestCSTACall* call = Established();
    OnLoop([&] {
        // Both requests are handed over at once. The second one waits until the first has its
        // response, which keeps them in order.
        call->send_csta_request("<first/>");
        call->send_csta_request("<second/>");
    });
    // One at a time.
    ASSERT_EQ(Sent("INFO"), 1U);
    auto info = LastSent("INFO");
    EXPECT_EQ(Body(info), "<first/>");
    EXPECT_EQ(HeaderLine(info, "Content-Type"), kCstaType);
    ASSERT_TRUE(DeliverResponse(WithBody(Reply(info, 200, "b1"), "<ack/>")));
    // Gives the loop time to send the waiting request after the first response.
    RunForMs(100);
    ASSERT_EQ(Sent("INFO"), 2U);
    EXPECT_EQ(Body(LastSent("INFO")), "<second/>");
    AnswerLast("INFO", 415);
    OnLoop([&] {
        // A refusal such as 415 arrives through the same hook as a success, so the code has to be
        // looked at; onInfoFailed is not called for it.
        EXPECT_EQ(call->Take(), (Strings{"onInfoResponse 200 <ack/>", "onInfoResponse 415 "}));
    });
}

TEST_F(CstaCallTest, InfoInIsAnsweredWithTheCstaResponse) {
    TestCSTACall* call = Established();
    ASSERT_TRUE(DeliverRequest(PeerHop(), CstaInfo(call, 2, "<Event/>")));
    // This 100 comes from the onInfo hook. The request stays open until the test answers it.
    EXPECT_EQ(SentCodes(), (std::vector<int>{100}));
    OnLoop([&] {
        EXPECT_EQ(call->Take(), Strings{"onInfo current"});
        ASSERT_TRUE(call->lastInfo);
        EXPECT_EQ(call->lastInfo->m_pPayload->GetData(), "<Event/>");
        // Answers from the stored request after the hook has returned, so a CSTA response need not
        // be ready when the INFO arrives.
        call->SendCSTAResponse(call->lastInfo, "<EventResponse/>");
    });
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 200}));
    EXPECT_EQ(Body(LastResponse(200)), "<EventResponse/>");
    EXPECT_EQ(HeaderLine(LastResponse(200), "Content-Type"), kCstaType);
}

TEST_F(CstaCallTest, ByeFromThePeerFinishes) {
    TestCSTACall* call = Established();
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(call, "BYE", 2)));
    OnLoop([&] {
        // The peer's BYE goes through Hangup, so it leaves the same last two events as a local
        // hang-up.
        EXPECT_EQ(call->Take(), (Strings{"onBye", "onError 0", "state Established -> Finished"}));
    });
    // The peer has already ended the dialog, so Hangup must not send a BYE back.
    EXPECT_EQ(Sent("BYE"), 0U);
}

}  // namespace
}  // namespace zor::sip::test
