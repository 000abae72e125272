/*
 * Handles the DTLS part of WebRTC negotiation: it writes the local fingerprint into a description
 * and reads the peer's fingerprint and setup role out of one. The functions hold no state; what
 * they learn goes into the Stream, and they report a Stream result code. A value in the media
 * description is preferred, and the session's attributes are searched when the description has
 * none. A remote fingerprint is stored after transport, policy, key count and media type have been
 * checked.
 */
#include "zor/endpoint/WebRTCStream.h"

#include <memory>

#include "zor/log/Category.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/TLSProfile.h"

namespace endpoint {

using zor::sip::SdpAttribute;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSetup;

namespace {

// The pointer is borrowed from the session and must not outlive it; null means that no attribute
// has this type.
const SdpAttribute* FindSessionAttribute(const zor::sip::SdpSession& remote,
                                         SdpAttribute::Type type) {
    for (const auto& attribute : remote.m_Attributes) {
        if (attribute && attribute->GetType() == type) {
            return attribute.get();
        }
    }
    return nullptr;
}

unsigned int CountSessionAttributes(const zor::sip::SdpSession& remote, SdpAttribute::Type type) {
    unsigned int count = 0;
    for (const auto& attribute : remote.m_Attributes) {
        if (attribute && attribute->GetType() == type) {
            ++count;
        }
    }
    return count;
}

}  // namespace

void create_webrtc_enc_attr(Stream& stream, SdpMediaChannel* description, Session& /*session*/,
                            bool /*isOffer*/) {
    // Without a local fingerprint the description is left as it is and no error is reported.
    if (const auto& local = stream.GetLocalFingerprint()) {
        description->m_Attributes.push_back(
            std::make_shared<zor::sip::SdpFingerprint>(local->hashFunction, local->fingerprint));
    }
}

int process_webrtc_enc_attr(Stream& stream, zor::log::Category& category,
                            const zor::sip::SdpSession& remote, const SdpMediaChannel& description,
                            bool /*flag*/) {
    if (description.m_nTransportType != zor::sip::SDP_TRANSPORT_UDP_TLS_RTP_SAVPF) {
        category.Warn("Unknown transport type");
        return Stream::RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    if (stream.GetEncryptionPolicy() == 0) {
        category.Warn("Encryption is present and is disallowed for this session.  Rejecting.");
        return Stream::RESULT_KEY_EXCHANGE_FAILURE;
    }
    // A session-level fingerprint applies only to descriptions without one of
    // their own (RFC 8122 section 5).
    const unsigned int own = description.GetNumCryptoFingerprints();
    // With one fingerprint on each level, own is 1 and the session's is not counted, so the pair
    // does not look like a duplicate.
    const unsigned int fingerprints =
        own != 0 ? own : CountSessionAttributes(remote, SdpAttribute::FINGERPRINT);
    if (fingerprints == 0) {
        category.Warn("Encryption is not present and we require it for this session.  Rejecting.");
        return Stream::RESULT_KEY_EXCHANGE_FAILURE;
    }
    if (description.GetNumCryptoAttributes() != 0 || fingerprints > 1) {
        category.Warn(
            "Invalid DTLS fingerprint attribute or SDES key is present in SDP.  Rejecting.");
        stream.SetRemoteFingerprint(nullptr);
        return Stream::RESULT_KEY_EXCHANGE_FAILURE;
    }

    // Relies on the count of exactly one established above, so the result is used without a null
    // test.
    const auto* fingerprint = static_cast<const zor::sip::SdpFingerprint*>(
        own != 0 ? description.FindAttribute(SdpAttribute::FINGERPRINT)
                 : FindSessionAttribute(remote, SdpAttribute::FINGERPRINT));
    auto profile = std::make_shared<zor::sip::TLSProfile>();
    profile->hashFunction = fingerprint->GetHashFunction();
    profile->fingerprint = fingerprint->GetFingerprint();

    if (description.m_nMediaType != SdpMediaChannel::MEDIA_AUDIO &&
        description.m_nMediaType != SdpMediaChannel::MEDIA_VIDEO) {
        category.Error("Unknown channel media type %s with WebRTC session.  Rejecting.",
                       description.m_sMediaName.c_str());
        stream.SetRemoteFingerprint(nullptr);
        return Stream::RESULT_KEY_EXCHANGE_FAILURE;
    }

    const auto& known = stream.GetRemoteFingerprint();
    // Compares values, not pointers, because profile is new on each call. A repeated fingerprint
    // therefore keeps the stored object and the SRTP profile.
    if (!known || *known != *profile) {
        // New DTLS credentials: keys derived from the old ones are void.
        stream.SetRemoteSrtpProfile(nullptr);
        stream.SetRemoteFingerprint(std::move(profile));
    }
    return Stream::RESULT_OK;
}

int process_webrtc_setup_attr(Stream& stream, const zor::sip::SdpSession& remote,
                              const SdpMediaChannel& description, bool remoteIsOffer) {
    // a=setup may stand at session level (RFC 4145 section 4).
    const SdpAttribute* attribute = description.FindAttribute(SdpAttribute::SETUP);
    if (attribute == nullptr) {
        attribute = FindSessionAttribute(remote, SdpAttribute::SETUP);
    }
    if (attribute == nullptr) {
        return Stream::RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    switch (static_cast<const SdpSetup*>(attribute)->GetRole()) {
        case SdpSetup::ACTIVE:
            // The peer starts the DTLS handshake, so this side waits for it.
            stream.SetSetupRole(SdpSetup::PASSIVE);
            break;
        case SdpSetup::PASSIVE:
            stream.SetSetupRole(SdpSetup::ACTIVE);
            break;
        case SdpSetup::ACTPASS:
            // In an offer actpass leaves the choice to this side, which takes active. In an answer
            // it settles nothing, so the role becomes -1.
            stream.SetSetupRole(remoteIsOffer ? SdpSetup::ACTIVE : -1);
            break;
        default:
            // A role such as holdconn is accepted with RESULT_OK, but leaves no usable role.
            stream.SetSetupRole(-1);
            break;
    }
    return Stream::RESULT_OK;
}

}  // namespace endpoint
