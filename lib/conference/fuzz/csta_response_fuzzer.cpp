// Gives any input, as the answer of a conference engine, to every CSTA
// answer reader and the error answer's readers. Nothing may escape a reader,
// a reader's value is written only on success, and the recognition tests
// agree with the readers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "conference/csta/requests/ControlRequests.h"
#include "conference/csta/requests/ErrorCodeResponse.h"
#include "conference/csta/requests/NotificationRequests.h"
#include "conference/csta/requests/ParticipantRequests.h"
#include "conference/csta/requests/ProvisionRequests.h"
#include "conference/csta/requests/SetMicrophoneMuteRequest.h"

using namespace conference::csta::requests;

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

// Aborts in every build, unlike assert, which NDEBUG removes; the fuzzer records the abort as a
// crash with its input.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    // The explicit size keeps NUL bytes inside the text, so the readers get the input in full.
    const std::string text(reinterpret_cast<const char*>(data), size);

    const bool error = ErrorCodeResponse::Is(text);
    const int kdccrc = ErrorCodeResponse::ToKDCCRC(text);
    const int kdprc = ErrorCodeResponse::ToKDPRC(text);
    const int kdcclrc = ErrorCodeResponse::ToKDCCLRC(text);
    // Holds one way only: text that is not an error answer must give 1 from all three mappings,
    // while a recognized error answer may give any code, 1 included.
    check(error || (kdccrc == 1 && kdprc == 1 && kdcclrc == 1));

    // Where a result is dropped, as here, the call is made only to see that the reader returns
    // normally on any text.
    SystemStatusRequest::Response::ToKDCCRC(text);
    SystemStatusRequest::Response::ToKDNCARC(text);

    conference::csta::responses::SupportedFeatures features;
    CSTAFeaturesRequest::Response::GetSupportedFeatures(text, features);

    // The marker is not empty, so a failing reader that merely cleared the string would be caught
    // as well.
    std::string uri = "unset";
    // Zero means success. A success requires that Is recognizes the text, but not the reverse: an
    // answer Is accepts may still fail to give a URI, and then `uri` must keep its marker.
    if (MakeConnectionRequest::Response::GetFocusURI(text, uri) != 0) {
        check(uri == "unset");
    } else {
        check(MakeConnectionRequest::Response::Is(text));
    }
    std::string id = "unset";
    if (MonitorStartRequest::Response::GetMonitorCrossRefID(text, id) != 0) {
        check(id == "unset");
    } else {
        check(MonitorStartRequest::Response::Is(text));
    }
    // Unlike the two strings above, the list is not compared after a failure; only a success is
    // checked, against Is.
    std::vector<std::string> list = {"unset"};
    if (GetDisplayRequest::Response::GetDisplayList(text, list) == 0) {
        check(GetDisplayRequest::Response::Is(text));
    }

    // Success only for the reader's own answer.
    check((MonitorStopRequest::Response::ToKDCCRC(text) == 0) ==
          MonitorStopRequest::Response::Is(text));
    // From here the comparison of two truth values works both ways: a recognized answer must give
    // 0, and text that is not recognized must give something else. A reader returning 0 for
    // unreadable text would abort here.
    check((MakeCallRequest::Response::ToKDPRC(text) == 0) == MakeCallRequest::Response::Is(text));
    check((ClearConnectionRequest::Response::ToKDPRC(text) == 0) ==
          ClearConnectionRequest::Response::Is(text));
    check((HoldCallRequest::Response::ToKDPRC(text) == 0) == HoldCallRequest::Response::Is(text));
    check((RetrieveCallRequest::Response::ToKDPRC(text) == 0) ==
          RetrieveCallRequest::Response::Is(text));
    check((SetSpeakerMuteRequest::Response::ToKDPRC(text) == 0) ==
          SetSpeakerMuteRequest::Response::Is(text));
    // The mute answer has a second mapping whose code is not tied to Is; only ToKDPRC above is.
    SetSpeakerMuteRequest::Response::ToKDCCLRC(text);
    SetDoNotDisturbRequest::Response::ToKDCCLRC(text);
    SetDisplayRequest::Response::ToKDPRC(text);
    SetDisplayRequest::Response::ToKDCCLRC(text);
    GetDisplayRequest::Response::ToKDCCLRC(text);
    HideSelfRequest::Response::ToKDPRC(text);
    StartVideoBroadcastRequest::Response::ToKDPRC(text);
    StopVideoBroadcastRequest::Response::ToKDPRC(text);
    check((MuteNotificationRequest::Response::ToKDPRC(text) == 0) ==
          MuteNotificationRequest::Response::Is(text));
    MuteNotificationRequest::Response::ToKDCCLRC(text);
    check((LocalRecordingNotificationRequest::Response::to_KDPRC(text) == 0) ==
          LocalRecordingNotificationRequest::Response::is(text));
    LocalRecordingNotificationRequest::Response::to_KDCCLRC(text);
    ParticipantTaggingRequest::Response::ToKDPRC(text);
    ParticipantTaggingRequest::Response::ToKDCCLRC(text);
    SpeakerHighlightingRequest::Response::ToKDPRC(text);
    SpeakerHighlightingRequest::Response::ToKDCCLRC(text);
    ClickRequest::Response::ToKDPRC(text);
    ClickRequest::Response::ToKDCCLRC(text);
    // This answer is tied to Is through its KDCCLRC mapping, where the checks above use KDPRC or
    // KDCCRC.
    check((GetLayoutRequest::Response::ToKDCCLRC(text) == 0) ==
          GetLayoutRequest::Response::Is(text));
    check((SetLanguageRequest::Response::to_KDPRC(text) == 0) ==
          SetLanguageRequest::Response::is(text));

    // The same text is also tried as a request. A null result is accepted without a check, but an
    // object may be built only from text that `is` recognizes, and its accessors must then cope
    // with whatever values it holds.
    if (const auto request = SetMicrophoneMuteRequest::Factory::new_instance(text)) {
        check(SetMicrophoneMuteRequest::Factory::is(text));
        request->GetDevice();
        request->GetAuditoryApparatus();
    }
    return 0;
}
