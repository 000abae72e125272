// Reads a location service's answer: the input goes through the response
// extraction and, when that finds the one GetLocationsResponse, through the
// presence reader; the input is also read as a bare response. Nothing may
// crash; the two stored texts are either both set or both empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zor/msproto/E911Location.h"

namespace {

constexpr std::size_t kMaxInput = 16 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    static zor::msproto::E911Location location("https://lis.example.com/", "tag");
    std::string received(reinterpret_cast<const char*>(data), size);
    std::string out;
    if (location.ExtractGetLocationsResponse(received, out)) {
        location.GetPresence(out);
    }
    std::string bare = received;
    location.GetPresence(bare);
    if (location.GetLocationInfoString().empty() != location.GetLocationWithExtnInfoString().empty()) {
        std::abort();
    }
    return 0;
}
