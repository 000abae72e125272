#pragma once

// The URI checks the collections share: a recording throw of "Empty string"
// for an empty text and of "Invalid syntax" (with the rejected text) for
// one the SIP URL parser refuses, both with the parameter name "URI".

#include <string>

namespace conference {

class ConferenceError;

void ValidateSipURI(ConferenceError& error, const std::string& uri);

}  // namespace conference
