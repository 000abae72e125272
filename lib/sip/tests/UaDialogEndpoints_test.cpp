// The two ends of a dialog: route sets from Record-Route, request URI and
// Route headers for loose and strict routing, CSeq order, the peer
// description, local matching and the GRUU.

#include <gtest/gtest.h>

#include "UaFixture.h"
#include "zor/sip/SipLocalEndpoint.h"
#include "zor/sip/SipRemoteEndpoint.h"

namespace zor::sip::test {
namespace {

// Alice's INVITE, which most tests here parse or edit. It has two separate Record-Route lines, a
// From tag, no To tag and CSeq 4. Several tests find their place in it by text ("CSeq: 4", or the
// stretch from the first "Record-Route" to "To:"), so changing the order or spelling of these
// lines breaks their edits.
const char* const kInvite =
    "INVITE sip:bob@127.0.0.2 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKa1\r\n"
    "Record-Route: <sip:a.example.com;lr>\r\n"
    "Record-Route: <sip:b.example.com;lr>\r\n"
    "To: <sip:bob@example.com>\r\n"
    "From: \"Alice\" <sip:alice@example.com>;tag=Ft1\r\n"
    "Call-ID: c1@example.com\r\n"
    "CSeq: 4 INVITE\r\n"
    "Contact: <sip:alice@127.0.0.1:5070>\r\n"
    "Max-Forwards: 70\r\n"
    "Content-Length: 0\r\n\r\n";

// Flattens the route set to strings in stored order, so that one comparison checks the content and
// the order together.
std::vector<std::string> Routes(const SipRemoteEndpoint& remote) {
    std::vector<std::string> out;
    for (const auto& url : remote.routeSet) {
        out.push_back(url->ToString());
    }
    return out;
}

class UaDialogEndpoints : public UaFixture {};

TEST_F(UaDialogEndpoints, RecordRouteGivesTheRouteSetInEachSidesOrder) {
    auto invite = RequestFromWire(kInvite);
    SipRemoteEndpoint callee;
    callee.Init(Hop(), invite, false);
    // The side that received the request keeps the header order, a before b.
    EXPECT_EQ(Routes(callee),
              (std::vector<std::string>{"sip:a.example.com;lr", "sip:b.example.com;lr"}));
    EXPECT_EQ(callee.tag, "Ft1");
    // The tag is split off into its own field, and the identity keeps only the display name and
    // the address.
    EXPECT_EQ(callee.identity.ToString(), "\"Alice\" <sip:alice@example.com>");
    EXPECT_EQ(callee.contact.GetURL()->ToString(), "sip:alice@127.0.0.1:5070");

    // The caller reads the same headers from the 200 and reverses them.
    auto ok = ResponseTo(invite, 200, "Tt9", "Contact: <sip:bob@127.0.0.2>\r\n");
    // This endpoint starts from the address that was called. Init then fills in the tag and the
    // routes from the response.
    SipRemoteEndpoint caller(MakeAddress("sip:bob@example.com"));
    caller.Init(ok);
    EXPECT_EQ(Routes(caller),
              (std::vector<std::string>{"sip:b.example.com;lr", "sip:a.example.com;lr"}));
    EXPECT_EQ(caller.tag, "Tt9");
    EXPECT_FALSE(caller.cseq.m_bPresent) << "a response never sets the remote CSeq";
}

TEST_F(UaDialogEndpoints, OneRecordRouteWithTwoAddressesGivesTwoRoutes) {
    std::string text = kInvite;
    const std::string two = "Record-Route: <sip:a.example.com;lr>, <sip:c.example.com;lr>\r\n";
    // The cut runs from the first Record-Route up to "To:", so both original lines go and a single
    // line with two comma-separated addresses takes their place. Neither b.example.com nor a
    // second header is left to hide a parser that reads just the first address.
    text.replace(text.find("Record-Route"), text.find("To:") - text.find("Record-Route"), two);
    SipRemoteEndpoint remote;
    remote.Init(Hop(), RequestFromWire(text), false);
    EXPECT_EQ(Routes(remote),
              (std::vector<std::string>{"sip:a.example.com;lr", "sip:c.example.com;lr"}));
}

// One row of the routing table: the route set and remote target to start from, and the request URI
// and Route values the built request must have.
struct RoutingCase {
    const char* name;
    std::vector<const char*> routes;
    const char* contact;  // "" for none
    const char* requestUri;
    std::vector<std::string> routeHeaders;
};

class UaRouting : public UaFixture, public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(UaRouting, RequestUriAndRouteHeaders) {
    const RoutingCase& c = GetParam();
    auto context = MakeOutgoingContext();
    for (const char* route : c.routes) {
        // Routes go straight into the route set instead of through Init, so a row tests request
        // building alone, without Record-Route parsing.
        context->remote.routeSet.push_back(std::make_shared<SipURL>(MakeUrl(route)));
    }
    // With an empty contact the remote target stays unset, and the request URI has to come from
    // the address the context was made with, as in the noRoutesNoContact row.
    if (*c.contact != '\0') {
        context->remote.SetContact(MakeAddress(c.contact));
    }
    auto request = context->CreateRequest(SipMethod::INFO, SipCSeq());
    EXPECT_EQ(request->GetRequestURI()->ToString(), c.requestUri);
    // The whole list is compared, so an extra, missing or reordered Route fails the row too.
    EXPECT_EQ(HeaderValues(*request, SipHeader::HDR_ROUTE), c.routeHeaders);
}

// In the loose row the first route carries lr, so the contact stays the request URI and both
// routes become Route headers. In the strict row p1 has no lr: it moves into the request URI, p2
// stays as a Route, and the contact is appended as the last Route so that the real target is not
// lost.
INSTANTIATE_TEST_SUITE_P(
    Routing, UaRouting,
    ::testing::Values(
        RoutingCase{"loose",
                    {"sip:p1.example.com;lr", "sip:p2.example.com;lr"},
                    "sip:bob@127.0.0.2",
                    "sip:bob@127.0.0.2",
                    {"<sip:p1.example.com;lr>", "<sip:p2.example.com;lr>"}},
        RoutingCase{"strict",
                    {"sip:p1.example.com", "sip:p2.example.com;lr"},
                    "sip:bob@127.0.0.2",
                    "sip:p1.example.com",
                    {"<sip:p2.example.com;lr>", "<sip:bob@127.0.0.2>"}},
        RoutingCase{"noRoutesNoContact", {}, "", "sip:bob@192.0.2.2", {}},
        RoutingCase{"contactOnly", {}, "sip:bob@127.0.0.9:5099", "sip:bob@127.0.0.9:5099", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UaDialogEndpoints, CSeqOrderOfThePeersRequests) {
    struct Step {
        int number;
        bool accepted;
    };
    // One endpoint sees all the steps in turn. A number is accepted when it is higher than the
    // last accepted one: 4 and 5 pass, the repeated 5 and the late 4 are refused, and 6 passes
    // again.
    const std::vector<Step> steps = {{4, true}, {5, true}, {5, false}, {4, false}, {6, true}};
    SipRemoteEndpoint remote;
    std::string text = kInvite;
    for (const Step& step : steps) {
        std::string request = text;
        // Each step edits a fresh copy of the text, because the search needs the original "CSeq:
        // 4". The 7 is the length of that string.
        request.replace(request.find("CSeq: 4"), 7, "CSeq: " + std::to_string(step.number));
        EXPECT_EQ(remote.CheckCSeq(RequestFromWire(request)), step.accepted) << step.number;
    }
    EXPECT_EQ(remote.cseq.m_nNumber, 6U);
}

TEST_F(UaDialogEndpoints, PeerDescriptionFromUserAgentAndAccept) {
    // Each call uses a new endpoint, so the flags come from this one message. The result order is
    // conference server, SFU, chat.
    auto describe = [](const std::string& lines) {
        SipRemoteEndpoint remote;
        remote.update_remote_endpoint_description(*RequestFromWire(WithHeaders(kInvite, lines)));
        return std::vector<bool>{remote.isConferenceServer, remote.isSfu, remote.acceptsChat};
    };
    EXPECT_EQ(describe("User-Agent: Brenlo-X7-Conference/3.1 Brenlo-X7-SFU\r\n"),
              (std::vector<bool>{true, true, false}));
    // The same product names in lower case set nothing, so the match is case-sensitive.
    EXPECT_EQ(describe("User-Agent: brenlo-x7-conference/3.1 brenlo-x7-sfu\r\n"),
              (std::vector<bool>{false, false, false}));
    // The chat type is second in the list, which shows that the whole Accept value is searched and
    // not just its first entry.
    EXPECT_EQ(describe("Accept: application/sdp, application/zelvane_chat\r\n"),
              (std::vector<bool>{false, false, true}));

    // A later message without the chat type clears the flag again.
    SipRemoteEndpoint remote;
    remote.update_remote_endpoint_description(
        *RequestFromWire(WithHeaders(kInvite, "Accept: application/zelvane_chat\r\n")));
    EXPECT_TRUE(remote.acceptsChat);
    // The plain INVITE has no Accept header at all, and the flag still has to go back to false on
    // the same endpoint.
    remote.update_remote_endpoint_description(*RequestFromWire(kInvite));
    EXPECT_FALSE(remote.acceptsChat);
}

TEST_F(UaDialogEndpoints, MatchToAcceptsAnEmptyTagOnlyForTheLocalContact) {
    // The local tag is Lt1 while the INVITE's To has none, so the tags cannot match here. The
    // second argument decides whether a missing tag may pass, the third whether the address is
    // left out of the comparison.
    SipLocalEndpoint local(MakeContact("sip:bob@example.com"), "Lt1");
    auto invite = RequestFromWire(kInvite);  // To <sip:bob@example.com>, no tag
    EXPECT_FALSE(local.matchTo(invite, false, false));
    EXPECT_TRUE(local.matchTo(invite, true, false));

    // With another user the missing tag is still tolerated, but the address now differs, so the
    // match fails until the third argument switches the address check off.
    SipLocalEndpoint other(MakeContact("sip:carol@example.com"), "Lt1");
    EXPECT_FALSE(other.matchTo(invite, true, false));
    EXPECT_TRUE(other.matchTo(invite, true, true)) << "tagOnly ignores the address";
}

TEST_F(UaDialogEndpoints, LocalCounterAndExplicitCSeq) {
    auto context = MakeOutgoingContext();
    // An empty SipCSeq makes CreateRequest take the local counter: INFO gets 7 and the counter
    // moves to 8.
    context->local.cseq.m_nNumber = 7;
    auto first = context->CreateRequest(SipMethod::INFO, SipCSeq());
    EXPECT_EQ(HeaderValue(*first, SipHeader::HDR_CSEQ), "7 INFO");
    // A CANCEL must repeat the number of the request it cancels, so the caller passes one. An
    // explicit number must not advance the counter, which is why it is still 8 at the end.
    auto cancel = context->CreateRequest(SipMethod::CANCEL, SipCSeq(3));
    EXPECT_EQ(HeaderValue(*cancel, SipHeader::HDR_CSEQ), "3 CANCEL");
    EXPECT_EQ(context->local.cseq.m_nNumber, 8U);
}

TEST_F(UaDialogEndpoints, GruuReplacesTheContactOfRequests) {
    auto context = MakeOutgoingContext();
    // Once a GRUU is set, it is written as the Contact in place of the context's own local
    // contact.
    context->local.gruu =
        std::make_shared<const SipContact>(MakeContact("<sip:alice@example.com;gr=urn:uuid:1>"));
    auto request = context->CreateRequest(SipMethod::INFO, SipCSeq());
    EXPECT_EQ(HeaderValue(*request, SipHeader::HDR_CONTACT),
              "<sip:alice@example.com;gr=urn:uuid:1>");

    // UpdateContact replaces every Contact of a built request.
    context->local.gruu.reset();
    context->local.UpdateContact(request);
    EXPECT_EQ(HeaderValues(*request, SipHeader::HDR_CONTACT),
              std::vector<std::string>{"<sip:alice@192.0.2.1:5070>"});
}

TEST_F(UaDialogEndpoints, InsertRouteSkipsARepeatedFirstRoute) {
    SipRemoteEndpoint remote;
    // InsertRoute puts a route at the front. The second call finds the same route already first
    // and changes nothing; the third differs, so edge ends up ahead of proxy.
    remote.InsertRoute(MakeAddress("sip:proxy.example.com;lr"));
    remote.InsertRoute(MakeAddress("sip:proxy.example.com;lr"));
    remote.InsertRoute(MakeAddress("sip:edge.example.com;lr"));
    EXPECT_EQ(Routes(remote),
              (std::vector<std::string>{"sip:edge.example.com;lr", "sip:proxy.example.com;lr"}));
}

TEST_F(UaDialogEndpoints, CopyForANewDialogKeepsOnlyTargetAndProxies) {
    SipRemoteEndpoint remote;
    // A defined hop is used here, because comparing two undefined hops below would prove nothing.
    remote.Init(MakeHop(SipTransportType::UDP, "127.0.0.2:5060", "127.0.0.1:5070"),
                RequestFromWire(kInvite), false);
    remote.outboundProxies.push_back(MakeUrl("sip:proxy.example.com"));

    // With true, the copy keeps whom to reach and over which hop. The tag and the route set belong
    // to the old dialog and must not leak into a new one.
    SipRemoteEndpoint withTarget(remote, true);
    EXPECT_EQ(withTarget.identity, remote.identity);
    EXPECT_EQ(withTarget.hop, remote.hop);
    EXPECT_TRUE(withTarget.tag.empty());
    EXPECT_TRUE(withTarget.routeSet.empty());
    EXPECT_EQ(withTarget.outboundProxies.size(), 1U);

    // With false, the identity and the hop are dropped as well. The outbound proxies survive in
    // both copies, since they are not tied to one dialog.
    SipRemoteEndpoint withoutTarget(remote, false);
    EXPECT_EQ(withoutTarget.identity.GetURL(), nullptr);
    EXPECT_TRUE(withoutTarget.hop.isUndefined());
    EXPECT_EQ(withoutTarget.outboundProxies.size(), 1U);
}

}  // namespace
}  // namespace zor::sip::test
