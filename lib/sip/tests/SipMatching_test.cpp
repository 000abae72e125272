/*
 * Checks how parsed SIP requests and responses are matched to one another. Msg builds the message
 * text, Req and Resp run it through the parser by way of Parse, and the tests then call Matches,
 * CancelMatches or AckMatches on the result. Many pairs differ in a single field, so a failed
 * expectation points to the identifier whose comparison changed.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "SipFramingHelpers.h"

namespace {

using zor::sip::test::Framer;

// A count other than one is reported but does not stop the test; with no message the result is
// null. The returned shared_ptr keeps the message alive after the local Framer is gone.
std::shared_ptr<SipMessage> Parse(const std::string& text) {
    Framer f(true);
    f.Feed(text);
    auto messages = f.listener.Messages();
    EXPECT_EQ(messages.size(), 1u) << text;
    return messages.empty() ? nullptr : messages[0];
}

// The cast does not check the type, so the text must begin with a request line; Resp in turn needs
// a status line.
std::shared_ptr<SipRequest> Req(const std::string& text) {
    return std::static_pointer_cast<SipRequest>(Parse(text));
}
std::shared_ptr<SipResponse> Resp(const std::string& text) {
    return std::static_pointer_cast<SipResponse>(Parse(text));
}

// A message from its start line and the five identifiers, in that order.
std::string Msg(const std::string& start, const std::string& via, const std::string& to,
                const std::string& from, const std::string& callId, const std::string& cseq,
                const std::string& extra = "") {
    // extra goes in before Content-Length and has to bring its own CRLF, as the Contact line in
    // the ACK test does.
    return start + "\r\nVia: " + via + "\r\nTo: " + to + "\r\nFrom: " + from +
           "\r\nCall-ID: " + callId + "\r\nCSeq: " + cseq + "\r\n" + extra +
           "Content-Length: 0\r\n\r\n";
}

const std::string kVia = "SIP/2.0/UDP pc.example.com:5060;branch=z9hG4bKabc";
const std::string kTo = "<sip:bob@example.com>";
const std::string kFrom = "<sip:alice@example.com>;tag=AbC";

std::shared_ptr<SipRequest> Invite() {
    return Req(Msg("INVITE sip:bob@example.com SIP/2.0", kVia, kTo, kFrom, "call-1", "7 INVITE"));
}

// The From tag aBc equals AbC, so tags compare without regard to case, while Call-ID is exact:
// CALL-1 is not call-1. Branch, CSeq number and Request-URI are then changed one at a time, and a
// single difference is enough to refuse the match.
TEST(SipRequestMatchTest, RetransmissionMatchesAndIdentifierChangesDoNot) {
    auto invite = Invite();
    EXPECT_TRUE(Req(Msg("INVITE sip:bob@example.com SIP/2.0", kVia, kTo,
                        "<sip:alice@example.com>;tag=aBc", "call-1", "7 INVITE"))
                    ->Matches(*invite));
    EXPECT_FALSE(
        Req(Msg("INVITE sip:bob@example.com SIP/2.0", kVia, kTo, kFrom, "CALL-1", "7 INVITE"))
            ->Matches(*invite));
    EXPECT_FALSE(Req(Msg("INVITE sip:bob@example.com SIP/2.0",
                         "SIP/2.0/UDP pc.example.com:5060;branch=z9hG4bKxyz", kTo, kFrom, "call-1",
                         "7 INVITE"))
                     ->Matches(*invite));
    EXPECT_FALSE(
        Req(Msg("INVITE sip:bob@example.com SIP/2.0", kVia, kTo, kFrom, "call-1", "8 INVITE"))
            ->Matches(*invite));
    EXPECT_FALSE(
        Req(Msg("INVITE sip:carol@example.com SIP/2.0", kVia, kTo, kFrom, "call-1", "7 INVITE"))
            ->Matches(*invite));
}

TEST(SipRequestMatchTest, ToTagCaseDoesNotCount) {
    auto a =
        Req(Msg("BYE sip:bob@example.com SIP/2.0", kVia, kTo + ";tag=XY", kFrom, "c", "1 BYE"));
    auto b =
        Req(Msg("BYE sip:bob@example.com SIP/2.0", kVia, kTo + ";tag=xy", kFrom, "c", "1 BYE"));
    EXPECT_TRUE(a->Matches(*b));
    EXPECT_TRUE(a->IsIsomorphic(*b));
}

// 7 CANCEL fits 7 INVITE because the method in CSeq is left out of the comparison. The last check
// shows that the caller must itself be a CANCEL: an identical INVITE is refused.
TEST(SipRequestMatchTest, CancelMatchesByNumberNotMethod) {
    auto invite = Invite();
    EXPECT_TRUE(
        Req(Msg("CANCEL sip:bob@example.com SIP/2.0", kVia, kTo, kFrom, "call-1", "7 CANCEL"))
            ->CancelMatches(*invite));
    EXPECT_FALSE(
        Req(Msg("CANCEL sip:bob@example.com SIP/2.0", kVia, kTo, kFrom, "call-2", "7 CANCEL"))
            ->CancelMatches(*invite));
    EXPECT_FALSE(Invite()->CancelMatches(*invite));
}

// The ACK matches the 486 although its branch is z9hG4bKnew, not z9hG4bKabc, so the branch does
// not count here. The Via host does: otherHost repeats the INVITE's branch and is still refused. A
// 180 is refused too, since provisional responses are not acknowledged with ACK.
TEST(SipRequestMatchTest, AckForAFailureMatchesInsideTheTransaction) {
    auto invite = Invite();
    auto failure =
        Resp(Msg("SIP/2.0 486 Busy", kVia, kTo + ";tag=resp", kFrom, "call-1", "7 INVITE"));
    const std::string otherBranch = "SIP/2.0/UDP pc.example.com:5060;branch=z9hG4bKnew";
    auto ack = Req(Msg("ACK sip:bob@example.com SIP/2.0", otherBranch, kTo + ";tag=resp", kFrom,
                       "call-1", "7 ACK"));
    EXPECT_TRUE(ack->AckMatches(*invite, *failure, true));
    // The ACK must carry the response's To tag.
    auto noTag = Req(Msg("ACK sip:bob@example.com SIP/2.0", kVia, kTo, kFrom, "call-1", "7 ACK"));
    EXPECT_FALSE(noTag->AckMatches(*invite, *failure, true));
    auto provisional =
        Resp(Msg("SIP/2.0 180 Ringing", kVia, kTo + ";tag=resp", kFrom, "call-1", "7 INVITE"));
    EXPECT_FALSE(ack->AckMatches(*invite, *provisional, true));
    auto otherHost = Req(Msg("ACK sip:bob@example.com SIP/2.0",
                             "SIP/2.0/UDP other.example.com;branch=z9hG4bKabc", kTo + ";tag=resp",
                             kFrom, "call-1", "7 ACK"));
    EXPECT_FALSE(otherHost->AckMatches(*invite, *failure, true));
}

// For a 200 the ACK may go to the response's Contact instead of the INVITE's Request-URI.
// elsewhere fits neither and also has another Via; it is refused with true as the last argument
// and accepted with false, where To tag, From, Call-ID and CSeq number still agree.
TEST(SipRequestMatchTest, AckToTheContactOrOutsideTheTransaction) {
    auto invite = Invite();
    auto ok = Resp(Msg("SIP/2.0 200 OK", kVia, kTo + ";tag=resp", kFrom, "call-1", "7 INVITE",
                       "Contact: <sip:bob@10.1.1.1:5070>\r\n"));
    auto toContact = Req(Msg("ACK sip:bob@10.1.1.1:5070 SIP/2.0", kVia, kTo + ";tag=resp", kFrom,
                             "call-1", "7 ACK"));
    EXPECT_TRUE(toContact->AckMatches(*invite, *ok, true));
    auto elsewhere = Req(Msg("ACK sip:carol@example.com SIP/2.0",
                             "SIP/2.0/TCP far.example.com;branch=z9hG4bKzzz", kTo + ";tag=resp",
                             kFrom, "call-1", "7 ACK"));
    EXPECT_FALSE(elsewhere->AckMatches(*invite, *ok, true));
    EXPECT_TRUE(elsewhere->AckMatches(*invite, *ok, false));
}

// Equal branches, compared without case, outweigh a From tag of other instead of AbC. The CSeq
// method must agree as well, or the response to a BYE would match the INVITE.
TEST(SipResponseMatchTest, BranchDecidesWhenBothHaveOne) {
    auto invite = Invite();
    auto sameBranch =
        Resp(Msg("SIP/2.0 200 OK", "SIP/2.0/UDP pc.example.com:5060;branch=Z9HG4BKABC",
                 kTo + ";tag=r", "<sip:alice@example.com>;tag=other", "call-1", "7 INVITE"));
    EXPECT_TRUE(sameBranch->Matches(*invite));
    auto otherMethod = Resp(Msg("SIP/2.0 200 OK", kVia, kTo, kFrom, "call-1", "7 BYE"));
    EXPECT_FALSE(otherMethod->Matches(*invite));
}

// With no branch in the request, the From tag is compared first and then To. If the request has no
// To tag the To URIs decide, and transport=tcp on one side does not count as a difference.
TEST(SipResponseMatchTest, WithoutBranchesFromTagThenToDecide) {
    const std::string plainVia = "SIP/2.0/UDP pc.example.com:5060";
    auto request = Req(Msg("INVITE sip:bob@example.com SIP/2.0", plainVia,
                           "<sip:bob@example.com;transport=tcp>", kFrom, "call-1", "7 INVITE"));
    auto byUri = Resp(Msg("SIP/2.0 200 OK", plainVia, "<sip:bob@example.com>;tag=r", kFrom,
                          "call-1", "7 INVITE"));
    EXPECT_TRUE(byUri->Matches(*request));
    auto otherFrom = Resp(Msg("SIP/2.0 200 OK", kVia, "<sip:bob@example.com>;tag=r",
                              "<sip:alice@example.com>;tag=zzz", "call-1", "7 INVITE"));
    EXPECT_FALSE(otherFrom->Matches(*request));
    auto otherUser = Resp(
        Msg("SIP/2.0 200 OK", plainVia, "<sip:carol@example.com>", kFrom, "call-1", "7 INVITE"));
    EXPECT_FALSE(otherUser->Matches(*request));

    auto tagged = Req(Msg("BYE sip:bob@example.com SIP/2.0", plainVia, kTo + ";tag=T1", kFrom,
                          "call-1", "8 BYE"));
    // t1 equals T1, and the unrelated URI sip:x@y does not matter once both To headers carry a
    // tag.
    EXPECT_TRUE(Resp(Msg("SIP/2.0 200 OK", plainVia, "<sip:x@y>;tag=t1", kFrom, "call-1", "8 BYE"))
                    ->Matches(*tagged));
    EXPECT_FALSE(Resp(Msg("SIP/2.0 200 OK", plainVia, kTo + ";tag=T2", kFrom, "call-1", "8 BYE"))
                     ->Matches(*tagged));
}

TEST(SipResponseMatchTest, MissingCSeqDoesNotMatchAndLogsOnce) {
    zor::net::test::LogCapture capture("sip.message", zor::log::Priority::Debug);
    auto invite = Invite();
    // Written out by hand because Msg puts in a CSeq line. To and From are absent as well.
    auto response = Resp("SIP/2.0 200 OK\r\nVia: " + kVia + "\r\nCall-ID: call-1\r\n\r\n");
    EXPECT_FALSE(response->Matches(*invite));
    EXPECT_EQ(capture.Count("Matches: invalid params"), 1u);
}

}  // namespace
