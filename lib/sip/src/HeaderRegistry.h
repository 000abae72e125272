#pragma once

class SipHeaderSamples;

namespace zor::sip {

// Enters one default-valued prototype of every header kind that is read
// (the written-only kinds Content-ID, Geolocation, Priority and Proxy-Require
// are left out, so received lines of those names stay extension headers).
void RegisterStandardHeaders(SipHeaderSamples& samples);

}  // namespace zor::sip
