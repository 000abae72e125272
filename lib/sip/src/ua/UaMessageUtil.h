#pragma once

// Small readers of the headers the dialog layer looks at. Each returns null
// (or an empty text) when the message lacks the header, so that a malformed
// message fails a match instead of throwing.

#include <string>

#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipMessage.h"

namespace zor::sip::ua {

template <class Header>
const Header* FindHeader(const SipMessagePart& message, SipHeader::Type type) {
    return static_cast<const Header*>(SipHeader::Find(type, message.m_Headers));
}

inline const SipHdrTo* GetTo(const SipMessagePart& message) {
    return FindHeader<SipHdrTo>(message, SipHeader::HDR_TO);
}

inline const SipHdrFrom* GetFrom(const SipMessagePart& message) {
    return FindHeader<SipHdrFrom>(message, SipHeader::HDR_FROM);
}

inline const SipHdrCSeq* GetCSeq(const SipMessagePart& message) {
    return CSeqOf(message.m_Headers);
}

// Null without a Call-ID header.
inline const std::string* GetCallId(const SipMessagePart& message) {
    const auto* header = FindHeader<SipHdrCallID>(message, SipHeader::HDR_CALL_ID);
    return header != nullptr ? &header->m_CallID.m_sText : nullptr;
}

inline std::string GetToTag(const SipMessagePart& message) {
    const SipHdrTo* to = GetTo(message);
    return to != nullptr ? to->m_Address.GetTag() : std::string();
}

inline std::string GetFromTag(const SipMessagePart& message) {
    const SipHdrFrom* from = GetFrom(message);
    return from != nullptr ? from->m_Address.GetTag() : std::string();
}

}  // namespace zor::sip::ua
