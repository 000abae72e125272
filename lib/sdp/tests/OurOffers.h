#pragma once

// Offers of our own for the peer fixtures: audio (PCMU, PCMA, opus,
// telephone-event) and H.264 video (packetization modes 0 and 1), plain, with
// SDES keys, with ICE and rtcp-mux, or DTLS-SRTP. Every value is fixed, so
// the printed text is the same on every run and can be kept as a fixture.

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SdpSession.h"

namespace zor::sip::test {

enum class OfferSecurity { Plain, Sdes, Dtls };

struct OurOfferVariant {
    const char* name;  // fixture our-offer-<name>.sdp
    OfferSecurity security;
    bool ice;  // candidates, credentials and rtcp-mux
};

// Audio payload types of our offers.
inline constexpr unsigned int kOfferOpus = 111;
inline constexpr unsigned int kOfferTelephoneEvent = 101;
// Video payload types: H.264 packetization mode 0 and 1.
inline constexpr unsigned int kOfferH264Mode0 = 96;
inline constexpr unsigned int kOfferH264Mode1 = 97;
// The SDES keys offered (audio, video) and our DTLS fingerprint.
extern const char* const kOfferAudioKey;
extern const char* const kOfferVideoKey;
extern const char* const kOfferFingerprint;

const std::vector<OurOfferVariant>& OurOfferVariants();
const OurOfferVariant* FindOurOfferVariant(const std::string& name);

std::unique_ptr<SdpSession> BuildOurOffer(const OurOfferVariant& variant);
std::string PrintOurOffer(const OurOfferVariant& variant);
// "our-offer-<name>.sdp".
std::string OurOfferFile(const OurOfferVariant& variant);

}  // namespace zor::sip::test
