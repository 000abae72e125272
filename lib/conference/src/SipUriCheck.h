#pragma once

// The URI checks the collections share: a recording throw of "Empty string"
// for an empty text and of "Invalid syntax" (with the rejected text) for
// one the SIP URL parser refuses, both with the parameter name "URI"; and
// the quiet parse the flavours compare URIs with.

#include <string>

class SipURL;

namespace conference {

class ConferenceError;

void ValidateSipURI(ConferenceError& error, const std::string& uri);
// False, `out` untouched, for an empty text or one the parser refuses.
bool ParseSipURL(const std::string& text, SipURL& out);

}  // namespace conference
