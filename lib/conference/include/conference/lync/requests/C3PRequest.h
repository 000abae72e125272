#pragma once

// C3P (CCCP) requests sent to a Lync focus and the readers of its answers.
// Each request builds one cccp `request` document and writes it as text;
// the readers turn a `response` document into a reason code and error
// properties and never throw: text that cannot be read, or a reason they do
// not know, gives the reader's failure code.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "conference/ConferenceTypes.h"
#include "conference/ParticipantTypes.h"
#include "conference/UniErrorInfo.h"
#include "zor/webapi/lync/Cccp.h"

namespace zor::base {
class SettingsIO;
}
namespace zor::webapi {
class XmlElement;
}  // namespace zor::webapi

namespace conference::lync::requests {

extern const char* const AudioVideoConfKey;  // ":conf:audio-video:"
extern const char* const ChatConfKey;        // ":conf:chat:"
extern const char* const FocusConfKey;       // ":conf:focus:"

// The `code` of a response document.
enum class ResponseCode { Success, Pending, Failure, Unreadable };

class C3PRequest {
public:
    C3PRequest(const std::string& from, const std::string& to, const std::string& requestId);
    virtual ~C3PRequest();
    C3PRequest(const C3PRequest&) = delete;
    C3PRequest& operator=(const C3PRequest&) = delete;

    // Builds the document and writes it; the text is kept in m_text.
    virtual std::string ToString();
    // The envelope: the cccp `request` element with its attributes; every
    // override calls it first.
    virtual void Build();

    // The `code` of a response text ("success", "pending", "failure"; any
    // other value is a failure).
    static ResponseCode CodeOfResponse(const std::string& response);
    // The `requestId` of a response text; empty when it cannot be read.
    static std::string RequestIdOfResponse(const std::string& response);

    const std::string& GetFrom() const { return m_from; }
    const std::string& GetTo() const { return m_to; }
    const std::string& GetRequestId() const { return m_requestId; }

protected:
    // The bound `request` element of the document being built.
    urn::ietf::params::xml::ns::cccp::RequestDocument_Request& Request() { return m_request; }
    // Runs a part of Build, logging an error in `category` with `message`
    // ("%s: ... Reason: %s") instead of letting it escape.
    void Guarded(const char* category, const char* message, const std::function<void()>& part);

    std::string m_from;
    std::string m_to;
    std::string m_requestId;
    std::string m_text;
    // Built top-down: each element is placed before it is filled, so it takes
    // the prefixes the envelope declares.
    urn::ietf::params::xml::ns::cccp::RequestDocument m_document;

private:
    urn::ietf::params::xml::ns::cccp::RequestDocument_Request m_request;
};

class AddUserRequest : public C3PRequest {
public:
    AddUserRequest(const std::string& endpointEntity, const std::string& from,
                   const std::string& to, const std::string& userUri, const std::string& role);

    static KDParticipantReasonCode ParticipantReasonCodeFromResponse(const std::string& response,
                                                                     UniErrorInfo& info);
    // From the response's first cccp `addUser`: target identity, operation
    // "AddUser", target name and error description; returns its reason.
    static std::string SetCommonErrorInfoProps(const zor::webapi::XmlElement& response,
                                               UniErrorInfo& info);

    void Build() override;

protected:
    // The family's body; false when it failed. m_endpoint is its one ci
    // `endpoint`.
    bool BuildAddUser();

    std::string m_endpointEntity;
    std::string m_userUri;
    std::string m_role;
    urn::ietf::params::xml::ns::cccp::AddUser m_addUser;
    urn::ietf::params::xml::ns::cccp::RequestEndpoint m_endpoint;
    const char* m_category = "conference.lync.adduserrequest";
    const char* m_message = "%s: Failed to serialize addUser  request. Reason: %s";
};

class AddPresenterRequest : public AddUserRequest {
public:
    AddPresenterRequest(const std::string& endpointEntity, const std::string& from,
                        const std::string& to, const std::string& userUri);
};

class AddAttendeeRequest : public AddUserRequest {
public:
    AddAttendeeRequest(const std::string& endpointEntity, const std::string& from,
                       const std::string& to, const std::string& userUri);
};

class AddUserDialInRequest : public AddUserRequest {
public:
    AddUserDialInRequest(const std::string& endpointEntity, const std::string& from,
                         const std::string& to, const std::string& userUri);

    void Build() override;
};

class AddUserDialOutRequest : public AddUserRequest {
public:
    AddUserDialOutRequest(const std::string& endpointEntity, const std::string& from,
                          const std::string& to, const std::string& userUri,
                          const std::string& replacedCallId, const std::string& conversationId,
                          const std::string& endpointUri, const std::string& fromTag,
                          const std::string& toTag);

    // The endpoint entity drawn by the last build (the new participant's
    // endpoint ID).
    const std::string& GetEndpointEntity() const { return m_endpointEntity; }

    // The `refer-to-uri` of a call to replace: each part percent-encoded as
    // a SIP URI header value, so plain tokens come out unchanged.
    static std::string ReferToUri(const std::string& endpointUri, const std::string& callId,
                                  const std::string& fromTag, const std::string& toTag,
                                  const std::string& conversationId);
    // `to` with its first ":conf:focus:" replaced by `key`; `to` unchanged
    // when it holds none.
    static std::string McuUri(const std::string& to, const char* key);

    void Build() override;

protected:
    std::string m_replacedCallId;
    std::string m_conversationId;
    std::string m_endpointUri;
    std::string m_fromTag;
    std::string m_toTag;
    const char* m_mediaType = "audio";
    const char* m_confKey = AudioVideoConfKey;
};

class AddUserDialOutNonAVRequest : public AddUserDialOutRequest {
public:
    AddUserDialOutNonAVRequest(const std::string& endpointEntity, const std::string& from,
                               const std::string& to, const std::string& userUri,
                               const std::string& replacedCallId, const std::string& conversationId,
                               const std::string& endpointUri, const std::string& fromTag,
                               const std::string& toTag);
};

class DeleteUserRequest : public C3PRequest {
public:
    DeleteUserRequest(const std::string& from, const std::string& to,
                      const std::string& userEntity);

    void Build() override;

protected:
    std::string m_userEntity;
};

// The open access of a new conference: subkey "LyncConference" of the
// endpoint's settings.
struct OpenAccess {
    std::string admissionPolicy = "openAuthenticated";
    bool pstnLobbyBypass = false;
    std::int64_t autoPromote = 2147483648LL;

    // Keys "AdmissionPolicy", "PstnLobbyBypass", "AutoPromote" of the
    // subkey; an absent key gives its default.
    static OpenAccess FromSettings(const zor::base::SettingsIO& lyncConference);
};

class AddConferenceRequest : public C3PRequest {
public:
    AddConferenceRequest(const std::string& from, const std::string& to,
                         const std::string& conferenceId, bool pstnAccess, OpenAccess access = {});

    static KDConferenceConnectionReasonCode ConferenceConnectionReasonCodeFromResponse(
        const std::string& response, UniErrorInfo& info);
    static std::string GetFocusURIFromResponse(const std::string& response);

    // Now plus three hours, UTC, "%Y-%m-%dT%H:%M:%SZ".
    std::string GetExpireTime() const;
    static std::string ExpireTimeAt(std::time_t now);
    // The clock GetExpireTime reads (std::time by default).
    void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }

    void Build() override;

protected:
    std::string m_conferenceId;
    bool m_pstnAccess;
    OpenAccess m_access;
    std::function<std::time_t()> m_clock;
};

class ModifyConferenceLockRequest : public C3PRequest {
public:
    ModifyConferenceLockRequest(const std::string& from, const std::string& to, bool locked);

    static KDConferenceControlReasonCode ConferenceControlReasonCodeFromResponse(
        const std::string& response, UniErrorInfo& info);

    void Build() override;

protected:
    bool m_locked;
};

class ModifyEndpointMediaRequest : public C3PRequest {
public:
    ModifyEndpointMediaRequest(const std::string& from, const std::string& to,
                               const std::string& mcuUri, const std::string& userEntity,
                               const std::string& endpointEntity, const std::string& mediaId,
                               const std::string& mediaType);

    static KDParticipantReasonCode ParticipantReasonCodeFromResponse(const std::string& response,
                                                                     UniErrorInfo& info);

    void Build() override;

protected:
    std::string m_mcuUri;
    std::string m_userEntity;
    std::string m_endpointEntity;
    std::string m_mediaId;
    std::string m_mediaType;
    urn::ietf::params::xml::ns::cccp::RequestMedia m_media;
};

// A media request of fixed type, status and ingress filter.
class FixedMediaRequest : public ModifyEndpointMediaRequest {
public:
    struct Kind {
        const char* mediaType;
        const char* status;
        const char* filter;
        const char* category;
        const char* message;
    };

    void Build() override;

protected:
    FixedMediaRequest(const Kind& kind, const std::string& from, const std::string& to,
                      const std::string& mcuUri, const std::string& userEntity,
                      const std::string& endpointEntity, const std::string& mediaId);

private:
    const Kind& m_kind;
};

#define CONFERENCE_LYNC_MEDIA_REQUEST(Name)                                             \
    class Name : public FixedMediaRequest {                                             \
    public:                                                                             \
        Name(const std::string& from, const std::string& to, const std::string& mcuUri, \
             const std::string& userEntity, const std::string& endpointEntity,          \
             const std::string& mediaId);                                               \
    };
CONFERENCE_LYNC_MEDIA_REQUEST(MuteAudioRequest)
CONFERENCE_LYNC_MEDIA_REQUEST(UnmuteAudioRequest)
CONFERENCE_LYNC_MEDIA_REQUEST(BlockVideoRequest)
CONFERENCE_LYNC_MEDIA_REQUEST(UnblockVideoRequest)
CONFERENCE_LYNC_MEDIA_REQUEST(HoldAudioRequest)
CONFERENCE_LYNC_MEDIA_REQUEST(ResumeAudioRequest)
CONFERENCE_LYNC_MEDIA_REQUEST(HoldVideoRequest)
CONFERENCE_LYNC_MEDIA_REQUEST(ResumeVideoRequest)
#undef CONFERENCE_LYNC_MEDIA_REQUEST

}  // namespace conference::lync::requests
