// Gives any input, as a focus's C3P answer, to every response reader.
// Nothing may escape a reader, every code is one the reader can give, and a
// readable answer's code agrees with the readers' successes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conference/lync/requests/C3PRequest.h"

using namespace conference::lync::requests;

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The two ends of the range count: 200 and 213 pass, 199 and 214 do not.
bool ParticipantCode(int code) {
    return code == 0 || code == 5 || (code >= 200 && code <= 213);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ResponseCode code = C3PRequest::CodeOfResponse(text);
    const bool success = code == ResponseCode::Success;
    // Pending counts as success for some readers and not for others, so both groupings are kept.
    const bool settled = success || code == ResponseCode::Pending;
    C3PRequest::RequestIdOfResponse(text);

    // One object goes through all four readers without being reset, so each may find what an
    // earlier one left in it.
    conference::UniErrorInfo info;
    const int addUser = AddUserRequest::ParticipantReasonCodeFromResponse(text, info);
    check(ParticipantCode(addUser));
    // Adding a user gives 0 for Success alone; a Pending answer must give another code.
    check((addUser == 0) == success);

    const int media = ModifyEndpointMediaRequest::ParticipantReasonCodeFromResponse(text, info);
    check(ParticipantCode(media));
    // Here Pending gives 0 too, as for the lock and the new conference below; an unreadable answer
    // must not.
    check((media == 0) == settled);

    const int lock =
        ModifyConferenceLockRequest::ConferenceControlReasonCodeFromResponse(text, info);
    check(lock == 0 || lock == 3 || lock == 200 || lock == 201);
    check((lock == 0) == settled);

    const int conference =
        AddConferenceRequest::ConferenceConnectionReasonCodeFromResponse(text, info);
    check(conference == 0 || conference == 10 || conference == 23 || conference == 24 ||
          (conference >= 200 && conference <= 220));
    check((conference == 0) == settled);

    const std::string focus = AddConferenceRequest::GetFocusURIFromResponse(text);
    // A URI can come only from a readable answer, but a readable one may lack it, whatever its
    // code.
    check(focus.empty() || code != ResponseCode::Unreadable);
    return 0;
}
