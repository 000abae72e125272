#pragma once

#include <cstdint>

namespace zor::fwt {

// Results of ICE candidate queries and connectivity checks.
enum ICEError : std::int32_t {
    ICE_SUCCEEDED = 0,
    // The query or check is still running.
    ICE_NOT_COMPLETED = 1,
    ICE_NOT_SUPPORTED = 2,
    ICE_NO_CANDIDATES_AVAILABLE = 3,
    ICE_PROBE_TIMEOUT = 4,
    ICE_PROBE_UNAUTHORIZED = 5,
    ICE_NO_MEDIA_CHANNEL = 6,
    ICE_BAD_CANDIDATE_TYPE = 7,
    ICE_IOCHAN_NOT_ATTACHED = 8,
    ICE_NO_REMOTE_CREDS = 9,
    ICE_PROBE_ERROR = 10,
    ICE_PROBING_DISABLED = 11,
    ICE_NO_CANDIDATE_PAIRS = 12,
    // The check list drops every pair of the local candidate.
    ICE_LOCAL_CANDIDATE_DISABLED = 13,
    ICE_BWM_CANDIDATES_DISABLED = 14,
    ICE_NO_CONNECTION = 15,
};

// The enumerator's name ("ICE_SUCCEEDED", ...); "ICE_UNKNOWN_ERROR_CODE" for
// any other value.
const char* iceError2str(ICEError error) noexcept;

}  // namespace zor::fwt
