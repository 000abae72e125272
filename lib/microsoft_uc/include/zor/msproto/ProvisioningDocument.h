#pragma once

// The documents of the in-band provisioning subscription: the
// provisioningGroupList the client asks with, and the provisionGroupList the
// server answers with, read into a ProvisioningData record.

#include <cstdint>
#include <string>

#include "zor/msproto/ProvisioningData.h"

namespace zor::net {
class inet_address;
}

namespace zor::msproto {

inline constexpr char kProvisioningRequestNamespace[] =
    "http://schemas.microsoft.com/2006/09/sip/provisioninggrouplist";
inline constexpr char kProvisioningNotificationNamespace[] =
    "http://schemas.microsoft.com/2006/09/sip/provisiongrouplist-notification";

// The request body: the root with the subnet attribute (also when empty) and
// the groups locationPolicy, meetingPolicy and ServerConfiguration, written
// without declaration, non-ASCII bytes as they are.
std::string MakeProvisioningRequest(const std::string& subnet);

// The dotted text of local AND mask; empty unless both are IPv4.
std::string SubnetText(const zor::net::inet_address& local, const zor::net::inet_address& mask);

struct ProvisioningReadResult {
    enum Kind : std::int32_t {
        Ok = 0,
        NotWellFormed,
        PlainText,  // the root is not an element (or there is none)
        WrongRoot,
        MissingPropertyEntryList,  // a locationPolicy group without its list
        MissingInstance,           // a meetingPolicy group without its instance
    };
    Kind kind = Ok;
    // The parser's line and message when not well formed.
    std::int32_t line = -1;
    std::string message;

    bool ok() const { return kind == Ok; }
};

// Reads the answer into `data`, which starts from its defaults. On a failure
// `data` holds what was read before it and is not to be used.
ProvisioningReadResult ReadProvisioningDocument(const std::string& text, ProvisioningData& data);

}  // namespace zor::msproto
