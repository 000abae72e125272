#pragma once

// The token messages of a SIP dual-video call as INFO bodies of type
// application/presentation_token_control+xml: the fixed texts sent and the
// reader of received ones.

#include <cstdint>
#include <string_view>

namespace presentation {

enum class TokenMessage : std::uint32_t {
    None = 0,
    Request = 1,
    Release = 2,
    Grant = 3,
    Reject = 4,
    Owner = 5,
};

// "none", "request", "release", "grant", "reject", "owner"; "unknown" else.
const char* to_string(TokenMessage message);

// The body sent for a message: TAB indentation, LF line ends, none after
// the last line. Empty for None.
std::string_view token_body(TokenMessage message);

// The message a received body carries: a well-formed document under
// <media_control> whose first message element (pres_token_request,
// pres_token_release, pres_token_response with its <accepted status>,
// pres_token_owner; names ignoring case) decides. None for anything else,
// a document type declaration included.
TokenMessage read_token_body(std::string_view body);

}  // namespace presentation
