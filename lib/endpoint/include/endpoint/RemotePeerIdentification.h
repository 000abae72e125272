#pragma once

// What kind of party is at the other end of a call, from what it sent: its
// User-Agent product tokens and text and its Contact feature parameters. The
// answers only classify (conference focus or not, G.722.1 byte order, the
// call-to-self refusal); they grant nothing.

#include <optional>
#include <string>
#include <utility>
#include <vector>

class SipMessage;

namespace zor::log {
class Category;
}
namespace zor::sip {
class SipRemoteEndpoint;
}

namespace endpoint {

enum class RemotePeerType : int {
    Unknown = 0,
    ThisEngine = 1,
    Room = 2,
    AdHocConference = 3,
    AutoAttendant = 4,
    Gateway = 5,
    StackedConference = 6,
    ConferenceServer = 7,
};

// What the dialog's remote endpoint recorded of the peer.
struct RemotePeerFacts {
    // User-Agent product names, in header order.
    std::vector<std::string> products;
    // The raw User-Agent text.
    std::string userAgent;
    // Contact header parameters (name, unquoted value), in order.
    std::vector<std::pair<std::string, std::string>> contactParameters;
    // A product is exactly the product family's conference server / SFU.
    bool conferenceServer = false;
    bool sfu = false;

    static RemotePeerFacts From(const zor::sip::SipRemoteEndpoint& remote);
};

// Unknown without facts (no dialog).
RemotePeerType GetRemotePeerType(const RemotePeerFacts* peer);
// Types 2 to 7.
bool IsConferenceFocus(RemotePeerType type);

// Whether G.722.1 to and from the peer is big-endian. `ownUserAgent` is the
// engine's configured SIP User-Agent, none when the networking is not there.
// Every decision is logged at trace level to `category`.
bool DoesPeerUseBigEndianG7221(const RemotePeerFacts* peer,
                               const std::optional<std::string>& ownUserAgent,
                               zor::log::Category& category);

// The private error code a refusal of ours carries for a call to ourselves.
constexpr int kCallToSelfErrorCode = -100;
// The response carries "Zelvane.ErrorCode" with that code.
bool IsCallToSelfRefusal(const SipMessage& response);

}  // namespace endpoint
