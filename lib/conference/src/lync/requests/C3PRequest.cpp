/*
 * Writes the C3P requests that control a conference and reads the answers to them. ToString resets
 * the document, lets Build fill it and serializes the result; the request classes first run the
 * shared C3PRequest::Build and then add their own operation element. Building steps run under
 * Guarded, which logs an exception and lets the rest go on, so a request may come out partly
 * filled. Answers pass through Response and CodeOf, and the readers turn the reason found into a
 * reason code while filling a UniErrorInfo that they clear first.
 */
#include "conference/lync/requests/C3PRequest.h"

#include <exception>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>

#include "conference/Utils.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipUtils.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlNode.h"
#include "zor/webapi/XmlWriter.h"
#include "zor/webapi/lync/Cccp.h"
#include "zor/webapi/lync/ConferenceInfo.h"
#include "zor/webapi/xmlbeansxx/Walker.h"

namespace conference::lync::requests {

// McuUri searches a conference URI for the focus key and puts one of the other two in its place,
// so the three must keep the same form with colons at both ends.
const char* const AudioVideoConfKey = ":conf:audio-video:";
const char* const ChatConfKey = ":conf:chat:";
const char* const FocusConfKey = ":conf:focus:";

namespace {

namespace cccp = urn::ietf::params::xml::ns::cccp;
namespace ci = urn::ietf::params::xml::ns::conferenceInfo;

using zor::webapi::XmlElement;
using zor::webapi::XmlNamespace;

// The prefix each namespace is declared with on the root.
const std::pair<const char*, const char*> kPrefixes[] = {
    {"", cccp::kNamespace},         {"ci", ci::kNamespace},     {"msci", ci::kMsciNamespace},
    {"mscp", cccp::kMscpNamespace}, {"sep", ci::kSepNamespace},
};

// Gives a known namespace the prefix the root declares for it. An unknown one gets the empty
// prefix but keeps its URI.
XmlNamespace Ns(const char* uri) {
    for (const auto& [prefix, ns] : kPrefixes) {
        if (std::string_view(ns) == uri) {
            return XmlNamespace(prefix, uri);
        }
    }
    return XmlNamespace("", uri);
}

zor::log::Category& Log(const char* category) {
    return zor::log::Category::GetInstance(category);
}

// A parsed response document: its root when it is a cccp `response`.
struct Response {
    // Keep document declared before root: members are initialized in declaration order, and root
    // is taken from the parsed document.
    cccp::ResponseDocument document;
    cccp::ResponseDocument_Response root;
    std::string error;

    explicit Response(const std::string& text)
        : document(cccp::ResponseDocument::Factory::parse(text)), root(document.getResponse()) {
        // Two failures are told apart: a document with contents but a different root, and text
        // that could not be parsed at all. Both leave ok() false.
        if (!root.hasContents()) {
            error = document.hasContents() ? "the root is not a cccp response"
                                           : "the text is not well-formed XML";
        }
    }

    bool ok() const { return root.hasContents(); }
};

// An attribute of an element of the document model, in no namespace.
std::string AttributeOf(const XmlElement* element, const char* name) {
    // Null is accepted, so callers can pass on the result of a failed child lookup. A missing
    // attribute gives the same empty string as an empty one.
    if (element == nullptr) {
        return {};
    }
    const zor::webapi::XmlAttribute* attribute =
        element->getAttribute(true, XmlNamespace::m_nullNamespace, name);
    return attribute != nullptr ? attribute->m_value : std::string();
}

// Writes an empty value under all five keys, so a reused info shows nothing from an earlier
// answer.
void ClearInfo(UniErrorInfo& info) {
    for (const char* key :
         {UniErrorInfo::TargetIdentityKey, UniErrorInfo::OperationKey, UniErrorInfo::TargetNameKey,
          UniErrorInfo::ErrorCodeKey, UniErrorInfo::ErrorDescriptionKey}) {
        info.Set(key, "");
    }
}

// Target name: the response's `to`, or its `from` when fromAsName.
void SetFailureTarget(const Response& response, const char* operation, bool fromAsName,
                      UniErrorInfo& info) {
    // The target identity is the response's request ID here. The addUser readers replace it with
    // the user's entity when the answer names one.
    info.Set(UniErrorInfo::TargetIdentityKey, response.root.getRequestId());
    info.Set(UniErrorInfo::OperationKey, operation);
    info.Set(UniErrorInfo::TargetNameKey,
             fromAsName ? response.root.getFrom() : response.root.getTo());
}

void SetReason(const std::string& reason, UniErrorInfo& info) {
    info.Set(UniErrorInfo::ErrorCodeKey, reason);
    info.Set(UniErrorInfo::ErrorDescriptionKey, reason);
}

// The match is exact and case-sensitive: "userBusy" is found in the participant table, while
// "UserBusy" or an empty reason gives `otherwise`.
template <typename Code>
Code Lookup(const std::map<std::string_view, Code>& table, const std::string& reason,
            Code otherwise) {
    const auto it = table.find(reason);
    return it != table.end() ? it->second : otherwise;
}

// Only the two exact words are recognized. A readable response with any other code, or with none,
// counts as a failure; Unreadable is kept for text that gave no response root.
ResponseCode CodeOf(const Response& response) {
    if (!response.ok()) {
        return ResponseCode::Unreadable;
    }
    const std::string code = response.root.getCode();
    if (code == "success") {
        return ResponseCode::Success;
    }
    if (code == "pending") {
        return ResponseCode::Pending;
    }
    return ResponseCode::Failure;
}

// What a reader whose "success" and "pending" both settle found.
enum class Found {
    Settled,
    Unreadable,
    ResponseReason,  // a failure whose own `reason` is one of the listed ones
    NoElement,       // a failure without the operation element
    ElementReason,   // a failure with the operation element's `reason`
};

// The `reason` of the response's first operation element of a reader, or
// nothing when the response has none.
using FirstReason = std::optional<std::string> (*)(const cccp::ResponseDocument_Response&);

template <typename Element>
std::optional<std::string> ReasonOf(const Element& element) {
    // Keeps a missing element apart from one whose reason is empty. The first ends as NoElement,
    // the second as ElementReason with an empty text.
    if (!element.hasContents()) {
        return std::nullopt;
    }
    return element.getReason();
}

// Reads `text` as such a reader does: on failure, target identity,
// operation and target name are set, and the reason found is written as
// error code and error description.
Found ReadAnswer(const std::string& text, const char* operation, bool fromAsName,
                 std::initializer_list<std::string_view> responseReasons, FirstReason first,
                 std::string& reason, UniErrorInfo& info) {
    // Cleared before parsing, so an unreadable or settled answer leaves info empty and `reason` as
    // the caller passed it.
    ClearInfo(info);
    const Response response(text);
    switch (CodeOf(response)) {
        case ResponseCode::Unreadable:
            return Found::Unreadable;
        case ResponseCode::Success:
        case ResponseCode::Pending:
            return Found::Settled;
        case ResponseCode::Failure:
            break;
    }
    SetFailureTarget(response, operation, fromAsName, info);
    // The response's own reason is tried before the element's. With "unauthorized" listed, a
    // response carrying that reason ends here even if its operation element names another one.
    reason = response.root.getReason();
    for (std::string_view listed : responseReasons) {
        if (reason == listed) {
            SetReason(reason, info);
            return Found::ResponseReason;
        }
    }
    const std::optional<std::string> found = first(response.root);
    // In this case `reason` still holds the response's own reason, but info gets no error code or
    // description, only the target set above.
    if (!found) {
        return Found::NoElement;
    }
    reason = *found;
    SetReason(reason, info);
    return Found::ElementReason;
}

// Replaces the first occurrence only, and returns the text unchanged when there is none.
std::string ReplaceFirst(const std::string& text, const char* from, const char* to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        return text;
    }
    std::string out = text;
    out.replace(at, std::string_view(from).size(), to);
    return out;
}

}  // namespace

// ---- C3PRequest

C3PRequest::C3PRequest(const std::string& from, const std::string& to, const std::string& requestId)
    : m_from(from), m_to(to), m_requestId(requestId) {}

C3PRequest::~C3PRequest() = default;

// Starts from fresh objects each time, so repeated calls do not pile up elements. If serialization
// throws, the text of the previous successful call, or the initial one, is returned.
std::string C3PRequest::ToString() {
    m_document = cccp::RequestDocument();
    m_request = cccp::RequestDocument_Request();
    Build();
    try {
        auto document = std::make_shared<zor::webapi::XmlDocument>();
        document->setRootElement(m_document.getRequest().getNode());
        zor::webapi::XmlStringWriter writer;
        // One line with its declaration: the body of a SIP message.
        writer.setCanonicalizerFormatting();
        writer.m_omitDeclaration = false;
        writer.m_skipWhitespaceText = false;
        writer.m_utf8 = true;
        writer.write(document);
        m_text = std::move(writer.m_string);
    } catch (const std::exception& e) {
        Log("conference.lync.request")
            .Error("%s: Failed to serialize C3P request. Reason: %s", "ToString", e.what());
    }
    return m_text;
}

// The message is a format string that must take exactly two strings, the step name "Build" and the
// exception text. Only exceptions derived from std::exception are caught. What the part did before
// throwing is not undone, and the caller is not told, so a builder that must know keeps its own
// flag as BuildAddUser does.
void C3PRequest::Guarded(const char* category, const char* message,
                         const std::function<void()>& part) {
    try {
        part();
    } catch (const std::exception& e) {
        Log(category).Error(zor::log::RuntimeFormat{message}, "Build", e.what());
    }
}

void C3PRequest::Build() {
    Guarded("conference.lync.request", "%s: Failed to serialize C3P request. Reason: %s", [this] {
        // The request is attached to the document before it is filled, and the derived builders
        // treat most of their elements the same way. They rely on this step having run, so
        // C3PRequest::Build has to come first in each of them.
        m_document.setRequest(m_request);
        for (const auto& [prefix, uri] : kPrefixes) {
            // The first entry has the empty prefix of the default namespace and is skipped; the
            // other four are declared on the root under their names.
            if (*prefix != '\0') {
                xmlbeansxx::Walker::declarePrefix(m_request, prefix, uri);
            }
        }
        m_request.setTo(m_to);
        m_request.setFrom(m_from);
        // A random ID made here is not stored, so a request constructed with an empty ID gets a
        // new one at each ToString and m_requestId stays empty. The request classes below generate
        // theirs in the constructor, so theirs stays the same however often the request is
        // serialized.
        m_request.setRequestId(m_requestId.empty() ? conference::Utils::GenerateRandom()
                                                   : m_requestId);
        m_request.setC3PVersion("1");
    });
}

// Parses the text again on each call, as RequestIdOfResponse does; a caller that needs both pays
// for two parses.
ResponseCode C3PRequest::CodeOfResponse(const std::string& response) {
    return CodeOf(Response(response));
}

// Empty both for text that is not a C3P response and for a response without an ID. UserSession
// relies on this to tell answers from other incoming requests.
std::string C3PRequest::RequestIdOfResponse(const std::string& response) {
    const Response parsed(response);
    return parsed.ok() ? parsed.root.getRequestId() : std::string();
}

// ---- AddUserRequest and its family

AddUserRequest::AddUserRequest(const std::string& endpointEntity, const std::string& from,
                               const std::string& to, const std::string& userUri,
                               const std::string& role)
    : C3PRequest(from, to, conference::Utils::GenerateRandom()),
      m_endpointEntity(endpointEntity),
      m_userUri(userUri),
      m_role(role) {}

// Returns true only when every setter ran. The dial-in and dial-out builders stop on false, since
// m_endpoint may then be missing from the request or left over from an earlier build.
bool AddUserRequest::BuildAddUser() {
    C3PRequest::Build();
    bool built = false;
    Guarded(m_category, m_message, [this, &built] {
        m_addUser = cccp::AddUser();
        Request().setAddUser(m_addUser);
        cccp::ConferenceKeys keys;
        m_addUser.setConferenceKeys(keys);
        keys.setConfEntity(m_to);
        cccp::RequestUser user;
        m_addUser.setUser(user);
        // The user's URI serves three times: as entity, as display text and, below, as endpoint
        // URI. A dial-out that replaces a call later overwrites the last one.
        user.setEntity(m_userUri);
        user.setDisplayText(m_userUri);
        cccp::RequestRoles roles;
        user.setRoles(roles);
        roles.setEntry(m_role);
        m_endpoint = cccp::RequestEndpoint();
        user.setEndpoint(m_endpoint);
        m_endpoint.setEntity(m_endpointEntity);
        m_endpoint.setEndpointUri(m_userUri);
        // Has to stay the last statement: an exception in any setter above skips it and leaves the
        // result false.
        built = true;
    });
    return built;
}

void AddUserRequest::Build() {
    BuildAddUser();
}

namespace {

// Reasons carried by the addUser element, by their exact text. A reason not listed here is
// reported as KDPRC_OtherFailure.
const std::map<std::string_view, KDParticipantReasonCode> kAddUserReasons = {
    {"conferenceDoesntExist", KDPRC_ConferenceDoesntExist},
    {"userExistsAlready", KDPRC_UserExistsAlready},
    {"userDoesntExist", KDPRC_UserDoesntExist},
    {"userBusy", KDPRC_UserBusy},
    {"userNotAnswered", KDPRC_UserNotAnswered},
    {"userDeclined", KDPRC_UserDeclined},
    {"userUnknown", KDPRC_UserUnknown},
    {"otherFailure", KDPRC_OtherFailure},
};

// Looks in two places: the model's own getter, then a "diagnostics-info" child in the mscp
// namespace. An element that is there but empty does not count.
bool HasDiagnostics(const cccp::AddUserResult& addUser) {
    if (!addUser.hasContents()) {
        return false;
    }
    if (!addUser.getDiagnosticsInfo().empty()) {
        return true;
    }
    const XmlElement* child = zor::webapi::findChild(
        addUser.getElement(), Ns(cccp::kMscpNamespace), "diagnostics-info");
    return child != nullptr && !zor::webapi::getText(child, true).empty();
}

// From the first cccp `addUser`: target identity, operation "AddUser",
// target name and error description; returns its reason.
std::string SetAddUserErrorInfo(const cccp::AddUserResult& addUser, UniErrorInfo& info) {
    // Without an addUser element info stays as it was, so the general target set before a failure
    // is kept.
    if (!addUser.hasContents()) {
        return {};
    }
    const ci::User user = addUser.getUser();
    const std::string reason = addUser.getReason();
    info.Set(UniErrorInfo::TargetIdentityKey, user.getEntity());
    info.Set(UniErrorInfo::OperationKey, "AddUser");
    info.Set(UniErrorInfo::TargetNameKey, user.getDisplayText());
    info.Set(UniErrorInfo::ErrorDescriptionKey, reason);
    return reason;
}

}  // namespace

// Does the work of SetAddUserErrorInfo on a raw element tree, for callers without a parsed
// response document. It sets the description but not the error code, and without an addUser child
// it returns an empty reason and leaves info alone.
std::string AddUserRequest::SetCommonErrorInfoProps(const XmlElement& response,
                                                    UniErrorInfo& info) {
    const XmlElement* addUser = zor::webapi::findChild(&response, Ns(cccp::kNamespace), "addUser");
    if (addUser == nullptr) {
        return {};
    }
    const XmlElement* user = zor::webapi::findChild(addUser, Ns(ci::kNamespace), "user");
    const XmlElement* display = zor::webapi::findChild(user, Ns(ci::kNamespace), "display-text");
    const std::string reason = AttributeOf(addUser, "reason");
    info.Set(UniErrorInfo::TargetIdentityKey, AttributeOf(user, "entity"));
    info.Set(UniErrorInfo::OperationKey, "AddUser");
    info.Set(UniErrorInfo::TargetNameKey,
             display != nullptr ? zor::webapi::getText(display, false) : std::string());
    info.Set(UniErrorInfo::ErrorDescriptionKey, reason);
    return reason;
}

KDParticipantReasonCode AddUserRequest::ParticipantReasonCodeFromResponse(const std::string& text,
                                                                          UniErrorInfo& info) {
    // On a failure info is filled in layers, the later ones overwriting the earlier. An answer
    // whose addUser has the reason "userBusy" first gets the operation "AddUser-DeleteUser" and
    // the request ID as target; then the user's entity and the operation "AddUser" replace them,
    // "userBusy" becomes code and description, and KDPRC_UserBusy is returned.
    ClearInfo(info);
    const Response response(text);
    const cccp::AddUserResult addUser = response.root.getAddUser();
    switch (CodeOf(response)) {
        case ResponseCode::Unreadable:
            return KDPRC_OtherFailure;
        case ResponseCode::Success:
            // A success also fills in the user, so the caller learns whom the answer is about. The
            // error code stays empty, while the description takes the element's reason.
            SetAddUserErrorInfo(addUser, info);
            return KDPRC_Success;
        case ResponseCode::Pending:
            // A pending answer that already carries diagnostics is taken as failed, so the caller
            // does not go on waiting. Info stays cleared in both cases.
            return HasDiagnostics(addUser) ? KDPRC_OtherFailure : KDPRC_Pending;
        case ResponseCode::Failure:
            break;
    }
    SetFailureTarget(response, "AddUser-DeleteUser", false, info);
    const std::string reason = response.root.getReason();
    // Refusal of the whole request is read from the response itself, before the addUser element is
    // looked at, and keeps the general target.
    if (reason == "unauthorized") {
        SetReason(reason, info);
        return KDPRC_Err_Unauthorized;
    }
    if (!addUser.hasContents()) {
        return KDPRC_OtherFailure;
    }
    const std::string userReason = SetAddUserErrorInfo(addUser, info);
    SetReason(userReason, info);
    return Lookup(kAddUserReasons, userReason, KDPRC_OtherFailure);
}

AddPresenterRequest::AddPresenterRequest(const std::string& endpointEntity, const std::string& from,
                                         const std::string& to, const std::string& userUri)
    : AddUserRequest(endpointEntity, from, to, userUri, "presenter") {}

AddAttendeeRequest::AddAttendeeRequest(const std::string& endpointEntity, const std::string& from,
                                       const std::string& to, const std::string& userUri)
    : AddUserRequest(endpointEntity, from, to, userUri, "attendee") {}

AddUserDialInRequest::AddUserDialInRequest(const std::string& endpointEntity,
                                           const std::string& from, const std::string& to,
                                           const std::string& userUri)
    : AddUserRequest(endpointEntity, from, to, userUri, "attendee") {
    // Set after the base constructor has run. BuildAddUser logs with the same two members, so a
    // failure in the shared part also appears under this category.
    m_category = "conference.lync.adduserdialinrequest";
    m_message = "%s: Failed to serialize addUser dal-in request. Reason: %s";
}

void AddUserDialInRequest::Build() {
    if (!BuildAddUser()) {
        return;
    }
    // Completes the endpoint that BuildAddUser has just placed in the request, which is why a
    // failed base build returns above.
    Guarded(m_category, m_message, [&] { m_endpoint.setJoiningMethod("dialed-in"); });
}

AddUserDialOutRequest::AddUserDialOutRequest(const std::string& endpointEntity,
                                             const std::string& from, const std::string& to,
                                             const std::string& userUri,
                                             const std::string& replacedCallId,
                                             const std::string& conversationId,
                                             const std::string& endpointUri,
                                             const std::string& fromTag, const std::string& toTag)
    : AddUserRequest(endpointEntity, from, to, userUri, "attendee"),
      m_replacedCallId(replacedCallId),
      m_conversationId(conversationId),
      m_endpointUri(endpointUri),
      m_fromTag(fromTag),
      m_toTag(toTag) {
    // These replace the base class's values before any build, so failures in the shared part are
    // logged as dial-out too.
    m_category = "conference.lync.adduserdialoutrequest";
    m_message = "%s: Failed to serialize addUser dial-out request. Reason: %s";
}

// Packs the call to be replaced into the query part of a URI. The ";" and "=" inside the replaces
// value are written as %3B and %3D so that they stay part of that value, while the plain "&"
// starts the next field. With "sip:a@x", call ID "c1@h", tags "f" and "t" and conversation "v" the
// result is "sip:a@x?replaces=c1%40h%3Bfrom-tag%3Df%3Bto-tag%3Dt&ms-conversation-id=v" followed by
// the fixed ending. The endpoint URI goes in unescaped, so it must not have a query part of its
// own.
std::string AddUserDialOutRequest::ReferToUri(const std::string& endpointUri,
                                              const std::string& callId, const std::string& fromTag,
                                              const std::string& toTag,
                                              const std::string& conversationId) {
    // RFC 3261 unreserved characters stay; everything else, "@" included
    // (RFC 3891's example), is escaped.
    const auto escape = [](const std::string& part) {
        return SipUtils::Escape("[[:sip-unreserved:]]+", part);
    };
    return endpointUri + "?replaces=" + escape(callId) + "%3Bfrom-tag%3D" + escape(fromTag) +
           "%3Bto-tag%3D" + escape(toTag) + "&ms-conversation-id=" + escape(conversationId) +
           "%2BQ%3D%3D";
}

// Turns the address of the conference focus into that of the media server for one medium: with
// ChatConfKey, "app:conf:focus:id:7" becomes "app:conf:chat:id:7". An address without the focus
// key comes back unchanged.
std::string AddUserDialOutRequest::McuUri(const std::string& to, const char* key) {
    return ReplaceFirst(to, FocusConfKey, key);
}

void AddUserDialOutRequest::Build() {
    if (!BuildAddUser()) {
        return;
    }
    Guarded(m_category, m_message, [&] {
        m_endpoint.setJoiningMethod("dialed-out");
        // Overwrites the endpoint entity given to the constructor and already written by
        // BuildAddUser. Each build draws a new value, so serializing twice names two different
        // endpoints; the member holds the latest one.
        m_endpointEntity = SipCore::GenerateRandom();
        m_endpoint.setEntity(m_endpointEntity);
        cccp::RequestMedia media;
        m_endpoint.setMedia(media);
        // The media type doubles as the media ID, so the request describes one medium of its kind.
        media.setId(m_mediaType);
        media.setType(m_mediaType);
        media.setStatus("sendrecv");
        // An empty replaced call ID means a plain dial-out: the endpoint URI then stays the user's
        // URI, and no refer-to URI, client info or languages are sent.
        if (!m_replacedCallId.empty()) {
            m_endpoint.setEndpointUri(m_endpointUri);
            m_endpoint.setReferToUri(
                ReferToUri(m_endpointUri, m_replacedCallId, m_fromTag, m_toTag, m_conversationId));
            cccp::ClientInfo clientInfo;
            m_endpoint.setClientInfo(clientInfo);
            clientInfo.setConversationId(m_conversationId);
            m_endpoint.addSeparator(cccp::Empty());
            m_endpoint.setLanguages("en-US");
        }
        // Set in both cases, after the optional part. An exception further up would leave the
        // request without it.
        m_addUser.setMcuUri(McuUri(m_to, m_confKey));
    });
}

AddUserDialOutNonAVRequest::AddUserDialOutNonAVRequest(
    const std::string& endpointEntity, const std::string& from, const std::string& to,
    const std::string& userUri, const std::string& replacedCallId,
    const std::string& conversationId, const std::string& endpointUri, const std::string& fromTag,
    const std::string& toTag)
    : AddUserDialOutRequest(endpointEntity, from, to, userUri, replacedCallId, conversationId,
                            endpointUri, fromTag, toTag) {
    // Only these members differ from the audio-video dial-out; its Build reads them for the media
    // element and for the address of the media server.
    m_category = "conference.lync.adduserdialoutnonavrequest";
    m_mediaType = "chat";
    m_confKey = ChatConfKey;
}

// ---- DeleteUserRequest

DeleteUserRequest::DeleteUserRequest(const std::string& from, const std::string& to,
                                     const std::string& userEntity)
    : C3PRequest(from, to, conference::Utils::GenerateRandom()), m_userEntity(userEntity) {}

// The user is named by entity within the conference that m_to addresses; no single endpoint is
// given.
void DeleteUserRequest::Build() {
    C3PRequest::Build();
    Guarded("conference.lync.dalateuser", "%s: Failed to serialize deleteUser request. Reason: %s",
            [this] {
                cccp::DeleteUser deleteUser;
                Request().setDeleteUser(deleteUser);
                cccp::UserKeys keys;
                deleteUser.setUserKeys(keys);
                keys.setConfEntity(m_to);
                keys.setUserEntity(m_userEntity);
            });
}

// ---- AddConferenceRequest

OpenAccess OpenAccess::FromSettings(const zor::base::SettingsIO& settings) {
    // Each field of a freshly made object is handed over as the default for its own setting, so
    // the defaults live in one place, the OpenAccess type.
    OpenAccess access;
    access.admissionPolicy = settings.ReadString("AdmissionPolicy", access.admissionPolicy);
    access.pstnLobbyBypass = settings.ReadBoolean("PstnLobbyBypass", access.pstnLobbyBypass);
    access.autoPromote = settings.ReadLong("AutoPromote", static_cast<long>(access.autoPromote));
    return access;
}

// Settings and clock are only stored here. The expiry time is worked out during Build, not at
// construction.
AddConferenceRequest::AddConferenceRequest(const std::string& from, const std::string& to,
                                           const std::string& conferenceId, bool pstnAccess,
                                           OpenAccess access)
    : C3PRequest(from, to, conference::Utils::GenerateRandom()),
      m_conferenceId(conferenceId),
      m_pstnAccess(pstnAccess),
      m_access(std::move(access)),
      m_clock([] { return std::time(nullptr); }) {}

// Adds 10800 seconds, three hours, and writes the result in UTC: a time of 0 gives 03:00:00Z on
// the epoch's first day. gmtime_r fills the local tm, so no static buffer is shared between
// threads. The text takes 20 characters for a four-digit year and fits the 32 bytes.
std::string AddConferenceRequest::ExpireTimeAt(std::time_t now) {
    const std::time_t expiry = now + 10800;
    std::tm utc{};
    gmtime_r(&expiry, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

// Asks the clock on every call, so serializing the same request again later moves its expiry
// forward.
std::string AddConferenceRequest::GetExpireTime() const {
    return ExpireTimeAt(m_clock());
}

void AddConferenceRequest::Build() {
    C3PRequest::Build();
    Guarded("conference.lync.addconference",
            "%s: Failed to serialize addConference request. Reason: %s", [this] {
                cccp::AddConference addConference;
                Request().setAddConference(addConference);
                cccp::NewConferenceInfo info;
                addConference.setConferenceInfo(info);
                info.setEntity("");
                cccp::NewConferenceDescription description;
                info.setConferenceDescription(description);
                description.setConferenceId(m_conferenceId);
                description.setExpiryTime(GetExpireTime());
                description.setAdmissionPolicy(m_access.admissionPolicy);
                description.addSeparator(cccp::Empty());
                // The request is expressed by the presence of an empty element: without PSTN
                // access the element is left out, not sent as false. The separators around it are
                // written either way.
                if (m_pstnAccess) {
                    description.setPstnAccess(cccp::Empty());
                }
                description.addSeparator(cccp::Empty());
                // The auto-promote value is a number in the settings but travels as decimal text,
                // and the lobby bypass as "true" or "false".
                description.setAutopromote(std::to_string(m_access.autoPromote));
                description.setPstnLobbyBypass(m_access.pstnLobbyBypass ? "true" : "false");
                description.setServerMode("14");
                cccp::NewConferenceState state;
                info.setConferenceState(state);
                state.setLocked("false");
                cccp::ConferenceView view;
                info.setConferenceView(view);
                // Asks for one view per medium, audio-video and chat, the same two kinds that the
                // conference keys at the top of the file name.
                for (const char* entity : {"audio-video", "chat"}) {
                    cccp::EntityView entityView;
                    entityView.setEntity(entity);
                    view.addEntityView(entityView);
                }
            });
}

namespace {

// Reasons carried by the addConference element. "unauthorized" and "pstnBridgeNotEnabled" are
// missing because they are read from the response itself and settled earlier.
const std::map<std::string_view, KDConferenceConnectionReasonCode> kAddConferenceReasons = {
    {"anonymousUsersNotAllowed", KDCCRC_AnonymousUsersNotAllowed},
    {"conferenceExistsAlready", KDCCRC_ConferenceExistsAlready},
    {"entitySettingsTooLarge", KDCCRC_EntitySettingsTooLarge},
    {"federatedUsersNotAllowed", KDCCRC_FederatedUsersNotAllowed},
    {"forbidden", KDCCRC_Forbidden},
    {"invalidAdmissionPolicy", KDCCRC_InvalidAdmissionPolicy},
    {"invalidEncryptionKeyUsed", KDCCRC_InvalidEncryptionKeyUsed},
    {"invalidConferenceId", KDCCRC_InvalidConferenceId},
    {"invalidExpiryTime", KDCCRC_InvalidExpiryTime},
    {"invalidPasscode", KDCCRC_InvalidPasscode},
    {"invalidRole", KDCCRC_InvalidRole},
    {"invalidUserEntity", KDCCRC_InvalidUserEntity},
    {"maxMeetingSizeExceeded", KDCCRC_MaxMeetingSizeExceeded},
    {"mcuTypeNotAvailable", KDCCRC_McuTypeNotAvailable},
    {"maxConferencesExceeded", KDCCRC_MaxConferencesExceeded},
    {"notificationDataTooLarge", KDCCRC_NotificationDataTooLarge},
    {"organizerRoamingDataTooLarge", KDCCRC_OrganizerRoamingDataTooLarge},
    {"conferenceDoesntExist", KDCCRC_ConferenceDoesntExist},
    {"invalidVersion", KDCCRC_InvalidVersion},
    {"activeMediaDeletionForbidden", KDCCRC_ActiveMediaDeletionForbidden},
    {"otherFailure", KDCCRC_OtherFailure},
};

}  // namespace

KDConferenceConnectionReasonCode AddConferenceRequest::ConferenceConnectionReasonCodeFromResponse(
    const std::string& text, UniErrorInfo& info) {
    std::string reason;
    // Captures nothing, which is what allows it to convert to the plain function pointer
    // FirstReason.
    const FirstReason first = [](const cccp::ResponseDocument_Response& response) {
        return ReasonOf(response.getAddConference());
    };
    // The `true` takes the target name from the response's `from` and not its `to`, unlike the
    // other callers of ReadAnswer.
    switch (ReadAnswer(text, "AddConference", true, {"unauthorized", "pstnBridgeNotEnabled"}, first,
                       reason, info)) {
        case Found::Settled:
            return KDCCRC_Success;
        case Found::ResponseReason:
            // Two listed reasons can lead here, so one comparison decides. Listing a third one in
            // the call above needs a branch of its own here.
            return reason == "unauthorized" ? KDCCRC_Err_Unauthorized : KDCCRC_PstnBridgeNotEnabled;
        case Found::ElementReason:
            break;
        case Found::Unreadable:
        // An unreadable answer and a failure without an addConference element give the same code.
        // They differ in info, which stays empty for the first but has its target set for the
        // second.
        case Found::NoElement:
            return KDCCRC_OtherFailure;
    }
    // Searches the table directly and not through Lookup, because an unknown reason is logged
    // before it becomes KDCCRC_OtherFailure.
    const auto it = kAddConferenceReasons.find(reason);
    if (it == kAddConferenceReasons.end()) {
        Log("conference.lync.AddConferenceStep")
            .Error("%s: Failed to convert response string to enum. Reason: %s",
                   "ConferenceConnectionReasonCodeFromResponse", reason.c_str());
        return KDCCRC_OtherFailure;
    }
    return it->second;
}

// Returns the entity of the created conference. The response code is not checked: a failed or
// pending answer simply has no conference info as a rule and then gives an empty string, so the
// caller should judge the code with the reader above.
std::string AddConferenceRequest::GetFocusURIFromResponse(const std::string& text) {
    const Response response(text);
    if (!response.ok()) {
        Log("conference.lync.addconferenceresponse")
            .Error("%s: Failed to deserialize addConference response. Reason: %s",
                   "GetFocusURIFromResponse", response.error.c_str());
        return {};
    }
    const cccp::FocusConferenceInfo info = response.root.getAddConference().getConferenceInfo();
    return info.hasContents() ? info.getEntity() : std::string();
}

// ---- ModifyConferenceLockRequest

ModifyConferenceLockRequest::ModifyConferenceLockRequest(const std::string& from,
                                                         const std::string& to, bool locked)
    : C3PRequest(from, to, conference::Utils::GenerateRandom()), m_locked(locked) {}

// One request class serves both directions, locking and unlocking; the flag from the constructor
// becomes the text "true" or "false".
void ModifyConferenceLockRequest::Build() {
    C3PRequest::Build();
    Guarded("conference.lync.modifyconferencelock",
            "%s: Failed to serialize ModifyConferenceLock request. Reason: %s", [this] {
                cccp::ModifyConferenceLock lock;
                Request().setModifyConferenceLock(lock);
                cccp::ConferenceKeys keys;
                lock.setConferenceKeys(keys);
                keys.setConfEntity(m_to);
                lock.setLocked(m_locked ? "true" : "false");
            });
}

KDConferenceControlReasonCode ModifyConferenceLockRequest::ConferenceControlReasonCodeFromResponse(
    const std::string& text, UniErrorInfo& info) {
    std::string reason;
    const FirstReason first = [](const cccp::ResponseDocument_Response& response) {
        return ReasonOf(response.getModifyConferenceLock());
    };
    // Only "unauthorized" is listed for the response itself, so ResponseReason below can stand for
    // that one case without looking at the text.
    switch (ReadAnswer(text, "ModifyConferenceLock", false, {"unauthorized"}, first, reason,
                       info)) {
        case Found::Settled:
            return KDCCLRC_Success;
        case Found::ResponseReason:
            return KDCCLRC_Err_Unauthorized;
        case Found::ElementReason:
            // The only element reason with a code of its own. Others, an empty one included,
            // become KDCCLRC_OtherFailure, though info keeps the original text.
            return reason == "conferenceDoesntExist" ? KDCCLRC_ConferenceDoesntExist
                                                     : KDCCLRC_OtherFailure;
        case Found::Unreadable:
        case Found::NoElement:
            break;
    }
    return KDCCLRC_OtherFailure;
}

// ---- ModifyEndpointMediaRequest and the media requests

ModifyEndpointMediaRequest::ModifyEndpointMediaRequest(
    const std::string& from, const std::string& to, const std::string& mcuUri,
    const std::string& userEntity, const std::string& endpointEntity, const std::string& mediaId,
    const std::string& mediaType)
    : C3PRequest(from, to, conference::Utils::GenerateRandom()),
      m_mcuUri(mcuUri),
      m_userEntity(userEntity),
      m_endpointEntity(endpointEntity),
      m_mediaId(mediaId),
      m_mediaType(mediaType) {}

void ModifyEndpointMediaRequest::Build() {
    C3PRequest::Build();
    // A fresh media object for each build, made outside the guarded part. If that part throws
    // before setMedia, m_media stays without a parent, and FixedMediaRequest::Build recognizes the
    // failure by that.
    m_media = cccp::RequestMedia();
    Guarded("conference.lync.modifyendpointmedia",
            "%s: Failed to serialize modufyEndpointMedia request. Reason: %s", [this] {
                cccp::ModifyEndpointMedia modify;
                Request().setModifyEndpointMedia(modify);
                modify.setMcuUri(m_mcuUri);
                cccp::MediaKeys keys;
                modify.setMediaKeys(keys);
                // These four keys together single out the medium: the user, the conference, the
                // user's endpoint and the media ID.
                keys.setUserEntity(m_userEntity);
                keys.setConfEntity(m_to);
                keys.setEndpointEntity(m_endpointEntity);
                keys.setMediaId(m_mediaId);
                modify.setMedia(m_media);
                // The ID appears both in the keys, which select the medium, and in the media
                // element, which describes its new state; both come from the same member.
                m_media.setId(m_mediaId);
                m_media.setType(m_mediaType);
            });
}

namespace {

// Reasons a media change can fail with. Lookup gives KDPRC_OtherFailure for unlisted texts, the
// same as for a listed "otherFailure".
const std::map<std::string_view, KDParticipantReasonCode> kMediaReasons = {
    {"conferenceDoesntExist", KDPRC_ConferenceDoesntExist},
    {"userDoesntExist", KDPRC_UserDoesntExist},
    {"endpointDoesntExist", KDPRC_EndpointDoesntExist},
    {"mediaExistsAlready", KDPRC_MediaExistsAlready},
    {"otherFailure", KDPRC_OtherFailure},
};

}  // namespace

KDParticipantReasonCode ModifyEndpointMediaRequest::ParticipantReasonCodeFromResponse(
    const std::string& text, UniErrorInfo& info) {
    std::string reason;
    // The element the reason is read from is `addEndpointMedia`.
    const FirstReason first = [](const cccp::ResponseDocument_Response& response) {
        return ReasonOf(response.getAddEndpointMedia());
    };
    // Pending counts as settled here, so a change that is only accepted so far is reported as
    // KDPRC_Success; the addUser reader returns a pending code of its own instead.
    switch (ReadAnswer(text, "ModifyEndpointMedia", false, {"unauthorized"}, first, reason,
                       info)) {
        case Found::Settled:
            return KDPRC_Success;
        case Found::ResponseReason:
            return KDPRC_Err_Unauthorized;
        case Found::ElementReason:
            return Lookup(kMediaReasons, reason, KDPRC_OtherFailure);
        case Found::Unreadable:
        case Found::NoElement:
            break;
    }
    return KDPRC_OtherFailure;
}

// The media type goes to the base class, which writes it with the media ID. Status, filter and log
// texts stay in the kind until Build.
FixedMediaRequest::FixedMediaRequest(const Kind& kind, const std::string& from,
                                     const std::string& to, const std::string& mcuUri,
                                     const std::string& userEntity,
                                     const std::string& endpointEntity, const std::string& mediaId)
    : ModifyEndpointMediaRequest(from, to, mcuUri, userEntity, endpointEntity, mediaId,
                                 kind.mediaType),
      m_kind(kind) {}

void FixedMediaRequest::Build() {
    // Must come first: it creates m_media and places it in the request, and the part below only
    // adds to it.
    ModifyEndpointMediaRequest::Build();
    Guarded(m_kind.category, m_kind.message, [this] {
        // A medium not placed in the request (its body failed) is left alone.
        if (m_media.getElement() != nullptr && m_media.getElement()->m_parent != nullptr) {
            // Status and filter together express the action. Holding uses "inactive" with "block",
            // while muting keeps "sendrecv" and blocks only the ingress.
            m_media.setStatus(m_kind.status);
            m_media.setMediaIngressFilter(m_kind.filter);
        }
    });
}

// Each use defines a constant named k plus the class name and the constructor that passes it on.
// Adjacent string literals join, so "Mute Audio" gives the message "%s: Failed to serialize Mute
// Audio request. Reason: %s"; `what` must therefore be a literal, and the result keeps the two
// placeholders Guarded needs. The class itself has to be declared already, with the same six
// constructor parameters.
#define CONFERENCE_LYNC_MEDIA_REQUEST(Name, type, status, filter, category, what)                \
    namespace {                                                                                  \
    const FixedMediaRequest::Kind k##Name = {                                                    \
        type, status, filter, category, "%s: Failed to serialize " what " request. Reason: %s"}; \
    }                                                                                            \
    Name::Name(const std::string& from, const std::string& to, const std::string& mcuUri,        \
               const std::string& userEntity, const std::string& endpointEntity,                 \
               const std::string& mediaId)                                                       \
        : FixedMediaRequest(k##Name, from, to, mcuUri, userEntity, endpointEntity, mediaId) {}
// Resume sends the same values as unmute or unblock for its medium, and only the log category and
// text differ. Hold is the only action that changes the status. For a new action, add a line here
// and choose type, status and filter to match.
CONFERENCE_LYNC_MEDIA_REQUEST(MuteAudioRequest, "audio", "sendrecv", "block",
                              "conference.lync.muteaudio", "Mute Audio")
CONFERENCE_LYNC_MEDIA_REQUEST(UnmuteAudioRequest, "audio", "sendrecv", "unblock",
                              "conference.lync.unmuteaudio", "Unmute Audio")
CONFERENCE_LYNC_MEDIA_REQUEST(BlockVideoRequest, "video", "sendrecv", "block",
                              "conference.lync.blockvideo", "Block video")
CONFERENCE_LYNC_MEDIA_REQUEST(UnblockVideoRequest, "video", "sendrecv", "unblock",
                              "conference.lync.unblockvideo", "Unblock video")
CONFERENCE_LYNC_MEDIA_REQUEST(HoldAudioRequest, "audio", "inactive", "block",
                              "conference.lync.holdaudio", "Hold Audio")
CONFERENCE_LYNC_MEDIA_REQUEST(ResumeAudioRequest, "audio", "sendrecv", "unblock",
                              "conference.lync.resumeaudio", "Resume Audio")
CONFERENCE_LYNC_MEDIA_REQUEST(HoldVideoRequest, "video", "inactive", "block",
                              "conference.lync.holdvideo", "Hold video")
CONFERENCE_LYNC_MEDIA_REQUEST(ResumeVideoRequest, "video", "sendrecv", "unblock",
                              "conference.lync.resumevideo", "Resume video")
#undef CONFERENCE_LYNC_MEDIA_REQUEST

}  // namespace conference::lync::requests
