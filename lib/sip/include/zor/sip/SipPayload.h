#pragma once

// Message bodies. A body always knows its own media type; on sending, the
// Content-Type and Content-Length of a part are made from its payload.

#include <string>
#include <utility>

#include "zor/sip/SipMediaType.h"

class SipPrinter;

// The body text: the octets as received or as they are to be sent.
class SipPayload {
public:
    virtual ~SipPayload();

    // A new payload of the same class with an equal body; the caller owns it.
    virtual SipPayload* Clone() const = 0;
    virtual const SipMediaType& GetMediaType() const = 0;
    virtual const std::string& GetData() const;

protected:
    SipPayload() = default;
    explicit SipPayload(std::string data) : m_sData(std::move(data)) {}
    SipPayload(const SipPayload&) = default;
    SipPayload& operator=(const SipPayload&) = default;

    // A cache for changing payloads: rewritten inside const GetData.
    mutable std::string m_sData;
};

// A body held as text, one instance per supported media type.
template <SipMediaType::Type T, SipMediaType::SubType S>
class SipSimplePayload : public SipPayload {
public:
    // The media type is the template's: no extension texts, no q-value, no
    // parameters.
    explicit SipSimplePayload(std::string text) : SipPayload(std::move(text)), m_MediaType(T, S) {}

    // The clone's media type is the template's again: parameters added to the
    // source's media type are not copied.
    SipPayload* Clone() const override { return new SipSimplePayload(m_sData); }
    const SipMediaType& GetMediaType() const override { return m_MediaType; }
    SipMediaType& GetMediaType() { return m_MediaType; }

    // The body text, for callers that build or edit it.
    void SetData(std::string text) { m_sData = std::move(text); }

private:
    SipMediaType m_MediaType;
};

// A body held as a structured model (the SDP session) and printed to text on
// demand. Derived classes set the changed flag whenever the model changes;
// GetData prints only then.
class SipChangingPayload : public SipPayload {
public:
    const SipMediaType& GetMediaType() const override { return m_MediaType; }
    const std::string& GetData() const override;

    // Writes the structured content as body text.
    virtual void Print(SipPrinter& printer) const = 0;

    // Prints the model into the body text when the changed flag is set.
    void update() const;

    bool IsChanged() const { return m_bChanged; }
    void SetChanged() { m_bChanged = true; }

protected:
    SipChangingPayload() = default;
    explicit SipChangingPayload(const SipMediaType& mediaType) : m_MediaType(mediaType) {}
    SipChangingPayload(const SipChangingPayload&) = default;
    SipChangingPayload& operator=(const SipChangingPayload&) = default;

    SipMediaType m_MediaType;
    mutable bool m_bChanged = false;
};

// No body: empty text and media type none/none.
class SipEmptyPayload : public SipPayload {
public:
    SipEmptyPayload();
    SipPayload* Clone() const override { return new SipEmptyPayload(); }
    const SipMediaType& GetMediaType() const override { return m_MediaType; }

    // Stands for the body of a part whose payload is empty.
    static const SipEmptyPayload g_EmptyPayload;

private:
    SipMediaType m_MediaType;
};

// The media types a received body may have besides SDP, and the bodies the
// layers above send.
using SipMediaControlPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_MEDIA_CONTROL_XML>;
using SipPresentationTokenControlPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION,
                     SipMediaType::SUBTYPE_PRESENTATION_TOKEN_CONTROL_XML>;
using SipZelvaneChatPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_ZELVANE_CHAT>;
using SipPidfPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_PIDF_XML>;
using SipCstaPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_CSTA_XML>;
using SipMediaRelayAuthPayload = SipSimplePayload<SipMediaType::TYPE_APPLICATION,
                                                  SipMediaType::SUBTYPE_MSRTC_MEDIA_RELAY_AUTH_XML>;
using SipRoamingProvisioningPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION,
                     SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_PROVISIONING_V2_XML>;
using SipRoamingSelfPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION,
                     SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_SELF_XML>;
using SipLocationProfilePayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION,
                     SipMediaType::SUBTYPE_MS_LOCATION_PROFILE_DEFINITION_XML>;
using SipConfInvitePayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_MS_CONF_INVITE_XML>;
using SipCccpPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_CCCP_XML>;
using SipConferenceInfoPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_CONFERENCE_INFO_XML>;
using SipMessageSummaryPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_SIMPLE_MESSAGE_SUMMARY>;
using SipTextPlainPayload = SipSimplePayload<SipMediaType::TYPE_TEXT, SipMediaType::SUBTYPE_PLAIN>;
using SipSipfragPayload =
    SipSimplePayload<SipMediaType::TYPE_MESSAGE, SipMediaType::SUBTYPE_SIPFRAG>;
