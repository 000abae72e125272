#include "UaFixture.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip::test {

SipURL MakeUrl(const std::string& text) {
    SipURL url;
    EXPECT_TRUE(url.FromString(text)) << text;
    return url;
}

SipAddress MakeAddress(const std::string& text) {
    if (text.find('<') == std::string::npos) {
        return SipAddress(MakeUrl(text));
    }
    SipAddressParser parser(text);
    return parser.GetAddress();
}

SipContact MakeContact(const std::string& text) {
    return SipContact(MakeAddress(text));
}

std::shared_ptr<SipResponse> ResponseTo(const std::shared_ptr<SipRequest>& request, int code,
                                        const std::string& toTag, const std::string& extraLines) {
    auto response = std::make_shared<SipResponse>(SipStatusCode(code), request, SipToken(toTag));
    return FromWire<SipResponse>(WithHeaders(response->ToString(), extraLines));
}

std::string Printed(const std::shared_ptr<SipMessage>& message) {
    return message->ToString();
}

std::vector<std::string> HeaderNames(const SipMessagePart& message) {
    std::vector<std::string> names;
    for (const auto& header : message.m_Headers) {
        names.emplace_back(header->GetName());
    }
    return names;
}

std::vector<std::string> HeaderValues(const SipMessagePart& message, SipHeader::Type type) {
    std::vector<std::string> values;
    for (const auto& header : SipHeader::FindAll(type, message.m_Headers)) {
        values.push_back(header->ContentsToString());
    }
    return values;
}

std::string HeaderValue(const SipMessagePart& message, SipHeader::Type type) {
    const SipHeader* header = SipHeader::Find(type, message.m_Headers);
    return header != nullptr ? header->ContentsToString() : std::string();
}

void UaFixture::SetUp() {
    TransactionFixture::SetUp();
    core = std::make_unique<FakeUaCore>();
}

void UaFixture::TearDown() {
    TransactionFixture::TearDown();
    core.reset();
}

std::shared_ptr<SipCallContext> UaFixture::MakeOutgoingContext(const std::string& localIdentity,
                                                               const std::string& remoteIdentity,
                                                               const std::string& localContact) {
    return std::make_shared<SipCallContext>(&endpoint, "", MakeAddress(localIdentity),
                                            MakeContact(localContact), MakeAddress(remoteIdentity),
                                            SipAddress(), nullptr, nullptr, "");
}

// The lists grow on the loop's thread: they are read there too.
std::vector<std::shared_ptr<SipRequest>> UaFixture::SentRequests(const std::string& method) const {
    return m_dispatcher->SyncCall([&] {
        // In the order sent, whichever fake took them.
        std::vector<std::pair<std::uint64_t, std::shared_ptr<SipRequest>>> found;
        auto collect = [&](const std::vector<Sent>& list) {
            for (const auto& s : list) {
                if (s.isRequest && (method.empty() || s.text.rfind(method + " ", 0) == 0)) {
                    found.emplace_back(s.order, std::static_pointer_cast<SipRequest>(s.message));
                }
            }
        };
        collect(env->sent);
        collect(core->transmitted);
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::shared_ptr<SipRequest>> out;
        for (auto& entry : found) {
            out.push_back(std::move(entry.second));
        }
        return out;
    });
}

std::vector<std::shared_ptr<SipResponse>> UaFixture::SentResponses() const {
    return m_dispatcher->SyncCall([&] {
        std::vector<std::shared_ptr<SipResponse>> out;
        for (const auto& s : env->sent) {
            if (!s.isRequest) {
                out.push_back(std::static_pointer_cast<SipResponse>(s.message));
            }
        }
        return out;
    });
}

std::vector<int> UaFixture::SentCodes() const {
    std::vector<int> codes;
    for (const auto& response : SentResponses()) {
        codes.push_back(response->GetStatus().GetCode());
    }
    return codes;
}

bool UaFixture::DeliverResponse(const std::shared_ptr<SipResponse>& response) {
    return OnLoop([&] { return DeliverResponseHere(response); });
}

bool UaFixture::DeliverResponseHere(const std::shared_ptr<SipResponse>& response) {
    for (SipResponseHandler* handler : std::set<SipResponseHandler*>(env->clients)) {
        if (env->clients.count(handler) != 0 && handler->MatchResponse(response)) {
            handler->OnResponse(response);
            return true;
        }
    }
    return false;
}

namespace {

// The first handler of the registry that matches, run; a handler a previous
// one removed is skipped.
bool Offer(const std::set<SipRequestHandler*>& registry, const Hop& hop,
           const std::shared_ptr<SipRequest>& request) {
    for (SipRequestHandler* handler : std::set<SipRequestHandler*>(registry)) {
        if (registry.count(handler) != 0 && handler->MatchRequest(request)) {
            handler->OnRequest(hop, request);
            return true;
        }
    }
    return false;
}

}  // namespace

bool UaFixture::DeliverToServerTransaction(const Hop& hop,
                                           const std::shared_ptr<SipRequest>& request) {
    return OnLoop([&] { return Offer(env->servers, hop, request); });
}

std::string UaFixture::Route(const std::shared_ptr<SipRequest>& request, const Hop& hop) {
    return OnLoop([&] { return RouteHere(request, hop); });
}

std::string UaFixture::RouteHere(const std::shared_ptr<SipRequest>& request, const Hop& hop) {
    if (Offer(env->servers, hop, request)) {
        return "transaction";
    }
    if (Offer(core->dialogServers, hop, request)) {
        return "dialog";
    }
    if (Offer(core->dialogSetupServers, hop, request)) {
        return "setup";
    }
    if (Offer(core->servers, hop, request)) {
        return "server";
    }
    return "";
}

}  // namespace zor::sip::test
