#include "CstaDocuments.h"

#include "conference/csta/requests/ErrorCodeResponse.h"
#include "zor/webapi/XmlNode.h"
#include "zor/webapi/XmlQName.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"

namespace conference::csta::requests::detail {

zor::log::Category& Log() {
    static zor::log::Category& category = zor::log::Category::GetInstance("conference.csta");
    return category;
}

const std::string& MediaClass() {
    static const std::string text = std::string("notKnown@") + ed5::kNamespace;
    return text;
}

ed5::DeviceID Device(const std::string& id) {
    ed5::DeviceID device;
    device.setStringValue(id);
    device.setMediaClass(MediaClass());
    return device;
}

ed5::CorrelatorData Correlator(const std::string& initiator, const char* action,
                               const std::string* participantId) {
    ed5::PrivateItems items;
    items.setConferenceEngineActionInitiator(initiator);
    if (action != nullptr) {
        items.setConferenceEngineAction(action);
    }
    if (participantId != nullptr) {
        items.setParticipantID(*participantId);
    }
    ed5::CorrelatorData data;
    data.setPrivate(items);
    return data;
}

void Write(const xmlbeansxx::XmlObjectDocument& document, std::string& text) {
    try {
        std::string written;
        document.serialize(written);
        text = std::move(written);
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Failed to serialize: %s", "Build", e.what());
    }
}

Answer::Answer(const std::string& text)
    : m_document(xmlbeansxx::XmlObjectDocument::Factory::parse(text)) {
    if (!m_document.hasContents()) {
        throw xmlbeansxx::XmlParseException("the text is not well-formed XML");
    }
    m_root = static_cast<const xmlbeansxx::XmlObject&>(m_document);
}

bool Answer::RootIs(const char* name) const {
    const zor::webapi::XmlElement* root = m_document.getElement();
    return root != nullptr && root->m_name && root->m_name->m_localName == name;
}

bool RootIs(const std::string& text, const char* name) {
    try {
        return Answer(text).RootIs(name);
    } catch (const xmlbeansxx::BeansException&) {
        return false;
    }
}

namespace {

// The operation value, else the state incompatibility, else 1; an undefined
// value is logged on the way.
template <class Code>
Code MapError(const char* function, const Answer& answer, Code (*operation)(int),
              Code (*state)(int)) {
    if (!IsError(answer)) {
        return static_cast<Code>(1);
    }
    const ed5::CSTAErrorCodeDocument_CSTAErrorCode error(answer.Root());
    try {
        return operation(error.getOperation());
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Warn("%s: Value of UniversalFailure.operation is undefined [%s]", function, e.what());
    }
    try {
        return state(error.getStateIncompatibility());
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Warn("%s: Value of UniversalFailure.stateIncompatibility is undefined [%s]", function,
                   e.what());
    }
    return static_cast<Code>(1);
}

}  // namespace

KDConferenceConnectionReasonCode ErrorToKDCCRC(const Answer& answer) {
    return MapError("ToKDCCRC", answer, &ErrorCodeResponse::operation_errors_to_KDCCRC,
                    &ErrorCodeResponse::state_incompatibility_errors_to_KDCCRC);
}

KDParticipantReasonCode ErrorToKDPRC(const Answer& answer) {
    return MapError("ToKDPRC", answer, &ErrorCodeResponse::operation_errors_to_KDPRC,
                    &ErrorCodeResponse::state_incompatibility_errors_to_KDPRC);
}

KDConferenceControlReasonCode ErrorToKDCCLRC(const Answer& answer) {
    return MapError("ToKDCCLRC", answer, &ErrorCodeResponse::operation_errors_to_KDCCLRC,
                    &ErrorCodeResponse::state_incompatibility_errors_to_KDCCLRC);
}

KDParticipantReasonCode ReadKDPRC(const char* reader, const std::string& text, const char* root,
                                  KDParticipantReasonCode failure) {
    try {
        const Answer answer(text);
        if (IsError(answer)) {
            return ErrorToKDPRC(answer);
        }
        return answer.RootIs(root) ? KDPRC_Success : KDPRC_Err_UnexpectedResponse;
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Failed to deserialize: %s", reader, e.what());
        return failure;
    }
}

KDConferenceControlReasonCode ReadKDCCLRC(const char* reader, const std::string& text,
                                          const char* root) {
    try {
        const Answer answer(text);
        if (IsError(answer)) {
            return ErrorToKDCCLRC(answer);
        }
        return answer.RootIs(root) ? KDCCLRC_Success : KDCCLRC_Err_UnexpectedResponse;
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Failed to deserialize: %s", reader, e.what());
        return KDCCLRC_Err;
    }
}

}  // namespace conference::csta::requests::detail
