/*
 * Supplies the platform limits and encoder list that sessions consult, with a test override and
 * injected failures. One mutex guards the override and both call counters.
 */
#include "zor/platform/H264SessionProperties.h"

#include <mutex>

namespace zor::platform {
namespace {

std::mutex g_platformMutex;
std::optional<H264Platform> g_testPlatform;
int g_encodeCalls = 0;
int g_decodeCalls = 0;

}  // namespace

H264Platform CurrentH264Platform() {
    std::lock_guard lock(g_platformMutex);
    // libx264 codes every size from one macroblock to level 6.2's 139264
    // macroblocks; 4096x3072 is the largest size callers ask about.
    return g_testPlatform.value_or(H264Platform{});
}

void SetH264PlatformForTesting(std::optional<H264Platform> platform) {
    std::lock_guard lock(g_platformMutex);
    // Resetting the counters with the override makes injected call numbers count from this point.
    g_testPlatform = std::move(platform);
    g_encodeCalls = 0;
    g_decodeCalls = 0;
}

bool H264InjectedInvalidEncode() {
    std::lock_guard lock(g_platformMutex);
    // Incremented before comparing, so 1 means the first call; later calls no longer match.
    ++g_encodeCalls;
    return g_testPlatform && g_testPlatform->encoder_invalid_at_call == g_encodeCalls;
}

bool H264InjectedInvalidDecode() {
    std::lock_guard lock(g_platformMutex);
    ++g_decodeCalls;
    return g_testPlatform && g_testPlatform->decoder_invalid_at_call == g_decodeCalls;
}

std::int32_t CopyH264EncoderList(std::vector<H264EncoderListEntry>& list) {
    H264Platform p = CurrentH264Platform();
    if (p.encoder_list_fails) {
        return h264_status::kCouldNotFindEncoder;
    }
    list.clear();
    // An unlisted encoder gives an empty list with kNoError, while a failing lookup leaves the
    // caller's list untouched.
    if (p.encoder_listed) {
        list.push_back({kH264CodecType, p.encoder_hardware, "zor.platform.x264"});
    }
    return h264_status::kNoError;
}

}  // namespace zor::platform
