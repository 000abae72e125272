/*
 * Turns a call id and cause into a RecordEvent XML document and reads such a document back into
 * RecordEventData. Both directions share the kCauses table, so a cause added there can be written
 * and read at once. Problems are reported through the return value, an empty string when writing
 * and null when reading.
 */
#include "NoticeCstaCodec.h"

#include "zor/log/Category.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"
#include "zor/webapi/XmlWriter.h"

namespace recording::notice_test {

namespace {

struct CauseName {
    int index;
    const char* name;
};
constexpr CauseName kCauses[] = {
    {RecordEventCodec::kCauseActivation, "activation"},
    {RecordEventCodec::kCauseEarlyStop, "earlyStop"},
};

zor::log::Category& Log() {
    return zor::log::Category::GetInstance("recording.cstacodec");
}

// A missing child and an empty one both give an empty string, so callers cannot tell them apart.
std::string ChildText(const zor::webapi::XmlElement* parent, const zor::webapi::XmlNamespace& ns,
                      const char* name) {
    const zor::webapi::XmlElement* child = zor::webapi::findChild(parent, ns, name);
    return child != nullptr ? zor::webapi::getText(child, true) : std::string();
}

}  // namespace

std::string CstaRecordEventCodec::make_document(const std::string& call_id, int cause) const {
    // Stays null if the table has no entry for the index; the document is then not built at all,
    // so no event goes out with a made-up cause.
    const char* causeName = nullptr;
    for (const CauseName& entry : kCauses) {
        if (entry.index == cause) {
            causeName = entry.name;
        }
    }
    if (causeName == nullptr) {
        Log().Error("%s: Failed to serialize: %s", "make_document", "unknown EventCause");
        return {};
    }
    using namespace zor::webapi;
    const XmlNamespace ns("", kNamespace);
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(doc, ns, "RecordEvent");
    XmlElement* connection = createChildNode(doc, ns, root, "connection");
    // Only the callID is written under connection, while new_instance also takes a deviceID if the
    // peer sends one.
    appendNameValue(connection, ns, "callID", call_id);
    appendNameValue(root, ns, "cause", causeName);
    XmlStringWriter writer;
    writer.setDefaultFormatting();
    writer.write(doc);
    return writer.m_string;
}

std::shared_ptr<RecordEventData> CstaRecordEventCodec::new_instance(const std::string& xml) const {
    // A document of exactly 65536 bytes is still read, one byte more is refused before any
    // parsing.
    if (xml.empty() || xml.size() > kMaxDocument) {
        return nullptr;
    }
    using namespace zor::webapi;
    XmlParser parser;
    parser.m_skipWhitespaceText = true;
    parser.startParsing();
    // The whole text goes in as one piece. The result is looked at only after stopParsing, when
    // the parser has been told that no more input follows.
    parser.continueParsing(xml.data(), xml.size());
    parser.stopParsing();
    if (parser.m_error || !parser.m_document || !parser.m_document->m_rootElement) {
        Log().Warn("%s: Failed to deserialize: %s", "new_instance", parser.m_errorMessage.c_str());
        return nullptr;
    }
    const XmlElement* root = parser.m_document->m_rootElement->asElement();
    const XmlNamespace ns("", kNamespace);
    // Local name and namespace must both match, so a RecordEvent of another CSTA edition gives
    // null. The pointer checks come first, as the later terms depend on them.
    if (root == nullptr || !root->m_name || root->m_name->m_localName != "RecordEvent" ||
        root->m_name->uri() != kNamespace) {
        return nullptr;
    }
    auto event = std::make_shared<RecordEventData>();
    event->monitor_cross_ref_id = ChildText(root, ns, "monitorCrossRefID");
    if (const XmlElement* connection = findChild(root, ns, "connection")) {
        event->call_id = ChildText(connection, ns, "callID");
        event->device_id = ChildText(connection, ns, "deviceID");
    }
    const std::string cause = ChildText(root, ns, "cause");
    // An absent or unknown cause leaves -1 and the event is still returned; the caller has to
    // check for it.
    event->cause = -1;
    for (const CauseName& entry : kCauses) {
        if (cause == entry.name) {
            event->cause = entry.index;
        }
    }
    return event;
}

}  // namespace recording::notice_test
