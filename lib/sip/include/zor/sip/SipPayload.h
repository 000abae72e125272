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

namespace zor::sip {
// The media type of a simple payload: type and subtype, no extension texts,
// no q-value, no parameters.
SipMediaType MakeSimpleMediaType(SipMediaType::Type type, SipMediaType::SubType subType);
}  // namespace zor::sip

// A body held as text, one instance per supported media type.
template <SipMediaType::Type T, SipMediaType::SubType S>
class SipSimplePayload : public SipPayload {
public:
    explicit SipSimplePayload(std::string text)
        : SipPayload(std::move(text)), m_MediaType(zor::sip::MakeSimpleMediaType(T, S)) {}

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
