#pragma once

// What the CSTA request classes share: the log, device identifiers,
// correlator data, writing a document and reading an answer.
#include <string>

#include "conference/csta/requests/ReasonCodes.h"
#include "zor/log/Category.h"
#include "zor/webapi/csta/Ecma323.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/XmlObjectDocument.h"

namespace conference::csta::requests::detail {

namespace ed5 = org::ecmaInternational::standards::ecma323::csta::ed5;

zor::log::Category& Log();

// A device as every request writes it: the identifier as text and the media
// class "notKnown@" followed by the ECMA-323 namespace.
ed5::DeviceID Device(const std::string& id);
const std::string& MediaClass();

// "private" items of "correlatorData", in this order; a null action or
// participant is left out.
ed5::CorrelatorData Correlator(const std::string& initiator, const char* action,
                               const std::string* participantId);

// Writes the document into text; a failure is logged and leaves text as it
// was.
void Write(const xmlbeansxx::XmlObjectDocument& document, std::string& text);

// Writes the document make() returns; a binding failure while making or
// writing it is logged and keeps text.
template <class Make>
void BuildWith(std::string& text, Make make) {
    try {
        Write(make(), text);
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Failed to serialize: %s", "Build", e.what());
    }
}

// An answer parsed once. Throws XmlParseException for a text that is not
// well-formed XML.
class Answer {
public:
    explicit Answer(const std::string& text);

    // Whether the root's local name is name (its namespace is not compared).
    bool RootIs(const char* name) const;
    const xmlbeansxx::XmlObject& Root() const noexcept { return m_root; }

private:
    xmlbeansxx::XmlObjectDocument m_document;
    xmlbeansxx::XmlObject m_root;
};

// Answer(text).RootIs(name), false for a text that does not parse.
bool RootIs(const std::string& text, const char* name);

// The reason of an error answer's root.
KDConferenceConnectionReasonCode ErrorToKDCCRC(const Answer& answer);
KDParticipantReasonCode ErrorToKDPRC(const Answer& answer);
KDConferenceControlReasonCode ErrorToKDCCLRC(const Answer& answer);

inline bool IsError(const Answer& answer) {
    return answer.RootIs("CSTAErrorCode");
}

// A reader of an answer that carries nothing: success for root, the mapped
// reason of an error answer, absent for another document and failure (after
// the log line of reader) for a text that does not parse.
KDParticipantReasonCode ReadKDPRC(const char* reader, const std::string& text, const char* root,
                                  KDParticipantReasonCode failure);
KDConferenceControlReasonCode ReadKDCCLRC(const char* reader, const std::string& text,
                                          const char* root);

}  // namespace conference::csta::requests::detail
